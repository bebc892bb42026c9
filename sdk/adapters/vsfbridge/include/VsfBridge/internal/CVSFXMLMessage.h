#pragma once
// The event sender of one connection. Long-lived: fields an earlier event set stay in
// every later event until cleared, which softphones see and may rely on. Core threads
// call it at once; each event is set, built and sent under the sender's guard, so
// documents never interleave on the socket.
#include <memory>
#include <mutex>
#include <string>

#include "LogHub/ILogHub.h"
#include "VsfBridge/internal/CXMLMessageObject.h"
#include "VsfBridge/internal/IVSFXmlMessageInterface.h"

namespace talv_sdk::vsfbridge::internal {

class CVSFXMLMessage : public CXMLMessageObject, public IVSFXmlMessageInterface {
 public:
  CVSFXMLMessage(int socketId, std::shared_ptr<loghub::ILogHub> logger);
  ~CVSFXMLMessage() override;

  void SendInCallAccepted(const std::string& sfid, const std::string& callId, const std::string& headsetPath) override;
  void SendCallEnded(const std::string& sfid, const std::string& callId, const std::string& headsetPath) override;
  void SendCallOnHold(const std::string& sfid, const std::string& callId, const std::string& headsetPath) override;
  void SendHeldCallResumed(const std::string& sfid, const std::string& callId,
                           const std::string& headsetPath) override;
  void SendInCallRejected(const std::string& sfid, const std::string& callId, const std::string& headsetPath) override;
  void SendSocketConnected() override;
  void SendRedialLastUser(const std::string& sfid, const std::string& idForResponse,
                          const std::string& headsetPath) override;
  void SendOffHook(const std::string& sfid, const std::string& idForResponse, const std::string& headsetPath) override;
  void SendOnHook(const std::string& sfid) override;
  void SendMuteState(const std::string& sfid, const std::string& headsetPath, bool mute) override;
  void SendInCallAcceptedOnOffhook(const std::string& sfid, const std::string& headsetPath,
                                   const std::string& callId) override;
  void SendHeadsetConnected(const talv::callcontrol::sdk::HeadsetInfoSt& headset,
                            const std::string& headsetPath) override;
  void SendHeadsetDisconnected(const talv::callcontrol::sdk::HeadsetInfoSt& headset,
                               const std::string& headsetPath) override;

  // Writes a document the connection built elsewhere (an acknowledgement) under the same
  // guard as the events; the send's result, or 0 once the socket is gone.
  long SendDocument(const std::string& text);
  // The connection is closing: nothing more goes out, so no later send can reach
  // whatever socket reuses the number.
  void ForgetSocket();

 private:
  void SendCallEvent(const char* name, const std::string& sfid, const std::string& callId,
                     const std::string& headsetPath);
  void SendHeadsetEvent(const char* name, const talv::callcontrol::sdk::HeadsetInfoSt& headset,
                        const std::string& headsetPath);
  // Builds the set fields under the current name and sends them; call with m_guard held.
  void BuildAndSend(const char* name);
  void SendData(const std::string& text);

  int m_socketId;  // guarded by m_guard
  std::shared_ptr<loghub::ILogHub> m_logger;
  std::mutex m_guard;
};

}  // namespace talv_sdk::vsfbridge::internal
