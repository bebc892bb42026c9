#pragma once
// The call-control module as the agent sees it: the connection to the call-control
// SDK service, its softphones and settings. Any thread may call it.
#include <cpprest/json.h>

#include <memory>
#include <string>
#include <vector>

#include "AgentRecords/DeviceRecords.h"
#include "AgentCallControl/ICallControlListener.h"

namespace ulvor::ulvorlink {

// The call-control settings; settings holds the configuration JSON text.
struct CallControlSettings {
  std::string settings;
};

class ICallControlAdapter {
 public:
  virtual ~ICallControlAdapter() = default;
  // The listener is not owned; it outlives the adapter's use of it.
  virtual void setCallControlListener(ICallControlListener* listener) = 0;
  virtual void release() = 0;
  virtual bool isConnected() = 0;
  virtual bool isServiceAvailable() = 0;
  virtual std::vector<std::string> getSoftphoneNames() = 0;
  // Empty when the module has no settings yet.
  virtual std::shared_ptr<CallControlSettings> getSettings() = 0;
  virtual bool isCallControlAppActive() = 0;
  virtual void getSdkVersion(std::string& version) = 0;

  // --- the settings the module holds (the busylight accessory's, the agent's own) ---
  // The named settings as a JSON array text of feature objects; empty when none.
  virtual std::string getDeviceConfigurations(const std::string& deviceId, const std::vector<std::string>& names) = 0;
  // Applies a JSON array text of feature objects; answers the configuration-result JSON
  // ({"HeadSet", "Reason"}), empty when nothing was written.
  virtual std::string writeCCConfiguration(std::shared_ptr<CHeadsetInfo> headset, const std::string& configurations,
                                           int requestKind) = 0;
  // The module's record of the agent's own call-control settings; empty when none.
  virtual std::shared_ptr<CHeadsetInfo> getSettingsHeadset() = 0;
  // The user's details changed: the module reads them anew.
  virtual void refreshUserDetails() = 0;
  // A headset's status as its device hub reported it (in or out of a call, ...).
  virtual void setHeadsetStatus(const std::string& deviceInstance, const std::string& status) = 0;

  // --- the softphone that the user's calls go through ---
  // The device the softphone uses now and its status; answers the module's JSON text.
  virtual std::string getSoftphoneState(std::string& deviceInstance, std::string& status) = 0;
  // A softphone status event as the module reported it.
  virtual void setSoftphoneState(const web::json::value& event) = 0;
  virtual void setDefaultSoftphone(const std::string& name) = 0;
  virtual std::string getSoftphoneDisplayName(const std::string& name) = 0;
  virtual void reloadSettings() = 0;

  // --- the module's events ---
  // The code of an event's "EventType" (1 headset connection, 3 softphone list, 4
  // default softphone, 5 softphone status, 6 softphone message, 7 call details, 8
  // connection lost, 9 SDK version mismatch, 10 connected, 11 settings changed).
  virtual int getEventCode(const std::string& eventType) = 0;
  virtual void handleHeadsetConnectionChange(const web::json::value& event) = 0;
  virtual void updateSoftphoneList(const web::json::value& event) = 0;
  // The module's record of the headset with that device instance id; empty when none.
  virtual std::shared_ptr<CHeadsetInfo> findHeadset(const std::string& deviceInstance) = 0;

  // --- the engine and its softphone features ---
  virtual void onEngineConnected() = 0;
  virtual bool isFeatureActive(const std::string& featureName) = 0;
  // The feature object (JSON text with "FeatureName" and "FeatureValue") that sets the
  // feature on or off.
  virtual std::string buildFeatureConfiguration(const std::string& featureName, bool active) = 0;

  // --- the busylight accessory's firmware update ---
  // Told (1, 0) before a ringtone update of the busylight, (1, 1) before its firmware
  // update and (0, 3) when the update is over, so that the module leaves the light alone
  // meanwhile. A module without a busylight ignores it.
  virtual void SetBusylightUpdateState(int on, int kind) {
    (void)on;
    (void)kind;
  }
};

// Starts (or restarts) the connection to the call-control SDK service.
class ITalvClientImpl {
 public:
  virtual ~ITalvClientImpl() = default;
  virtual void startClient() = 0;
};

// Keeps the durations of calls for the usage reports.
class ICallDurationReport {
 public:
  virtual ~ICallDurationReport() = default;
  virtual void releaseReport() = 0;
  virtual void onCallEvent(const web::json::value& callEvent) = 0;
  virtual void shutDown() = 0;
  // Sends the kept call durations to the cloud.
  virtual void sendReports() = 0;
  // A call's details (an event with its "CallDetails" filled in by the agent).
  virtual void addCallDetails(const web::json::value& event) = 0;
};

}  // namespace ulvor::ulvorlink
