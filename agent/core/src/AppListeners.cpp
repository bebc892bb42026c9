#include "AgentCore/AppListeners.h"

#include "AgentCore/AgentCoreFactory.h"
#include "AgentCore/AgentMessages.h"
#include "AgentCore/DeviceRecords.h"

namespace ulvor::ulvorlink {
namespace {

void post(const std::shared_ptr<Message>& msg) {
  if (const auto core = AgentCoreInstanceFactory::getAgentCore()) core->pushMessage(msg);
}

std::shared_ptr<Message> make(int type, const std::string& deviceId = {}, const std::string& data = {}) {
  auto msg = Message::create();
  msg->type = type;
  msg->mDeviceID = deviceId;
  msg->Data = data;
  return msg;
}

}  // namespace

void AppDeviceListener::handleHsEventsCallback(int event, std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) {
  int type = MSG_AA_NONE;
  switch (event) {
    case kHubDeviceConnected: type = MSG_IPC_DeviceConnected; break;
    case kHubNonUlvorDeviceConnected: type = MSG_IPC_NonUlvorDeviceConnected; break;
    case kHubDeviceDisconnected: type = MSG_IPC_DeviceDisconnected; break;
    case kHubNonUlvorDeviceDisconnected: type = MSG_IPC_NonUlvorDeviceDisconnected; break;
    case kHubDeviceStateChange: type = MSG_IPC_DeviceStateChange; break;
    case kHubConnectionTypeChange: type = MSG_IPC_ConnectionTypeChange; break;
    default: break;
  }
  auto msg = make(type, {}, DeviceAdapter::AppDeviceInfo::ConvertAppDeviceInfoToString(device));
  if (type == MSG_IPC_ConnectionTypeChange && device) msg->mDeviceID = device->deviceId;
  post(msg);
}

void AppDeviceListener::applyDeviceSettingsCallback(const std::string& data) {
  post(make(MSG_IPC_ApplyDeviceSettings, {}, data));
}

void AppDeviceListener::batteryInfoCallback(const std::string& batteryInfo, const std::string& deviceId) {
  post(make(MSG_IPC_BatteryInfo, deviceId, batteryInfo));
}

void AppDeviceListener::hardwareConfigChangeCallback(const std::string& deviceId, const std::string& settingJson) {
  post(make(MSG_IPC_HardwareConfigChange, deviceId, settingJson));
}

void AppDeviceListener::deviceStatusChangeCallback(const std::string& deviceId, const std::string& data) {
  post(make(MSG_AA_DEVICE_STATUS_CHANGE, deviceId, data));
}

void AppDeviceListener::muteNotificationCallback(const std::string& deviceId, const std::string& data) {
  post(make(MSG_AA_MUTE_NOTIFICATION, deviceId, data));
}

void AppDeviceListener::closeDeviceEnumerationPopupCallback() { post(make(MSG_AA_CLOSE_DEVENUMPOPUP)); }

void AppDeviceListener::connectionDetailsCallback(const std::string& data) {
  post(make(MSG_IPC_DeviceConnectionDetails, {}, data));
}

void AppUpdateListener::fwEventCallback(unsigned int event, const std::string& text, int value,
                                        const std::string& deviceId) {
  auto msg = make(MSG_AA_FW_UPDATE_STATUS, deviceId);
  msg->mEventId = static_cast<int>(event);
  msg->updateMode = text;
  msg->mValue2 = value;
  post(msg);
}

void AppUpdateListener::componentAvailableCallback(const std::string& deviceId) {
  post(make(MSG_AA_COMPONENT_AVAILABLE, deviceId));
}

void AppUpdateListener::applyUpdateCallback(const std::string& deviceId) { post(make(MSG_AA_APPLY_UPDATE, deviceId)); }

}  // namespace ulvor::ulvorlink
