#pragma once
// The device and agent update work the agent thread hands on: the handlers behind
// message types 4-10, 19, 21-24, 27-29 and 42-43, and the update questions the UI
// exports ask. Called on the agent thread, except getIsUpdatepossible and
// manageRunningProgBarInFWUDisp, which exports may call on the IPC server thread.
#include <cpprest/details/basic_types.h>

#include <map>
#include <memory>
#include <string>

#include "AgentRecords/DeviceRecords.h"
#include "AgentCore/Message.h"

namespace ulvor::ulvorlink {

class IAgentUpdateFlows {
 public:
  virtual ~IAgentUpdateFlows() = default;
  virtual void startScheduleUpdate(const utility::string_t& product, int updateTarget) = 0;
  virtual void ProcessSilentUpdateStart(const std::string& product) = 0;
  virtual void ProcessForceUpdateList() = 0;
  // True when an update is offered; records the offered versions in the headset.
  virtual bool SetNewVersion(std::shared_ptr<CHeadsetInfo> headset) = 0;
  virtual void handleDeviceUpdateSuccess(std::shared_ptr<Message> msg) = 0;
  virtual void handleDeviceUpdateFailure(std::shared_ptr<Message> msg) = 0;
  virtual void handleDeviceUpdateCompleted(std::shared_ptr<Message> msg) = 0;
  virtual void handleComponentAvailable(std::shared_ptr<Message> msg) = 0;
  virtual bool handleFwEventsCallback(unsigned int event, const std::string& text, int value,
                                      const std::string& deviceId) = 0;
  virtual void startDeviceUpgrade(std::shared_ptr<Message> msg) = 0;         // 6
  virtual void startPairedDeviceUpgrade(std::shared_ptr<Message> msg) = 0;   // 21
  virtual void initUpgrade(std::shared_ptr<Message> msg) = 0;                // 22
  virtual void proceedFailedUpdate(std::shared_ptr<Message> msg) = 0;        // 23
  virtual void pollCradleStatus(std::shared_ptr<Message> msg) = 0;           // 27
  virtual void waitForUsb(std::shared_ptr<Message> msg) = 0;                 // 28
  virtual void startPostponeTimer(std::shared_ptr<Message> msg) = 0;         // 10
  virtual bool getIsUpdatepossible(std::shared_ptr<CHeadsetInfo> headset) = 0;
  virtual void manageRunningProgBarInFWUDisp(int show, const std::string& deviceIds) = 0;
  virtual void clearUpdateVarible(bool all) = 0;
  virtual void resetPostponeCount() = 0;
  virtual int remainingPostponeAttempts() = 0;
  // Cancels a running background over-the-air update of the device.
  virtual void cancelBgOTAUpdates(const std::string& deviceId) = 0;
  // Drops the device's background over-the-air entry, finished or not, without asking
  // the hub: for a device that left or whose offer was taken over by another update.
  virtual void forgetBgOTAUpdate(const std::string& deviceId) = 0;
  // Takes the device off the forced-update list (UI callback 2011; a postponed wait ends);
  // false when it was not listed. The pop-up flag lets it post message 18.
  virtual bool RemoveDeviceIdToForceUpdatesList(const std::string& deviceId, bool showIncompatiblePopUp) = 0;
  // Withdraws the device's forced update and returns the agent to Idle.
  virtual void RemovingDeviceIDfromForceUpdateListAndChangeingAgentState(const std::string& deviceId) = 0;
  // Posts the next pending entry of the update order; false when none is left.
  virtual bool PushNextUpdate() = 0;
  // The update checks after a device connected (pending and forced updates).
  virtual void HandleUpdatesAfterDeviceConnect(std::shared_ptr<CHeadsetInfo> headset) = 0;
  // Posts message 21 from the paired-device update record.
  virtual void USBPairedUpdateMsgPush() = 0;
  // The package of each of the headset's components that an update of the kind concerns,
  // by the component's device name.
  virtual std::map<std::string, std::string> getProductPackageNameMapFromHS(
      const std::shared_ptr<CHeadsetInfo>& headset, const std::string& mode) = 0;
  // Sends the device's firmware-update event to the UI.
  virtual void updateUIWithUpdateEvent(int event, const std::string& deviceId) = 0;
  // Reports the outcome of the agent software's own update to the cloud when one was
  // started, and clears the stored status.
  virtual void CheckAndSendAgentUpdateStatus() = 0;
};

}  // namespace ulvor::ulvorlink
