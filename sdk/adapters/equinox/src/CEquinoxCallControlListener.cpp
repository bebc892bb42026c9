#include "EquinoxBridge/CEquinoxCallControlListener.h"

namespace talv_sdk::equinoxbridge {
namespace {

constexpr const char* kClass = "talv_sdk::equinoxbridge::CEquinoxCallControlListener::";

constexpr AdapterCommon::HeadsetCommands<IEquinoxHSEvents> kCommands{
    &IEquinoxHSEvents::AcceptEquinoxCall, &IEquinoxHSEvents::HoldEquinoxCall,   &IEquinoxHSEvents::ResumeEquinoxCall,
    &IEquinoxHSEvents::EndEquinoxCall,    &IEquinoxHSEvents::RejectEquinoxCall, &IEquinoxHSEvents::MuteEquinoxCall,
    &IEquinoxHSEvents::Offhook,           &IEquinoxHSEvents::Redial};

}  // namespace

CEquinoxCallControlListener::CEquinoxCallControlListener(std::shared_ptr<loghub::ILogHub> logger,
                                                         const std::string& name, IEquinoxHSEvents* headsetEvents,
                                                         std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : THeadsetCommandListener(std::move(logger), kClass, name, headsetEvents, kCommands, std::move(finder)) {}

}  // namespace talv_sdk::equinoxbridge
