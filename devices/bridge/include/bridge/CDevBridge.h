#pragma once
// The device bridge over the device library: it owns the device enumerator, the device
// filter, the listener that turns library events into agent records, the update handle
// of the device updated last, the mute reminder and the battery-low check. Single
// instance for the life of the process (see DevBridgeFactory). Its shared members are
// guarded by one mutex that is never held while the library or a listener is called;
// the enumeration poll thread is stopped and joined when the bridge goes.
#include <chrono>
#include <functional>
#include <variant>
#include <map>
#include <mutex>
#include <thread>

#include "CoreUtil/ILogHub.h"
#include "bridge/CBatteryLowNotification.h"
#include "bridge/CDCIListener.h"
#include "bridge/CMuteNotification.h"
#include "bridge/DevBridgeSettings.h"
#include "bridge/IDevBridge.h"
#include "dci/enumeration/enumeration_interfaces.h"
#include "dci/update/firmware_update.h"

namespace ulvor::ulvorlink {

class CDevBridge : public IDevBridge {
 public:
  using EnumeratorFactory =
      std::function<std::shared_ptr<dci::DeviceEnumerator>(const dci::DeviceEnumerator::configuration_t&)>;

  // How long the enumeration poll waits between its attempts unless told otherwise.
  static constexpr std::chrono::milliseconds kEnumerationPollPause{1000};

  // The platform's device enumerator, polled for with the default pause.
  CDevBridge();
  // The enumerator `makeEnumerator` makes (the platform's when empty), polled for with
  // `pollPause` between attempts.
  explicit CDevBridge(EnumeratorFactory makeEnumerator, std::chrono::milliseconds pollPause = kEnumerationPollPause);
  ~CDevBridge() override;

  void SetCallbacks(std::shared_ptr<IAppDeviceListener> deviceCallbacks,
                    std::shared_ptr<IAppUpdateListener> updateCallbacks) override;
  void ClearDeviceEntries(const std::string& serial) override;
  bool UpdateFirmware(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device, const std::string& kind,
                      const FirmwareUpdateDetails& details, std::string& result) override;
  void StartTracking() override;
  std::int32_t StartDeviceEnumerationTracker() override;
  std::string SetDeviceConfiguration(std::shared_ptr<CHeadsetInfo> headset,
                                     const std::vector<DeviceConfiguration>& requests,
                                     std::int32_t requestKind) override;
  std::string ResetVideoDeviceConfiguration(std::shared_ptr<CHeadsetInfo> headset,
                                            const std::vector<std::string>& featureNames) override;
  std::vector<DeviceConfiguration> getDeviceConfig(std::shared_ptr<CHeadsetInfo> headset,
                                                   std::vector<std::string> featureNames) override;
  std::int32_t ApplyConfig(std::shared_ptr<CHeadsetInfo> headset, const std::string& name,
                           const std::string& data) override;
  std::int32_t ApplyPanTiltConfig(const std::string& serial, const std::string& name,
                                  const std::string& value) override;
  std::int32_t getDeviceStatus(const std::string& serial) override;
  bool IsComponentPresent(const std::string& serial, const std::string& languageCode, std::string& version) override;
  std::vector<std::string> GetUpdateComponents(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device,
                                               std::string& deviceId) override;
  std::int32_t refreshDeviceDetailsAfterVPUpdate(std::shared_ptr<CHeadsetInfo> headset) override;
  void StopTracking() override;
  bool StopFirmwareUpdate() override;
  std::int32_t updateHSDetails(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) override;
  bool SetMuteReminder(const std::string& deviceId, const std::string& features, const std::string& muteState,
                       std::string& notification) override;
  void processDeviceStatusChange(const std::string& deviceId, const std::string& status) override;
  std::string ProcessBatteryLowNotification(const std::string& deviceId, const std::string& deviceName,
                                            const std::string& batteryReport,
                                            const std::string& configurations) override;
  std::string GetDeviceConnectionSessions() override;
  bool canStartOTAbgTransfer(const std::string& serial) override;
  void ClearDeviceConnectionSessions() override;
  std::string GetBluetoothInfo() override;

