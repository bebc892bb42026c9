#pragma once
// The agent's configuration pipeline and its glue: whole configurations merged from the
// tenant's and the user's settings and written to a device, the user's saved and reset
// settings, single setting changes, and the cloud reports these send. The handlers run
// on the agent thread only; they reach the agent core through its link (holding it only
// while a call runs) and their services as built. A handler that changes a headset entry works on a copy
// (CHeadsetInfo::clone) and puts the copy in the agent core's list in the entry's place.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AgentCore/FlowServices.h"
#include "AgentCore/IAgentConfigFlows.h"
#include "AgentRecords/DeviceRecords.h"
#include "AgentRecords/FeatureConfig.h"

namespace ulvor::ulvorlink {

// Why the pipeline runs; passed on to the device hub with every write.
enum ConfigApplySource : int {
  Reapply = 0,        // device state change, call-control start, disconnect handling
  Reset = 1,          // the user reset a device's settings
  DeviceRequest = 2,  // the device asked for its settings
  UserChange = 3,     // the user saved changed settings
  TenantConfig = 4,   // the tenant's configuration arrived from the cloud
};

// The model key of the maker's USB busylight accessory (its model name, blanks as "_").
inline constexpr const char* kBusylightModelKey = "KV_38_HM_DSK";
// The product under which the call-control module keeps the agent's own settings.
inline constexpr const char* kAgentSettingsProduct = "AmbrithWindows";
// The device id of a device whose serial number could not be read.
inline constexpr const char* kInvalidDeviceId = "0000000000000000";

// The outcome of HandleDeviceConfigForDevice.
enum ConfigApplyStatus : int {
  ConfigNotWritten = 0,
  ConfigWritten = 1,
  ConfigWrittenWithFailures = 2,
  ConfigWithheld = 3,
};

// The voice-prompt language change in progress (agent thread; the flag is also cleared
// by the device hub's failure event).
struct Voice_Prompt_Config {
  std::string deviceID;
  std::string vpFeatureName;
  std::string selectedlanguage;
  std::string compatibleVPVersionForFw;
  std::string componentFilePath;
  std::string applicableVPOnlyVersion;
  std::atomic<bool> isVPChangeInProgress{false};
  std::int32_t configSource = -1;
  std::int32_t vpPreference = -1;

  void reset() {
    deviceID.clear();
    vpFeatureName.clear();
    selectedlanguage.clear();
    compatibleVPVersionForFw.clear();
    componentFilePath.clear();
    applicableVPOnlyVersion.clear();
    isVPChangeInProgress.store(false);
    configSource = -1;
    vpPreference = -1;
  }
};

// The two-letter language code of a voice-prompt value key ("Voice_Prompt_German_Lomvast"
// gives "DE"); empty when the table has no such key.
std::string getVPLanguageCode(const std::string& valueKey);
// The voice-prompt value key of the language for the chip family that the feature name
// ends in ("DE" and "Voice_Prompt_Language_Lomvast" give "Voice_Prompt_German_Lomvast");
// empty when the table has none.
std::string getVPFeatureValueForChip(const std::string& languageCode, const std::string& featureName);

class AgentConfigFlows : public IAgentConfigFlows, private FlowServiceHolder {
 public:
  explicit AgentConfigFlows(FlowServices services);

  // --- the handlers the agent thread hands on ---
  void sendHeartBeat() override;
  void HandleDeviceConfig() override;
  void saveChangedConfig(const std::string& deviceId, const std::string& changedConfigs) override;
  void resetUserConfig(const std::string& deviceId, const utility::string_t& configName) override;
  void handleCCEvents(const std::string& eventJson) override;
  void applyConfig(const std::string& deviceId, const std::string& configName, const std::string& value) override;
  void config_VPupdate(const web::json::value& request) override;
  void handleVPConfigSuccess(std::shared_ptr<Message> msg) override;
  void applyUpdate(const std::string& deviceId) override;
  void UpdateRetryADDetails(const web::json::value& details) override;
  void videodeviceresetConfig(const std::string& deviceId) override;
  void ApplyPanTiltVideoConfig(const std::string& deviceId, const std::string& action,
                               const std::string& value) override;
  void handleHeadsetStatusSync(std::shared_ptr<Message> msg) override;
  void handleHSEvents(int event, std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) override;
  void handle_NonUlvor_DeviceConnect(std::shared_ptr<Message> msg) override;
  void handle_NonUlvor_DeviceDisconnect(std::shared_ptr<Message> msg) override;
  void handleHardwareConfigChange(const std::string& settingJson, const std::string& deviceId) override;
  void applyDeviceSettings(std::shared_ptr<Message> msg) override;
  void HandleHSConnectionTypeChange(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) override;
  void SendDeviceConnectionDetails(const web::json::value& details) override;

