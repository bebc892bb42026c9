/*
 * Builds XML documents for one softphone socket and sends them. The event methods fill in the
 * message fields and end in BuildAndSend(), which names the document, turns it into text and
 * passes it to SendData(); SendDocument() takes text that is already built. One mutex, m_guard,
 * covers the fields and the socket number, so events from different threads cannot mix their
 * fields or interleave their bytes. After ForgetSocket() the object can still be called, but it
 * sends nothing.
 */
#include "VsfBridge/internal/CVSFXMLMessage.h"

#include "platform/tcp/LoopbackTcp.h"

namespace talv_sdk::vsfbridge::internal {

CVSFXMLMessage::CVSFXMLMessage(int socketId, std::shared_ptr<loghub::ILogHub> logger)
    : m_socketId(socketId), m_logger(std::move(logger)) {}

CVSFXMLMessage::~CVSFXMLMessage() = default;

// Callers must hold m_guard and have set the fields already, because the text is built from the
// object's current state. If building fails, nothing is sent.
void CVSFXMLMessage::BuildAndSend(const char* name) {
  setMessageName(name);
  std::string text;
  if (buildXml(text)) SendData(text);
}

// Expects m_guard to be held by the caller. A number of 0 or below means that there is no socket,
// and the text is dropped.
void CVSFXMLMessage::SendData(const std::string& text) {
  if (m_socketId <= 0) return;
  // A short write is continued; only a failed send leaves the document incomplete.
  const long sent = platform::tcp::SendAll(m_socketId, text);
  // The cast keeps the comparison signed. With a result of -1 for 120 characters, -1 < 120 is true
  // and the error is logged; compared as unsigned, -1 would become a huge number and pass for a
  // complete send.
  if (sent < static_cast<long>(text.size()) && m_logger) {
    m_logger->writeLog(loghub::LOG_ERROR, "talv_sdk::vsfbridge::internal::CVSFXMLMessage::SendData", __LINE__,
                       "Returned Bytes: " + std::to_string(sent));
  }
}

// Sends text built elsewhere, such as an acknowledgement, under the same lock as the events, so
// neither can land in the middle of the other. The byte count is returned rather than logged, and
// 0 means that there is no socket.
long CVSFXMLMessage::SendDocument(const std::string& text) {
  std::lock_guard lock(m_guard);
  if (m_socketId <= 0) return 0;
  return platform::tcp::SendAll(m_socketId, text);
}

// Waits for a send in progress, since sends hold the same mutex. Once this returns, no later call
// on this object uses the old number, so the owner can shut the socket down.
void CVSFXMLMessage::ForgetSocket() {
  std::lock_guard lock(m_guard);
  m_socketId = 0;
}

// Takes the lock for the call event methods below, which only supply the name. Fields and send
// stay under one lock, so a second event cannot replace the call id before the first one is built.
void CVSFXMLMessage::SendCallEvent(const char* name, const std::string& sfid, const std::string& callId,
                                   const std::string& headsetPath) {
  std::lock_guard lock(m_guard);
  setSFID(sfid);
  setCallID(callId);
  setHeadsetPath(headsetPath);
  BuildAndSend(name);
}

void CVSFXMLMessage::SendInCallAccepted(const std::string& sfid, const std::string& callId,
                                        const std::string& headsetPath) {
  SendCallEvent("EvtInCallAccepted", sfid, callId, headsetPath);
}
void CVSFXMLMessage::SendCallEnded(const std::string& sfid, const std::string& callId,
                                   const std::string& headsetPath) {
  SendCallEvent("EvtCallEnded", sfid, callId, headsetPath);
}
void CVSFXMLMessage::SendCallOnHold(const std::string& sfid, const std::string& callId,
                                    const std::string& headsetPath) {
  SendCallEvent("EvtCallOnHold", sfid, callId, headsetPath);
}
void CVSFXMLMessage::SendHeldCallResumed(const std::string& sfid, const std::string& callId,
                                         const std::string& headsetPath) {
  SendCallEvent("EvtHeldCallResumed", sfid, callId, headsetPath);
}
void CVSFXMLMessage::SendInCallRejected(const std::string& sfid, const std::string& callId,
                                        const std::string& headsetPath) {
  SendCallEvent("EvtInCallRejected", sfid, callId, headsetPath);
}

void CVSFXMLMessage::SendSocketConnected() {
  std::lock_guard lock(m_guard);
  setReturnCode(m_socketId == -1 ? 1 : 0);
  BuildAndSend("EvtSocketConnected");
}

// Carries an id for the response instead of a call id. The softphone's "RespRedialLastUser" is
// handled in CVSFImpl::HandleHSEventsToSoftPhone().
void CVSFXMLMessage::SendRedialLastUser(const std::string& sfid, const std::string& idForResponse,
                                        const std::string& headsetPath) {
  std::lock_guard lock(m_guard);
  setSFID(sfid);
  setIDForResponse(idForResponse);
  setHeadsetPath(headsetPath);
  BuildAndSend("EvtRedialLastUser");
}

void CVSFXMLMessage::SendOffHook(const std::string& sfid, const std::string& idForResponse,
                                 const std::string& headsetPath) {
  std::lock_guard lock(m_guard);
  setSFID(sfid);
  setIDForResponse(idForResponse);
  setHeadsetPath(headsetPath);
  BuildAndSend("EvtOffHook");
}

void CVSFXMLMessage::SendOnHook(const std::string& sfid) {
  std::lock_guard lock(m_guard);
  setSFID(sfid);
  BuildAndSend("EvtOnHook");
}

// The state is expressed by the document's name alone; no field repeats it.
void CVSFXMLMessage::SendMuteState(const std::string& sfid, const std::string& headsetPath, bool mute) {
  std::lock_guard lock(m_guard);
  setSFID(sfid);
  setHeadsetPath(headsetPath);
  BuildAndSend(mute ? "EvtMuteSoftphone" : "EvtUnmuteSoftphone");
}

void CVSFXMLMessage::SendInCallAcceptedOnOffhook(const std::string& sfid, const std::string& headsetPath,
                                                 const std::string& callId) {
  std::lock_guard lock(m_guard);
  setSFID(sfid);
  setHeadsetPath(headsetPath);
  setCallID(callId);
  BuildAndSend("EvtInCallAcceptedOnOffhook");
}

// Shared by the connect and disconnect events, which differ only in their name.
void CVSFXMLMessage::SendHeadsetEvent(const char* name, const talv::callcontrol::sdk::HeadsetInfoSt& headset,
                                      const std::string& headsetPath) {
  std::lock_guard lock(m_guard);
  setHeadsetName(headset.name);
  setHeadsetType(headset.name);
  setHeadsetPath(headsetPath);
  // The numeric ids are written as decimal text, so 0x0A12 goes out as "2578".
  setVendorId(std::to_string(headset.vendorId));
  setProductId(std::to_string(headset.productId));
  BuildAndSend(name);
}

void CVSFXMLMessage::SendHeadsetConnected(const talv::callcontrol::sdk::HeadsetInfoSt& headset,
                                          const std::string& headsetPath) {
  SendHeadsetEvent("EvtHeadsetConnected", headset, headsetPath);
}
void CVSFXMLMessage::SendHeadsetDisconnected(const talv::callcontrol::sdk::HeadsetInfoSt& headset,
                                             const std::string& headsetPath) {
  SendHeadsetEvent("EvtHeadsetDisconnected", headset, headsetPath);
}

}  // namespace talv_sdk::vsfbridge::internal
