/*
 * Carries callbacks from the call control core to one softphone client as IPC messages. Most
 * callbacks log, fill a CIPCMessage and pass it to the sender, while the call commands and headset
 * events share two helpers that do this. A login status change also goes to the hub listener,
 * together with the softphone's name, brand and version, so these have to be set before the core
 * reports a login. That identity is the state guarded by m_identityMutex. Off-hook and redial pass
 * through only while the sender says its softphone is the preferred one.
 */
#include "SecureIpcBridge/CCallControlListener.h"

namespace talv_sdk::secureipc_bridge {
namespace {
using internal::secure_ipc::CIPCMessage;
using internal::secure_ipc::IpcHeadsetInfo;
namespace k = internal::secure_ipc;

constexpr const char* kClass = "talv_sdk::secureipc_bridge::CCallControlListener::";
}  // namespace

CCallControlListener::CCallControlListener(ISecureIpcBridgeInterface* sender,
                                           softphone_hub::ISPAdapterListener* hubListener,
                                           std::shared_ptr<loghub::ILogHub> logger)
    : m_hubListener(hubListener), m_sender(sender), m_logger(std::move(logger)) {}

// Works without a logger: the text is then dropped and the callbacks run on unchanged.
void CCallControlListener::log(loghub::LogTypes type, const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

// The three identity setters share m_identityMutex with LoginStatusChanged, which may read the
// values while a new login is being stored.
void CCallControlListener::SetSoftphoneName(const std::string& name) {
  std::lock_guard lock(m_identityMutex);
  m_softphoneName = name;
}
void CCallControlListener::SetSoftphoneBrand(std::string_view brand) {
  std::lock_guard lock(m_identityMutex);
  m_softphoneBrand = brand;
}
void CCallControlListener::SetSoftphoneVersion(std::string_view version) {
  std::lock_guard lock(m_identityMutex);
  m_softphoneVersion = version;
}

void CCallControlListener::LoginStatusChanged(talv::callcontrol::sdk::LoginStatus status) {
  log(loghub::LOG_INFO, "LoginStatusChanged", __LINE__, "LoginStatusChanged from talv");
  CIPCMessage message(k::MSG_SP_LOGIN_STATUS);
  // LoggedInStandalone alone counts as logged in. LoggedOut and any other status give false, and
  // an unsupported status is still reported to the hub and the client before the last line logs
  // it.
  message.loginStatus = status == talv::callcontrol::sdk::LoggedInStandalone;
  std::string name, brand, version;
  {
    // The identity is copied so that the lock is gone before the hub and the sender are called.
    // Holding it there would block a hub that leads back to one of the setters.
    std::lock_guard lock(m_identityMutex);
    name = m_softphoneName;
    brand = m_softphoneBrand;
    version = m_softphoneVersion;
  }
  if (m_hubListener) m_hubListener->UpdateSPLoginStatus(name, brand, version, message.loginStatus);
  log(loghub::LOG_INFO, "LoginStatusChanged", __LINE__,
      std::string("send MSG_SP_LOGIN_STATUS: ") + (message.loginStatus ? "true" : "false"));
  m_sender->SendIPCMessage(message);
  if (status != talv::callcontrol::sdk::LoggedOut && status != talv::callcontrol::sdk::LoggedInStandalone) log(loghub::LOG_INFO, "LoginStatusChanged", __LINE__, "Unsupported login status");
}

// Shared path of the five call commands. The caller passes its own method name and line, so the
// log points to the callback and not to this helper. AcceptCall("42") logs "AcceptCall from talv:
// 42" and sends MSG_HS_ACCEPT_CALL with callId "42"; a failed send is logged and not retried.
void CCallControlListener::callCommand(const char* method, int line, std::int32_t id, const char* entry,
                                       const std::string& callId, const char* failure) {
  log(loghub::LOG_INFO, method, line, entry + callId);
  CIPCMessage message(id);
  message.callId = callId;
  if (!m_sender->SendIPCMessage(message)) log(loghub::LOG_INFO, method, line, failure);
}

void CCallControlListener::headsetEvent(const char* method, int line, std::int32_t id, const char* entry,
                                        const HeadsetInfoSt& headset, const char* failure) {
  log(loghub::LOG_INFO, method, line, entry + headset.instanceId);
  CIPCMessage message(id);
  // The numeric ids are sent as decimal text, so a productId of 1234 becomes "1234". The product
  // id goes before the vendor id, and as both are strings here, swapping them would still compile.
  message.headsetInfo = IpcHeadsetInfo(headset.instanceId, headset.friendlyName, headset.serialNumber,
                                       headset.name, "", std::to_string(headset.productId),
                                       std::to_string(headset.vendorId));
  if (!m_sender->SendIPCMessage(message)) log(loghub::LOG_INFO, method, line, failure);
}

void CCallControlListener::AcceptCall(const std::string& callId) {
  callCommand("AcceptCall", __LINE__, k::MSG_HS_ACCEPT_CALL, "AcceptCall from talv: ", callId,
              "MSG_HS_ACCEPT_CALL event failed to send");
}
void CCallControlListener::EndCall(const std::string& callId) {
  callCommand("EndCall", __LINE__, k::MSG_HS_END_CALL, "EndCall from talv: ", callId,
              "MSG_HS_END_CALL event failed to send");
}
void CCallControlListener::ResumeCall(const std::string& callId) {
  callCommand("ResumeCall", __LINE__, k::MSG_HS_RESUME_CALL, "ResumeCall from talv: ", callId,
              "MSG_HS_RESUME_CALL event failed to send");
}
void CCallControlListener::RejectCall(const std::string& callId) {
  callCommand("RejectCall", __LINE__, k::MSG_HS_REJECT_CALL, "RejectCall from talv: ", callId,
              "MSG_HS_REJECT_CALL event failed to send");
}
void CCallControlListener::HoldCall(const std::string& callId) {
  callCommand("HoldCall", __LINE__, k::MSG_HS_HOLD_CALL, "HoldCall from talv: ", callId,
              "MSG_HS_HOLD_CALL event failed to send");
}

void CCallControlListener::HeadsetAvailable(const HeadsetInfoSt& headset) {
  headsetEvent("HeadsetAvailable", __LINE__, k::MSG_HS_AVAILABLE, "HeadsetAvailable from talv: ", headset,
               "HeadsetAvailable event failed to send");
}
void CCallControlListener::HeadsetRemoved(const HeadsetInfoSt& headset) {
  headsetEvent("HeadsetRemoved", __LINE__, k::MSG_HS_REMOVED, "HeadsetRemoved from talv: ", headset,
               "HeadsetRemoved event failed to send");
}
void CCallControlListener::HeadsetConnected(const HeadsetInfoSt& headset) {
  headsetEvent("HeadsetConnected", __LINE__, k::MSG_HS_CONNECTED, "HeadsetConnected from talv: ", headset,
               "HeadsetConnected event failed to send");
}
void CCallControlListener::HeadsetDisconnected(const HeadsetInfoSt& headset) {
  headsetEvent("HeadsetDisconnected", __LINE__, k::MSG_HS_DISCONNECTED, "HeadsetDisconnected from talv: ", headset,
               "HeadsetDisconnected event failed to send");
}

// A mute status request from the core gets no answer and leaves no log line.
void CCallControlListener::RequestMuteStatus() {}

void CCallControlListener::SetMuteStatus(bool mute) {
  log(loghub::LOG_INFO, "SetMuteStatus", __LINE__, std::string("SetMuteStatus from talv: ") + (mute ? "1" : "0"));
  CIPCMessage message(k::MSG_HS_CALL_MUTE);
  message.muteStatus = mute;
  m_sender->SendIPCMessage(message);
}

void CCallControlListener::OffHook(const std::string& deviceId) {
  log(loghub::LOG_INFO, "OffHook", __LINE__, "OffHook from talv: " + deviceId);
  CIPCMessage message(k::MSG_HS_OFFHOOK);
  message.headsetInfo.deviceInstanceId = deviceId;
  // The preferred state is asked for at the moment of the event, so a change takes effect with the
  // next off-hook.
  if (m_sender->GetPreferredSPStatus()) {
    m_sender->SendIPCMessage(message);
  } else {
    log(loghub::LOG_ERROR, "OffHook", __LINE__, "Ignoring offhook event, since it is not set as preferred SP");
  }
}

void CCallControlListener::Redial(const std::string& deviceId) {
  log(loghub::LOG_INFO, "Redial", __LINE__, "Redial from talv");
  // An empty device id and a softphone that is not preferred both end here, with the same log
  // line.
  if (deviceId.empty() || !m_sender->GetPreferredSPStatus()) {
    log(loghub::LOG_INFO, "Redial", __LINE__, "Ignore redial as it is not a preferred SP");
    return;
  }
  log(loghub::LOG_INFO, "Redial", __LINE__, "Sent Redial event to Default Softphone");
  CIPCMessage message(k::MSG_HS_REDIAL);
  // The argument only decides whether to send at all. The message names the device last recorded
  // as active by the sender: Redial("A") while "B" is active sends "B".
  message.headsetInfo.deviceInstanceId = m_sender->GetActiveDeviceInstanceId();
  m_sender->SendIPCMessage(message);
}

// The answer is written to the log and not passed on to the client.
void CCallControlListener::ResponseSystemInformation(const std::string& productName, const std::string& version) {
  log(loghub::LOG_ERROR, "ResponseSystemInformation", __LINE__,
      "Product Name: " + productName + ", Version: " + version);
}

}  // namespace talv_sdk::secureipc_bridge
