#include "AvayaBridge/CAvayaCallControlListener.h"

#include "AdapterCommon/DirectAdapterFrame.h"

namespace talv_sdk::avayabridge {
namespace {

constexpr const char* kClass = "talv_sdk::avayabridge::CAvayaCallControlListener::";

}  // namespace

CAvayaCallControlListener::CAvayaCallControlListener(std::shared_ptr<loghub::ILogHub> logger,
                                                         const std::string& name, IAvayaHSEvents* headsetEvents,
                                                         std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : m_logger(std::move(logger)), m_finder(std::move(finder)), m_name(name), m_headsetEvents(headsetEvents) {}

void CAvayaCallControlListener::log(const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(loghub::LOG_INFO, std::string(kClass) + method, line, text);
}

void CAvayaCallControlListener::SetSoftphoneBrandName(std::string_view brand) {
  log("SetSoftphoneBrandName", __LINE__, "Start");
  m_brand = brand;
  log("SetSoftphoneBrandName", __LINE__, "End");
}

void CAvayaCallControlListener::SetSoftphoneVersion(std::string_view version) {
  log("SetSoftphoneVersion", __LINE__, "Start");
  m_version = version;
  log("SetSoftphoneVersion", __LINE__, "End");
}

void CAvayaCallControlListener::LoginStatusChanged(talv::callcontrol::sdk::LoginStatus status) {
  log("LoginStatusChanged", __LINE__, "LoginStatusChanged from talv");
  if (m_finder) m_finder->UpdateSPLoginStatus(m_name, m_brand, m_version, AdapterCommon::IsLoggedIn(status));
  log("LoginStatusChanged", __LINE__, AdapterCommon::LoginStatusLine(status));
}

void CAvayaCallControlListener::HeadsetAvailable(const talv::callcontrol::sdk::HeadsetInfoSt& headset) {
  log("HeadsetAvailable", __LINE__, "Headset " + headset.instanceId + "added");
}

void CAvayaCallControlListener::HeadsetRemoved(const talv::callcontrol::sdk::HeadsetInfoSt& headset) {
  log("HeadsetRemoved", __LINE__, "Headset " + headset.instanceId + "removed");
}

void CAvayaCallControlListener::HeadsetConnected(const talv::callcontrol::sdk::HeadsetInfoSt& headset) {
  log("HeadsetConnected", __LINE__, "Headset " + headset.instanceId + "is active");
}

void CAvayaCallControlListener::HeadsetDisconnected(const talv::callcontrol::sdk::HeadsetInfoSt& headset) {
  log("HeadsetDisconnected", __LINE__, "Headset " + headset.instanceId + "is made inactive");
}

void CAvayaCallControlListener::AcceptCall(const std::string& callId) {
  log("AcceptCall", __LINE__, "Start");
  if (!callId.empty()) {
    if (m_headsetEvents) m_headsetEvents->AcceptAvayaCall(callId);
    log("AcceptCall", __LINE__, "AcceptCall Event");
  }
  log("AcceptCall", __LINE__, "End");
}

void CAvayaCallControlListener::HoldCall(const std::string& callId) {
  log("HoldCall", __LINE__, "Start");
  if (!callId.empty()) {
    if (m_headsetEvents) m_headsetEvents->HoldAvayaCall(callId);
    log("HoldCall", __LINE__, "HoldCall Event");
  }
  log("HoldCall", __LINE__, "End");
}

void CAvayaCallControlListener::ResumeCall(const std::string& callId) {
  log("ResumeCall", __LINE__, "Start - ResumeCall");
  if (!callId.empty()) {
    if (m_headsetEvents) m_headsetEvents->ResumeAvayaCall(callId);
    log("ResumeCall", __LINE__, "ResumeCall Event");
  }
  log("ResumeCall", __LINE__, "End - ResumeCall");
}

void CAvayaCallControlListener::EndCall(const std::string& callId) {
  log("EndCall", __LINE__, "Start - EndCall");
  if (!callId.empty()) {
    if (m_headsetEvents) m_headsetEvents->EndAvayaCall(callId);
    log("EndCall", __LINE__, "EndCall Event");
  }
  log("EndCall", __LINE__, "End - EndCall");
}

void CAvayaCallControlListener::RejectCall(const std::string& callId) {
  log("RejectCall", __LINE__, "Start - Reject");
  if (!callId.empty() && m_headsetEvents) m_headsetEvents->RejectAvayaCall(callId);
  log("RejectCall", __LINE__, "End - Reject");
}

void CAvayaCallControlListener::RequestMuteStatus() {}

void CAvayaCallControlListener::SetMuteStatus(bool mute) {
  log("SetMuteStatus", __LINE__, "Start - Mute");
  if (m_headsetEvents) m_headsetEvents->MuteAvayaCall(mute);
  log("SetMuteStatus", __LINE__, "End - Mute");
}

void CAvayaCallControlListener::OffHook(const std::string& device) {
  log("OffHook", __LINE__, "Start - OffHook");
  if (m_headsetEvents) m_headsetEvents->Offhook(device);
  log("OffHook", __LINE__, "End - OffHook");
}

void CAvayaCallControlListener::Redial(const std::string& target) {
  log("Redial", __LINE__, "Start - Redial Event");
  if (m_headsetEvents) m_headsetEvents->Redial(target);
  log("Redial", __LINE__, "End - Redial Event");
}

void CAvayaCallControlListener::ResponseSystemInformation(const std::string& productName,
                                                            const std::string& version) {
  log("ResponseSystemInformation", __LINE__,
      "System Information : Product Name - " + productName + " Version - " + version);
}

}  // namespace talv_sdk::avayabridge
