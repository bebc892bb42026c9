/*
 * Turns the call-control core's requests into REST messages to the web softphone and, for calls
 * and mute, reports the outcome straight back to the core's event handler without looking for an
 * answer first. Two locks split the state: m_stateMutex guards the softphone's details, call ids,
 * mute flag and event handler, m_headsetMutex the list of headsets. Methods copy what they need
 * under m_stateMutex and call the core or the hub after letting it go, so a callback into this
 * listener does not meet a held lock. The owning adapter feeds in the name, brand, version,
 * preferred state and event handler through the setters.
 */
#include "WebSoftphoneBridge/CRESTCallControlListener.h"

#include "WebSoftphoneBridge/HeadsetPath.h"

namespace talv_sdk::restadapter {
namespace {

constexpr const char* kClass = "talv_sdk::restadapter::CRESTCallControlListener::";
const char* flag(bool value) { return value ? "1" : "0"; }

}  // namespace

// These have to be macros: __func__ and __LINE__ must expand in the calling method for the log to
// name that method and its line.
#define LOG_AT(type, text) log(type, __func__, __LINE__, text)
#define INFO(text) LOG_AT(loghub::LOG_INFO, text)
#define ERROR_LINE(text) LOG_AT(loghub::LOG_ERROR, text)

CRESTCallControlListener::CRESTCallControlListener(std::shared_ptr<IRESTHSHandler> restHandler,
                                                   softphone_hub::ISPAdapterListener& hubListener,
                                                   std::shared_ptr<loghub::ILogHub> logger)
    : m_restHandler(std::move(restHandler)), m_logger(std::move(logger)), m_hubListener(hubListener) {}

CRESTCallControlListener::~CRESTCallControlListener() = default;

void CRESTCallControlListener::log(loghub::LogTypes type, const char* method, int line,
                                   const std::string& text) const {
  // Without a logger the text is dropped, so callers need no check of their own.
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

// Returns a copy of the shared pointer. The caller can use it without the lock, and the sink stays
// alive for that call even if SetSoftphoneEventHandler replaces it meanwhile.
CRESTCallControlListener::EventHandler CRESTCallControlListener::handler() const {
  std::lock_guard lock(m_stateMutex);
  return m_eventHandler;
}

// Passes the core's login state on to the hub. Just LoggedInStandalone counts as logged in;
// LoggedOut and any other status reach the hub as false, and the branches below differ in their
// log text alone.
void CRESTCallControlListener::LoginStatusChanged(talv::callcontrol::sdk::LoginStatus status) {
  INFO("LoginStatusChanged from talv");
  std::string name, brand, version;
  {
    // The three texts are copied under one lock, so the hub gets a consistent set and is called
    // with the lock released.
    std::lock_guard lock(m_stateMutex);
    name = m_name;
    brand = m_brand;
    version = m_version;
  }
  m_hubListener.UpdateSPLoginStatus(name, brand, version, status == talv::callcontrol::sdk::LoggedInStandalone);
  if (status == talv::callcontrol::sdk::LoggedOut)
    INFO("LoggedOut");
  else if (status == talv::callcontrol::sdk::LoggedInStandalone)
    INFO("LoggedIn");
  else
    INFO("Unsupported login status");
}

// Lists the headset for the later path and id lookups, then announces it to the softphone.
// m_headsetMutex stays held through the send, so additions and removals go out in the order in
// which the list changed.
void CRESTCallControlListener::HeadsetAvailable(const HeadsetInfoSt& headset) {
  INFO("Headset " + headset.instanceId + " added");
  std::lock_guard lock(m_headsetMutex);
  // A headset is known by its instance id. A second report of the same id ends here, with no
  // second entry and no second message.
  for (const auto& listed : m_headsets)
    if (listed.instanceId == headset.instanceId) return;
  // The entry is made before the send and stays if the send fails, so OffHook and Redial can still
  // find the headset's path.
  m_headsets.push_back(headset);
  if (!m_restHandler->SendAvailableHeadsetMessage(headset.name, websoftphonebridge::BuildHeadsetPath(
                                                                    headset.vendorId, headset.productId),
                                                  headset.instanceId, headset.serialNumber,
                                                  std::to_string(headset.productId), std::to_string(headset.vendorId),
                                                  true))
    ERROR_LINE("Sending HeadsetAvailable event to softphone is failed");
}

// Takes the headset off the list and tells the softphone, with false as the last argument where
// HeadsetAvailable passes true. The message goes out even when the instance id was not listed.
void CRESTCallControlListener::HeadsetRemoved(const HeadsetInfoSt& headset) {
  INFO("Headset " + headset.instanceId + " removed");
  std::lock_guard lock(m_headsetMutex);
  std::erase_if(m_headsets, [&](const HeadsetInfoSt& listed) { return listed.instanceId == headset.instanceId; });
  if (!m_restHandler->SendAvailableHeadsetMessage(headset.name, websoftphonebridge::BuildHeadsetPath(
                                                                    headset.vendorId, headset.productId),
                                                  headset.instanceId, headset.serialNumber,
                                                  std::to_string(headset.productId), std::to_string(headset.vendorId),
                                                  false))
    ERROR_LINE("Sending HeadsetRemoved event to softphone is failed");
}

void CRESTCallControlListener::HeadsetConnected(const HeadsetInfoSt& headset) {
  INFO("send HeadsetConnected event to SP");
  m_restHandler->SendHeadsetConnectionMessage(headset.name, headset.name,
                                              websoftphonebridge::BuildHeadsetPath(headset.vendorId, headset.productId),
                                              true);
}

void CRESTCallControlListener::HeadsetDisconnected(const HeadsetInfoSt& headset) {
  INFO("send HeadsetDisconnected event to SP");
  m_restHandler->SendHeadsetConnectionMessage(headset.name, headset.name,
                                              websoftphonebridge::BuildHeadsetPath(headset.vendorId, headset.productId),
                                              false);
}

// The softphone is told first, whether or not the core has an event handler. Without one the
// method stops there and leaves the current call and the mute flag as they were.
void CRESTCallControlListener::AcceptCall(const std::string& callId) {
  INFO("send call accept event to SP: " + callId);
  m_restHandler->SendCallAcceptEvent(callId);
  EventHandler events;
  {
    std::lock_guard lock(m_stateMutex);
    events = m_eventHandler;
    if (!events) return;
    // The state changes before the events go out, so a core that reads it back during CallActive
    // sees the new call. An accepted call starts unmuted.
    m_currentCallId = callId;
    m_muted = false;
  }
  events->CallActive(callId);
  events->MuteStatusChanged(false);
}

// Holds the call at the softphone and reports it to the core, lifting the headset's mute first
// when the held call is the current one and muted.
void CRESTCallControlListener::HoldCall(const std::string& callId) {
  INFO("send call hold event to SP: " + callId);
  m_restHandler->SendCallHoldEvent(callId);
  EventHandler events;
  bool unmute = false;
  {
    std::lock_guard lock(m_stateMutex);
    events = m_eventHandler;
    if (!events) return;
    // m_muted itself stays true here, and ResumeCall relies on that. With call "5" current and
    // muted, HoldCall("5") reports mute false and then CallHeld; ResumeCall("5") reports
    // CallActive and then, through MuteSync, mute true again.
    if (callId == m_currentCallId && m_muted) {
      unmute = true;
      m_currentCallId.clear();
    }
  }
  if (unmute) events->MuteStatusChanged(false);
  events->CallHeld(callId);
}

void CRESTCallControlListener::ResumeCall(const std::string& callId) {
  INFO("send call resume event to SP: " + callId);
  m_restHandler->SendCallResumeEvent(callId);
  EventHandler events;
  {
    std::lock_guard lock(m_stateMutex);
    events = m_eventHandler;
    if (!events) return;
    m_currentCallId = callId;
  }
  events->CallActive(callId);
  // MuteSync takes m_stateMutex itself, so it has to run after the block above has released it.
  MuteSync();
}

// Ends the call at the softphone and in the core. Mute is lifted just for the current call: if "5"
// is current, EndCall("6") sends CallEnded("6") alone and "5" keeps its mute state.
void CRESTCallControlListener::EndCall(const std::string& callId) {
  INFO("send call end event to SP: " + callId);
  m_restHandler->SendCallEndEvent(callId, false, false);
  EventHandler events;
  bool wasCurrent = false;
  {
    std::lock_guard lock(m_stateMutex);
    events = m_eventHandler;
    if (!events) return;
    // The comparison and the clearing share one lock, so a current call set by another thread in
    // between cannot be wiped by mistake.
    if (callId == m_currentCallId) {
      wasCurrent = true;
      m_currentCallId.clear();
    }
  }
  if (wasCurrent) events->MuteStatusChanged(false);
  events->CallEnded(callId);
}

// Uses the same softphone message as EndCall, with true as the second argument to mark a
// rejection. The stored call ids are not touched here; the adapter clears them when the softphone
// reports the rejection.
void CRESTCallControlListener::RejectCall(const std::string& callId) {
  INFO("send call reject event to SP: " + callId);
  m_restHandler->SendCallEndEvent(callId, true, false);
  if (const auto events = handler()) events->CallEnded(callId);
}

void CRESTCallControlListener::RequestMuteStatus() {}

// Carries a mute request from the core to the softphone. The flag is stored just when the core has
// an event handler; SetMuteState is the counterpart for changes that the softphone reports.
void CRESTCallControlListener::SetMuteStatus(bool mute) {
  INFO(std::string("send mute event to SP: ") + flag(mute));
  m_restHandler->SendMuteEvent(mute);
  EventHandler events;
  {
    std::lock_guard lock(m_stateMutex);
    events = m_eventHandler;
    if (!events) return;
    m_muted = mute;
  }
  events->MuteStatusChanged(mute);
}

// A headset left its cradle or was switched to talk. An incoming call is accepted on it, and a
// headset other than the active one is also announced with an off-hook message. Nothing is sent
// unless this softphone is the preferred one and the headset is listed.
void CRESTCallControlListener::OffHook(const std::string& instanceId) {
  INFO("offHook: " + instanceId);
  std::string incoming, activeId;
  bool preferred = false;
  {
    // One lock for all three values, so the decisions below rest on a single moment's state.
    std::lock_guard lock(m_stateMutex);
    preferred = m_preferred;
    incoming = m_incomingCallId;
    activeId = m_activeId;
  }
  if (!preferred) {
    INFO("Ignoring offHook event, since it is not set as preferred SP");
    return;
  }
  const std::string path = FindHeadsetPath(instanceId);
  if (path.empty()) {
    ERROR_LINE("Offhook event received from unknown device " + instanceId);
    return;
  }
  if (!incoming.empty()) {
    INFO("Send In Call Accept On Offhook: " + incoming);
    m_restHandler->SendInCallAcceptOffHookMessage(incoming, path);
    EventHandler events;
    {
      // The handler is read after the accept message has been sent. The incoming call becomes the
      // current one just when there is a core to hear of it; the incoming id stays until the
      // adapter clears it.
      std::lock_guard lock(m_stateMutex);
      events = m_eventHandler;
      if (events) m_currentCallId = incoming;
    }
    if (events) events->CallActive(incoming);
  }
  // With headset "A" active and call "7" coming in, an off-hook from "A" sends the accept message
  // alone, while one from "B" sends the accept and then the off-hook message.
  if (instanceId != activeId) {
    INFO("Send OffHook to SP on headset " + path);
    m_restHandler->SendOffHookMessage(-1, path);
  }
}

// Passes a redial on when three checks hold, in this order: the softphone is preferred, it
// supports redial, and the headset is listed. The first that fails ends the request with a log
// line.
void CRESTCallControlListener::Redial(const std::string& instanceId) {
  const bool supported = m_restHandler->IsRedialSupported();
  INFO(std::string("Send redial event to SP if supported: ") + flag(supported));
  bool preferred = false;
  {
    std::lock_guard lock(m_stateMutex);
    preferred = m_preferred;
  }
  if (!preferred) {
    INFO("Ignoring redial event to SP, since it is not as preferred SP");
    return;
  }
  if (!supported) {
    ERROR_LINE("Failed to send redail event");
    return;
  }
  ERROR_LINE("Sent Redial event to Default Softphone");
  const std::string path = FindHeadsetPath(instanceId);
  if (path.empty()) {
    ERROR_LINE("Redial event received from unknown device " + instanceId);
    return;
  }
  m_restHandler->SendRedialMessage(-1, path);
}

void CRESTCallControlListener::ResponseSystemInformation(const std::string& productName, const std::string& version) {
  ERROR_LINE("Product Name: " + productName + ", Version: " + version);
}

// Repeats the stored mute flag to the core. Flag and handler are read under one lock, and the
// event is sent after it.
void CRESTCallControlListener::MuteSync() {
  EventHandler events;
  bool muted = false;
  {
    std::lock_guard lock(m_stateMutex);
    events = m_eventHandler;
    muted = m_muted;
  }
  if (!events) return;
  INFO("Sync mute status");
  events->MuteStatusChanged(muted);
}

// Gives an empty text for an unlisted instance id, which OffHook and Redial treat as an unknown
// device.
std::string CRESTCallControlListener::FindHeadsetPath(const std::string& instanceId) const {
  std::lock_guard lock(m_headsetMutex);
  for (const auto& headset : m_headsets)
    if (headset.instanceId == instanceId) return websoftphonebridge::BuildHeadsetPath(headset.vendorId, headset.productId);
  return {};
}

// The reverse lookup, used when the softphone names its active device by path. A path is built
// from vendor and product id alone, so with two headsets of the same model the one listed first is
// returned. No match gives an empty text.
std::string CRESTCallControlListener::FindHeadsetIdByPath(const std::string& path) const {
  std::lock_guard lock(m_headsetMutex);
  for (const auto& headset : m_headsets)
    if (websoftphonebridge::SameHeadsetPath(websoftphonebridge::BuildHeadsetPath(headset.vendorId, headset.productId),
                                            path, false))
      return headset.instanceId;
  return {};
}

void CRESTCallControlListener::SetSoftphoneName(const std::string& name) {
  std::lock_guard lock(m_stateMutex);
  m_name = name;
}
void CRESTCallControlListener::SetSoftphoneBrand(const std::string& brand) {
  std::lock_guard lock(m_stateMutex);
  m_brand = brand;
}
void CRESTCallControlListener::SetSoftphoneVersion(const std::string& version) {
  std::lock_guard lock(m_stateMutex);
  m_version = version;
}
void CRESTCallControlListener::SetSoftphoneEventHandler(EventHandler handler) {
  std::lock_guard lock(m_stateMutex);
  m_eventHandler = std::move(handler);
}
void CRESTCallControlListener::SetPreferredStatus(bool preferred) {
  std::lock_guard lock(m_stateMutex);
  m_preferred = preferred;
}
void CRESTCallControlListener::SetCurrentCallID(const std::string& callId) {
  std::lock_guard lock(m_stateMutex);
  m_currentCallId = callId;
}
// One incoming call is remembered at a time: a newer one replaces the older.
void CRESTCallControlListener::SetIncomingCallID(const std::string& callId) {
  std::lock_guard lock(m_stateMutex);
  m_incomingCallId = callId;
}
// Clears the id just when it is still the stored one. If call "2" has replaced "1", a late end of
// "1" leaves "2" in place, so an off-hook can still answer it.
void CRESTCallControlListener::ClearIncomingCallID(const std::string& callId) {
  std::lock_guard lock(m_stateMutex);
  if (m_incomingCallId == callId) m_incomingCallId.clear();
}
void CRESTCallControlListener::ClearCurrentCallID(const std::string& callId) {
  std::lock_guard lock(m_stateMutex);
  if (m_currentCallId == callId) m_currentCallId.clear();
}
// Takes over a mute change that the softphone reported: it is stored even without a core, and
// nothing is sent back to the softphone. The core is told after the lock.
void CRESTCallControlListener::SetMuteState(bool muted) {
  EventHandler events;
  {
    std::lock_guard lock(m_stateMutex);
    m_muted = muted;
    events = m_eventHandler;
  }
  if (events) events->MuteStatusChanged(muted);
}
void CRESTCallControlListener::SetActiveDevicePath(const std::string& path) {
  std::lock_guard lock(m_stateMutex);
  m_activePath = path;
}
// OffHook compares against this id. An empty one means no known active headset, so an off-hook
// from any listed headset is then announced.
void CRESTCallControlListener::SetActiveDeviceID(const std::string& instanceId) {
  std::lock_guard lock(m_stateMutex);
  m_activeId = instanceId;
}
std::string CRESTCallControlListener::CurrentCallID() const {
  std::lock_guard lock(m_stateMutex);
  return m_currentCallId;
}
std::string CRESTCallControlListener::IncomingCallID() const {
  std::lock_guard lock(m_stateMutex);
  return m_incomingCallId;
}
bool CRESTCallControlListener::MuteState() const {
  std::lock_guard lock(m_stateMutex);
  return m_muted;
}

}  // namespace talv_sdk::restadapter
