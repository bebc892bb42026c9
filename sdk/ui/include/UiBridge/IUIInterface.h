#pragma once
// The core's side of UI requests: the call-control core implements it and registers it
// with the UI adapter's factory; the adapter only calls it, from the SDK executor's
// thread, one request of a client at a time. Slot order is the contract with the core.
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "SdkDefs/SoftphoneInfo.h"
#include "UiBridge/UICCSettingsDetails.h"
#include "platform/talvsdk/HeadsetInfo.h"

namespace talv_sdk::uibridge {

class IUIInterface {
 public:
  IUIInterface();
  IUIInterface(const IUIInterface&);
  IUIInterface& operator=(const IUIInterface&);
  virtual ~IUIInterface();

  // Fills the empty vector with the connected headsets.
  virtual void GetConnectedHeadsets(std::vector<talv_sdk::HeadsetInfo>& headsets) = 0;
  // The request's data as JSON text; a non-empty answer is JSON for the reply.
  virtual std::string SetQuelbSettings(const std::string& settings) = 0;
  // The busylight settings as JSON text, or empty.
  virtual std::string GetQuelbSettings() = 0;
  // Fills the empty text with the default softphone's device instance id and returns
  // that softphone's presence name.
  virtual std::string GetDefaultSPPresence(std::string& deviceInstanceId) = 0;
  virtual std::string SetDeviceUpdates(const std::string& request) = 0;
  virtual void SetDeviceState(const std::string& deviceInstanceId, const std::string& state) = 0;
  // The core may put JSON text into the record's responseData.
  virtual void SetCCSettings(std::shared_ptr<UICCSettingsDetails> settings) = 0;
  virtual void GetAvailableSoftphones(std::list<std::shared_ptr<talv_sdk::sfclassdefs::CSoftphoneInfo>>& softphones) = 0;
  // Fills the empty text with JSON text or leaves it empty.
  virtual void GetDefaultDeviceSetting(std::string& setting) = 0;
  // Called with what GetDefaultDeviceSetting gave; afterwards the text is the reply.
  virtual void GetCCSettings(std::string& settings) = 0;
  virtual void GetAppState(std::string& state) = 0;
};

}  // namespace talv_sdk::uibridge
