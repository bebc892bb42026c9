#include "AvayaBridge/CAvayaCallControlListener.h"

namespace talv_sdk::avayabridge {
namespace {

constexpr const char* kClass = "talv_sdk::avayabridge::CAvayaCallControlListener::";

constexpr AdapterCommon::HeadsetCommands<IAvayaHSEvents> kCommands{
    &IAvayaHSEvents::AcceptAvayaCall, &IAvayaHSEvents::HoldAvayaCall,   &IAvayaHSEvents::ResumeAvayaCall,
    &IAvayaHSEvents::EndAvayaCall,    &IAvayaHSEvents::RejectAvayaCall, &IAvayaHSEvents::MuteAvayaCall,
    &IAvayaHSEvents::Offhook,         &IAvayaHSEvents::Redial};

}  // namespace

CAvayaCallControlListener::CAvayaCallControlListener(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                                     IAvayaHSEvents* headsetEvents,
                                                     std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : THeadsetCommandListener(std::move(logger), kClass, name, headsetEvents, kCommands, std::move(finder)) {}

}  // namespace talv_sdk::avayabridge
