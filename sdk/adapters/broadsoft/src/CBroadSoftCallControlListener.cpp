/*
 * Passes call-control requests on to an IBroadSoftHSEvents target and logs around each one.
 * Requests that name a call are dropped when the id is empty; mute, off-hook and redial have no
 * such check. A null target turns the forwarding into a no-op while the log lines are still
 * written. The class keeps no call state of its own, so which call is muted or redialled is
 * decided further down, in the connection manager.
 */
#include "BroadSoftBridge/CBroadSoftCallControlListener.h"

namespace talv_sdk::broadsoftbridge {
namespace {

constexpr const char* kClass = "talv_sdk::broadsoftbridge::CBroadSoftCallControlListener::";

}  // namespace

// headsetEvents comes in as a raw pointer and may be null, which is why each forward tests it.
// CBroadSoftImpl passes itself here, so the target is the object that also holds this listener.
CBroadSoftCallControlListener::CBroadSoftCallControlListener(std::shared_ptr<loghub::ILogHub> logger,
                                                             const std::string& name, const std::string& brand,
                                                             IBroadSoftHSEvents* headsetEvents,
                                                             std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : CDirectAdapterListener(std::move(logger), kClass, name, brand, std::move(finder)),
      m_headsetEvents(headsetEvents) {}

void CBroadSoftCallControlListener::AcceptCall(const std::string& callId) {
  log("AcceptCall", __LINE__, "Start AcceptBroadSoftCall");
  // An empty id names no call, so the request ends here with just the start and end lines in the
  // log.
  if (!callId.empty()) {
    log("AcceptCall", __LINE__, "Sending AcceptBroadSoftCall Event");
    if (m_headsetEvents) m_headsetEvents->AcceptBroadSoftCall(callId);
  }
  log("AcceptCall", __LINE__, "End AcceptBroadSoftCall");
}

void CBroadSoftCallControlListener::HoldCall(const std::string& callId) {
  log("HoldCall", __LINE__, "Start HoldBroadSoftCall");
  if (!callId.empty()) {
    if (m_headsetEvents) m_headsetEvents->HoldBroadSoftCall(callId);
    // Written after the forward has returned, so in the log this line follows those of the request
    // itself.
    log("HoldCall", __LINE__, "Sending HoldBroadSoftCall Event");
  }
  log("HoldCall", __LINE__, "End HoldBroadSoftCall");
}

void CBroadSoftCallControlListener::ResumeCall(const std::string& callId) {
  log("ResumeCall", __LINE__, "Start - ResumeBroadSoftCall");
  if (!callId.empty()) {
    log("ResumeCall", __LINE__, "Sent ResumeBroadSoftCall Event");
    if (m_headsetEvents) m_headsetEvents->ResumeBroadSoftCall(callId);
  }
  log("ResumeCall", __LINE__, "End - ResumeBroadSoftCall");
}

void CBroadSoftCallControlListener::EndCall(const std::string& callId) {
  log("EndCall", __LINE__, "Start - EndBroadSoftCall");
  if (!callId.empty()) {
    log("EndCall", __LINE__, "Sending EndBroadSoftCall Event");
    if (m_headsetEvents) m_headsetEvents->EndBroadSoftCall(callId);
  }
  log("EndCall", __LINE__, "End - EndBroadSoftCall");
}

void CBroadSoftCallControlListener::RejectCall(const std::string& callId) {
  log("RejectCall", __LINE__, "Start - RejectBroadSoftCall");
  if (!callId.empty()) {
    log("RejectCall", __LINE__, "Sending RejectBroadSoftCall Event");
    if (m_headsetEvents) m_headsetEvents->RejectBroadSoftCall(callId);
  }
  log("RejectCall", __LINE__, "End - RejectBroadSoftCall");
}

void CBroadSoftCallControlListener::RequestMuteStatus() { log("RequestMuteStatus", __LINE__, "Request Mute Status"); }

void CBroadSoftCallControlListener::SetMuteStatus(bool mute) {
  log("SetMuteStatus", __LINE__, "Start - Mute to BroadSoft");
  // No call id goes along. The connection manager applies the mute to the call it last saw become
  // active.
  if (m_headsetEvents) m_headsetEvents->MuteBroadSoftCall(mute);
  log("SetMuteStatus", __LINE__, "End - Mute to BroadSoft");
}

void CBroadSoftCallControlListener::OffHook(const std::string& device) {
  log("OffHook", __LINE__, "BroadSoft Start - OffHook");
  if (m_headsetEvents) m_headsetEvents->OffhookEvent(device);
  log("OffHook", __LINE__, "BroadSoft End - OffHook");
}

void CBroadSoftCallControlListener::Redial(const std::string& target) {
  log("Redial", __LINE__, "Start - RedialBroadSoftEvent");
  // The target is handed over, but CBroadSoftImpl ignores it and redials the last outgoing call
  // that the connection manager recorded.
  if (m_headsetEvents) m_headsetEvents->RedialLastUser(target);
  log("Redial", __LINE__, "End - RedialBroadSoftEvent");
}

}  // namespace talv_sdk::broadsoftbridge
