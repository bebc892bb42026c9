// The headset and configuration-result texts the device bridge answers with.
#include <new>
#include <system_error>

#include "AgentRecords/AgentNames.h"
#include "AgentRecords/DeviceRecords.h"
#include "AgentRecords/FeatureConfig.h"
#include "CoreUtil/AgentLog.h"

namespace ulvor::ulvorlink {
namespace {

using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;
using web::json::value;

constexpr const char* kHeadsetContext = "ulvor::ulvorlink::CHeadsetInfo::ConvertHeadsetInfoToString";
constexpr const char* kResultContext = "ulvor::ulvorlink::IPC_ConfigurationSetInfo::ToJsonString";

}  // namespace

std::string CHeadsetInfo::ConvertHeadsetInfoToString(std::shared_ptr<CHeadsetInfo> headset) {
  try {
    const auto& d = *headset->device;
    value v;
    v["deviceId"] = value::string(to_string_t(d.deviceId));
    v["baseDeviceId"] = value::string(to_string_t(d.baseDeviceId));
    v["deviceName"] = value::string(to_string_t(d.deviceName));
    v["BtName"] = value::string(to_string_t(d.BtName));
    v["firmwareVersion"] = value::string(to_string_t(d.firmwareVersion));
    v["productId"] = value::number(d.productId);
    v["serialNo"] = value::string(to_string_t(d.serialNo));
    v["deviceAddress"] = value::string(to_string_t(d.deviceAddress));
    v["VendorId"] = value::number(d.VendorId);
    v["bcdDevice"] = value::number(d.bcdDevice);
    v["ifwAdapter"] = value::number(headset->ifwAdapter);
    v["iIsUsb"] = value::boolean(d.iIsUsb);
    v["deviceFamily"] = value::string(to_string_t(d.deviceFamily));
    v["configs"] = value::string(to_string_t(headset->configs));
    v["updateAvailable"] = value::boolean(!headset->deviceNewFwVersion.empty());
    v["releaseNotesPath"] = value::string(to_string_t(headset->releaseNotesPath));
    v["deviceNewFwVersion"] = value::string(to_string_t(headset->deviceNewFwVersion));
    v["voicePromptAvailable"] = value::boolean(!headset->newVpVersion.empty());
    v["softphoneFeatures"] = value::string(to_string_t(headset->softphoneFeatures));
    v["isVoicePromptSupported"] = value::boolean(d.isVoicePromptSupported);
    v["isDCISupported"] = value::boolean(d.isDCISupported);
    v["isRequireDeviceModelOverride"] = value::boolean(d.isRequireDeviceModelOverride);
    v["VpLanguage"] = value::string(to_string_t(d.VpLanguage));
    v["VpVersion"] = value::string(to_string_t(d.VpVersion));
    v["newVpVersion"] = value::string(to_string_t(headset->newVpVersion));
    v["displayName"] = value::string(to_string_t(headset->displayName));
    v["iIsUsb"] = value::boolean(d.iIsUsb);
    v["isOTAUpgradeSupported"] = value::boolean(d.isOTAUpgradeSupported);
    v["DeviceState"] = value::string(to_string_t(deviceStateName(d.m_deviceState)));
    v["weightage"] = value::number(d.weightage);
    v["DeviceInstance"] = value::string(to_string_t(d.DeviceInstance));
    v["IsDeviceSupported"] = value::number(headset->IsDeviceSupported);
    v["UpdateStatus"] = value::number(headset->UpdateStatus);
    v["VirtualPath"] = value::string(to_string_t(d.VirtualPath));
    v["DeviceCapabilities"] = value::string(to_string_t(d.DeviceCapabilities));
    v["enableAdvancedMenu"] = value::boolean(headset->enableAdvancedMenu);
    v["isRestoreSupported"] = value::boolean(headset->isRestoreSupported);
    v["Battery_Info"] = value::string(to_string_t(d.Battery_Info));
    v["vendor_name"] = value::string(d.vendor_name);
    v["additionalCustomization"] = value::string(to_string_t(headset->additionalCustomization));
    return to_utf8string(v.serialize());
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, kHeadsetContext, e.what());
  } catch (const std::system_error& e) {
    agentlog::write(kLogException, kHeadsetContext, e.what());
  } catch (const std::bad_exception& e) {
    agentlog::write(kLogException, kHeadsetContext, e.what());
  }
  return {};
}

std::string IPC_ConfigurationSetInfo::ToJsonString(const IPC_ConfigurationSetInfo& info) {
  try {
    value v;
    v["HeadSet"] = value::string(to_string_t(info.HeadSet));
    v["Reason"] = value::string(to_string_t(info.Reason));
    return to_utf8string(v.serialize());
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, kResultContext, e.what());
  } catch (const std::bad_exception& e) {
    agentlog::write(kLogException, kResultContext, e.what());
  }
  return {};
}

}  // namespace ulvor::ulvorlink
