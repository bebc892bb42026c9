#include "TelepoBridge/CTelepoCallControlListener.h"

#include "AdapterCommon/DirectAdapterFrame.h"

namespace talv_sdk::telepobridge {
namespace {

constexpr const char* kClass = "talv_sdk::telepobridge::CTelepoCallControlListener::";

}  // namespace

CTelepoCallControlListener::CTelepoCallControlListener(ITelepoHeadsetEvents* headsetEvents,
                                                       std::shared_ptr<loghub::ILogHub> logger,
                                                       std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : m_logger(std::move(logger)), m_finder(std::move(finder)), m_headsetEvents(headsetEvents) {}

void CTelepoCallControlListener::log(const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(loghub::LOG_INFO, std::string(kClass) + method, line, text);
}

void CTelepoCallControlListener::SetSoftphoneName(const std::string_view& name) {
  log("SetSoftphoneName", __LINE__, "Start");
  {
    std::lock_guard lock(m_mutex);
    m_name = name;
  }
  log("SetSoftphoneName", __LINE__, "End");
}

void CTelepoCallControlListener::SetSoftphoneBrandName(const std::string_view& brand) {
  log("SetSoftphoneBrandName", __LINE__, "Start");
  {
    std::lock_guard lock(m_mutex);
    m_brand = brand;
  }
  log("SetSoftphoneBrandName", __LINE__, "End");
}

void CTelepoCallControlListener::SetSoftphoneVersion(const std::string_view& version) {
  log("SetSoftphoneVersion", __LINE__, "Start");
  {
    std::lock_guard lock(m_mutex);
    m_version = version;
  }
  log("SetSoftphoneVersion", __LINE__, "End");
}

void CTelepoCallControlListener::SetSoftphoneEventHandler(
    std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> handler) {
  std::lock_guard lock(m_mutex);
  m_events = std::move(handler);
}

void CTelepoCallControlListener::LoginStatusChanged(talv::callcontrol::sdk::LoginStatus status) {
  log("LoginStatusChanged", __LINE__, "Start");
  log("LoginStatusChanged", __LINE__, "LoginStatusChanged from talv");
  std::string name, brand, version;
  {
    std::lock_guard lock(m_mutex);
    name = m_name;
    brand = m_brand;
    version = m_version;
  }
  if (m_finder) m_finder->UpdateSPLoginStatus(name, brand, version, AdapterCommon::IsLoggedIn(status));
  log("LoginStatusChanged", __LINE__, AdapterCommon::LoginStatusLine(status));
  log("LoginStatusChanged", __LINE__, "End");
}

void CTelepoCallControlListener::HeadsetAvailable(const talv::callcontrol::sdk::HeadsetInfoSt& headset) {
  log("HeadsetAvailable", __LINE__, "Start");
  log("HeadsetAvailable", __LINE__, "HS Available: " + headset.name);
  log("HeadsetAvailable", __LINE__, "End");
}

void CTelepoCallControlListener::HeadsetRemoved(const talv::callcontrol::sdk::HeadsetInfoSt& headset) {
  log("HeadsetRemoved", __LINE__, "Start");
  log("HeadsetRemoved", __LINE__, "HS Removed: " + headset.name);
  log("HeadsetRemoved", __LINE__, "End");
}

void CTelepoCallControlListener::HeadsetConnected(const talv::callcontrol::sdk::HeadsetInfoSt& headset) {
  log("HeadsetConnected", __LINE__, "Start");
  log("HeadsetConnected", __LINE__, "HS Connected: " + headset.name);
  log("HeadsetConnected", __LINE__, "End");
}

void CTelepoCallControlListener::HeadsetDisconnected(const talv::callcontrol::sdk::HeadsetInfoSt& headset) {
  log("HeadsetDisconnected", __LINE__, "Start");
  log("HeadsetDisconnected", __LINE__, "HS Disconnected: " + headset.name);
  log("HeadsetDisconnected", __LINE__, "End");
}

void CTelepoCallControlListener::command(const char* method, int line, const std::string& callId,
                                         const char* eventLine,
                                         void (ITelepoHeadsetEvents::*slot)(const std::string&)) {
  log(method, line, "Start");
  if (!callId.empty() && m_headsetEvents != nullptr) {
    (m_headsetEvents->*slot)(callId);
    log(method, line, eventLine);
  }
  log(method, line, "End");
}

void CTelepoCallControlListener::AcceptCall(const std::string& callId) {
  command("AcceptCall", __LINE__, callId, "AcceptCall Event", &ITelepoHeadsetEvents::AcceptCall);
}
void CTelepoCallControlListener::HoldCall(const std::string& callId) {
  command("HoldCall", __LINE__, callId, "Hold Call Event", &ITelepoHeadsetEvents::HoldCall);
}
void CTelepoCallControlListener::ResumeCall(const std::string& callId) {
  command("ResumeCall", __LINE__, callId, "Resume call event", &ITelepoHeadsetEvents::ResumeCall);
}
void CTelepoCallControlListener::EndCall(const std::string& callId) {
  command("EndCall", __LINE__, callId, "End Call Event", &ITelepoHeadsetEvents::EndCall);
}
void CTelepoCallControlListener::RejectCall(const std::string& callId) {
  command("RejectCall", __LINE__, callId, "Reject Call event", &ITelepoHeadsetEvents::RejectCall);
}

void CTelepoCallControlListener::RequestMuteStatus() {
  log("RequestMuteStatus", __LINE__, "Start");
  log("RequestMuteStatus", __LINE__, "End");
}

void CTelepoCallControlListener::SetMuteStatus(bool mute) {
  log("SetMuteStatus", __LINE__, "Start");
  if (m_headsetEvents != nullptr) m_headsetEvents->MuteCall(mute);
  log("SetMuteStatus", __LINE__, "End");
}

void CTelepoCallControlListener::OffHook(const std::string&) {
  log("OffHook", __LINE__, "Start");
  log("OffHook", __LINE__, "End");
}

void CTelepoCallControlListener::Redial(const std::string& target) {
  log("Redial", __LINE__, "Start");
  if (!target.empty() && m_headsetEvents != nullptr) {
    m_headsetEvents->Redial(target);
    log("Redial", __LINE__, "Redial Event");
  }
  log("Redial", __LINE__, "End");
}

void CTelepoCallControlListener::ResponseSystemInformation(const std::string& productName,
                                                           const std::string& version) {
  log("ResponseSystemInformation", __LINE__, "Product Name: " + productName + ", Version: " + version);
}

}  // namespace talv_sdk::telepobridge
