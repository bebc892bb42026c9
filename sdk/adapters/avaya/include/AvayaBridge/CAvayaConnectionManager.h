#pragma once
// Between the Avaya adapter object and its headset-interface connection: headset commands
// become numbered commands (on the core's threads), and the connection's events become
// softphone events (on the thread the event arrives on, one at a time). Keeps the call id
// of the last outgoing call, guarded between those threads. Owned by the adapter object;
// owns the connection.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "AdapterCommon/ClientConnection.h"
#include "AvayaBridge/AvayaEvents.h"
#include "AvayaBridge/CAvayaConnection.h"
#include "LogHub/ILogHub.h"

namespace talv_sdk::avayabridge {

// The event's value: the low 16 bits, signed, of the first argument entry when that is an
// integer; nothing for an event without arguments or with another first entry.
std::optional<std::int16_t> AvayaEventValue(const ulvor::platform::com::DISPPARAMS* params);

class CAvayaConnectionManager final : public IAvayaConnectionListener, public AdapterCommon::IClientConnectionManager {
 public:
  CAvayaConnectionManager(std::shared_ptr<loghub::ILogHub> logger, IAvayaSPEvents* adapter);
  ~CAvayaConnectionManager() override;
  CAvayaConnectionManager(const CAvayaConnectionManager&) = delete;
  CAvayaConnectionManager& operator=(const CAvayaConnectionManager&) = delete;

  void OnConnectionChanged(bool registered) override;
  void OnEventReceived(ulvor::platform::com::DISPPARAMS* params, ulvor::platform::com::DISPID id) override;

  void DestroyConnectionManager() override;
  // Ends the connection without a line: its worker and its sink report no more, an event
  // in progress having been handled. The adapter object's end, Destroy() or not.
  void DetachEventSink() override;
  void RequestAcceptCall(const std::string_view& callId) override;
  void RequestEndCall(const std::string_view& callId) override;
  void RequestHoldCall(const std::string_view& callId) override;
  void RequestResumeCall(const std::string_view& callId) override;
  void RequestRejectCall(const std::string_view& callId) override;
  void RequestRedialLastUser(const std::string_view& unused) override;
  void RequestMute(bool mute) override;

 private:
  void send(const std::string_view& callId, int command);
  void log(const char* method, int line, const std::string& text, loghub::LogTypes type = loghub::LOG_INFO) const;

  std::shared_ptr<loghub::ILogHub> m_logger;
  IAvayaSPEvents* m_adapter;
  std::shared_ptr<IAvayaConnection> m_connection;
  mutable std::mutex m_callMutex;  // lastOutgoingCallId; never held across a call out
  std::string m_lastOutgoingCallId;
};

}  // namespace talv_sdk::avayabridge
