#pragma once
// The Avaya client's JSON messages on the Equinox pipe: the seven requests the adapter
// sends (compact, keys in order, every value a string) and the four messages it reads.
// Requests are built on the callers' threads (the core's, the receive thread's); the
// transaction id they share is guarded. Parsing runs on the receive thread.
#include <Poco/JSON/Object.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "LogHub/ILogHub.h"

namespace talv_sdk::equinoxbridge {

// The client's call states; 8 has no text.
enum EquinoxCallState : int {
  kCallIdle = 1,
  kCallAlerting = 2,
  kCallBeingTransferred = 3,
  kCallEnded = 4,
  kCallEnding = 5,
  kCallEstablished = 6,
  kCallFailed = 7,
  kCallHeld = 9,
  kCallHolding = 10,
  kCallIgnored = 11,
  kCallRemoteAlerting = 12,
  kCallInitiating = 13,
  kCallRenegotiating = 14,
  kCallTransferring = 15,
  kCallUnholding = 16,
};

// The kinds of message the adapter understands; they never travel on the pipe.
enum EquinoxMessageType : int {
  kMessageNone = 0,
  kMessageRegisterResponse = 1,
  kMessageDisconnect = 2,
  kMessageError = 3,
  kMessageCallEvents = 4,
};

// What one parse fills; a field whose key is absent keeps its initial value.
struct EquinoxMessage {
  int messageType = kMessageNone;
  int callId = -1;
  std::string remotePartyNumber;
  int callState = kCallIdle;
  std::string remotePartyName;
  bool muted = false;
  bool remote = false;
  int errorCode = -1;
  std::string errorMessage;
  std::string displayMessage;
};

inline constexpr const char* kRegisterResponseKey = "vnd.avaya.clientresources.RegisterResponse.v1";
inline constexpr const char* kDisconnectKey = "vnd.avaya.clientresources.DisconnectRequest.v1";
inline constexpr const char* kErrorKey = "vnd.avaya.clientresources.Error.v1";
inline constexpr const char* kUpdatedEventKey = "vnd.avaya.clientresources.call.UpdatedEvent.v1";
inline constexpr const char* kCallKey = "vnd.avaya.clientresources.Call.v1";
inline constexpr const char* kApplicationId = "TALVCallControl";

// The number of a call-state text (matched exactly); throws std::invalid_argument for a
// text outside the table.
int CallStateOf(const std::string& text);

class CJsonHelper {
 public:
  std::string GetRegisterRequest();
  std::string GetAcceptRequest(std::string_view callId);
  std::string GetTerminateRequest(std::string_view callId);
  std::string GetHoldRequest(std::string_view callId, bool held);
  std::string GetMuteRequest(std::string_view callId, bool muted);
  std::string GetCreateRequest(std::string_view remotePartyNumber);
  std::string GetIgnoreCallRequest(std::string_view callId);
  // A fresh random id, never the one given last.
  std::int32_t GenerateTransactionId();
  void SetLogger(std::shared_ptr<loghub::ILogHub> logger);
  // True when the text is a message the adapter understands; `message` is filled as far
  // as the text goes.
  bool GetEquinoxMessage(const std::string& text, EquinoxMessage& message) const;

 private:
  std::string request(const char* type, Poco::JSON::Object::Ptr fields);
  bool parseSecond(const std::string& text, EquinoxMessage& message) const;
  void log(const char* method, int line, const std::string& text) const;

  std::mutex m_idMutex;
  std::int32_t m_lastTransactionId = 1;
  std::shared_ptr<loghub::ILogHub> m_logger;
};

// The readers of the call-event and error messages (Poco's objects).
bool PareseEquinoxCallEventMsg(const Poco::JSON::Object::Ptr& object, const std::shared_ptr<loghub::ILogHub>& logger,
                               EquinoxMessage& message);
bool PareseEquinoxErrorMsg(const Poco::JSON::Object::Ptr& object, const std::shared_ptr<loghub::ILogHub>& logger,
                           EquinoxMessage& message);

}  // namespace talv_sdk::equinoxbridge
