#pragma once
// Records that carry devices and updates between the agent core, the cloud, the device
// hub and the UI, with their JSON forms. Plain values; the conversions are stateless,
// run on any thread and catch their own failures (logged at level 5). Every integer
// starts at 0.
#include <cpprest/json.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "AgentRecords/DeviceUpdateRequest.h"

namespace ulvor::ulvorlink {

// The battery text of a cloud device record that has none, sent as it stands.
inline constexpr const char* kCloudDefaultBatteryInfo =
    R"({"Battery_Percentage": "255", "Battery_Status" : "Battery_Status_Unknown", "Charging_Status" : "Charging_Status_NA"})";

// A device as the agent reports it to the cloud.
struct HttpGateDeviceInfo {
  std::int32_t RetryCount = 0;
  utility::string_t IDVendor;
  utility::string_t DeviceID;
  utility::string_t IProduct;
  utility::string_t IDProduct;
  utility::string_t BtName;
  utility::string_t FWVersion;
  utility::string_t ISerialNo;
  utility::string_t BaseDeviceID;
  utility::string_t DeviceAddress;
  utility::string_t VpLanguage;
  utility::string_t VpVersion;
  std::string ConfigSettings;  // JSON text; written nested, an empty array when empty
  std::int32_t SupportStatus = 0;
  utility::string_t Battery_Info = kCloudDefaultBatteryInfo;

  static web::json::value ToJson(const HttpGateDeviceInfo& info);
  static std::vector<web::json::value> ToJsonArray(const std::vector<HttpGateDeviceInfo>& infos);
};

// One cloud update offer for a product.
struct FilteredUpdates {
  utility::string_t IProduct;
  utility::string_t UpdatesURL;
  web::json::value UpdatesURLs;
  utility::string_t Version;
  utility::string_t Type;
  std::int64_t ScheduledTime = 0;
  utility::string_t wstrScheduledTime;
  utility::string_t Action;
  std::int32_t UploadID = 0;
  std::int32_t UpdateSchedulerId = 0;
  utility::string_t updateDeployedTime;
  utility::string_t ForceUpdate;
  bool downloadStatus = false;

  // A JSON array holding the offer's one object; null on failure.
  static web::json::value ToJson(const FilteredUpdates& offer);
};

// The status report of a cloud-scheduled (silent) update.
struct SilentUpdateStatus {
  utility::string_t DeviceID;
  utility::string_t Updatestatus;
  utility::string_t Reason;
  std::int32_t UploadID = 0;
  std::int32_t UpdateSchedularID = 0;

  // Reads each of the five members that is present and not null.
  static SilentUpdateStatus ConvertJsonString(const std::string& text);
  static std::string ToJsonString(const SilentUpdateStatus& status);
};

// One entry of the update list the UI orders.
struct IPC_UpdateVariables {
  std::string updateKind;
  std::string deviceId;
  std::vector<std::string> componentIds;
  std::string productName;
  std::string extraText;  // carried by the update flow
  std::string filePath;
  std::int32_t extraValue = 0;  // carried by the update flow
  std::string deviceAddress;
  std::int32_t weightage = 0;
  std::int32_t status = 0;
  std::int32_t updateMessageId = 0;
  std::string selectedLanguage;

  // Appends the entries of a JSON array text, each deviceId once (the earlier wins,
  // entries already in the list included). Any other JSON value leaves the list as it is.
  static void ToUpdateList(const std::string& text, std::vector<IPC_UpdateVariables>& list);
  static std::string ConvertUpdateListtoString(const std::vector<IPC_UpdateVariables>& list);
};

}  // namespace ulvor::ulvorlink

// A pending update of a paired device that waits for the device to come in by USB.
struct USBPairedUpdate {
  std::string deviceId;
  std::string deviceAddress;
  std::string updateMode;
  std::string packagePath;
  std::string productName;
  std::string extraText;
  bool notDocked = false;  // the starting message carried "Headset_not_docked"
};
