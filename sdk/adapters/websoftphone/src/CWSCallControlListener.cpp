/*
 * Carries the call-control core's requests to a websocket softphone, over a plain or a TLS
 * connection as Config says. What follows depends on the softphone's protocol: with version "1.0"
 * the listener also reports calls and mute back to the core itself, while with any other version
 * it sends the message and leaves the core's state alone. version1Handler makes that choice in one
 * place by returning an empty handler. m_stateMutex guards ids, mute flag and event handler,
 * m_headsetMutex the headsets; core events are sent without either lock.
 */
#include "WebSoftphoneBridge/CWSCallControlListener.h"

#include <algorithm>
#include <utility>

#include "WebSoftphoneBridge/HeadsetPath.h"

namespace talv_sdk::websocketsfadapter {
namespace {

const char* flag(bool value) { return value ? "1" : "0"; }

// The path is made from vendor and product id, so headsets of one model share it.
std::string pathOf(const talv::callcontrol::sdk::HeadsetInfoSt& headset) {
  return websoftphonebridge::BuildHeadsetPath(headset.vendorId, headset.productId);
}

}  // namespace

// Kept as macros so that __func__ and __LINE__ name the method that logs.
#define LOG_AT(type, text) log(type, __func__, __LINE__, text)
#define INFO(text) LOG_AT(loghub::LOG_INFO, text)
#define ERROR_LINE(text) LOG_AT(loghub::LOG_ERROR, text)

template <class Config>
CWSCallControlListener<Config>::CWSCallControlListener(wsadapter::IWSHSHandler& handler, IWebSocketSF& adapter,
                                                       softphone_hub::ISPAdapterListener& hubListener,
                                                       std::shared_ptr<loghub::ILogHub> logger)
    : m_handler(handler), m_adapter(adapter), m_logger(std::move(logger)), m_hubListener(hubListener) {}

template <class Config>
CWSCallControlListener<Config>::~CWSCallControlListener() = default;

// The configuration's name is part of the logged class, which tells the plain and the TLS listener
// apart in one log.
template <class Config>
void CWSCallControlListener<Config>::log(loghub::LogTypes type, const char* method, int line,
                                         const std::string& text) const {
  if (!m_logger) return;
  m_logger->writeLog(type,
                     std::string("talv_sdk::websocketsfadapter::CWSCallControlListener<") +
                         wsadapter::ConfigName<Config>::value + ">::" + method,
                     line, text);
}

// The copy keeps the core's sink alive while the caller uses it outside the lock.
template <class Config>
typename CWSCallControlListener<Config>::EventHandler CWSCallControlListener<Config>::handler() const {
  std::lock_guard lock(m_stateMutex);
  return m_eventHandler;
}

// Empty in two cases, another protocol version or no core logged in, so callers need a single test
// before they report to the core.
template <class Config>
typename CWSCallControlListener<Config>::EventHandler CWSCallControlListener<Config>::version1Handler() const {
  return IsProtocolVersion1() ? handler() : nullptr;
}

template <class Config>
bool CWSCallControlListener<Config>::IsProtocolVersion1() const {
  // An exact text comparison: "1" or "1.1" does not count as version 1.
  return m_handler.GetProtocolVersion() == "1.0";
}

// Asks the softphone's handler for id, brand and version each time rather than keeping copies. The
// hub sees a login for LoggedInStandalone and a logout for every other status.
template <class Config>
void CWSCallControlListener<Config>::LoginStatusChanged(talv::callcontrol::sdk::LoginStatus status) {
  INFO("LoginStatusChanged from talv");
  const std::string id = m_handler.GetSoftphoneID();
  const std::string brand = m_handler.GetSoftphoneBrandName();
  const std::string version = m_handler.GetSoftphoneVersion();
  m_hubListener.UpdateSPLoginStatus(id, brand, version, status == talv::callcontrol::sdk::LoggedInStandalone);
  if (status == talv::callcontrol::sdk::LoggedInStandalone)
    INFO("LoggedIn");
  else if (status == talv::callcontrol::sdk::LoggedOut)
    INFO("LoggedOut");
  else
    INFO("Unsupported login status");
}

// Adds the headset once per instance id. The list is kept for every protocol version, since
// OffHook and Redial need it, but a version 1 softphone gets no message about availability.
template <class Config>
void CWSCallControlListener<Config>::HeadsetAvailable(const HeadsetInfoSt& headset) {
  INFO("Headset " + headset.instanceId + "added");
  std::lock_guard lock(m_headsetMutex);
  for (const auto& listed : m_headsets)
    if (listed.instanceId == headset.instanceId) return;
  m_headsets.push_back(headset);
  if (!IsProtocolVersion1()) m_handler.SendHeadsetAvailableMessage(headset.name, headset.name, pathOf(headset), true);
}

// Tells softphones of other versions than 1 and then drops the entry. Both happen under
// m_headsetMutex, so no lookup falls between the message and the removal.
template <class Config>
void CWSCallControlListener<Config>::HeadsetRemoved(const HeadsetInfoSt& headset) {
  INFO("Headset " + headset.instanceId + "removed");
  std::lock_guard lock(m_headsetMutex);
  if (!IsProtocolVersion1()) m_handler.SendHeadsetAvailableMessage(headset.name, headset.name, pathOf(headset), false);
  std::erase_if(m_headsets, [&](const HeadsetInfoSt& listed) { return listed.instanceId == headset.instanceId; });
}

template <class Config>
void CWSCallControlListener<Config>::HeadsetConnected(const HeadsetInfoSt& headset) {
  INFO("send HeadsetConnected event to SP");
  m_handler.SendHeadsetConnectionMessage(headset.name, headset.name, pathOf(headset), true);
  // A newly connected headset may not know the mute state, so the core is given it again. This has
  // an effect with protocol version 1 alone.
  MuteSync();
}

template <class Config>
void CWSCallControlListener<Config>::HeadsetDisconnected(const HeadsetInfoSt& headset) {
  INFO("send HeadsetDisconnected event to SP");
  m_handler.SendHeadsetConnectionMessage(headset.name, headset.name, pathOf(headset), false);
}

// Sends the acceptance to the softphone. With version 1 the core then hears that the call is
// active and unmuted.
template <class Config>
void CWSCallControlListener<Config>::AcceptCall(const std::string& callId) {
  INFO("send call accept event to SP: " + callId);
  m_handler.SendCallAcceptEvent(callId);
  if (const auto events = version1Handler()) {
    events->CallActive(callId);
    events->MuteStatusChanged(false);
    // Taken after both events have returned, so the core is not called under the lock.
    std::lock_guard lock(m_stateMutex);
    m_muted = false;
  }
}

// Sends the hold to the softphone. With version 1 it also reports the held call and, if mute was
// on, lifts it for the headset.
template <class Config>
void CWSCallControlListener<Config>::HoldCall(const std::string& callId) {
  INFO("send call hold event to SP: " + callId);
  m_handler.SendCallHoldEvent(callId);
  if (const auto events = version1Handler()) {
    events->CallHeld(callId);
    bool muted = false;
    {
      std::lock_guard lock(m_stateMutex);
      if (m_currentCallId == callId) m_currentCallId.clear();
      // The flag is read but not reset, so that a resume can bring the mute back: muted call "5"
      // gives CallHeld and mute false on hold, then CallActive and mute true from MuteSync on
      // resume.
      muted = m_muted;
    }
    if (muted) events->MuteStatusChanged(false);
  }
}

template <class Config>
void CWSCallControlListener<Config>::ResumeCall(const std::string& callId) {
  INFO("send call resume event to SP: " + callId);
  m_handler.SendCallResumeEvent(callId);
  if (const auto events = version1Handler()) {
    events->CallActive(callId);
    MuteSync();
  }
}

// Sends the end of the call to the softphone and, with version 1, to the core. If "5" is current,
// EndCall("5") gives mute false and then CallEnded("5"); EndCall("6") gives CallEnded("6") alone.
template <class Config>
void CWSCallControlListener<Config>::EndCall(const std::string& callId) {
  INFO("send call end event to SP: " + callId);
  m_handler.SendCallEndEvent(callId, false, false);
  if (const auto events = version1Handler()) {
    bool current = false;
    {
      std::lock_guard lock(m_stateMutex);
      // Compared and cleared under one lock, so a call made current by another thread meanwhile is
      // not lost. The mute flag goes with the current call and does not carry over to the next.
      current = m_currentCallId == callId;
      if (current) {
        m_muted = false;
        m_currentCallId.clear();
      }
    }
    if (current) events->MuteStatusChanged(false);
    events->CallEnded(callId);
  }
}

// The same softphone message as for an ended call, with true as its second argument for a
// rejection. Current call and mute flag stay as they are.
template <class Config>
void CWSCallControlListener<Config>::RejectCall(const std::string& callId) {
  INFO("send call reject event to SP: " + callId);
  m_handler.SendCallEndEvent(callId, true, false);
  if (const auto events = version1Handler()) events->CallEnded(callId);
}

// Sends the stored mute flag to the core again, with version 1 only. It locks m_stateMutex twice
// in turn, for the handler and for the flag, so it must not be called with that lock held.
template <class Config>
void CWSCallControlListener<Config>::MuteSync() {
  const auto events = version1Handler();
  if (!events) return;
  INFO("Sync mute status");
  events->MuteStatusChanged(MuteState());
}

template <class Config>
void CWSCallControlListener<Config>::RequestMuteStatus() {}

// The softphone is told with every version. The flag is stored and echoed to the core with version
// 1 only, and is set before the event so that the core can read it back.
template <class Config>
void CWSCallControlListener<Config>::SetMuteStatus(bool mute) {
  INFO(std::string("send mute event to SP: ") + flag(mute));
  m_handler.SendMuteEvent(mute);
  if (const auto events = version1Handler()) {
    {
      std::lock_guard lock(m_stateMutex);
      m_muted = mute;
    }
    events->MuteStatusChanged(mute);
  }
}

// Accepts a waiting call on the headset and announces a headset that is not the active one. The
// preferred state is asked of the adapter at each event, so a change takes effect at once.
template <class Config>
void CWSCallControlListener<Config>::OffHook(const std::string& instanceId) {
  INFO("offHook: " + instanceId);
  const std::string path = FindHeadsetPath(instanceId);
  if (!m_adapter.GetPreferredSPStatus()) {
    INFO("Ignoring offHook event, since it is not set as preferred SP");
    return;
  }
  if (path.empty()) {
    ERROR_LINE("Offhook event received from unknown device " + instanceId);
    return;
  }
  std::string incoming, active;
  {
    std::lock_guard lock(m_stateMutex);
    incoming = m_incomingCallId;
    active = m_activeId;
  }
  if (!incoming.empty()) {
    INFO("Send In Call Accept On Offhook: " + incoming);
    m_handler.SendInCallAcceptOffHookMessage(incoming, path);
    if (const auto events = version1Handler()) {
      // Set before CallActive, so the call is already current if the core reacts from within that
      // event. With other versions the accept message is sent but no current call is set here.
      SetCurrentCallID(incoming);
      events->CallActive(incoming);
    }
  }
  // With "A" active, an off-hook from "A" sends nothing here and one from "B" sends its path. The
  // adapter is asked for the next response id just when a message goes out.
  if (instanceId != active) m_handler.SendOffHookMessage(m_adapter.GetNextResponseID(), path);
}

// Checks in turn that the softphone is preferred, that it supports redial and that the headset is
// listed. The response id is fetched last, so a refused redial does not use one up.
template <class Config>
void CWSCallControlListener<Config>::Redial(const std::string& instanceId) {
  INFO("Send redial event to SP");
  if (!m_adapter.GetPreferredSPStatus()) {
    INFO("Ignoring redail event, since it is not set as preferred SP");
    return;
  }
  if (!m_handler.IsRedialSupported()) {
    ERROR_LINE("Failed to send redail event");
    return;
  }
  ERROR_LINE("Sent Redial event to Default Softphone");
  const std::string path = FindHeadsetPath(instanceId);
  if (path.empty()) {
    ERROR_LINE("Redial event received from unknown device " + instanceId);
    return;
  }
  m_handler.SendRedialMessage(m_adapter.GetNextResponseID(), path);
}

template <class Config>
void CWSCallControlListener<Config>::ResponseSystemInformation(const std::string& productName,
                                                               const std::string& version) {
  ERROR_LINE("Product Name: " + productName + ", Version: " + version);
}

template <class Config>
void CWSCallControlListener<Config>::SetSoftphoneEventHandler(EventHandler events) {
  // The order of these two lines matters. Locals are destroyed in reverse order, so the lock is
  // released before `replaced` lets the old sink go; swapped, the sink's destructor could run
  // under m_stateMutex and block if it called back into this listener.
  EventHandler replaced;
  std::lock_guard lock(m_stateMutex);
  // The one let go may be the last owner of the core's sink; it goes after the lock.
  replaced = std::exchange(m_eventHandler, std::move(events));
}

template <class Config>
void CWSCallControlListener<Config>::SetIncomingCallID(const std::string& callId) {
  std::lock_guard lock(m_stateMutex);
  m_incomingCallId = callId;
}

template <class Config>
void CWSCallControlListener<Config>::SetCurrentCallID(const std::string& callId) {
  std::lock_guard lock(m_stateMutex);
  m_currentCallId = callId;
}

// Leaves a newer incoming call alone: if "2" is stored, clearing "1" changes nothing.
template <class Config>
void CWSCallControlListener<Config>::ClearIncomingCallID(const std::string& callId) {
  std::lock_guard lock(m_stateMutex);
  if (m_incomingCallId == callId) m_incomingCallId.clear();
}

// Stores the flag without an event to the core or a message to the softphone. MuteSync, HoldCall
// and MuteState read it later.
template <class Config>
void CWSCallControlListener<Config>::SetMuteState(bool muted) {
  std::lock_guard lock(m_stateMutex);
  m_muted = muted;
}

// OffHook skips its off-hook message for this id. Empty stands for no known active headset.
template <class Config>
void CWSCallControlListener<Config>::SetActiveDeviceID(const std::string& instanceId) {
  std::lock_guard lock(m_stateMutex);
  m_activeId = instanceId;
}

// Returns the first listed headset whose path matches, so of two headsets of one model the earlier
// one is found. An empty result means that none matched.
template <class Config>
std::string CWSCallControlListener<Config>::FindHeadsetIdByPath(const std::string& path) const {
  std::lock_guard lock(m_headsetMutex);
  for (const auto& listed : m_headsets)
    if (websoftphonebridge::SameHeadsetPath(pathOf(listed), path, true)) return listed.instanceId;
  return {};
}

// An unlisted instance id gives an empty path, which OffHook and Redial refuse as an unknown
// device.
template <class Config>
std::string CWSCallControlListener<Config>::FindHeadsetPath(const std::string& instanceId) const {
  std::lock_guard lock(m_headsetMutex);
  for (const auto& listed : m_headsets)
    if (listed.instanceId == instanceId) return pathOf(listed);
  return {};
}

template <class Config>
std::string CWSCallControlListener<Config>::CurrentCallID() const {
  std::lock_guard lock(m_stateMutex);
  return m_currentCallId;
}

template <class Config>
std::string CWSCallControlListener<Config>::IncomingCallID() const {
  std::lock_guard lock(m_stateMutex);
  return m_incomingCallId;
}

template <class Config>
std::string CWSCallControlListener<Config>::ActiveDeviceID() const {
  std::lock_guard lock(m_stateMutex);
  return m_activeId;
}

template <class Config>
bool CWSCallControlListener<Config>::MuteState() const {
  std::lock_guard lock(m_stateMutex);
  return m_muted;
}

// The template's bodies are in this source file, so other files can link just the versions made
// here. A further Config needs its own line.
template class CWSCallControlListener<talv_sdk::wsadapter::PlainConfig>;
template class CWSCallControlListener<talv_sdk::wsadapter::TlsConfig>;

}  // namespace talv_sdk::websocketsfadapter
