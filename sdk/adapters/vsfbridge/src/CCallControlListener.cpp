/*
 * Carries call, headset and login events to one VSF softphone. The call operations send a document
 * through m_sender first and then, if an event handler is set, report the new call and mute state
 * to it. m_stateMutex guards the softphone's names, call ids, active device, mute flag and
 * handler, m_headsetMutex the headset list, and m_waitMutex the shutdown flag. Methods copy what
 * they need under a lock and release it before they send or call the handler, so a callback may
 * enter this object again.
 */
#include "VsfBridge/CCallControlListener.h"

#include <cstdio>

#include "VsfBridge/VsfClock.h"
#include "VsfBridge/internal/CVSFXMLMessage.h"

namespace talv_sdk::vsfbridge {
namespace {
constexpr const char* kClass = "talv_sdk::vsfbridge::CCallControlListener::";
}  // namespace

// Members are initialised in the order the class declares them, so m_logger must be declared ahead
// of m_sender, which is built from it after the logger parameter has been moved away. hubListener
// is kept as a plain pointer and must outlive this object; clock is used without a null check.
CCallControlListener::CCallControlListener(std::shared_ptr<loghub::ILogHub> logger,
                                           softphone_hub::ISPAdapterListener& hubListener, int socketId,
                                           int headsetConnectedDelaySeconds, std::shared_ptr<IVsfClock> clock)
    : m_logger(std::move(logger)),
      m_socketId(socketId),
      m_sender(std::make_shared<internal::CVSFXMLMessage>(socketId, m_logger)),
      m_hubListener(&hubListener),
      m_headsetConnectedDelaySeconds(headsetConnectedDelaySeconds),
      m_clock(std::move(clock)) {}

CCallControlListener::~CCallControlListener() { Shutdown(); }

void CCallControlListener::log(loghub::LogTypes type, const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

// Returns a copy of the shared pointer, so the handler stays alive through the caller's calls even
// if ResetSoftphoneEventHandler runs meanwhile. It is null while none is set, hence the test at
// each use.
std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> CCallControlListener::handler() const {
  std::lock_guard lock(m_stateMutex);
  return m_eventHandler;
}
std::string CCallControlListener::name() const {
  std::lock_guard lock(m_stateMutex);
  return m_softphoneName;
}
std::string CCallControlListener::activePath() const {
  std::lock_guard lock(m_stateMutex);
  return m_activeDevicePath;
}

// The text is the key by which softphone and adapter name a device. The vendor id is not padded,
// the product id is padded to four digits, and hex letters are lower case: vendor 0xabc with
// product 0x24 gives "VID_abc&PID_0024".
std::string CCallControlListener::BuildDevicePath(const HeadsetInfoSt& headset) {
  char text[64];
  std::snprintf(text, sizeof text, "VID_%x&PID_%04x", static_cast<unsigned>(headset.vendorId),
                static_cast<unsigned>(headset.productId));
  return text;
}

void CCallControlListener::LoginStatusChanged(talv::callcontrol::sdk::LoginStatus status) {
  log(loghub::LOG_INFO, "LoginStatusChanged", __LINE__, "LoginStatusChanged from talv");
  std::string name, brand, version;
  {
    std::lock_guard lock(m_stateMutex);
    name = m_softphoneName;
    brand = m_softphoneBrand;
    version = m_softphoneVersion;
  }
  // The hub hears of every change, and any status other than 1 reaches it as false. The strings
  // were copied above so that the call runs without the lock.
  m_hubListener->UpdateSPLoginStatus(name, brand, version, status == 1);
  if (status == 1) {
    {
      std::lock_guard lock(m_stateMutex);
      // Stored before m_loggedIn is set, because HeadsetConnected tests that flag first and then
      // counts its delay from this time.
      m_loginTime = m_clock->Now();
    }
    m_loggedIn = true;
    log(loghub::LOG_INFO, "LoginStatusChanged", __LINE__, "LoggedIn");
  } else if (status == 0) {
    m_loggedIn = false;
    log(loghub::LOG_INFO, "LoginStatusChanged", __LINE__, "LoggedOut");
  } else {
    log(loghub::LOG_INFO, "LoginStatusChanged", __LINE__, "Unsupported login status");
  }
}

void CCallControlListener::HeadsetAvailable(const HeadsetInfoSt& headset) {
  log(loghub::LOG_INFO, "HeadsetAvailable", __LINE__, "Headset " + headset.instanceId + "added");
  bool appended = false;
  {
    std::lock_guard lock(m_headsetMutex);
    bool known = false;
    for (const auto& h : m_headsets) known = known || h.instanceId == headset.instanceId;
    // instanceId is unique in the list: a headset reported twice is stored once and announced to
    // the softphone once.
    if (!known) {
      m_headsets.push_back(headset);
      appended = true;
    }
  }
  // Called after m_headsetMutex is released, since HeadsetConnected may block for seconds and the
  // lookups by path or instance need that mutex.
  if (appended) HeadsetConnected(headset);
}

// Only drops the list entry; the softphone is told by HeadsetDisconnected. From here on, OffHook
// and Redial treat the instance as unknown.
void CCallControlListener::HeadsetRemoved(const HeadsetInfoSt& headset) {
  log(loghub::LOG_INFO, "HeadsetRemoved", __LINE__, "Headset " + headset.instanceId + "removed");
  std::lock_guard lock(m_headsetMutex);
  std::erase_if(m_headsets, [&](const HeadsetInfoSt& h) { return h.instanceId == headset.instanceId; });
}

void CCallControlListener::HeadsetConnected(const HeadsetInfoSt& headset) {
  log(loghub::LOG_INFO, "HeadsetConnected", __LINE__, "send HeadsetConnected event to SP Start");
  // The delay applies only while logged in. With no delay configured, or before login, the event
  // goes out at once.
  if (m_headsetConnectedDelaySeconds > 0 && m_loggedIn) {
    std::chrono::steady_clock::time_point loginTime;
    {
      std::lock_guard lock(m_stateMutex);
      loginTime = m_loginTime;
    }
    const auto elapsed = m_clock->Now() - loginTime;
    const auto delay = std::chrono::seconds(m_headsetConnectedDelaySeconds);
    if (elapsed < delay) {
      // The rest of the delay is cut to whole seconds: with a delay of 5 s and a login 2.3 s ago,
      // 2.7 s are left and the wait lasts 2 s. The caller's thread is blocked for that time.
      const auto remaining = std::chrono::duration_cast<std::chrono::seconds>(delay - elapsed);
      log(loghub::LOG_INFO, "HeadsetConnected", __LINE__,
          "Waiting " + std::to_string(remaining.count()) + " seconds before sending HeadsetConnected event");
      std::unique_lock lock(m_waitMutex);
      // The predicate covers spurious wake-ups and a shutdown requested before the wait began.
      // True means shutdown, so nothing is sent; false means the time has run out.
      if (m_waitCondition.wait_for(lock, remaining, [this] { return m_shutdown; })) {
        log(loghub::LOG_INFO, "HeadsetConnected", __LINE__, "Shutdown requested, skipping HeadsetConnected event");
        return;
      }
    }
  }
  m_sender->SendHeadsetConnected(headset, BuildDevicePath(headset));
  MuteSync();
  log(loghub::LOG_INFO, "HeadsetConnected", __LINE__, "send HeadsetConnected event to SP End");
}

void CCallControlListener::HeadsetDisconnected(const HeadsetInfoSt& headset) {
  log(loghub::LOG_INFO, "HeadsetDisconnected", __LINE__, "send Headset disconnected event to SP");
  m_sender->SendHeadsetDisconnected(headset, BuildDevicePath(headset));
}

void CCallControlListener::AcceptCall(const std::string& callId) {
  log(loghub::LOG_INFO, "AcceptCall", __LINE__, "send call accept event to SP: " + callId);
  // Set before the handler is told, because HoldCall and EndCall later compare their call id with
  // this one to decide whether it is the active call.
  SetActiveCallId(callId);
  m_sender->SendInCallAccepted(name(), callId, activePath());
  if (auto h = handler()) {
    h->CallActive(callId);
    h->MuteStatusChanged(false);
    SetMuteState(false);
  }
}

void CCallControlListener::HoldCall(const std::string& callId) {
  log(loghub::LOG_INFO, "HoldCall", __LINE__, "send call hold event to SP: " + callId);
  m_sender->SendCallOnHold(name(), callId, activePath());
  if (auto h = handler()) {
    h->CallHeld(callId);
    bool mute = false;
    {
      std::lock_guard lock(m_stateMutex);
      if (callId == m_activeCallId) m_activeCallId.clear();
      // m_mute is read but not cleared, so the mute outlives the hold. When a muted call is held,
      // the handler gets false; ResumeCall then reports true again through MuteSync.
      mute = m_mute;
    }
    if (mute) h->MuteStatusChanged(false);
  }
}

void CCallControlListener::ResumeCall(const std::string& callId) {
  log(loghub::LOG_INFO, "ResumeCall", __LINE__, "send call resume event to SP: " + callId);
  SetActiveCallId(callId);
  m_sender->SendHeldCallResumed(name(), callId, activePath());
  if (auto h = handler()) {
    h->CallActive(callId);
    MuteSync();
  }
}

void CCallControlListener::EndCall(const std::string& callId) {
  log(loghub::LOG_INFO, "EndCall", __LINE__, "send call end event to SP: " + callId);
  m_sender->SendCallEnded(name(), callId, activePath());
  if (auto h = handler()) {
    bool active = false;
    {
      std::lock_guard lock(m_stateMutex);
      // Comparing and clearing under one lock keeps another thread from changing the active call
      // in between. Mute belongs to the active call: with "7" active, EndCall("9") reports only
      // CallEnded("9") and leaves mute and "7" alone.
      active = callId == m_activeCallId;
      if (active) {
        m_mute = false;
        m_activeCallId.clear();
      }
    }
    if (active) h->MuteStatusChanged(false);
    h->CallEnded(callId);
  }
}

void CCallControlListener::RejectCall(const std::string& callId) {
  log(loghub::LOG_INFO, "RejectCall", __LINE__, "send call reject event to SP: " + callId);
  m_sender->SendInCallRejected(name(), callId, activePath());
  if (auto h = handler()) h->CallEnded(callId);
}

void CCallControlListener::RequestMuteStatus() {}

void CCallControlListener::SetMuteStatus(bool mute) {
  log(loghub::LOG_INFO, "SetMuteStatus", __LINE__, std::string("SendMuteStatus to talv: ") + (mute ? "1" : "0"));
  m_sender->SendMuteState(name(), activePath(), mute);
  if (auto h = handler()) {
    // Recorded before the callback, so a MuteSync triggered from inside it already reports the new
    // value.
    SetMuteState(mute);
    h->MuteStatusChanged(mute);
  }
}

void CCallControlListener::OffHook(const std::string& instanceId) {
  log(loghub::LOG_INFO, "OffHook", __LINE__, "offHook: " + instanceId);
  std::string ringing, activeInstance;
  bool preferred = false;
  {
    std::lock_guard lock(m_stateMutex);
    preferred = m_preferred;
    ringing = m_ringingCallId;
    activeInstance = m_activeInstanceId;
  }
  if (!preferred) {
    log(loghub::LOG_INFO, "OffHook", __LINE__, "Ignoring offHook event, since it is not set as preferred SP");
    return;
  }
  // The lookup covers only headsets added through HeadsetAvailable; an empty path means the
  // instance is not in the list, and nothing is sent for it.
  const std::string path = GetDevicePathForInstance(instanceId);
  if (path.empty()) {
    log(loghub::LOG_ERROR, "OffHook", __LINE__, "Offhook event received from unknown device " + instanceId);
    return;
  }
  // Lifting the headset answers the ringing call, if there is one. This does not end the method:
  // the same event can also send the plain off-hook document below.
  if (!ringing.empty()) {
    log(loghub::LOG_INFO, "OffHook", __LINE__, "Send In Call Accept On Offhook: " + ringing);
    m_sender->SendInCallAcceptedOnOffhook(name(), path, ringing);
    if (auto h = handler()) h->CallActive(ringing);
  }
  // The plain event is left out for the instance already set as active, so with "A" active only an
  // off-hook from another instance sends it.
  if (instanceId != activeInstance) {
    log(loghub::LOG_INFO, "OffHook", __LINE__, "Send Offhook event: " + instanceId);
    m_sender->SendOffHook(name(), NextResponseId(), path);
  }
}

void CCallControlListener::Redial(const std::string& instanceId) {
  bool preferred = false, redial = false;
  {
    std::lock_guard lock(m_stateMutex);
    preferred = m_preferred;
    redial = m_redialSupported;
  }
  log(loghub::LOG_INFO, "Redial", __LINE__, std::string("Send redial event to SP if supported: ") + (redial ? "1" : "0"));
  if (!preferred) {
    log(loghub::LOG_INFO, "Redial", __LINE__, "Ignoring redial event, since it is not set as preferred SP");
    return;
  }
  // The checks run from preferred to supported to known device, and a response id is drawn only
  // after all three pass, so an ignored redial uses up no number.
  if (!redial) {
    log(loghub::LOG_INFO, "Redial", __LINE__, "Failed to send redial event");
    return;
  }
  log(loghub::LOG_INFO, "Redial", __LINE__, "Sent Redial event to Default Softphone");
  const std::string path = GetDevicePathForInstance(instanceId);
  if (path.empty()) {
    log(loghub::LOG_ERROR, "Redial", __LINE__, "Redial event received from unknown device " + instanceId);
    return;
  }
  m_sender->SendRedialLastUser(name(), NextResponseId(), path);
}

void CCallControlListener::ResponseSystemInformation(const std::string& productName, const std::string& version) {
  log(loghub::LOG_ERROR, "ResponseSystemInformation", __LINE__,
      "Product Name: " + productName + ", Version: " + version);
}

long CCallControlListener::SendDocument(const std::string& text) { return m_sender->SendDocument(text); }

void CCallControlListener::ForgetSocket() { m_sender->ForgetSocket(); }

// The flag is set under m_waitMutex; otherwise a waiter could test it, miss the notification and
// sleep out its whole delay. Nothing here resets it, so a later HeadsetConnected that falls within
// the login delay returns without sending.
void CCallControlListener::Shutdown() {
  {
    std::lock_guard lock(m_waitMutex);
    m_shutdown = true;
  }
  m_waitCondition.notify_all();
}

void CCallControlListener::SetSoftphoneEventHandler(
    std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> handler) {
  std::lock_guard lock(m_stateMutex);
  m_eventHandler = std::move(handler);
}
void CCallControlListener::ResetSoftphoneEventHandler() {
  // Declared before the lock, so it is destroyed after the unlock: if this was the last reference,
  // the handler's destructor runs without m_stateMutex held and may call back in.
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> old;
  std::lock_guard lock(m_stateMutex);
  old.swap(m_eventHandler);
}
void CCallControlListener::SetSoftphoneName(const std::string& name) {
  std::lock_guard lock(m_stateMutex);
  m_softphoneName = name;
}
void CCallControlListener::SetSoftphoneBrand(const std::string& brand) {
  std::lock_guard lock(m_stateMutex);
  m_softphoneBrand = brand;
}
void CCallControlListener::SetSoftphoneVersion(const std::string& version) {
  std::lock_guard lock(m_stateMutex);
  m_softphoneVersion = version;
}
void CCallControlListener::SetPreferred(bool preferred) {
  std::lock_guard lock(m_stateMutex);
  m_preferred = preferred;
}
void CCallControlListener::SetRedialSupported(bool supported) {
  std::lock_guard lock(m_stateMutex);
  m_redialSupported = supported;
}
void CCallControlListener::SetMuteState(bool mute) {
  std::lock_guard lock(m_stateMutex);
  m_mute = mute;
}
void CCallControlListener::SetActiveCallId(const std::string& callId) {
  std::lock_guard lock(m_stateMutex);
  m_activeCallId = callId;
}
void CCallControlListener::SetIncomingCallId(const std::string& callId) {
  std::lock_guard lock(m_stateMutex);
  m_ringingCallId = callId;
}
void CCallControlListener::ClearIncomingCallIfMatches(const std::string& callId) {
  std::lock_guard lock(m_stateMutex);
  // The comparison protects a newer call: if "8" is ringing when the end of "7" arrives, "8" stays
  // stored and OffHook can still answer it.
  if (callId == m_ringingCallId) m_ringingCallId.clear();
}
void CCallControlListener::SetActiveDevicePath(const std::string& path) {
  std::lock_guard lock(m_stateMutex);
  m_activeDevicePath = path;
}
void CCallControlListener::SetActiveInstanceId(const std::string& instanceId) {
  std::lock_guard lock(m_stateMutex);
  m_activeInstanceId = instanceId;
}

std::string CCallControlListener::GetInstanceForDevicePath(const std::string& path) {
  std::lock_guard lock(m_headsetMutex);
  for (const auto& h : m_headsets) {
    // The match is exact, so "VID_ABC&PID_0024" does not find a headset whose path is
    // "VID_abc&PID_0024". Headsets with the same vendor and product share a path, and the first in
    // the list is returned.
    if (BuildDevicePath(h) == path) return h.instanceId;
  }
  return "";
}

std::string CCallControlListener::GetDevicePathForInstance(const std::string& instanceId) {
  std::lock_guard lock(m_headsetMutex);
  for (const auto& h : m_headsets) {
    if (h.instanceId == instanceId) return BuildDevicePath(h);
  }
  return "";
}

std::string CCallControlListener::NextResponseId() {
  std::lock_guard lock(m_stateMutex);
  // Stepping and reading under one lock gives concurrent callers different ids.
  return std::to_string(++m_responseCounter);
}

void CCallControlListener::MuteSync() {
  bool mute = false;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> h;
  {
    std::lock_guard lock(m_stateMutex);
    // Handler and mute flag are copied under one lock, so they belong to the same moment; the
    // callback runs after it is released.
    h = m_eventHandler;
    mute = m_mute;
  }
  if (!h) return;
  log(loghub::LOG_INFO, "MuteSync", __LINE__, "Sync mute status");
  h->MuteStatusChanged(mute);
}

}  // namespace talv_sdk::vsfbridge
