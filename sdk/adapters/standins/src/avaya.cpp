#include "AvayaBridge/CAvayaImpl.h"

#include "AdapterStandIns/StandInRecord.h"
#include "StandInReset.h"

namespace talv_sdk::avayabridge {
namespace {

constexpr const char* kAdapter = "Avaya";
standins::SingleInstance<CAvayaImpl> g_instance;
const bool g_registered = (standins::RegisterReset([] { g_instance.release(); }), true);

}  // namespace

CAvayaImpl::CAvayaImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
       const std::string& vendor, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : StandInAdapter(kAdapter, std::move(logger), name, version, vendor), m_finder(std::move(finder)) {}

std::shared_ptr<CAvayaImpl> CAvayaImpl::CreateInstance(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                        const std::string& version, const std::string& vendor,
                                        std::shared_ptr<softphone_hub::IInstalledSPFinder> finder) {
  (void)g_registered;
  standins::ThrowIfCreationFails(kAdapter);
  standins::Record(kAdapter, "CreateInstance", name + ":" + version + ":" + vendor);
  return g_instance.obtain([&] { return std::make_shared<CAvayaImpl>(logger, name, version, vendor, finder); });
}

void CAvayaImpl::Destroy() {
  log("talv_sdk::avayabridge::CAvayaImpl::Destroy", "Destroy Called");
  record("Destroy", m_name);
  g_instance.release();
}

}  // namespace talv_sdk::avayabridge