  // --- steps the slots share, open for tests ---
  std::int32_t IsFeatureValueSet(std::shared_ptr<dci::Device> device, const DeviceConfiguration& config,
                                 std::string& reason, std::shared_ptr<CHeadsetInfo> headset);
  dci::video_value_t SetVideoDeviceFeature(const DeviceConfiguration& config, std::shared_ptr<CHeadsetInfo> headset);
  using FeatureValue = std::variant<dci::feature_value_e, dci::volume_level_t, dci::video_value_t,
                                    dci::adjustable_slider_value_t>;
  std::int32_t setDeviceFeature(std::int32_t feature, const FeatureValue& value,
                                std::shared_ptr<dci::DeviceSettings> settings);
  bool HandlePairingAction(std::shared_ptr<dci::Device> device, const std::string& key, const std::string& data,
                           std::shared_ptr<CHeadsetInfo> headset, std::int32_t& result);
  std::int32_t HandlePairingList(std::shared_ptr<dci::Device> device, const std::string& request,
                                 std::shared_ptr<CHeadsetInfo> headset);
  void ResetManualSetting(std::int32_t& result, std::shared_ptr<dci::DeviceSettings> settings);
  void CheckAndUpdateFeatureRanges(std::shared_ptr<CHeadsetInfo> headset, DeviceConfiguration& config,
                                   const dci::feature_properties_t& properties);
  void SetGainDefaultValue(std::shared_ptr<CHeadsetInfo> headset, const std::vector<std::string>& names);
  std::int32_t GetUpdateComponentType(const std::string& componentProductName, const std::string& serialNumber,
                                      const std::string& voicePromptLanguage, const std::int32_t* deviceState);
  void setVoicePromptDetails(std::shared_ptr<CHeadsetInfo> headset, const std::string& valueKey);
  void updateVoicePromptLanguageConfig(const std::string& key, const std::string& value,
                                       std::shared_ptr<CHeadsetInfo> headset);
  bool getUpdateCapabilities(const std::string& serial, const std::string& kind,
                             const std::shared_ptr<dci::fw_update_options_t>& options, std::string& result,
                             const FirmwareUpdateDetails& details, const std::string& vendorName,
                             std::int32_t updateComponentType);
  bool checkUpdateCapabalities(const std::string& serial, const std::string& kind,
                               const dci::fw_update_capabilities_t& capabilities, const dci::component_t& component,
                               const std::shared_ptr<dci::fw_update_options_t>& options, std::string& result,
                               std::int32_t updateComponentType);
  std::shared_ptr<dci::DeviceFilter> createDeviceFilter();
  std::shared_ptr<CDCIListener> listener();
  bool reconnectRequired(const std::string& serial);

  // How every bridge's enumerator opens a device in firmware-update mode that the program
  // holds itself (the program names the dongle driver's links); none: over its usbfs node.
  static void setDfuIoOpener(dci::usb_dfu_io_opener_t opener);

 private:
  void pollForDeviceEnumeration(std::stop_token stop);
  std::shared_ptr<dci::DeviceEnumerator> makeEnumerator();
  void log(const char* operation, const std::string& text, int level = kLogInfo);
  void refreshPairingList(std::shared_ptr<CHeadsetInfo> headset);
  // A busylight switched off has no integration level; one switched on without a level
  // gets the product table's default.
  void updateBusyLightIntegration(std::vector<DeviceConfiguration>& configs);
  std::shared_ptr<dci::FirmwareUpdate> firmwareUpdate();

  const EnumeratorFactory m_enumeratorFactory;
  const std::chrono::milliseconds m_pollPause;
  DevBridgeSettings m_settings;
  CMuteNotification m_muteNotification;
  std::mutex mutex_;
  std::shared_ptr<dci::FirmwareUpdate> m_hFirmwareUpdate;
  std::shared_ptr<CDCIListener> m_hListener;
  std::shared_ptr<dci::DeviceFilter> m_hDeviceFilter;
  std::shared_ptr<dci::DeviceEnumerator> m_hEnumerator;
  std::shared_ptr<IAppDeviceListener> m_hDeviceCallback;
  std::shared_ptr<ILogHub> m_hLogHub;
  std::map<std::string, bool> m_mapReconnectRequired;
  bool m_bTrackingStarted = false;
  std::shared_ptr<IDataHelper> m_hDataHelper;
  CBatteryLowNotification m_batteryNotification;
  std::jthread pollThread_;  // last: stopped and joined first
};

}  // namespace ulvor::ulvorlink
