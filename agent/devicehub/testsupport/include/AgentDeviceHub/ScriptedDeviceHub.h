#pragma once
// A device hub that a test (or a bench) drives: it records every call the agent makes,
// answers from values set beforehand, and sends firmware-update events to the update
// listener from its own event thread, as the real hub does: the events a started update
// is scripted to give, and event 17 for a cancelled background transfer (at once, held
// until the test lets it go, or never). Test support only (target
// AgentDeviceHubScripted): a test names it with DeviceHubFactory::useHub<ScriptedDeviceHub>()
// before the agent core loads. The event thread is joined when the hub goes.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "AgentDeviceHub/IDeviceHubInterface.h"

namespace ulvor::ulvorlink {

class ScriptedDeviceHub : public IDeviceHubInterface {
 public:
  ScriptedDeviceHub() = default;
  ~ScriptedDeviceHub() override;
  ScriptedDeviceHub(const ScriptedDeviceHub&) = delete;
  ScriptedDeviceHub& operator=(const ScriptedDeviceHub&) = delete;

  bool updateDevice(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device, const std::string& mode,
                    const DeviceUpdateRequest& request, std::string& reason) override;
  void registerListeners(std::shared_ptr<IAppUpdateListener> updateListener,
                         std::shared_ptr<IAppDeviceListener> deviceListener,
                         std::atomic<int>* enumerationStatus) override;
  void startDeviceHandling() override;
  bool startDeviceUpdate(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device, const std::string& mode,
                         const DeviceUpdateRequest& request, int& result) override;
  int getDeviceStatusBySerial(const std::string& serial) override;
  void release() override;
  bool cancelUpdate() override;
  std::string queryBatteryInfo(const std::string& deviceId, const std::string& deviceName,
                               const std::string& batteryInfo, const std::string& settings) override;
  std::string getConnectionDetails() override;
  bool isOtaPossible(const std::string& deviceId) override;
  std::string getRegistrationData() override;
  std::vector<std::string> getComponentIds(const std::string& deviceId) override;
  bool shouldNotifyMute(const std::string& deviceId, const std::string& configurations,
                        const std::string& muteState) override;
  void onUpdateCheckReset() override;
  void EndDeviceEnumeration() override;
  bool getConfigSupport(const std::string& serial) override;
  int GetDeviceState(const std::string& serial) override;
  bool IsDeviceInCall(const std::string& serial) override;
  std::string getBatteryNotification(const std::string& deviceId, const std::string& deviceName,
                                     const std::string& batteryInfo, const std::string& settings) override;
  std::vector<std::string> getNestedDevices(const std::string& deviceId) override;
  std::vector<std::string> GetComponents(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device,
                                         std::string& target) override;
  std::string readDeviceConfiguration(std::shared_ptr<CHeadsetInfo> headset,
                                      const std::vector<std::string>& names) override;
  std::string writeDeviceConfiguration(std::shared_ptr<CHeadsetInfo> headset, const std::string& configurations,
                                       int requestKind) override;
  std::string resetVideoDeviceConfiguration(std::shared_ptr<CHeadsetInfo> headset,
                                            const std::vector<std::string>& names) override;
  int setDeviceFeature(std::shared_ptr<CHeadsetInfo> headset, const std::string& name,
                       const std::string& value) override;
  int applyPanTiltConfig(const std::string& serial, const std::string& name, const std::string& value) override;
  void setDeviceStatus(const std::string& deviceId, const std::string& status) override;
  int refreshVoicePromptState(std::shared_ptr<CHeadsetInfo> headset) override;
  int RefreshDevice(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) override;
  bool getVoicePromptVersion(const std::string& serial, const std::string& language, std::string& version) override;

