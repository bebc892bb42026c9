/*
 * Turns callbacks about devices and updates into messages for the agent core, so that the work is
 * done where the core takes its messages and not in the callback. Each callback packs a type, a
 * device id and a text into one Message and hands it to post(). Firmware events are the exception:
 * they go straight to the core as a call. The core is looked up anew for each event, and while
 * there is none the event is dropped without a log line.
 */
#include "AgentCore/AppListeners.h"

#include "AgentCore/AgentCoreFactory.h"
#include "AgentCore/AgentMessages.h"
#include "AgentRecords/DeviceRecords.h"
#include "AgentRecords/FeatureConfig.h"
#include "CoreUtil/AgentLog.h"

namespace ulvor::ulvorlink {
namespace {

// The local shared_ptr keeps the core alive until pushMessage returns, even if the factory lets go
// of it meanwhile.
void post(const std::shared_ptr<Message>& msg) {
  if (const auto core = AgentCoreInstanceFactory::getAgentCore()) core->pushMessage(msg);
}

// Sets just these three fields; the others stay as Message::create() leaves them. An argument left
// out becomes an empty string.
std::shared_ptr<Message> make(int type, const std::string& deviceId = {}, const std::string& data = {}) {
  auto msg = Message::create();
  msg->type = type;
  msg->mDeviceID = deviceId;
  msg->Data = data;
  return msg;
}

}  // namespace

bool AppDeviceListener::handleHsEventsCallback(unsigned int event,
                                               std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) {
  try {
    // An event that the switch does not list keeps MSG_AA_NONE and is still posted with the
    // device's text, so the receiver gets to see that type too.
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
    // Only a connection type change carries the id in mDeviceID. The other hub events leave it
    // empty and describe the device in Data alone.
    if (type == MSG_IPC_ConnectionTypeChange && device) msg->mDeviceID = device->deviceId;
    post(msg);
  } catch (const std::exception& e) {
    agentlog::write(kLogException, "AppDeviceListener::handleHsEventsCallback", e.what());
  }
  // The result is true even when an exception was logged above, so the caller cannot read from it
  // whether the event was posted.
  return true;
}

bool AppDeviceListener::applySettingsCallback(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) {
  try {
    // Data holds the serial number here, not the device id. Without a device the message still
    // goes out, with an empty Data.
    post(make(MSG_IPC_ApplyDeviceSettings, {}, device ? device->serialNo : std::string()));
  } catch (const std::exception& e) {
    agentlog::write(kLogException, "AppDeviceListener::applySettingsCallback", e.what());
  }
  return true;
}

bool AppDeviceListener::batteryInfoCallback(const std::string& batteryInfo, const std::string& deviceId) {
  post(make(MSG_IPC_BatteryInfo, deviceId, batteryInfo));
  return true;
}

bool AppDeviceListener::hardwareConfigChangeCallback(const std::string& deviceId, const AppDeviceConfig& config) {
  // The config is written out as JSON before the callback returns, so the queued message does not
  // depend on the caller's object.
  post(make(MSG_IPC_HardwareConfigChange, deviceId, AppDeviceConfig::AppDeviceConfigToJson(config)));
  return true;
}

bool AppDeviceListener::handleDeviceStatusChange(const std::string& deviceId, const std::string& status) {
  agentlog::write(kLogInfo, "AppDeviceListener::handleDeviceStatusChange",
                  "Device notification " + status + " received for " + deviceId);
  post(make(MSG_AA_DEVICE_STATUS_CHANGE, deviceId, status));
  return true;
}

bool AppDeviceListener::handleDeviceNotification(const std::string& deviceId, const std::string& notification) {
  agentlog::write(kLogInfo, "AppDeviceListener::handleDeviceNotification",
                  "Device notification " + notification + " received for " + deviceId);
  // The type is the same whatever the notification says; the receiver has to look at Data to tell
  // one from another.
  post(make(MSG_AA_MUTE_NOTIFICATION, deviceId, notification));
  return true;
}

bool AppDeviceListener::enumerationCompletedCallback() {
  // There is no device to name, and Data is an empty JSON object rather than empty text, so it
  // still parses.
  post(make(MSG_AA_CLOSE_DEVENUMPOPUP, {}, "{}"));
  return true;
}

bool AppDeviceListener::handleConnectionDetails(const std::string& details) {
  try {
    post(make(MSG_IPC_DeviceConnectionDetails, {}, details));
  } catch (const std::exception& e) {
    agentlog::write(kLogException, "AppDeviceListener::handleConnectionDetails", e.what());
  }
  return true;
}

void AppUpdateListener::handleFwEventsCallback(unsigned int event, const std::string& text, int percent,
                                               const std::string& deviceId) {
  // Handled at once on the hub's thread: the handler only reads the run's record, marks
  // the background transfers and posts the work to the agent thread.
  if (const auto core = AgentCoreInstanceFactory::getAgentCore()) core->handleFwEventsCallback(event, text, percent, deviceId);
}

void AppUpdateListener::handleComponentAvailableCallback(const std::string& deviceId) {
  agentlog::write(kLogInfo, "AppUpdateListener::handleComponentAvailableCallback", "calling handle Update for " + deviceId);
  post(make(MSG_AA_COMPONENT_AVAILABLE, deviceId));
}

void AppUpdateListener::applyUpdateCallback(const std::string& deviceId) {
  agentlog::write(kLogInfo, "AppUpdateListener::applyUpdateCallback", "calling handle Update for " + deviceId);
  post(make(MSG_AA_APPLY_UPDATE, deviceId));
}

}  // namespace ulvor::ulvorlink
