#include "SfbBridge/CSfbBridge.h"

#include "AdapterStandIns/StandInRecord.h"
#include "StandInReset.h"

namespace talv_sdk::sfbbridge {
namespace {

constexpr const char* kAdapter = "Sfb";
standins::SingleInstance<CSfbBridge> g_instance;
const bool g_registered = (standins::RegisterReset([] { g_instance.release(); }), true);

}  // namespace

CSfbBridge::CSfbBridge(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
                       const std::string& vendor, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : StandInAdapter(kAdapter, std::move(logger), name, version, vendor), m_finder(std::move(finder)) {}

std::shared_ptr<CSfbBridge> CSfbBridge::GetInstance(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                                    const std::string& version, const std::string& vendor,
                                                    std::shared_ptr<softphone_hub::IInstalledSPFinder> finder) {
  (void)g_registered;
  standins::ThrowIfCreationFails(kAdapter);
  standins::Record(kAdapter, "GetInstance", name + ":" + version + ":" + vendor);
  return g_instance.obtain([&] { return std::make_shared<CSfbBridge>(logger, name, version, vendor, finder); });
}

void CSfbBridge::SFBRunningAndLyncStarted(bool running) {
  record("SFBRunningAndLyncStarted", running ? "true" : "false");
  if (running) m_initialised = true;
}

void CSfbBridge::DestroySfbBridge() {
  record("DestroySfbBridge", m_name);
  m_initialised = false;
  g_instance.release();
}

}  // namespace talv_sdk::sfbbridge
