#pragma once
// The faces the call-control core shows its UI side (what UI clients ask and set, kept
// across restarts): the UI side reads the core through ICoreView and tells it of stored
// settings through ICoreSettingsSink; the core tells the UI side of its changes through
// INativeUI. The core implements both; the host program joins the two halves.
#include <string>
#include <vector>

#include "platform/talvsdk/HeadsetInfo.h"

namespace talv::callcontrol::sdk {

// What the call side holds. Called on any thread; answers a snapshot.
class ICoreView {
 public:
  virtual ~ICoreView() = default;
  // The call-control headsets connected now, in the order they came.
  virtual std::vector<talv_sdk::HeadsetInfo> ConnectedHeadsets() = 0;
  // The default softphone's presence name as it reported it (empty when none), and the
  // instance id of the headset it uses (empty when none).
  virtual std::string DefaultSoftphonePresence(std::string& deviceInstanceId) = 0;
  // The application state the UI clients are shown (the code the UI adapter's
  // application-state notification carries).
  virtual int ApplicationState() = 0;
};

// What the UI side stored, handed to the call side at start and after each change.
class ICoreSettingsSink {
 public:
  virtual ~ICoreSettingsSink() = default;
  // The softphone the UI chose as default; "None" or empty for none.
  virtual void DefaultSoftphoneChanged(const std::string& softphoneName) = 0;
  // The busylight settings as the UI client sent them (a JSON object's text).
  virtual void BusylightSettingsChanged(const std::string& settingsJson) = 0;
};

}  // namespace talv::callcontrol::sdk
