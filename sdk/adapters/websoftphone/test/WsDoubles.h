#pragma once
// Doubles for the websocket adapter's tests: a connection handler that records each send
// as "Name(arg,...)" and answers the questions about its softphone as set, and an owning
// adapter that counts request ids as the real one does.
#include <atomic>
#include <string>

#include "RestDoubles.h"
#include "WebCallWatcher/IWSHSHandler.h"
#include "WebSoftphoneBridge/IWebSocketSF.h"

namespace websoftphone_test {

class FakeWsHandler : public talv_sdk::wsadapter::IWSHSHandler, public Recorder {
 public:
  std::string protocol = "1.0";
  std::string id = "ws-1";
  std::string brand = "Brand";
  std::string version = "4.2";
  bool muted = false;
  bool redial = true;

  bool SendOffHookMessage(int responseId, const std::string& path) override {
    return sent("OffHook(" + std::to_string(responseId) + "," + path + ")");
  }
  bool SendOnHookMessage() override { return sent("OnHook()"); }
  bool SendCallAcceptEvent(const std::string& callId) override { return sent("Accept(" + callId + ")"); }
  bool SendCallEvent(const std::string& callId, std::string event) override {
    return sent("Call(" + callId + "," + event + ")");
  }
  bool SendCallEndEvent(const std::string& callId, bool rejected, bool conference) override {
    return sent("End(" + callId + "," + b(rejected) + "," + b(conference) + ")");
  }
  bool SendCallHoldEvent(const std::string& callId) override { return sent("Hold(" + callId + ")"); }
  bool SendCallResumeEvent(const std::string& callId) override { return sent("Resume(" + callId + ")"); }
  bool SendListenerClosingEvent() override { return sent("Closing()"); }
  bool SendSocketConnectionNotification(bool connected) override { return sent("Socket(" + b(connected) + ")"); }
  bool SendMuteEvent(bool mute) override { return sent("Mute(" + b(mute) + ")"); }
  bool SendHeadsetConnectionMessage(const std::string& name, const std::string& type, const std::string& path,
                                    bool connected) override {
    return sent("Connection(" + name + "," + type + "," + path + "," + b(connected) + ")");
  }
  bool SendHeadsetAvailableMessage(const std::string& name, const std::string& type, const std::string& path,
                                   bool available) override {
    return sent("Available(" + name + "," + type + "," + path + "," + b(available) + ")");
  }
  bool SendRedialMessage(int responseId, const std::string& path) override {
    return sent("Redial(" + std::to_string(responseId) + "," + path + ")");
  }
  bool SendInCallAcceptOffHookMessage(const std::string& callId, const std::string& path) override {
    return sent("InCallAcceptOffHook(" + callId + "," + path + ")");
  }
  std::string GetProtocolVersion() const override { return protocol; }
  bool IsSoftphoneMuted() const override { return muted; }
  bool IsSoftphoneLoggedIn() const override { return true; }
  bool IsMuteSupported() const override { return true; }
  bool IsRedialSupported() const override { return redial; }
  std::string GetSoftphoneID() const override { return id; }
  std::string GetSoftphoneBrandName() const override { return brand; }
  std::string GetSoftphoneVersion() const override { return version; }

 private:
  bool sent(std::string call) {
    add(std::move(call));
    return true;
  }
};

class FakeWsAdapter : public talv_sdk::websocketsfadapter::IWebSocketSF {
 public:
  std::atomic<bool> preferred{true};
  int GetNextResponseID() override { return ++responseId; }
  bool GetPreferredSPStatus() override { return preferred; }
  std::atomic<int> responseId{0};
};

}  // namespace websoftphone_test
