#pragma once
// Between the Equinox adapter object and its pipe: headset commands become requests
// (built and written on the core's threads), and each understood pipe message becomes
// one task on the SDK executor, which reports it to the adapter object. Keeps the last
// established call and the last dialled number, guarded between those threads. Owned
// by the adapter object, which detaches itself before it goes.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "AdapterCommon/ClientConnection.h"
#include "EquinoxBridge/CEquinoxConnection.h"
#include "EquinoxBridge/CJsonHelper.h"
#include "EquinoxBridge/EquinoxEvents.h"
#include "LogHub/ILogHub.h"

namespace talv_sdk::equinoxbridge {

class CEquinoxConnectionManager final : public IEquinoxConnectionListener,
                                        public AdapterCommon::IClientConnectionManager,
                                        public std::enable_shared_from_this<CEquinoxConnectionManager> {
 public:
  // Create with Create(): the receive thread starts once the manager is shared.
  static std::shared_ptr<CEquinoxConnectionManager> Create(std::shared_ptr<loghub::ILogHub> logger,
                                                           IEquinoxSPEvents* eventSink);
  CEquinoxConnectionManager(std::shared_ptr<loghub::ILogHub> logger, IEquinoxSPEvents* eventSink);
  ~CEquinoxConnectionManager() override;
  CEquinoxConnectionManager(const CEquinoxConnectionManager&) = delete;
  CEquinoxConnectionManager& operator=(const CEquinoxConnectionManager&) = delete;

  void ConnectionChanged(bool connected) override;
  void MessageReceived(const std::string& message) override;

  void DestroyConnectionManager() override;
  void RequestAcceptCall(const std::string_view& callId) override;
  void RequestEndCall(const std::string_view& callId) override;
  void RequestHoldCall(const std::string_view& callId) override;
  void RequestResumeCall(const std::string_view& callId) override;
  void RequestRejectCall(const std::string_view& callId) override;
  void RequestRedialLastUser(const std::string_view& unused) override;
  void RequestMute(bool mute) override;
  void DetachEventSink() override;

  // On the executor's thread.
  void HandleMessageType(const EquinoxMessage& message);
  void HandleCallEvents(const EquinoxMessage& message);

 private:
  void log(const char* method, int line, const std::string& text) const;
  void send(const std::string& request);

  std::shared_ptr<loghub::ILogHub> m_logger;
  std::mutex m_sinkMutex;  // the sink, held while reporting to it
  IEquinoxSPEvents* m_eventSink;
  std::shared_ptr<CEquinoxConnection> m_connection;
  CJsonHelper m_jsonHelper;
  mutable std::mutex m_callMutex;  // the two texts below; never held across a call out
  std::string m_currentCallId;
  std::string m_lastRemotePartyNumber;
};

}  // namespace talv_sdk::equinoxbridge
