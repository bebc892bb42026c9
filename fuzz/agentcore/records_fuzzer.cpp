// The agent's readers of JSON texts that come from the device hub, the cloud and the UI:
// device and headset records, feature lists, update orders and status texts. None may
// crash or leak on any input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "AgentCore/CloudRecords.h"
#include "AgentRecords/DeviceRecords.h"
#include "AgentRecords/FeatureConfig.h"

using namespace ulvor::ulvorlink;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bool complete = false;
  if (auto device = DeviceAdapter::AppDeviceInfo::ConvertJsonToAppDeviceInfo(text, complete)) {
    (void)DeviceAdapter::AppDeviceInfo::ConvertAppDeviceInfoToString(device);
  }
  if (auto headset = CHeadsetInfo::ConvertJsonToHeadSetInfo(text)) (void)CHeadsetInfo::SendHeadSetInfoToUI(headset);
  try {
    auto features = DeviceConfiguration::ConvertJsonInConfiguration(web::json::value::parse(text));
    (void)DeviceConfiguration::ConvertConfigVectorToJsonString(features);
  } catch (const web::json::json_exception&) {
  }
  (void)AppDeviceConfig::AppDeviceConfigFromJson(text);
  (void)IPC_ConfigurationSetInfo::ConvertJsonString(text);
  (void)SilentUpdateStatus::ToJsonString(SilentUpdateStatus::ConvertJsonString(text));
  std::vector<IPC_UpdateVariables> list;
  IPC_UpdateVariables::ToUpdateList(text, list);
  (void)IPC_UpdateVariables::ConvertUpdateListtoString(list);
  return 0;
}
