#include "EquinoxBridge/CEquinoxImpl.h"

#include "AdapterStandIns/StandInRecord.h"
#include "StandInReset.h"

namespace talv_sdk::equinoxbridge {
namespace {

constexpr const char* kAdapter = "Equinox";
standins::SingleInstance<CEquinoxImpl> g_instance;
const bool g_registered = (standins::RegisterReset([] { g_instance.release(); }), true);

}  // namespace

CEquinoxImpl::CEquinoxImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
       const std::string& vendor, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : StandInAdapter(kAdapter, std::move(logger), name, version, vendor), m_finder(std::move(finder)) {}

std::shared_ptr<CEquinoxImpl> CEquinoxImpl::CreateInstance(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                        const std::string& version, const std::string& vendor,
                                        std::shared_ptr<softphone_hub::IInstalledSPFinder> finder) {
  (void)g_registered;
  standins::ThrowIfCreationFails(kAdapter);
  standins::Record(kAdapter, "CreateInstance", name + ":" + version + ":" + vendor);
  return g_instance.obtain([&] { return std::make_shared<CEquinoxImpl>(logger, name, version, vendor, finder); });
}

void CEquinoxImpl::Destroy() {
  log("talv_sdk::equinoxbridge::CEquinoxImpl::Destroy", "Destroy Called");
  record("Destroy", m_name);
  g_instance.release();
}

}  // namespace talv_sdk::equinoxbridge