  // --- the whole-configuration pipeline ---
  // Brings the headset's settings in line with the stored configuration; changes the
  // record it is given (a copy the caller puts in the list). A ConfigApplyStatus.
  int HandleDeviceConfigForDevice(std::shared_ptr<CHeadsetInfo> headset, ConfigApplySource source);
  // The pipeline on a copy of a listed entry, the copy then replacing the entry.
  int applyToListed(const std::shared_ptr<CHeadsetInfo>& entry, ConfigApplySource source);
  bool getDeviceConfigDetail(const std::shared_ptr<CHeadsetInfo>& headset, const std::vector<std::string>& names,
                             bool addPreferences);
  void SendDeviceConfigUpdateStatus(const std::string& productKey, const std::string& deviceId,
                                    const std::vector<web::json::value>& reasons);

  // --- merge and change detection ---
  std::vector<DeviceConfiguration> getNewConfigurationForDevice(const std::vector<std::string>& names,
                                                                const std::shared_ptr<CHeadsetInfo>& headset);
  void AddPrefernceInConfiguration(std::vector<DeviceConfiguration>& records,
                                   const std::shared_ptr<CHeadsetInfo>& headset);
  bool CompareNewAndCurrentConfiguration(const std::shared_ptr<CHeadsetInfo>& headset,
                                         std::vector<DeviceConfiguration>& fresh,
                                         std::vector<DeviceConfiguration>& current, DeviceConfiguration& voicePrompt,
                                         ConfigApplySource source);
  // Compares fresh[index] with the device's record of the same feature; may erase
  // fresh[index]. Answers whether it erased it.
  bool ChangeinConfig(std::vector<DeviceConfiguration>& fresh, std::size_t index, DeviceConfiguration& current,
                      DeviceConfiguration& voicePrompt, bool& changed, ConfigApplySource source);
  void MergeConfigAndPreferences(const std::shared_ptr<CHeadsetInfo>& headset,
                                 const std::shared_ptr<CHeadsetInfo>& answered,
                                 std::vector<DeviceConfiguration>& current);

  // --- the user's settings ---
  std::vector<DeviceConfiguration> SaveConfigSetByUserConfigForDevice(const std::shared_ptr<CHeadsetInfo>& headset,
                                                                      const web::json::value& set);
  void SaveUserSetFeaturesToFile(const std::string& reasons, const std::shared_ptr<CHeadsetInfo>& headset,
                                 const std::vector<DeviceConfiguration>& applied);
  void ApplyOnConfigChangeEvent(const std::string& deviceId, const DeviceConfiguration& record, int kind,
                                bool skipTenant);
  void MergingConfigChanges(const std::shared_ptr<CHeadsetInfo>& headset, std::vector<DeviceConfiguration> changed,
                            std::vector<DeviceConfiguration>& current);
  int ApplyFeatureOnDevice(const std::shared_ptr<CHeadsetInfo>& headset, const std::string& feature,
                           const std::string& value);

  // --- routing and helpers ---
  std::string sendConfigToDevice(const std::shared_ptr<CHeadsetInfo>& headset, std::vector<DeviceConfiguration> records,
                                 ConfigApplySource source);
  bool checkConfigWithheld(const std::shared_ptr<CHeadsetInfo>& headset,
                           const std::vector<DeviceConfiguration>& records, ConfigApplySource source);
  static bool hasBusyLightFeature(const std::vector<DeviceConfiguration>& records);
  std::shared_ptr<CHeadsetInfo> getBusylightAccessory();

  // --- connection changes and updates ---
  // Goes on with, or gives up, a paired device's pending update when the device came in
  // by USB.
  void checkPairedDeviceOnUsbConnect(const std::shared_ptr<CHeadsetInfo>& headset);

  // --- call control ---
  // A headset's call-control connection changed: the module's record takes the name of
  // the listed device.
  void UpdateConnectedHSinList(const web::json::value& event);
  // The module's connection came up: its records are brought in step with the agent's.
  void initializeCCEngine();
  void mergeCCList();
  void updateCCHSconfig(const std::shared_ptr<CHeadsetInfo>& headset);
  // The pipeline on the module's settings record.
  void applyCCConfig(ConfigApplySource source);
  // Rereads the module's settings into its record.
  void ApplyCCSettingsChanged();
  // Aligns the floating-menu and always-audio features with what the headsets support.
  void ApplyHSSoftphoneFeatures(int skipTenant);
  void handleFloatingMenu(const std::shared_ptr<CHeadsetInfo>& headset);

  // --- busylight ---
  // Writes the busylight integration value the headset's own settings call for (the
  // softphone's status where the light follows the softphone on this device).
  void ApplyBusyLight(const std::shared_ptr<CHeadsetInfo>& headset, const std::string& instance,
                      const std::string& status);
  // The call-control events that feed it: the default softphone changed, the
  // softphone's status changed, a softphone message arrived.
  void onDefaultSoftphoneChanged(const web::json::value& event);
  void onSoftphoneStatusChanged(const web::json::value& event);
  void onSoftphoneMessage(const web::json::value& event);

