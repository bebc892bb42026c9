#include "SwyxBridge/CSwyxImpl.h"

#include "AdapterStandIns/StandInRecord.h"
#include "StandInReset.h"

namespace talv_sdk::swyxbridge {
namespace {

constexpr const char* kAdapter = "Swyx";
standins::SingleInstance<CSwyxImpl> g_instance;
const bool g_registered = (standins::RegisterReset([] { g_instance.release(); }), true);

}  // namespace

CSwyxImpl::CSwyxImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
       const std::string& vendor, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : StandInAdapter(kAdapter, std::move(logger), name, version, vendor), m_finder(std::move(finder)) {}

std::shared_ptr<CSwyxImpl> CSwyxImpl::CreateInstance(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                        const std::string& version, const std::string& vendor,
                                        std::shared_ptr<softphone_hub::IInstalledSPFinder> finder) {
  (void)g_registered;
  standins::ThrowIfCreationFails(kAdapter);
  standins::Record(kAdapter, "CreateInstance", name + ":" + version + ":" + vendor);
  return g_instance.obtain([&] { return std::make_shared<CSwyxImpl>(logger, name, version, vendor, finder); });
}

void CSwyxImpl::Destroy() const {

  record("Destroy", m_name);
  g_instance.release();
}

}  // namespace talv_sdk::swyxbridge
