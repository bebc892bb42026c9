#pragma once
// The link to the BroadSoft client on this machine: registers as an add-in (its own
// thread), opens the notification channel, subscribes to call events, reports readiness
// and sign-out and forwards call notifications to the connection manager, and sends the
// headset's commands as REST requests. After a refused registration it waits for the
// client process to start and registers anew. Created and owned by the manager.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "BroadSoftBridge/BroadSoftSettings.h"
#include "BroadSoftBridge/CBroadSoftWebSocketClient.h"
#include "BroadSoftBridge/ProcessTracker.h"
#include "BroadSoftBridge/WaitClock.h"
#include "LogHub/ILogHub.h"

namespace talv_sdk::broadsoftbridge {

class IBroadSoftConnectionListener;

class IBroadSoftConnection {
 public:
  virtual ~IBroadSoftConnection() = default;
  // True exactly when the client answered 200.
  virtual bool SendRESTRequest(const std::string& command, const std::string& id, const std::string& value) = 0;
  virtual void DestroyConnection() = 0;
};

class CBroadSoftConnection final : public IBroadSoftConnection,
                                   public IProcessObserver,
                                   public IBroadSoftWSClientListener {
 public:
  CBroadSoftConnection(std::shared_ptr<loghub::ILogHub> logger, IBroadSoftConnectionListener* listener,
                       int retryIntervalMs);
  ~CBroadSoftConnection() override;
  CBroadSoftConnection(const CBroadSoftConnection&) = delete;
  CBroadSoftConnection& operator=(const CBroadSoftConnection&) = delete;

  bool SendRESTRequest(const std::string& command, const std::string& id, const std::string& value) override;
  // Ends the channel and the registration thread; not from the registration thread.
  void DestroyConnection() override;

  void ProcessStarted() override;
  void ProcessEnded() override;

  void OnMessageReceived(const std::string& message) override;
  void OnConnectionChanged(bool connected) override;

  bool Ready() const;
  std::string SessionId() const;

 private:
  void PerformRegistration();
  void SubscribeforEvents();
  void DestroyConnectionLocked(bool logIt);
  void StartRegistration();
  void log(const char* method, int line, const std::string& text, loghub::LogTypes type = loghub::LOG_INFO) const;

  const BroadSoftSettings m_settings;
  std::shared_ptr<IWaitClock> m_clock;
  std::shared_ptr<loghub::ILogHub> m_logger;
  IBroadSoftConnectionListener* m_listener;
  const int m_retryIntervalMs;

  mutable std::mutex m_stateMutex;  // ready, session id, websocket client
  bool m_ready = false;
  std::string m_sessionId;
  std::shared_ptr<CBroadSoftWebSocketClient> m_webSocketClient;

  // Serialises DestroyConnection, ProcessStarted and destruction.
  std::mutex m_lifecycleMutex;
  std::thread m_registrationThread;
  StopSignal m_stop;      // ends the registration loop
  StopSignal m_shutdown;  // the connection is being destroyed
  std::atomic<bool> m_watching{false};
  std::shared_ptr<ProcessTracker> m_tracker;
};

}  // namespace talv_sdk::broadsoftbridge
