#include "BroadSoftBridge/CBroadSoftImpl.h"

#include "AdapterStandIns/StandInRecord.h"
#include "StandInReset.h"

namespace talv_sdk::broadsoftbridge {
namespace {

constexpr const char* kAdapter = "BroadSoft";
standins::SingleInstance<CBroadSoftImpl> g_instance;
const bool g_registered = (standins::RegisterReset([] { g_instance.release(); }), true);

}  // namespace

CBroadSoftImpl::CBroadSoftImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
       const std::string& vendor, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : StandInAdapter(kAdapter, std::move(logger), name, version, vendor), m_finder(std::move(finder)) {}

std::shared_ptr<CBroadSoftImpl> CBroadSoftImpl::CreateInstance(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                        const std::string& version, const std::string& vendor,
                                        std::shared_ptr<softphone_hub::IInstalledSPFinder> finder, int scanPeriodMs) {
  (void)g_registered;
  standins::ThrowIfCreationFails(kAdapter);
  standins::Record(kAdapter, "CreateInstance", name + ":" + version + ":" + vendor + ":" + std::to_string(scanPeriodMs));
  return g_instance.obtain([&] { return std::make_shared<CBroadSoftImpl>(logger, name, version, vendor, finder); });
}

void CBroadSoftImpl::Destroy() {
  log("talv_sdk::broadsoftbridge::CBroadSoftImpl::Destroy", "Start Destroying Broadsoft Impl");
  record("Destroy", m_name);
  g_instance.release();
}

}  // namespace talv_sdk::broadsoftbridge
