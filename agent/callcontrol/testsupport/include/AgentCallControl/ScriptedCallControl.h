#pragma once
// A call-control module that a test drives: one object behind the adapter, the client
// and the call-duration report. It records every call, answers from values set
// beforehand and fires call-control events on the calling thread when told to. Tests
// name it with CallCtlModuleFactory::useModule<ScriptedCallControl>().
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "AgentCallControl/ICallControlAdapter.h"

namespace ulvor::ulvorlink {

class ScriptedCallControl : public ICallControlAdapter, public ITalvClientImpl, public ICallDurationReport {
 public:
  void setCallControlListener(ICallControlListener* listener) override;
  void release() override;
  bool isConnected() override;
  bool isServiceAvailable() override;
  std::vector<std::string> getSoftphoneNames() override;
  std::shared_ptr<CallControlSettings> getSettings() override;
  bool isCallControlAppActive() override;
  void getSdkVersion(std::string& version) override;
  std::string getDeviceConfigurations(const std::string& deviceId, const std::vector<std::string>& names) override;
  std::string writeCCConfiguration(std::shared_ptr<CHeadsetInfo> headset, const std::string& configurations,
                                   int requestKind) override;
  std::shared_ptr<CHeadsetInfo> getSettingsHeadset() override;
  void refreshUserDetails() override;
  void setHeadsetStatus(const std::string& deviceInstance, const std::string& status) override;
  std::string getSoftphoneState(std::string& deviceInstance, std::string& status) override;
  void setSoftphoneState(const web::json::value& event) override;
  void setDefaultSoftphone(const std::string& name) override;
  std::string getSoftphoneDisplayName(const std::string& name) override;
  void reloadSettings() override;
  // The event type's number ("5" is code 5); 0 for anything else.
  int getEventCode(const std::string& eventType) override;
  void handleHeadsetConnectionChange(const web::json::value& event) override;
  void updateSoftphoneList(const web::json::value& event) override;
  std::shared_ptr<CHeadsetInfo> findHeadset(const std::string& deviceInstance) override;
  void onEngineConnected() override;
  bool isFeatureActive(const std::string& featureName) override;
  std::string buildFeatureConfiguration(const std::string& featureName, bool active) override;
  void SetBusylightUpdateState(int on, int kind) override;

  void startClient() override;

  void releaseReport() override;
  void onCallEvent(const web::json::value& callEvent) override;
  void shutDown() override;
  void sendReports() override;
  void addCallDetails(const web::json::value& event) override;

  // --- the script ---
  struct Answers {
    bool connected = true;
    bool serviceAvailable = false;
    bool appActive = false;
    std::string sdkVersion;
    std::vector<std::string> softphones;
    std::shared_ptr<CallControlSettings> settings;
    std::string configurations;  // getDeviceConfigurations, whatever the names
    std::string writeAnswer;     // writeCCConfiguration
    std::shared_ptr<CHeadsetInfo> settingsHeadset;
    std::string softphoneInstance;  // getSoftphoneState; setSoftphoneState takes the
    std::string softphoneStatus;    // event's "DeviceInstanceID" and "SFStatus"
    std::vector<std::string> activeFeatures;  // isFeatureActive
    std::map<std::string, std::shared_ptr<CHeadsetInfo>> moduleHeadsets;  // findHeadset, by device instance
  };
  void setAnswers(const Answers& answers);
  // Hands an event to the listener, as the module's thread would.
  void fireEvent(int kind, const std::string& eventJson);

  std::vector<std::string> calls() const;
  bool called(const std::string& call) const;
  void clear();

 private:
  void record(std::string call);

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  Answers answers_;
  ICallControlListener* listener_ = nullptr;
};

}  // namespace ulvor::ulvorlink
