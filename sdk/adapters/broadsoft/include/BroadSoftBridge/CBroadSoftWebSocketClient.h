#pragma once
// The BroadSoft client's notification channel for one session: a plain websocket client
// with its own event-loop thread, used for one connection attempt and never reconnected.
// Every event reaches the listeners on the SDK executor's thread. Connect() once, Close()
// from any thread but the executor's; the owner holds it by shared pointer, and queued
// events of a client that is gone do nothing.
#include <memory>
#include <string>

#include "LogHub/ILogHub.h"

namespace talv_sdk::broadsoftbridge {

class IBroadSoftWSClientListener {
 public:
  virtual ~IBroadSoftWSClientListener() = default;
  virtual void OnMessageReceived(const std::string& message) = 0;
  virtual void OnConnectionChanged(bool connected) = 0;
};

class CBroadSoftWebSocketClient {
 public:
  static std::shared_ptr<CBroadSoftWebSocketClient> Create(std::shared_ptr<loghub::ILogHub> logger,
                                                           const std::string& baseUrl, const std::string& sessionId);
  virtual ~CBroadSoftWebSocketClient() = default;

  // Listeners are added before Connect(); a pointer already listed is not added again.
  virtual void AddListener(IBroadSoftWSClientListener* listener) = 0;
  virtual void Connect() = 0;
  // Closes the channel and ends the client thread; later events reach no listener.
  // Safe to call more than once and before anything connected.
  virtual void Close() = 0;
  // The URL the client connects to.
  virtual std::string Url() const = 0;
};

}  // namespace talv_sdk::broadsoftbridge
