#pragma once
// A call-control module for tests that need none: never connected, no softphone, no
// headset, no setting; writes take nothing and events go nowhere. Tests name it with
// CallCtlModuleFactory::useModule<NoCallControl>().
#include "AgentCallControl/ICallControlAdapter.h"

namespace ulvor::ulvorlink {

class NoCallControl : public ICallControlAdapter, public ITalvClientImpl, public ICallDurationReport {
 public:
  void setCallControlListener(ICallControlListener*) override {}
  void release() override {}
  bool isConnected() override { return false; }
  bool isServiceAvailable() override { return false; }
  std::vector<std::string> getSoftphoneNames() override { return {}; }
  std::shared_ptr<CallControlSettings> getSettings() override { return nullptr; }
  bool isCallControlAppActive() override { return false; }
  void getSdkVersion(std::string& version) override { version.clear(); }
  std::string getDeviceConfigurations(const std::string&, const std::vector<std::string>&) override { return {}; }
  std::string writeCCConfiguration(std::shared_ptr<CHeadsetInfo>, const std::string&, int) override { return {}; }
  std::shared_ptr<CHeadsetInfo> getSettingsHeadset() override { return nullptr; }
  void refreshUserDetails() override {}
  void setHeadsetStatus(const std::string&, const std::string&) override {}
  std::string getSoftphoneState(std::string& deviceInstance, std::string& status) override {
    deviceInstance.clear();
    status.clear();
    return {};
  }
  void setSoftphoneState(const web::json::value&) override {}
  void setDefaultSoftphone(const std::string&) override {}
  std::string getSoftphoneDisplayName(const std::string&) override { return {}; }
  void reloadSettings() override {}
  int getEventCode(const std::string&) override { return 0; }
  void handleHeadsetConnectionChange(const web::json::value&) override {}
  void updateSoftphoneList(const web::json::value&) override {}
  std::shared_ptr<CHeadsetInfo> findHeadset(const std::string&) override { return nullptr; }
  void onEngineConnected() override {}
  bool isFeatureActive(const std::string&) override { return false; }
  std::string buildFeatureConfiguration(const std::string&, bool) override { return {}; }
  void startClient() override {}
  void releaseReport() override {}
  void onCallEvent(const web::json::value&) override {}
  void shutDown() override {}
  void sendReports() override {}
  void addCallDetails(const web::json::value&) override {}
};

}  // namespace ulvor::ulvorlink