  // --- the script ---
  struct Answers {
    std::string batteryInfo;        // queryBatteryInfo
    std::string registrationData = "{}";
    std::string connectionDetails;
    bool notifyMute = false;
    bool cancelUpdate = false;
    bool otaPossible = false;
    int deviceStatus = 0;
    bool configSupport = true;  // getConfigSupport
    std::vector<std::string> nestedDevices;  // getNestedDevices
    // GetComponents: a device's component ids (in text order, as the real hub answers
    // them), the device itself taking their update; a device not named here has itself
    // as its only component.
    std::map<std::string, std::vector<std::string>> components;
    int featureResult = 0;      // setDeviceFeature
    // getVoicePromptVersion: the version of the device's prompts of any language asked
    // for; an empty text answers that the device holds none.
    std::string voicePromptVersion;
    // The device's settings: a JSON array text of feature objects. A read answers the
    // named ones; a write takes the written values of the features it holds, except
    // those named in failedFeatures, and answers {"HeadSet": headsetText with its
    // "configs" set to the settings, "Reason": writeReason}.
    std::string deviceFeatures = "[]";
    std::string headsetText;  // a headset's JSON text (CHeadsetInfo's form)
    std::vector<std::string> failedFeatures;
    std::string writeReason;
    bool emptyWriteAnswer = false;
    bool inCall = false;  // IsDeviceInCall
    // RefreshDevice: the device's components as read again, which decide whether its
    // settings can be managed (isDCISupported); empty leaves the device as it was.
    std::optional<bool> refreshedDciSupport;
  };

  // One firmware-update event as the hub reports it.
  struct FwEvent {
    unsigned int event = 0;
    std::string text;
    int percent = 0;
    std::string deviceId;
  };
  // What updateDevice does: refuse with a reason, or accept and send the events in order
  // from the event thread.
  struct UpdateScript {
    bool refuse = false;
    std::string reason;
    std::vector<FwEvent> events;
  };
  void setUpdateScript(UpdateScript script);
  // How an accepted cancelUpdate (Answers::cancelUpdate) is confirmed: event 17 for each
  // of the devices at once from the event thread, from inside cancelUpdate on the
  // caller's thread, held until sendHeldEvents(), or never.
  enum class CancelReply { InTime, Inline, Late, Never };
  void setCancelReply(CancelReply reply, std::vector<std::string> deviceIds);
  // Sends the held event 17s from the event thread.
  void sendHeldEvents();
  // Queues events for the event thread.
  void sendEvents(std::vector<FwEvent> events);
  // Blocks until the event thread has delivered every queued event (false when a safety
  // limit of a few seconds ran out first).
  bool waitForEventsSent();
  // The device's settings now (after the writes so far).
  std::string deviceFeatures() const;
  void setAnswers(const Answers& answers);
  // Throws std::system_error from registerListeners when set (the hub failing to set up).
  void failRegistration(bool fail);

  // Every call made so far, as "name" or "name:arg1,arg2".
  std::vector<std::string> calls() const;
  bool called(const std::string& call) const;
  // The device ids updateDevice was asked to update, in order.
  std::vector<std::string> updatedDevices() const;
  void clear();

  std::shared_ptr<IAppDeviceListener> deviceListener() const;
  std::shared_ptr<IAppUpdateListener> updateListener() const;
  // Writes the agent's device-enumeration status as the hub would.
  void setEnumerationStatus(int status);

 private:
  void record(std::string call);
  void queueEvents(std::vector<FwEvent> events);
  void runEvents(std::stop_token stop);

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::string> updated_;
  Answers answers_;
  bool failRegistration_ = false;
  std::shared_ptr<IAppUpdateListener> updateListener_;
  std::shared_ptr<IAppDeviceListener> deviceListener_;
  std::atomic<int>* enumerationStatus_ = nullptr;
  UpdateScript updateScript_;
  CancelReply cancelReply_ = CancelReply::InTime;
  std::vector<std::string> cancelDevices_;
  std::vector<FwEvent> heldEvents_;
  std::deque<FwEvent> pending_;  // for the event thread
  bool delivering_ = false;
  std::condition_variable_any eventsCv_;
  // Last: stopped and joined first.
  std::jthread eventThread_;
};

}  // namespace ulvor::ulvorlink
