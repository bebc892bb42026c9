#pragma once
// The core's side of the UI clients' requests. The softphones come from the softphone
// hub; the headsets, the default softphone's presence and device and the application
// state from the call side (ICoreView); the settings from the settings store, where what
// a client sets is checked, kept and then pushed to every UI client through the UI
// adapter's notifier. Without a view or a store (tests), those parts answer empty texts.
// The UI adapter calls it on the executor's thread; the core detaches the hub and the
// notifier before they go, and client handlers may keep this object a while longer.
//
// The texts it answers (JSON objects; their members are ours):
// - getQuelbSettings: the busylight settings as CoreSettingsStore.h describes them,
//   every state with all its members.
// - getCCSettings, and the "SettingsChanged" object of the settings-changed notification:
//     { "DefaultSP":     { "SPName": "<name>" or "None", "SPVersion": "...", "SPVendor": "..." },
//       "AlwaysAudio":   { "AlwaysAudio": "ON" or "OFF" },
//       "DefaultDevice": "<device instance id>" or "",
//       "Features":      [ { "FeatureName": "Default_Softphone_PLMX", "FeatureValue": "<name>" or "None" },
//                          { "FeatureName": "Always_Audio_PLMX",
//                            "FeatureValue": "Always_Audio_Enabled_PLMX" or "Always_Audio_Disabled_PLMX" } ] }
//   "DefaultSP" and "AlwaysAudio" read as a setCCSettings request writes them; the
//   version and vendor are the hub's when it knows the softphone, else empty. "Features"
//   is the same in the agent's feature form.
// - getCCSettings' first step (the default-device setting): { "DefaultDevice": "<id>" }.
// - getAppState: { "AppState": "APP_STATE_IN_CALL" or "APP_STATE_IDLE" }.
// - setQuelbSettings, setCCSettings, setDeviceUpdates: { "Status": "SUCCESS" }, or
//   { "Status": "FAILED", "Reason": "<why, for the user>" } when nothing was kept.
// - setDeviceUpdates takes { "DefaultDevice": "<device instance id>" }.
#include <memory>
#include <mutex>
#include <string>

#include "LogHub/ILogHub.h"
#include "SdkHost/CoreSettingsStore.h"
#include "SdkCallCore/ICoreView.h"
#include "SoftphoneHub/ISoftphoneHub.h"
#include "UiSupport/INativeUI.h"
#include "UiBridge/IUIInterface.h"

namespace talv::callcontrol::sdk {

// The call-control features in the agent's form.
inline constexpr const char* kDefaultSoftphoneFeature = "Default_Softphone_PLMX";
inline constexpr const char* kAlwaysAudioFeature = "Always_Audio_PLMX";
inline constexpr const char* kAlwaysAudioEnabled = "Always_Audio_Enabled_PLMX";
inline constexpr const char* kAlwaysAudioDisabled = "Always_Audio_Disabled_PLMX";
// The UI protocol's word for no default softphone.
inline constexpr const char* kNoSoftphone = "None";

class CCoreUIInterface : public talv_sdk::uibridge::IUIInterface {
 public:
  // The store has been loaded; its default softphone is handed to the hub here.
  CCoreUIInterface(talv_sdk::softphone_hub::ISoftphoneHub* hub, std::shared_ptr<talv_sdk::loghub::ILogHub> logger,
                   std::shared_ptr<CoreSettingsStore> store = {}, std::weak_ptr<ICoreView> view = {});

  // From now on no softphones are known.
  void DetachHub();
  // The notifier that carries settings changes to the UI clients; empty sends none.
  void SetNativeUI(std::shared_ptr<talv_sdk::uibridge::INativeUI> nativeUI);

  // The getCCSettings answer (above), from the store; "" without one.
  std::string CallControlSettingsJson();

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
  void log(int line, const char* method, const std::string& text,
           talv_sdk::loghub::LogTypes type = talv_sdk::loghub::LOG_INFO) const;
  std::shared_ptr<talv_sdk::uibridge::INativeUI> nativeUI();
  // The reply to a change, logged when it was refused.
  std::string answer(const SettingsAnswer& outcome, const char* method) const;
  // Tells the UI clients of the call-control settings as they are now.
  void pushCallControlSettings();

  std::mutex m_hubMutex;
  talv_sdk::softphone_hub::ISoftphoneHub* m_hub;
  std::shared_ptr<talv_sdk::loghub::ILogHub> m_logger;
  const std::shared_ptr<CoreSettingsStore> m_store;
  const std::weak_ptr<ICoreView> m_view;
  std::mutex m_nativeUIMutex;
  std::shared_ptr<talv_sdk::uibridge::INativeUI> m_nativeUI;
};

}  // namespace talv::callcontrol::sdk
