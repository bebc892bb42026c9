#include "EquinoxBridge/CEquinoxCallControlListener.h"

namespace talv_sdk::equinoxbridge {
namespace {

constexpr const char* kClass = "talv_sdk::equinoxbridge::CEquinoxCallControlListener::";

}  // namespace

CEquinoxCallControlListener::CEquinoxCallControlListener(std::shared_ptr<loghub::ILogHub> logger,
                                                         const std::string& name,
                                                         AdapterCommon::IClientHeadsetCommands* headsetEvents,
                                                         std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : THeadsetCommandListener(std::move(logger), kClass, name, headsetEvents, AdapterCommon::ClientHeadsetCommands(),
                              std::move(finder)) {}

}  // namespace talv_sdk::equinoxbridge
