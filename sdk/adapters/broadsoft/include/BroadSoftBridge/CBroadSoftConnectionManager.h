#pragma once
// Between the BroadSoft adapter object and its connection: the client's call
// notifications become the adapter's softphone events (on the SDK executor's thread),
// the headset's commands become requests to the client (on the core's threads). Keeps
// the active call and the last outgoing call's target, guarded between the two.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "BroadSoftBridge/BroadSoftEvents.h"
#include "BroadSoftBridge/CBroadSoftMessage.h"
#include "LogHub/ILogHub.h"

namespace talv_sdk::broadsoftbridge {

class IBroadSoftConnection;

class IBroadSoftConnectionListener {
 public:
  virtual ~IBroadSoftConnectionListener() = default;
  virtual void OnConnectionChanged(bool connected) = 0;
  virtual void OnMessageReceived(const CBroadSoftMessage& message) = 0;
};

class IBroadSoftConnectionManager {
 public:
  virtual ~IBroadSoftConnectionManager() = default;
  virtual void DestroyConnectionManager() = 0;
  virtual void RequestAcceptCall(const std::string_view& callId) = 0;
  virtual void RequestEndCall(const std::string_view& callId) = 0;
  virtual void RequestHoldCall(const std::string_view& callId) = 0;
  virtual void RequestResumeCall(const std::string_view& callId) = 0;
  virtual void RequestRejectCall(const std::string_view& callId) = 0;
  virtual void RequestRedialLastUser() = 0;
  virtual void RequestMute(bool mute) = 0;
};

class CBroadSoftConnectionManager final : public IBroadSoftConnectionListener, public IBroadSoftConnectionManager {
 public:
  CBroadSoftConnectionManager(std::shared_ptr<loghub::ILogHub> logger, IBroadSoftSPEvents* softphoneEvents,
                              int retryIntervalMs);
  // For tests: a manager over a connection of their own.
  CBroadSoftConnectionManager(std::shared_ptr<loghub::ILogHub> logger, IBroadSoftSPEvents* softphoneEvents,
                              std::shared_ptr<IBroadSoftConnection> connection);
  ~CBroadSoftConnectionManager() override;

  void OnConnectionChanged(bool connected) override;
  void OnMessageReceived(const CBroadSoftMessage& message) override;

  void DestroyConnectionManager() override;
  void RequestAcceptCall(const std::string_view& callId) override;
  void RequestEndCall(const std::string_view& callId) override;
  void RequestHoldCall(const std::string_view& callId) override;
  void RequestResumeCall(const std::string_view& callId) override;
  void RequestRejectCall(const std::string_view& callId) override;
  void RequestRedialLastUser() override;
  void RequestMute(bool mute) override;

  void HandleCallState(const CBroadSoftMessage& message);

 private:
  void log(const char* method, int line, const std::string& text,
           loghub::LogTypes type = loghub::LOG_INFO) const;
  void send(const std::string& command, const std::string& id, const std::string& value);

  std::shared_ptr<loghub::ILogHub> m_logger;
  IBroadSoftSPEvents* m_softphoneEvents;
  std::shared_ptr<IBroadSoftConnection> m_connection;
  mutable std::mutex m_callMutex;  // the three texts below; never held across a call out
  std::string m_activeCallId;
  std::string m_lastDialledAddress;
  std::string m_lastDialledContact;
};

}  // namespace talv_sdk::broadsoftbridge