  // --- video devices ---
  // A device that can capture video (its capability list says so).
  bool CheckForVideoDevice(const std::shared_ptr<CHeadsetInfo>& headset);
  // Warns the UI when a second camera of the headset's model is listed.
  bool MultipleVideoDeviceMsg(const std::shared_ptr<CHeadsetInfo>& headset);
  // Rereads a camera's settings after a configuration was applied and shows them.
  void refreshVideoDeviceConfig(const std::shared_ptr<CHeadsetInfo>& headset, const std::vector<std::string>& names);
  void videoRefreshUI(const std::shared_ptr<CHeadsetInfo>& headset);

  // --- support status ---
  // 3 in recovery, else the whitelist's answer for a device the device library can
  // manage (2 for one it cannot).
  int getDeviceSupportedStatus(const std::shared_ptr<CHeadsetInfo>& headset);
  // Shows the tenant's notice for a device that is not supported, or only after an
  // upgrade.
  void handleDeviceSupportedStatus(const std::shared_ptr<CHeadsetInfo>& headset);

  // --- voice prompts ---
  Voice_Prompt_Config VPChangeVariables;
  // The pipeline's step for a voice-prompt language that must change: written directly
  // when the device holds prompts of that language new enough for its firmware, else a
  // package is looked up and the UI asked to confirm its download; refused (the record
  // cleared, the feature named in the reasons) when no version or package suits, or
  // while another change runs.
  void ChangeVoicePromptLanguage(DeviceConfiguration& voicePrompt, const std::shared_ptr<CHeadsetInfo>& headset,
                                 ConfigApplySource source, std::string& reasons);
  // The voice-prompt version the cloud names for the headset's firmware; empty when none.
  std::string GetCompatibleVPversionFromServer(const std::shared_ptr<CHeadsetInfo>& headset,
                                               const std::string& featureValue);
  // Carries out a change set up in config; true when it failed.
  bool SetVoicePromptLanguage(Voice_Prompt_Config& config, const std::shared_ptr<CHeadsetInfo>& headset,
                              const std::string& productKey);
  // True when the files of the package that holds the file at path are intact.
  bool ValidateVoicePromptLanguageFWFiles(const std::string& path, const std::string& tag,
                                          const std::string& productKey);

  // --- device events ---
  // A maker's device connected: listed when the product table knows it and the hub
  // reports it active, then the UI is told and a camera opens the floating menu.
  void HandleHSConnectedEvent(const std::shared_ptr<CHeadsetInfo>& headset);
  bool manageAppAsHSConnected(const std::shared_ptr<CHeadsetInfo>& headset);
  void HandledeviceStatechangeEvent(const std::shared_ptr<CHeadsetInfo>& event);
  void HandleHSDisConnectedEvent(const std::shared_ptr<CHeadsetInfo>& headset);
  void handleusbdisconnect(const std::shared_ptr<CHeadsetInfo>& headset);
  // Takes out the devices docked in the device (and, inclusive, the device itself),
  // and those docked in them.
  void manageAppAsHSDisconnected(const std::string& deviceId, bool inclusive);
  // Numbers the display names of the listed devices of the name's model: the first
  // keeps the plain name, the others "(2)", "(3)", ...
  void updateUsbHeadsetsName(const std::string& name);

  // --- cloud reports ---
  // The user's directory details go to the cloud once, while "UserDetailsSent" is
  // "false" and the user's name, domain and details are all known.
  void sendUserDetails();
  void sendDeviceConnectEvent(const std::shared_ptr<CHeadsetInfo>& headset);
  void sendConfigChangeEventToServer(const std::shared_ptr<CHeadsetInfo>& headset);
  // The call-control configuration report (call type 12): the settings record's features.
  void sendCCConfigEvent(const std::shared_ptr<CHeadsetInfo>& settings);
  // The softphone list report (call type 13), while the tenant collects softphone
  // statistics ("CollectSoftPhoneStats" "True"): the list event's "ConnSP" array.
  void sendSoftphoneList(const web::json::value& event);
  void sendDisconnectEvent(const std::shared_ptr<CHeadsetInfo>& headset);

 private:
  std::shared_ptr<IFlowCore> agent();
  void log(int level, const std::string& context, const std::string& text);
  // The settings of the headset's configs text (none for an empty or malformed text).
  static std::vector<DeviceConfiguration> configsOf(const std::shared_ptr<CHeadsetInfo>& headset);
  static void storeConfigs(const std::shared_ptr<CHeadsetInfo>& headset, std::vector<DeviceConfiguration> records);
  // Puts the copy in the list when the list still holds an entry of its device.
  void commit(const std::shared_ptr<CHeadsetInfo>& copy);
  void answerBySaveStatus(int status, const std::shared_ptr<CHeadsetInfo>& headset, bool refreshOnNothing);
  // The headset's stored configuration; read once for a whole pipeline run.
  std::vector<DeviceConfiguration> storedConfigurations(const std::shared_ptr<CHeadsetInfo>& headset);

  // The stored configuration of the run in progress (agent thread only).
  std::optional<std::vector<DeviceConfiguration>> m_storedForRun;
};

}  // namespace ulvor::ulvorlink
