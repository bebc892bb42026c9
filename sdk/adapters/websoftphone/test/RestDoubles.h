#pragma once
// Doubles for the REST adapter's tests: a headset side that records each send as
// "Name(arg,...)", a core event sink and a hub listener that record what they are told.
#include <mutex>
#include <string>
#include <vector>

#include "SoftphoneHub/ISPAdapterListener.h"
#include "WebCallWatcher/IRESTHSHandler.h"
#include "platform/talvsdk/CallControl.h"

namespace websoftphone_test {

class Recorder {
 public:
  void add(std::string call) const {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
  }
  std::vector<std::string> take() const {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_calls, {});
  }

 private:
  mutable std::mutex m_mutex;
  mutable std::vector<std::string> m_calls;
};

inline std::string b(bool v) { return v ? "1" : "0"; }

class FakeRestHeadsetSide : public talv_sdk::restadapter::IRESTHSHandler, public Recorder {
 public:
  bool sendResult = true;
  bool redialSupported = true;
  bool SendOffHookMessage(int id, const std::string& path) override {
    return sent("OffHook(" + std::to_string(id) + "," + path + ")");
  }
  bool SendOnHookMessage() override { return sent("OnHook()"); }
  bool SendCallAcceptEvent(const std::string& id) override { return sent("Accept(" + id + ")"); }
  bool SendCallEndEvent(const std::string& id, bool rejected, bool conf) override {
    return sent("End(" + id + "," + b(rejected) + "," + b(conf) + ")");
  }
  bool SendCallHoldEvent(const std::string& id) override { return sent("Hold(" + id + ")"); }
  bool SendCallResumeEvent(const std::string& id) override { return sent("Resume(" + id + ")"); }
  bool SendListenerClosingEvent() override { return sent("Closing()"); }
  bool SendMuteEvent(bool mute) override { return sent("Mute(" + b(mute) + ")"); }
  bool SendHeadsetConnectionMessage(const std::string& name, const std::string& type, const std::string& path,
                                    bool connected) override {
    return sent("Connection(" + name + "," + type + "," + path + "," + b(connected) + ")");
  }
  bool SendAvailableHeadsetMessage(const std::string& name, const std::string& path, const std::string& id,
                                   const std::string& serial, const std::string& pid, const std::string& vid,
                                   bool available) override {
    return sent("Available(" + name + "," + path + "," + id + "," + serial + "," + pid + "," + vid + "," +
                b(available) + ")");
  }
  bool SendRedialMessage(int id, const std::string& path) override {
    return sent("Redial(" + std::to_string(id) + "," + path + ")");
  }
  bool SendInCallAcceptOffHookMessage(const std::string& id, const std::string& path) override {
    return sent("InCallAcceptOffHook(" + id + "," + path + ")");
  }
  bool IsSoftphoneMuted() override { return false; }
  bool IsSoftphoneLoggedIn() const override { return true; }
  bool IsMuteSupported() const override { return true; }
  bool IsRedialSupported() const override { return redialSupported; }

 private:
  bool sent(std::string call) {
    add(std::move(call));
    return sendResult;
  }
};

class RecordingEvents : public talv::callcontrol::sdk::ISoftphoneEventHandler, public Recorder {
 public:
  void SoftphoneStarted() override { add("SoftphoneStarted"); }
  void SoftphoneStopped() override { add("SoftphoneStopped"); }
  void SoftphoneLoggedIn() override { add("SoftphoneLoggedIn"); }
  void SoftphoneLoggedOut() override { add("SoftphoneLoggedOut"); }
  void OutgoingCall(const std::string& id) override { add("OutgoingCall " + id); }
  void IncomingCall(const std::string& id) override { add("IncomingCall " + id); }
  void CallActive(const std::string& id) override { add("CallActive " + id); }
  void CallHeld(const std::string& id) override { add("CallHeld " + id); }
  void CallEnded(const std::string& id) override { add("CallEnded " + id); }
  void ActiveDeviceChanged(bool s, const std::string& id) override { add("ActiveDeviceChanged " + b(s) + " " + id); }
  void MuteStatusChanged(bool m) override { add("MuteStatusChanged " + b(m)); }
  void RingerStatusChanged(bool r) override { add("RingerStatusChanged " + b(r)); }
  void PresentingStatusChanged(bool p) override { add("PresentingStatusChanged " + b(p)); }
  void NewIMNotification() override { add("NewIMNotification"); }
  void PresenceChanged(const std::string& p) override { add("PresenceChanged " + p); }
  void DNDStatusChanged(bool d) override { add("DNDStatusChanged " + b(d)); }
};

class RecordingHubListener : public talv_sdk::softphone_hub::ISPAdapterListener, public Recorder {
 public:
  void NotifyTcpPortChanged(int port) override { add("TcpPort " + std::to_string(port)); }
  void UpdateSPLoginStatus(const std::string& name, const std::string& vendor, const std::string& version,
                           bool loggedIn) override {
    add("Login " + name + "," + vendor + "," + version + "," + b(loggedIn));
  }
};

inline talv::callcontrol::sdk::HeadsetInfoSt headset(const std::string& id, std::int32_t vid, std::int32_t pid) {
  talv::callcontrol::sdk::HeadsetInfoSt h;
  h.instanceId = id;
  h.name = "Name " + id;
  h.friendlyName = "Friendly";
  h.serialNumber = "SN" + id;
  h.role = 1;
  h.productId = pid;
  h.vendorId = vid;
  return h;
}

}  // namespace websoftphone_test
