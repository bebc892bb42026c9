#pragma once
// The core's side of the UI clients' requests, answered from what the core holds: the
// softphones come from the softphone hub; the core has no headset side yet, so there
// are no headsets, and presence, device setting, settings and application state are
// empty texts; what a client sets is logged and answered with an empty text. The UI
// adapter calls it on the executor's thread; the core detaches the hub before the hub
// goes, and client handlers may keep this object a while longer.
#include <memory>
#include <mutex>
#include <string>

#include "LogHub/ILogHub.h"
#include "SoftphoneHub/ISoftphoneHub.h"
#include "UiBridge/IUIInterface.h"

namespace talv::callcontrol::sdk {

class CCoreUIInterface : public talv_sdk::uibridge::IUIInterface {
 public:
  CCoreUIInterface(talv_sdk::softphone_hub::ISoftphoneHub* hub, std::shared_ptr<talv_sdk::loghub::ILogHub> logger);

  // From now on no softphones are known.
  void DetachHub();

  void GetConnectedHeadsets(std::vector<talv_sdk::HeadsetInfo>& headsets) override;
  std::string SetQuelbSettings(const std::string& settings) override;
  std::string GetQuelbSettings() override;
  std::string GetDefaultSPPresence(std::string& deviceInstanceId) override;
  std::string SetDeviceUpdates(const std::string& request) override;
  void SetDeviceState(const std::string& deviceInstanceId, const std::string& state) override;
  void SetCCSettings(std::shared_ptr<talv_sdk::uibridge::UICCSettingsDetails> settings) override;
  void GetAvailableSoftphones(std::list<std::shared_ptr<talv_sdk::sfclassdefs::CSoftphoneInfo>>& softphones) override;
  void GetDefaultDeviceSetting(std::string& setting) override;
  void GetCCSettings(std::string& settings) override;
  void GetAppState(std::string& state) override;

 private:
  void log(int line, const char* method, const std::string& text) const;

  std::mutex m_hubMutex;
  talv_sdk::softphone_hub::ISoftphoneHub* m_hub;
  std::shared_ptr<talv_sdk::loghub::ILogHub> m_logger;
};

}  // namespace talv::callcontrol::sdk
