#pragma once
// The connection to the Telepo client's softphone engine through the Mitel engine kit.
// The event-listener thread creates and starts the engine and dispatches its messages
// (the kit's callbacks arrive through them) until StopTelepoEventListener; the connection
// manager answers the kit's connection callbacks on that thread. Headset commands run on
// the core's threads, one blocking remote call each, on the connected client.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "LogHub/ILogHub.h"
#include "TelepoBridge/TelepoEvents.h"
#include "platform/mitelkit/MitelKit.h"

namespace talv_sdk::telepobridge {

class ITelepoConnection {
 public:
  virtual ~ITelepoConnection() = default;
  virtual void InitializeTelepoEventListener() = 0;
  virtual void StopTelepoEventListener() = 0;
  virtual bool Redial(const std::string& number) = 0;
  virtual void AcceptCall(const std::string& callId) = 0;
  virtual void EndCall(const std::string& callId) = 0;
  virtual void HoldCall(const std::string& callId) = 0;
  virtual void ResumeCall(const std::string& callId) = 0;
  virtual void RejectCall(const std::string& callId) = 0;
  virtual bool MuteCall(bool mute) = 0;
};

// The manager's held service and client, shared with the connection so that command
// threads read them under its lock even while the engine deletes the manager.
struct TelepoServiceState {
  std::mutex mutex;
  std::uint32_t serviceId = 0;
  std::shared_ptr<mitel::MitelClient> client;
};

class CConnectionManager final : public mitel::IMitelEngineEvents {
 public:
  CConnectionManager(std::shared_ptr<loghub::ILogHub> logger, ITelepoSoftPhoneEvents* softphoneEvents);

  bool shouldConnect(std::uint32_t serviceId, const std::string& service) override;
  void onConnected(std::uint32_t serviceId, const std::shared_ptr<mitel::MitelClient>& client) override;
  void onConnectionError(std::uint32_t serviceId, const std::string& error) override;
  void onDisconnecting(std::uint32_t serviceId) override;

  std::shared_ptr<TelepoServiceState> State() const { return m_state; }
  // The client while the manager is connected (a held service and a client), else none.
  static std::shared_ptr<mitel::MitelClient> ConnectedClient(const std::shared_ptr<TelepoServiceState>& state);

 private:
  void log(const char* method, int line, const std::string& text) const;

  std::shared_ptr<loghub::ILogHub> m_logger;
  ITelepoSoftPhoneEvents* m_softphoneEvents;
  std::shared_ptr<TelepoServiceState> m_state = std::make_shared<TelepoServiceState>();
};

class CTelepoConnection final : public ITelepoConnection {
 public:
  using EngineFactory = std::function<std::shared_ptr<mitel::MitelEngine>()>;

  // Starts the event-listener thread. `engineFactory` is the kit's unless a test gives one.
  CTelepoConnection(std::shared_ptr<loghub::ILogHub> logger, ITelepoSoftPhoneEvents* softphoneEvents,
                    EngineFactory engineFactory = mitel::createMitelEngine);
  // Stops the thread when StopTelepoEventListener has not.
  ~CTelepoConnection() override;
  CTelepoConnection(const CTelepoConnection&) = delete;
  CTelepoConnection& operator=(const CTelepoConnection&) = delete;

  void InitializeTelepoEventListener() override;
  void StopTelepoEventListener() override;
  bool Redial(const std::string& number) override;
  void AcceptCall(const std::string& callId) override;
  void EndCall(const std::string& callId) override;
  void HoldCall(const std::string& callId) override;
  void ResumeCall(const std::string& callId) override;
  void RejectCall(const std::string& callId) override;
  bool MuteCall(bool mute) override;

 private:
  void log(const char* method, int line, const std::string& text,
           loghub::LogTypes type = loghub::LOG_INFO) const;
  // Makes the remote call on the connected client; false when not connected or when the
  // kit throws (logged).
  bool remote(const char* method, int line, const std::function<void(mitel::CallService&)>& call);

  std::thread m_thread;
  std::shared_ptr<loghub::ILogHub> m_logger;
  std::mutex m_mutex;
  std::shared_ptr<TelepoServiceState> m_managerState;  // while the engine holds the manager
  ITelepoSoftPhoneEvents* m_softphoneEvents;
  EngineFactory m_engineFactory;
  // This connection's own: a connection made after another stopped listens again.
  std::atomic<bool> m_keepListening{true};
  std::uint32_t m_threadId = 0;
};

}  // namespace talv_sdk::telepobridge
