#include "ZoomBridge/CZoomCallControlListener.h"

namespace talv_sdk::zoombridge {
namespace {

namespace cc = talv::callcontrol::sdk;
constexpr const char* kClass = "talv_sdk::zoombridge::CZoomCallControlListener::";

}  // namespace

CZoomCallControlListener::CZoomCallControlListener(std::shared_ptr<loghub::ILogHub> logger,
                                                   std::shared_ptr<softphone_hub::IInstalledSPFinder> finder,
                                                   IZoomCallInterface& adapter)
    : m_logger(std::move(logger)), m_adapter(&adapter), m_finder(std::move(finder)) {}

template <class Action>
void CZoomCallControlListener::forward(Action action) {
  std::lock_guard lock(m_mutex);
  if (m_adapter) action(*m_adapter);
}

void CZoomCallControlListener::LoginStatusChanged(cc::LoginStatus status) {
  log(loghub::LOG_INFO, "LoginStatusChanged", __LINE__, "LoginStatusChanged from talv");
  std::string name, version;
  {
    std::lock_guard lock(m_mutex);
    name = m_softphoneName;
    version = m_softphoneVersion;
  }
  if (m_finder) m_finder->UpdateSPLoginStatus(name, name, version, status == cc::LoggedInStandalone);
  const int value = static_cast<int>(status);
  if (value == 0) log(loghub::LOG_INFO, "LoginStatusChanged", __LINE__, "LoggedOut");
  else if (value == 1 || value == 2) log(loghub::LOG_INFO, "LoginStatusChanged", __LINE__, "LoggedIn");
  else log(loghub::LOG_INFO, "LoginStatusChanged", __LINE__, "Unsupported login status");
}

void CZoomCallControlListener::HeadsetAvailable(const cc::HeadsetInfoSt& headset) {
  log(loghub::LOG_INFO, "HeadsetAvailable", __LINE__, "Headset " + headset.instanceId + "added");
  forward([&](IZoomCallInterface& adapter) { adapter.AddHeadset(headset); });
}

void CZoomCallControlListener::HeadsetRemoved(const cc::HeadsetInfoSt& headset) {
  log(loghub::LOG_INFO, "HeadsetRemoved", __LINE__, "Headset " + headset.instanceId + "removed");
  forward([&](IZoomCallInterface& adapter) { adapter.RemoveHeadset(headset); });
}

void CZoomCallControlListener::HeadsetConnected(const cc::HeadsetInfoSt& headset) {
  log(loghub::LOG_INFO, "HeadsetConnected", __LINE__, "send HeadsetConnected event to SP");
  forward([&](IZoomCallInterface& adapter) { adapter.InformHeadsetConnected(headset); });
}

void CZoomCallControlListener::AcceptCall(const std::string& callId) {
  log(loghub::LOG_INFO, "AcceptCall", __LINE__, "send call accept event to SP: " + callId);
  forward([&](IZoomCallInterface& adapter) { adapter.AcceptCall(callId); });
}

void CZoomCallControlListener::HoldCall(const std::string&) {
  log(loghub::LOG_INFO, "HoldCall", __LINE__, "HoldCall: Not supported for Zoom ");
}

void CZoomCallControlListener::ResumeCall(const std::string&) {
  log(loghub::LOG_INFO, "ResumeCall", __LINE__, "ResumeCall: Not supported for Zoom ");
}

void CZoomCallControlListener::EndCall(const std::string& callId) {
  log(loghub::LOG_INFO, "EndCall", __LINE__, "send call end event to SP: " + callId);
  forward([](IZoomCallInterface& adapter) { adapter.CallEnded(); });
}

void CZoomCallControlListener::RejectCall(const std::string& callId) {
  log(loghub::LOG_INFO, "RejectCall", __LINE__, "send call reject event to SP: " + callId);
  forward([](IZoomCallInterface& adapter) { adapter.CallEnded(); });
}

void CZoomCallControlListener::SetMuteStatus(bool muted) {
  log(loghub::LOG_INFO, "SetMuteStatus", __LINE__, std::string("SendMuteStatus to Zoom sp: ") + (muted ? "1" : "0"));
  forward([muted](IZoomCallInterface& adapter) { adapter.MuteCall(muted); });
}

void CZoomCallControlListener::OffHook(const std::string& device) {
  log(loghub::LOG_INFO, "OffHook", __LINE__, "offHook: " + device);
}

void CZoomCallControlListener::Redial(const std::string&) {
  log(loghub::LOG_INFO, "Redial", __LINE__, "Redial: Not supported for Zoom ");
}

void CZoomCallControlListener::ResponseSystemInformation(const std::string& productName, const std::string& version) {
  log(loghub::LOG_ERROR, "ResponseSystemInformation", __LINE__,
      "Product Name: " + productName + ", Version: " + version);
}

void CZoomCallControlListener::SetSoftphone(const std::string& name, const std::string& version) {
  std::lock_guard lock(m_mutex);
  m_softphoneName = name;
  m_softphoneVersion = version;
}

void CZoomCallControlListener::Detach() {
  std::lock_guard lock(m_mutex);
  m_adapter = nullptr;
}

void CZoomCallControlListener::log(loghub::LogTypes type, const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

}  // namespace talv_sdk::zoombridge
