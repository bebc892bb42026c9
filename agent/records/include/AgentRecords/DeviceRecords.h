#pragma once
// The agent's two records of a device of the maker: AppDeviceInfo, the device as the
// device hub reports it, and CHeadsetInfo, the agent's own entry for a headset. Both
// live in shared ownership only. The conversions are stateless, run on any thread and
// catch their own failures (logged at level 5).
//
// A headset entry in the agent core's list is never changed in place once the list
// holds it, because the UI exports read the entries on other threads: a change builds
// a copy (clone()), changes the copy and puts it in the list in the old one's place.
#include <cpprest/json.h>

#include <cstdint>
#include <memory>
#include <string>

namespace ulvor::ulvorlink {

// The battery text of a device that has reported none: a one-element JSON array.
const std::string& defaultBatteryInfo();

namespace DeviceAdapter {

class AppDeviceInfo : public std::enable_shared_from_this<AppDeviceInfo> {
 public:
  AppDeviceInfo();
  AppDeviceInfo(const AppDeviceInfo& other);
  AppDeviceInfo& operator=(const AppDeviceInfo& other) = default;

  std::int32_t VendorId = 0;
  std::int32_t productId = 0;
  utility::string_t vendor_name;
  std::int32_t bcdDevice = 0;
  std::string deviceName;
  std::string BtName;
  std::string deviceId;
  std::string deviceAddress;
  std::string baseDeviceId;
  bool iIsUsb = false;
  std::string firmwareVersion;
  std::string serialNo;
  std::string deviceFamily;
  bool isDCISupported = true;
  bool isRequireDeviceModelOverride = false;
  bool isOTAUpgradeSupported = false;
  std::int32_t weightage = 0;
  std::string DeviceInstance;
  std::string VirtualPath;
  std::string VpLanguage;
  std::string VpVersion;
  bool isVoicePromptSupported = false;
  std::string DeviceCapabilities;
  std::string Battery_Info;
  std::int32_t m_deviceState = 0;
  std::string m_strDisplayName;
  std::string m_strProductGuid;

  // The device of a JSON text (its "HeadSetInfo" text member when it has one). Empty
  // for a text that is not JSON or holds no members. A missing required member or one
  // of another type stops reading there: the record holds what was read before.
  static std::shared_ptr<AppDeviceInfo> ConvertJsonToAppDeviceInfo(const std::string& text);
  // As above; complete tells whether every required member was read. Callers that act
  // on a device treat an incomplete record as no device.
  static std::shared_ptr<AppDeviceInfo> ConvertJsonToAppDeviceInfo(const std::string& text, bool& complete);
  // Compact JSON of every member; empty for an empty pointer or on failure.
  static std::string ConvertAppDeviceInfoToString(std::shared_ptr<AppDeviceInfo> device);
};

}  // namespace DeviceAdapter

class CHeadsetInfo : public std::enable_shared_from_this<CHeadsetInfo> {
 public:
  CHeadsetInfo();
  CHeadsetInfo(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device, std::int32_t isDeviceSupported,
               std::int32_t ifwAdapter);
  CHeadsetInfo(const CHeadsetInfo& other);
  CHeadsetInfo& operator=(const CHeadsetInfo& other) = default;

  std::shared_ptr<DeviceAdapter::AppDeviceInfo> device;
  std::string deviceNewFwVersion;  // empty: no firmware update offered
  std::string releaseNotesPath;
  // The source that offered deviceNewFwVersion (kSourceTagScheduled, kSourceTagSilent or
  // empty); not part of the JSON form.
  std::string updateSource;
  std::string configs;             // the device's settings as JSON text
  std::int32_t ifwAdapter = 0;
  std::string softphoneFeatures;
  std::string newVpVersion;        // empty: no voice-prompt update offered
  std::string displayName;
  std::int32_t IsDeviceSupported = 0;
  std::string UpdateActionType;
  std::int32_t UpdateStatus = 0;
  bool enableAdvancedMenu = false;
  std::string additionalCustomization;
  bool isRestoreSupported = true;

  // Merges other into this entry: takes its device (shared), configs, newVpVersion,
  // ifwAdapter, displayName, IsDeviceSupported, UpdateActionType, UpdateStatus,
  // enableAdvancedMenu, isRestoreSupported and additionalCustomization; keeps this
  // entry's deviceNewFwVersion, releaseNotesPath and softphoneFeatures. Raises
  // std::bad_weak_ptr when no shared pointer owns this entry.
  std::shared_ptr<CHeadsetInfo> operator=(std::shared_ptr<CHeadsetInfo> other);

  // A new entry with the same values and its own copy of the device record.
  std::shared_ptr<CHeadsetInfo> clone() const;

  // The headset entry of a JSON text; its device read by ConvertJsonToAppDeviceInfo
  // (a default device when that gives none).
  static std::shared_ptr<CHeadsetInfo> ConvertJsonToHeadSetInfo(const std::string& text);
  // The headset's object for the UI's device list.
  static web::json::value SendHeadSetInfoToUI(std::shared_ptr<CHeadsetInfo> headset);
  // The same object as compact JSON text (what serialize() gives of it) appended to out;
  // "null" for no headset. Built without a json::value: the list is made for every refresh.
  static void appendHeadSetInfoForUI(std::string& out, const CHeadsetInfo* headset);
  // The whole headset with its device, as the device bridge reports it after a change;
  // empty on failure (logged at level 5).
  static std::string ConvertHeadsetInfoToString(std::shared_ptr<CHeadsetInfo> headset);
};

}  // namespace ulvor::ulvorlink
