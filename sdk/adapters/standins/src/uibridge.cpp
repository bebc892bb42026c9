#include "UiBridge/CUiBridgeFactory.h"

#include "AdapterStandIns/StandInRecord.h"
#include "StandInReset.h"

namespace talv_sdk::uibridge {
namespace {

constexpr const char* kAdapter = "UiBridge";
standins::SingleInstance<CUiBridgeFactory> g_instance;
const bool g_registered = (standins::RegisterReset([] { g_instance.release(); }), true);

}  // namespace

std::shared_ptr<IUiBridgeFactory> CUiBridgeFactory::CreateUiBridgeFactoryInstance(
    std::shared_ptr<loghub::ILogHub> logger) {
  (void)g_registered;
  if (logger) {
    logger->writeLog(loghub::LOG_INFO, "talv_sdk::uibridge::CUiBridgeFactory::CreateUiBridgeFactoryInstance",
                     __LINE__, "Create factory instance");
  }
  standins::Record(kAdapter, "CreateUiBridgeFactoryInstance", "");
  // The one factory is made under the stand-in's lock: two first calls at once still
  // make one.
  return g_instance.obtain([&] { return std::make_shared<CUiBridgeFactory>(logger); });
}

}  // namespace talv_sdk::uibridge
