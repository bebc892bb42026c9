#pragma once
// The call-control core's faces towards a softphone adapter. An adapter creates one
// call-control object per softphone, reports the softphone's events through its event
// handler and receives the headset's requests on its own ICallControlListener.
// This core records every softphone event of every live object and lets a caller (a
// test, later the headset side) drive the listener slots; see CallControlSessions.h.
#include <cstdint>
#include <memory>
#include <string>

namespace talv::callcontrol::sdk {

// The kind of device a headset record describes (its role code).
enum class DeviceRole : std::int32_t {
  Unknown = 0,
  Headset = 1,
  SpeakerPhone = 2,
  BusyLight = 3,
  Camera = 4,
  Dongle = 5,
  Microphone = 6,
  DAC = 7,
  ExtensionCable = 8,
};

// One headset as the core announces it to an adapter. The instance id identifies it.
struct HeadsetInfoSt {
  std::string instanceId;
  std::string name;
  std::string friendlyName;
  std::string serialNumber;
  std::int32_t role = 0;  // a DeviceRole code
  std::int32_t productId = 0;
  std::int32_t vendorId = 0;
  bool operator==(const HeadsetInfoSt&) const = default;
};

// The core's login state towards the SDK; only LoggedInStandalone counts as logged in.
enum LoginStatus : int {
  LoggedOut = 0,
  LoggedInStandalone = 1,
  LoggedInWithSdk = 2,
  ConnectingToSdk = 3,
};

struct SoftphoneInfoSt {
  std::string name;
  std::string brand;
  std::string version;
};

// The adapter's log sink for the core. Levels: 0 warning, 1 information, 2 debug,
// anything else error.
class ILogger {
 public:
  virtual ~ILogger() = default;
  virtual void WriteLog(int level, const std::string& text) = 0;
};

// Softphone events reported by an adapter; call ids are the softphone's own.
class ISoftphoneEventHandler {
 public:
  virtual ~ISoftphoneEventHandler() = default;
  virtual void SoftphoneStarted() = 0;
  virtual void SoftphoneStopped() = 0;
  virtual void SoftphoneLoggedIn() = 0;
  virtual void SoftphoneLoggedOut() = 0;
  virtual void OutgoingCall(const std::string& callId) = 0;
  virtual void IncomingCall(const std::string& callId) = 0;
  virtual void CallActive(const std::string& callId) = 0;
  virtual void CallHeld(const std::string& callId) = 0;
  virtual void CallEnded(const std::string& callId) = 0;
  virtual void ActiveDeviceChanged(bool supported, const std::string& deviceName) = 0;
  virtual void MuteStatusChanged(bool muted) = 0;
  virtual void RingerStatusChanged(bool ringing) = 0;
  virtual void PresentingStatusChanged(bool presenting) = 0;
  virtual void NewIMNotification() = 0;
  virtual void PresenceChanged(const std::string& presence) = 0;
  virtual void DNDStatusChanged(bool doNotDisturb) = 0;
};

// The headset's requests to the softphone, implemented by each adapter. The core
// calls these on its own threads.
class ICallControlListener {
 public:
  virtual ~ICallControlListener() = default;
  // `status` is a LoginStatus; a core may pass a value outside it.
  virtual void LoginStatusChanged(LoginStatus status) = 0;
  virtual void HeadsetAvailable(const HeadsetInfoSt& headset) = 0;
  virtual void HeadsetRemoved(const HeadsetInfoSt& headset) = 0;
  virtual void HeadsetConnected(const HeadsetInfoSt& headset) = 0;
  virtual void HeadsetDisconnected(const HeadsetInfoSt& headset) = 0;
  virtual void AcceptCall(const std::string& callId) = 0;
  virtual void HoldCall(const std::string& callId) = 0;
  virtual void ResumeCall(const std::string& callId) = 0;
  virtual void EndCall(const std::string& callId) = 0;
  virtual void RejectCall(const std::string& callId) = 0;
  virtual void RequestMuteStatus() = 0;
  virtual void SetMuteStatus(bool muted) = 0;
  virtual void OffHook(const std::string& device) = 0;
  virtual void Redial(const std::string& target) = 0;
  virtual void ResponseSystemInformation(const std::string& productName, const std::string& version) = 0;
};

// One softphone's call control; destroying it ends that softphone's call control.
class ICallControlInterface {
 public:
  virtual ~ICallControlInterface() = default;
  virtual std::shared_ptr<ISoftphoneEventHandler> GetSoftphoneEventHandler() = 0;
};

// The three ways an adapter obtains its call-control object; they differ only in the
// kind the object records. `reserved` is always false. Null when the listener is
// missing, or when a test has asked for no object (CallControlSessions.h).
std::unique_ptr<ICallControlInterface> CreateCallControlInstance(const SoftphoneInfoSt& info,
                                                                 std::shared_ptr<ICallControlListener> listener,
                                                                 std::shared_ptr<ILogger> logger, bool reserved);
std::unique_ptr<ICallControlInterface> CreateTelephonyPageCallControlInterface(
    const SoftphoneInfoSt& info, std::shared_ptr<ICallControlListener> listener, std::shared_ptr<ILogger> logger,
    bool reserved);
std::unique_ptr<ICallControlInterface> CreateCallControlInterfaceWithSequenceHeadsetEvents(
    const SoftphoneInfoSt& info, std::shared_ptr<ICallControlListener> listener, std::shared_ptr<ILogger> logger,
    bool reserved);

}  // namespace talv::callcontrol::sdk
