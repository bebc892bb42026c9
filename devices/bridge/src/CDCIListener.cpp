/*
 * Translates the device library's callbacks into the agent's device and update events. A
 * connection is converted to an AppDeviceInfo, recorded in the dciDeviceDetails registry under its
 * serial key and then reported; later callbacks find that key again through the registry. One-shot
 * refresh flags kept there decide when settings and update checks are asked for, and a finished
 * update arms them again. Update callbacks share an abort flag and a map of devices waiting to
 * activate, both guarded by updateMutex_, which is released before a listener is called.
 */
#include "bridge/CDCIListener.h"

#include "AgentRecords/DeviceRecords.h"
#include "AgentRecords/FeatureConfig.h"
#include "BridgeLog.h"
#include "CoreUtil/StringUtil.h"
#include "bridge/DCIUtil.h"
#include "bridge/dciDeviceDetails.h"
#include "dci/common/device_setting.h"
#include "AgentLayers/AppSettingsFactory.h"

namespace ulvor::ulvorlink {
namespace {

using dci::device_state_e;
using dci::fw_update_status_e;
using dci::result_e;

// Passed to the update listener when a status carries no percentage. It lies far outside 0 to 100,
// so it can't be mistaken for real progress.
constexpr int kUnknownPercent = 32768;
constexpr const char* kPlaceholderDeviceId = "0000000000000000";

// Event codes of IAppUpdateListener::handleFwEventsCallback.
enum FwEvent : unsigned int {
  kFwCompleted = 0,
  kFwFailed = 1,
  kFwProgress = 2,
  kFwBatteryLow = 4,
  kFwVoicePromptDone = 6,
  kFwStarted = 10,
  kFwComponentDone = 11,
  kFwComponentFailed = 12,
  kFwVoicePromptManual = 16,
  kFwCancelled = 17,
  kFwPairing = 18,
  kFwMissingComponents = 22,
  kFwAlreadyRunning = 24,
};

std::string name(const std::shared_ptr<dci::Device>& device) { return device ? device->get_product_name() : std::string(); }

// Devices of these two vendors are not recorded as connections: device_details_available and
// device_removed report them with hub events of their own and return before the registry's
// connection list is touched.
bool isForeign(std::uint16_t vid) { return vid == kForeignVendorA || vid == kForeignVendorB; }

// A helper that can't be obtained becomes null instead of failing the listener's constructor;
// sendSettingsChanged then works without a device name and product key.
std::shared_ptr<IDataHelper> dataHelper() {
  try {
    return AppSettingsFactory::getDataHelper();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

// The map turns the library's states into the numbers the agent's record carries. A state that is
// not listed, such as FwUpdateOnlyMode, leaves m_deviceState at the record's default. The log hub
// and the data helper are looked up here, and either may be null.
CDCIListener::CDCIListener(std::shared_ptr<IAppDeviceListener> appDeviceListener,
                           std::shared_ptr<IAppUpdateListener> appUpdateListener)
    : appDeviceListener_(std::move(appDeviceListener)),
      appUpdateListener_(std::move(appUpdateListener)),
      deviceStateMap_{{device_state_e::Unknown, 0}, {device_state_e::Normal, 1},
                      {device_state_e::Maintenance, 2}, {device_state_e::Recovery, 3},
                      {device_state_e::Busy, 4},       {device_state_e::LimitedFunctionality, 5}},
      logHub_(bridge::currentLogHub()),
      dataHelper_(dataHelper()) {}

void CDCIListener::log(const char* operation, const std::string& text, int level) {
  bridge::write(logHub_, level, std::string("CDCIListener::") + operation, text);
}

// Tells whether the device can be worked with in its present state. The state is written for
// unusable devices too, as the library's own enumerator value and not the agent's number, so
// callers cast it back before using deviceStateMap_. A null device returns false and leaves state
// untouched. Normal returns early without a log line; the other usable states are logged and still
// give true.
bool CDCIListener::checkDeviceState(std::shared_ptr<dci::Device> device, std::int32_t& state) {
  if (!device) return false;
  const auto product = device->get_product_name();
  const auto s = device->get_device_state();
  state = static_cast<std::int32_t>(s);
  const char* text = nullptr;
  bool usable = false;
  switch (s) {
    case device_state_e::Unknown: usable = true; text = "*** Device state is not yet known and the Device is : "; break;
    case device_state_e::Normal: return true;
    case device_state_e::Maintenance:
      text = "*** Device is under maintenance and cannot be used right now and the Device is : ";
      break;
    case device_state_e::Recovery: usable = true; text = "*** Device requires recovery and the Device is : "; break;
    case device_state_e::ServiceRequired:
      text = "*** Device requires service. Contact your IT administrator. The Device is : ";
      break;
    case device_state_e::Busy:
      text = "*** Device is busy with some requests and cannot be used right now and the Device is : ";
      break;
    case device_state_e::NotResponding:
      text = "*** Device is not responding to requests and probably requires power cycle and the Device is : ";
      break;
    case device_state_e::ChargingOnly:
      text = "*** Device is in charging-only mode, cannot be used and the Device is : ";
      break;
    case device_state_e::FwUpdateOnlyMode:
      usable = true;
      text = "*** Device is in charging-only mode, can only support firmware updates and the Device is : ";
      break;
    case device_state_e::Inaccessible: text = "*** Device is inaccessible and the Device is : "; break;
    case device_state_e::Removed: text = "*** Device was removed and the Device is : "; break;
    case device_state_e::LimitedFunctionality:
      usable = true;
      text = "*** Device state is Limited Functionality and the Device is : ";
      break;
    default: text = "*** Device is in unsupported state and the Device is : "; break;
  }
  log("checkDeviceState", text + product);
  return usable;
}

// Copies the details taken at connection time into the record. The caller must have set deviceName
// already, because the log lines read it.
void CDCIListener::getDeviceDetails(const std::shared_ptr<DeviceAdapter::AppDeviceInfo>& app,
                                    const dci::device_details_t& details) {
  const auto& n = app->deviceName;
  app->deviceId = details.device_id;
  log("getDeviceDetails", "*** Device " + n + " have valid device id " + app->deviceId);
  app->firmwareVersion = details.firmware_version;
  log("getDeviceDetails", "*** Device " + n + " have valid firmware version" + app->firmwareVersion);
  app->deviceAddress = details.address;
  log("getDeviceDetails", "*** Device " + n + " have valid address" + app->deviceAddress);
  app->serialNo = details.serial_number;
  log("getDeviceDetails", "*** Device " + n + " have valid serial" + app->serialNo);
  if (details.display_name) {
    app->m_strDisplayName = *details.display_name;
    log("getDeviceDetails", "*** Device " + n + " has valid display name: " + *details.display_name);
  } else {
    log("getDeviceDetails", "*** Device " + n + " does not have a display name.");
  }
  if (details.product_guid) {
    app->m_strProductGuid = *details.product_guid;
    log("getDeviceDetails", "*** Device " + n + " has valid product GUID: " + *details.product_guid);
  } else {
    log("getDeviceDetails", "*** Device " + n + " does not have a product GUID.");
  }
  // The serial number is the key under which the registry holds the connection, and
  // AddDeviceEvents refuses an empty key. A device without a serial therefore goes by its device
  // id, which needs a value of its own first. That is why deviceId is checked before it is copied.
  if (app->serialNo.empty()) {
    if (app->deviceId.empty()) app->deviceId = kPlaceholderDeviceId;
    app->serialNo = app->deviceId;
    log("getDeviceDetails", "*** Device " + n + "serial number is empty, assigning device id..");
  }
}

// Ranks a connection by its depth: 10 for each parent and 5 more when the device can hold nested
// devices. A headset behind one dongle gets 10, the dongle itself 5 if it supports nesting and has
// no parent. A device in recovery gets 100 at once, without a walk through its parents. The device
// must not be null; only the state written by checkDeviceState is used here, not its answer.
std::int32_t CDCIListener::calculateWeightage(const std::shared_ptr<dci::Device>& device) {
  std::int32_t state = 0;
  checkDeviceState(device, state);
  if (state == static_cast<std::int32_t>(device_state_e::Recovery)) return 100;
  std::int32_t weight = 0;
  std::shared_ptr<dci::Device> parent = device->get_parent_device();
  // A device's parents form a short chain; the bound keeps a faulty chain from looping.
  for (int depth = 0; parent && depth < 16; ++depth) {
    weight += 10;
    parent = parent->get_parent_device();
  }
  if (device->supports_nested_devices()) weight += 5;
  log("calculateWeightage", "Weightage : " + std::to_string(weight));
  return weight;
}

// Fills the agent's record from the device and its connection details. For a null device or an
// unusable state it returns before writing anything, so the record stays as the caller made it.
// The registry's part, such as the connection type, is added afterwards by updateAppDeviceInfo.
void CDCIListener::convertDeviceToAppDeviceInfo(const std::shared_ptr<dci::Device>& device,
                                                const std::shared_ptr<DeviceAdapter::AppDeviceInfo>& app,
                                                const dci::device_details_t& details) {
  constexpr const char* op = "convertDeviceToAppDeviceInfo";
  std::int32_t state = 0;
  if (!checkDeviceState(device, state)) return;
  const auto s = static_cast<device_state_e>(state);
  if (const auto it = deviceStateMap_.find(s); it != deviceStateMap_.end()) app->m_deviceState = it->second;
  app->vendor_name = device->get_vendor_name();
  app->VendorId = device->get_vendor_id();
  app->productId = device->get_product_id();
  app->bcdDevice = device->get_version_number();
  app->deviceName = StringUtil::RemoveManufacturerPrefix(device->get_product_name());
  app->DeviceInstance = device->get_instance_id();
  // Only the device's own part of the path, in decimal: vendor 1000 and product 20 give "1000_20".
  // The parent's part is set later by the registry's updateAppDeviceInfo.
  app->VirtualPath = std::to_string(app->VendorId) + "_" + std::to_string(app->productId);
  getDeviceDetails(app, details);
  app->DeviceCapabilities = getDeviceCapabilityJson(device->get_device_capabilities());
  app->deviceFamily = DCIUtil::getDeviceFamilyName(device->get_device_family());
  log(op, "*** Device family is : " + app->deviceFamily);
  app->weightage = calculateWeightage(device);
  // Language and battery are read from the device itself, so a device in recovery or without
  // settings support is left alone. Each value is fetched only after the feature is reported as
  // supported, and a failed read leaves its field at the default. The value is a variant: get_if
  // guards against another alternative than the expected one, which would make std::get throw.
  if (device->supports_settings() && s != device_state_e::Recovery) {
    if (auto settings = device->create_settings_interface()) {
      const auto product = device->get_product_name();
      dci::device_setting_t language;
      language.feature = dci::device_feature_e::CurrentLanguage;
      if (settings->is_feature_supported(language.feature) == result_e::Success &&
          settings->get_setting(language) == result_e::Success) {
        if (const auto* v = std::get_if<dci::feature_value_e>(&language.value)) app->VpLanguage = DCIUtil::getLanguageName(*v);
        if (app->VpLanguage.empty()) log(op, "*** Device " + product + " VP language is empty");
      } else {
        log(op, "*** Device " + product + " does not support voice prompts");
      }
      dci::device_setting_t battery;
      battery.feature = dci::device_feature_e::BatteryStatus;
      if (settings->is_feature_supported(battery.feature) == result_e::Success &&
          settings->get_setting(battery) == result_e::Success) {
        if (const auto* list = std::get_if<std::vector<dci::battery_status_t>>(&battery.value)) {
          app->Battery_Info = DCIUtil::getBatteryInfo(*list);
        }
      } else {
        log(op, "*** Device " + product + " does not support Battery Feature");
      }
    }
  }
}

// Builds the smaller record used for both the connection and the removal of a foreign device. The
// USB serial number serves as serial and as device id, so both events name the device alike
// without help from the registry.
std::shared_ptr<DeviceAdapter::AppDeviceInfo> CDCIListener::buildForeignDeviceInfo(
    const std::shared_ptr<dci::Device>& device) {
  auto app = std::make_shared<DeviceAdapter::AppDeviceInfo>();
  app->VendorId = device->get_vendor_id();
  app->productId = device->get_product_id();
  app->bcdDevice = device->get_version_number();
  app->serialNo = device->get_usb_serial_number();
  app->deviceId = app->serialNo;
  app->deviceName = device->get_product_name();
  return app;
}

// --- connection and removal ---

void CDCIListener::device_added(std::shared_ptr<dci::Device> device) {
  DefaultDeviceListener::device_added(device);
  log("device_added", "Entered");
  // A fresh record has both pending flags set, so the first connect report asks for the settings
  // and the first definitive component list asks for an update check. It has to exist before those
  // callbacks, since getRefreshValue gives false and setRefreshValue writes nothing for a device
  // without a record.
  dciDeviceDetails::getInstance()->setDeviceRefreshInfo(device, std::make_shared<DeviceRefreshInfo>());
}

void CDCIListener::device_details_available(std::shared_ptr<dci::Device> device, const dci::device_details_t& details) {
  DefaultDeviceListener::device_details_available(device, details);
  if (!device) return;
  log("device_details_available", "Entered");
  const auto vid = device->get_vendor_id();
  log("device_details_available", "** vid = " + std::to_string(vid));
  if (isForeign(vid)) {
    if (appDeviceListener_) appDeviceListener_->handleHsEventsCallback(kHubNonUlvorDeviceConnected, buildForeignDeviceInfo(device));
    return;
  }
  handleDeviceConnectedEvent(device, details);
}

// Reports a connection unless the device is unusable or its parent is under maintenance; in both
// cases nothing is recorded in the registry and no event goes out.
void CDCIListener::handleDeviceConnectedEvent(const std::shared_ptr<dci::Device>& device,
                                              const dci::device_details_t& details) {
  constexpr const char* op = "handleDeviceConnectedEvent";
  const std::shared_ptr<dci::Device> parent = device->get_parent_device();
  std::int32_t state = 0;
  if (!checkDeviceState(device, state)) return;
  if (parent && parent->get_device_state() == device_state_e::Maintenance) {
    log(op, name(device) + " parent Device " + name(parent) + " is in maintanance mode ", kLogWarn);
    log(op, name(device) + " Device will not be added to the list and will be handled once parent device is normal",
        kLogWarn);
    return;
  }
  auto app = std::make_shared<DeviceAdapter::AppDeviceInfo>();
  convertDeviceToAppDeviceInfo(device, app, details);
  log(op, "\nDevice plugin successful for " + app->deviceName + " of version : " + app->firmwareVersion);
  // A parent in recovery overrides the device's own state with 3, the number deviceStateMap_ gives
  // to Recovery. This has to follow the conversion, which writes the same field.
  if (parent && parent->get_device_state() == device_state_e::Recovery) {
    log(op, name(device) + " parent Device " + name(parent) + " is in recovery mode ", kLogWarn);
    app->m_deviceState = 3;
  }
  DeviceEvents(device, details, app, true);
}

// Carries out a connection or a removal in the registry and tells the agent about it. The details
// are read only for a connection, so device_removed can pass empty ones.
void CDCIListener::DeviceEvents(const std::shared_ptr<dci::Device>& device, const dci::device_details_t& details,
                                const std::shared_ptr<DeviceAdapter::AppDeviceInfo>& app, bool connected) {
  constexpr const char* op = "DeviceEvents";
  const auto registry = dciDeviceDetails::getInstance();
  const auto& serial = app->serialNo;
  if (connected) {
    auto info = std::make_shared<DCIDeviceInfo>();
    info->device = device;
    info->details = details;
    log(op, "*** New device discovered  " + name(device));
    // The connection is recorded first because updateAppDeviceInfo completes the record from the
    // registry. When the device is already recorded under the key, added is false: the connect
    // event is still sent, but the session details are not sent a second time.
    const bool added = registry->AddDeviceEvents(device, info, serial);
    registry->updateAppDeviceInfo(app);
    if (appDeviceListener_) appDeviceListener_->handleHsEventsCallback(kHubDeviceConnected, app);
    if (added && appDeviceListener_) {
      const auto details = registry->getDeviceConnectionDetails(serial, registry->getDeviceInfoByDevice(device), true);
      appDeviceListener_->handleConnectionDetails(details);
    }
    // One request per arming: the flag is cleared after the callback, so a repeated connect report
    // doesn't apply the settings again until a successful update sets it anew. The index test
    // keeps std::get<0> from throwing if another alternative is held. The request follows the
    // connect event, so the agent has been told of the device by then.
    const auto pending = registry->getRefreshValue(device, kSettingsPending);
    if (pending.index() == 0 && std::get<0>(pending)) {
      if (appDeviceListener_) appDeviceListener_->applySettingsCallback(app);
      registry->setRefreshValue(device, kSettingsPending, false);
    }
    return;
  }
  // The closing session is read while the connection is still recorded; after RemoveDeviceEvents
  // the lookup by device would no longer find it.
  if (const auto info = registry->getDeviceInfoByDevice(device); info && appDeviceListener_) {
    appDeviceListener_->handleConnectionDetails(registry->getDeviceConnectionDetails(serial, info, false));
  }
  log(op, "*** Device has been removed " + name(device));
  if (registry->RemoveDeviceEvents(device, serial)) {
    if (appDeviceListener_) appDeviceListener_->handleHsEventsCallback(kHubDeviceDisconnected, app);
    return;
  }
  // The same serial key is still connected another way. If a headset is on USB and on a dongle and
  // the cable is pulled, RemoveDeviceEvents returns false, the lookup gives the dongle's
  // connection, and the hub gets a connection type change with a newly converted record instead of
  // a disconnect. The components are announced again as well, since they are now taken from the
  // other connection.
  const auto remaining = registry->getDeviceInfoBySerialNum(serial);
  if (remaining && remaining->device) {
    auto again = std::make_shared<DeviceAdapter::AppDeviceInfo>();
    convertDeviceToAppDeviceInfo(remaining->device, again, remaining->details);
    registry->updateAppDeviceInfo(again);
    log(op, "** resend device connect event for: " + again->deviceName);
    if (appDeviceListener_) appDeviceListener_->handleHsEventsCallback(kHubConnectionTypeChange, again);
    if (appUpdateListener_) appUpdateListener_->handleComponentAvailableCallback(serial);
  }
}

void CDCIListener::device_removed(std::shared_ptr<dci::Device> device) {
  DefaultDeviceListener::device_removed(device);
  if (!device) return;
  const auto vid = device->get_vendor_id();
  log("device_removed", "** vid = " + std::to_string(vid));
  const auto registry = dciDeviceDetails::getInstance();
  registry->removeDeviceRefreshInfo(device);
  {
    // Drops the mark of a pending activation, which would otherwise make update_started hold back
    // its event for this device. The inner block releases the lock before the listeners are called
    // below.
    std::lock_guard lock(updateMutex_);
    if (const auto it = activateWhenIdleDevices_.find(device); it != activateWhenIdleDevices_.end()) {
      activateWhenIdleDevices_.erase(it);
    }
  }
  if (isForeign(vid)) {
    if (appDeviceListener_) appDeviceListener_->handleHsEventsCallback(kHubNonUlvorDeviceDisconnected, buildForeignDeviceInfo(device));
    return;
  }
  auto app = std::make_shared<DeviceAdapter::AppDeviceInfo>();
  // The key comes from the registry and must be read before DeviceEvents removes the connection.
  // It also fills deviceId, so on removal this field holds the registry key and not necessarily
  // the device id reported at connection.
  app->serialNo = registry->getDeviceSerialNum(device);
  app->deviceId = app->serialNo;
  app->iIsUsb = device->is_usb_connection();
  app->VendorId = vid;
  DeviceEvents(device, dci::device_details_t{}, app, false);
}

void CDCIListener::device_components_available(std::shared_ptr<dci::Device> device,
                                               const std::vector<dci::component_t>& components,
                                               component_status_e status) {
  DefaultDeviceListener::device_components_available(device, components, status);
  log("device_components_available", "Entered and the Component List Size is: " + std::to_string(components.size()) +
                                         "and Component Status is : " + std::to_string(static_cast<int>(status)));
  // Every reported list is stored, but only a definitive one is announced, so the agent doesn't
  // act on a list that may still change.
  const auto registry = dciDeviceDetails::getInstance();
  registry->updateDeviceComponents(device, components);
  if (status != component_status_e::Definitive) return;
  const auto serial = registry->getDeviceSerialNum(device);
  if (appUpdateListener_) appUpdateListener_->handleComponentAvailableCallback(serial);
  // The update check is asked for once: later definitive lists only announce the components until
  // update_complete sets the flag again.
  const auto pending = registry->getRefreshValue(device, kUpdateCheckPending);
  if (pending.index() == 0 && std::get<0>(pending)) {
    if (appUpdateListener_) appUpdateListener_->applyUpdateCallback(serial);
    registry->setRefreshValue(device, kUpdateCheckPending, false);
  }
}

// --- state, status, settings and notifications ---

void CDCIListener::device_state_changed(std::shared_ptr<dci::Device> device, dci::device_state_e state) {
  DefaultDeviceListener::device_state_changed(device, state);
  if (!device) return;
  log("device_state_changed", "*** Device " + name(device) + " state has changed: new device state is: " +
                                  std::string(device_state_name(state)));
  auto app = std::make_shared<DeviceAdapter::AppDeviceInfo>();
  const auto registry = dciDeviceDetails::getInstance();
  // This callback brings no details, so those kept from the connection are used. They come from
  // the best connection of the serial key, and a device without one produces no event.
  const auto info = registry->getDeviceInfoBySerialNum(registry->getDeviceSerialNum(device));
  if (!info) return;
  const auto details = info->details;
  convertDeviceToAppDeviceInfo(device, app, details);
  registry->updateAppDeviceInfo(app);
  if (appDeviceListener_) appDeviceListener_->handleHsEventsCallback(kHubDeviceStateChange, app);
}

void CDCIListener::device_status_changed(std::shared_ptr<dci::Device> device, dci::device_status_e status) {
  DefaultDeviceListener::device_status_changed(device, status);
  const std::string text(DCIUtil::getDeviceStatusInfo(status).text);
  log("device_status_changed", "*** Device " + name(device) + " status has changed, new status:" + text);
  // An unknown status is logged but not passed on.
  if (status == dci::device_status_e::Unknown || !appDeviceListener_) return;
  appDeviceListener_->handleDeviceStatusChange(dciDeviceDetails::getInstance()->getDeviceSerialNum(device), text);
}

// Runs in two passes: the first logs the changes and sends battery lists through
// batteryInfoCallback, the second sends every setting through hardwareConfigChangeCallback. A
// battery change thus reaches the agent by both ways. Standard exceptions are caught and logged
// here, so that they don't travel back into the device library that made the call.
void CDCIListener::device_settings_changed(std::shared_ptr<dci::Device> device,
                                           const std::list<dci::device_setting_t>& settings) {
  DefaultDeviceListener::device_settings_changed(device, settings);
  constexpr const char* op = "device_settings_changed";
  try {
    const auto product = name(device);
    log(op, "*** Device " + product + " configuration changed:");
    for (const auto& s : settings) {
      const auto feature = std::to_string(static_cast<int>(s.feature));
      if (const auto* v = std::get_if<dci::feature_value_e>(&s.value)) {
        log(op, "*** Device " + product + "new config " + feature + "-> " + std::to_string(static_cast<int>(*v)));
      } else if (const auto* level = std::get_if<dci::volume_level_t>(&s.value)) {
        log(op, "*** Device " + product + "new config " + feature + "-> " +
                    std::to_string(levelPercent(level->level, level->max_level)));
      } else if (const auto* list = std::get_if<std::vector<dci::battery_status_t>>(&s.value)) {
        log(op, "*** Device " + product + " Battery Info changed");
        if (appDeviceListener_) {
          appDeviceListener_->batteryInfoCallback(DCIUtil::getBatteryInfo(*list),
                                                  dciDeviceDetails::getInstance()->getDeviceSerialNum(device));
        }
      }
    }
    if (!settings.empty()) sendSettingsChanged(device, settings);
  } catch (const std::exception& e) {
    log(op, e.what(), kLogException);
  }
}

void CDCIListener::sendSettingsChanged(const std::shared_ptr<dci::Device>& device,
                                       const std::list<dci::device_setting_t>& settings) {
  if (!device) return;
  const auto registry = dciDeviceDetails::getInstance();
  const int productId = device->get_product_id();
  const auto vendor = device->get_vendor_name();
  const auto serial = registry->getDeviceSerialNum(device);
  std::string guid;
  // The product GUID belongs to this very connection, so it is looked up by device and not by
  // serial key, which could give another connection's details.
  if (const auto info = registry->getDeviceInfoByDevice(device); info && info->details.product_guid) {
    guid = *info->details.product_guid;
  }
  std::string deviceName;
  std::string productKey;
  // Name and product key are the same for all settings of the call and are found once, before the
  // loop. An empty name from the helper is replaced by the library's product name, as the key is
  // derived from it. Without a helper the settings still go out, with an empty product key.
  if (dataHelper_) {
    dataHelper_->GetDeviceName(productId, deviceName, vendor, guid);
    if (deviceName.empty()) deviceName = device->get_product_name();
    productKey = dataHelper_->GetProductKey(deviceName, productId, guid);
  }
  for (const auto& s : settings) {
    if (appDeviceListener_) appDeviceListener_->hardwareConfigChangeCallback(serial, toAppDeviceConfig(s, productKey, device));
  }
}

void CDCIListener::device_connections_changed(std::shared_ptr<dci::Device> device) {
  DefaultDeviceListener::device_connections_changed(device);
  log("device_connections_changed", "*** Device " + name(device) + " pairing list or nested connections changed");
  // Works as a signal only: the feature name tells the agent that pairing or nested connections
  // changed, and no value is filled in here.
  AppDeviceConfig config;
  config.FeatureName = "Pairing_List_Handling_Duplex_BT";
  if (appDeviceListener_) {
    appDeviceListener_->hardwareConfigChangeCallback(dciDeviceDetails::getInstance()->getDeviceSerialNum(device), config);
  }
}

void CDCIListener::device_notification(std::shared_ptr<dci::Device> device, device_notification_e notification) {
  DefaultDeviceListener::device_notification(device, notification);
  const std::string text(DCIUtil::getMuteStatusInfo(static_cast<std::int32_t>(notification)).text);
  log("device_notification", "notifiction received : " + text + " for " + name(device));
  if (appDeviceListener_) {
    appDeviceListener_->handleDeviceNotification(dciDeviceDetails::getInstance()->getDeviceSerialNum(device), text);
  }
}

void CDCIListener::os_notification(const dci::os_notification_t&) {
  log("os_notification", "Default endpoint notification");
}

void CDCIListener::tracking_started() {
  DefaultDeviceListener::tracking_started();
  log("tracking_started", "*** Device tracking started  ");
}

void CDCIListener::tracking_stopped() {
  DefaultDeviceListener::tracking_stopped();
  log("tracking_stopped", "*** Device tracking stopped");
}

// --- firmware updates ---

std::string CDCIListener::failureText(result_e result) {
  // The text that component_update_complete sends with kFwComponentFailed. Results without a case
  // of their own get the general text of the default branch. The end of the whole update is worded
  // separately in update_complete.
  switch (result) {
    case result_e::DeviceRemoved: return "Device has been disconnected";
    case result_e::DeviceInUse: return "Update failed because the device is busy and device does not support background update";
    case result_e::DeviceCannotUpdateNow: return "Can not update as device is in some mode";
    case result_e::DeviceIsInaccessible: return "Device Inaccessible";
    case result_e::FirmwareBundleInvalid: return "Firmware Bundle Invalid";
    case result_e::DeviceNotRebooted: return "Device did not reboot into DFU mode as expected";
    case result_e::FirmwareDowngradeNotSupported: return "Firmware cannot be downgraded";
    case result_e::DeviceHeadsetNotDocked: return "Update failed, Headset was undocked";
    case result_e::DeviceHeadsetNotConnected: return "Headset_not_present";
    case result_e::DeviceNotResponding: return "Device is not responding,requires powercycle";
    case result_e::DeviceIsInChargingOnly: return "Device in charging only mode";
    case result_e::FirmwareTemporarilyMissingComponents:
    case result_e::MissingComponentsDuringActivation:
      return "firmware update temporarily not possible or firmware update failed due to missing components";
    case result_e::GenericFailure: return "Internal Error";
    default: return "Update failed for some reason";
  }
}

// Asked only after a component's result was Success, so even the default text speaks of a
// successful update; the status merely tells what the device does or needs next.
std::string CDCIListener::componentText(fw_update_status_e status) {
  switch (status) {
    case fw_update_status_e::DeviceRebooted: return "Updated successfully, reboot required";
    case fw_update_status_e::UpdatedWithoutReboot: return "SuccessfullyUpdated";
    case fw_update_status_e::WillActivateWhenIdle: return "Updated successfully, Firmware activates when idle";
    case fw_update_status_e::RequiresManualActivation: return "Updated successfully, requires manual activatation";
    case fw_update_status_e::RequiresPowerCycle: return "Updated successfully, Requires manual disconnect and connect";
    case fw_update_status_e::RunningLatestFirmware: return "Updated successfully, Running latest firmware";
    case fw_update_status_e::RunningSameFirmware: return "Updated successfully, Running same firmware";
    default: return "Updated successfully but device status is unknown";
  }
}

// The one way update events reach the agent; without a device or a listener the event is dropped.
// A finished component is reported under the component's own id, all other codes under the
// device's serial key. A status with a percentage of 40 sends 40, one without sends
// kUnknownPercent.
void CDCIListener::sendFwEvent(unsigned int code, const std::string& text, const std::shared_ptr<dci::Device>& device,
                               const dci::update_status_t& status) {
  if (!device || !appUpdateListener_) return;
  const auto id = code == kFwComponentDone ? getComponentDeviceID(device, status.component_type)
                                           : dciDeviceDetails::getInstance()->getDeviceSerialNum(device);
  const int percent = status.percent ? static_cast<int>(*status.percent) : kUnknownPercent;
  appUpdateListener_->handleFwEventsCallback(code, text, percent, id);
}

void CDCIListener::update_started(std::shared_ptr<dci::Device> device, const dci::update_status_t& status) {
  DefaultUpdateListener::update_started(device, status);
  {
    // A device marked as activating when idle gets no start event, and its transfer-failed value
    // is left as it is. The mark is set by component_update_complete and goes away when the device
    // is removed.
    std::lock_guard lock(updateMutex_);
    const auto it = activateWhenIdleDevices_.find(device);
    if (it != activateWhenIdleDevices_.end() && it->second == 1) {
      log("update_started", "*** Device will require manual disconnect and re-connect and the device is " + name(device));
      return;
    }
  }
  // RefreshValue has two int32 alternatives, so a plain number would be ambiguous and the index
  // has to be named. Index 1 belongs to this selector; setRefreshValue ignores a value held under
  // any other index.
  dciDeviceDetails::getInstance()->setRefreshValue(device, kBackgroundTransferFailed,
                                                   RefreshValue(std::in_place_index<1>, 0));
  log("update_started", "*** fw update started, device : " + name(device));
  sendFwEvent(kFwStarted, {}, device, status);
}

void CDCIListener::update_progress(std::shared_ptr<dci::Device> device, const dci::update_status_t& status) {
  DefaultUpdateListener::update_progress(device, status);
  // Re-pairing sends two events: a progress event with the text "PENDING", then the pairing event
  // with the library's own text. The return keeps the ordinary progress event from following.
  if (status.stage == dci::fw_update_stage_e::ReestablishingPairing) {
    log("update_progress", "*** Reestablishing the pairing : " + name(device));
    sendFwEvent(kFwProgress, "PENDING", device, status);
    sendFwEvent(kFwPairing, status.text, device, status);
    return;
  }
  std::string text;
  // The activation stage takes precedence over a percentage. Otherwise a percentage of 40 gives
  // "UPDATING : 40%", and a missing one gives plain "UPDATING" while the number sent along is
  // kUnknownPercent.
  if (status.stage == dci::fw_update_stage_e::Activation) {
    text = "ACTIVATING";
  } else if (status.percent) {
    text = "UPDATING : " + std::to_string(*status.percent) + "%";
  } else {
    text = "UPDATING";
  }
  const auto percent = status.percent ? std::to_string(*status.percent) : std::to_string(kUnknownPercent);
  log("update_progress", "*** fw update in progress : " + percent + "% done, operation: " + status.text +
                             ", device: " + name(device));
  sendFwEvent(kFwProgress, text, device, status);
}

void CDCIListener::component_update_complete(std::shared_ptr<dci::Device> device, const dci::update_status_t& status) {
  DefaultUpdateListener::component_update_complete(device, status);
  constexpr const char* op = "component_update_complete";
  const auto product = name(device);
  // One failed component stops the rest: can_proceed_with_update answers false from here until
  // update_complete clears the flag. The inner block frees the mutex before the agent is called,
  // so a listener that comes back into this class can't block on it.
  if (status.result != result_e::Success) {
    {
      std::lock_guard lock(updateMutex_);
      abortRemainingComponents_ = true;
    }
    log(op, "\n *** fw update failed, final message is: " + status.text + ", device: " + product);
    sendFwEvent(kFwComponentFailed, failureText(status.result), device, status);
    return;
  }
  log(op, "\n *** fw update completed, final message is: " + status.text + ", device: " + product +
              ", Current Component: " + std::to_string(static_cast<int>(status.component_type)));
  // These two component types are logged when they succeed but send no event to the agent; their
  // failures were already reported above.
  if (status.component_type == dci::component_type_e::DSP ||
      status.component_type == dci::component_type_e::FirmwareBootloader) {
    return;
  }
  // The code stays kFwComponentDone (11) unless a voice prompt ended in one of three ways: updated
  // without reboot or already the latest gives 6, manual activation gives 16. The same statuses on
  // another component type keep 11. The choice also affects the id, because sendFwEvent uses the
  // component's own id for 11 only.
  unsigned int code = kFwComponentDone;
  const bool voicePrompt = is_voice_prompt_component(status.component_type);
  switch (status.status) {
    case fw_update_status_e::DeviceRebooted: log(op, "*** Device rebooted : " + product); break;
    case fw_update_status_e::UpdatedWithoutReboot:
      log(op, "*** Device updated without reboot : " + product);
      if (voicePrompt) code = kFwVoicePromptDone;
      break;
    case fw_update_status_e::WillActivateWhenIdle: {
      std::lock_guard lock(updateMutex_);
      // Entries don't keep their devices alive, so those of destroyed devices are swept out before
      // a new one is added. Several components of one device may end this way; emplace then leaves
      // the existing mark in place. The braces of the case end the lock before the log call.
      std::erase_if(activateWhenIdleDevices_, [](const auto& entry) { return entry.first.expired(); });
      activateWhenIdleDevices_.emplace(device, 1);
    }
      log(op, "*** Device will activate firmware when idle : " + product);
      break;
    case fw_update_status_e::RequiresManualActivation:
      if (voicePrompt) code = kFwVoicePromptManual;
      log(op, "*** Device requires manual activatation : " + product);
      break;
    case fw_update_status_e::RequiresPowerCycle: log(op, "*** Device requires a power cycle : " + product); break;
    case fw_update_status_e::RunningLatestFirmware:
      if (voicePrompt) code = kFwVoicePromptDone;
      log(op, "*** Device already running latest firmware : " + product);
      break;
    case fw_update_status_e::RunningSameFirmware: log(op, "*** Device already running same firmware : " + product); break;
    default:
      log(op, "*** Device completed update " + product + ", but device status is unknown " +
                  std::to_string(static_cast<int>(status.status)));
      break;
  }
  log(op, "FW Update successful sending the message to Agent" + std::to_string(code));
  sendFwEvent(code, componentText(status.status), device, status);
}

void CDCIListener::update_complete(std::shared_ptr<dci::Device> device, const dci::update_status_t& status) {
  DefaultUpdateListener::update_complete(device, status);
  const auto type = std::to_string(static_cast<int>(status.component_type));
  log("update_complete", "*** fw update of component " + type + "completes for the device " + name(device) +
                             ", Update component is: " + type + ", update_status.result : " +
                             std::to_string(static_cast<int>(status.result)));
  {
    // The abort flag lasts for one update only. Cleared here whatever the result, it lets the
    // components of the next update proceed.
    std::lock_guard lock(updateMutex_);
    abortRemainingComponents_ = false;
  }
  const auto registry = dciDeviceDetails::getInstance();
  const auto download = registry->getRefreshValue(device, kBackgroundDownload);
  // Index 2 means the device has a refresh record; without one the answer is false at index 0 and
  // nothing is noted. The failed value becomes 1 only for an unsuccessful update whose
  // background-download value was 1. A failure with 0 there, or any success, writes 0.
  if (download.index() == 2) {
    const int failed = status.result != result_e::Success && std::get<2>(download) == 1 ? 1 : 0;
    registry->setRefreshValue(device, kBackgroundTransferFailed, RefreshValue(std::in_place_index<1>, failed));
  }
  // Armed after failures as well, so the next definitive component list asks the agent for an
  // update check again.
  registry->setRefreshValue(device, kUpdateCheckPending, true);
  // Each result ends in exactly one event. Only a success arms the settings flag, which makes the
  // next connect report apply the settings again. Cancelling, a running update, a low battery and
  // missing components have codes of their own; everything else is sent as kFwFailed, with a text
  // only when pairing was not established.
  switch (status.result) {
    case result_e::Success:
      registry->setRefreshValue(device, kSettingsPending, true);
      sendFwEvent(kFwCompleted, {}, device, status);
      break;
    case result_e::UpdateCancelled: sendFwEvent(kFwCancelled, {}, device, status); break;
    case result_e::UpdateAlreadyRunning:
      log("update_complete", "Update Already Running, FWUEVT_UPDATE_ALREADY_RUNNING is sent");
      sendFwEvent(kFwAlreadyRunning, "Update Already Running", device, status);
      break;
    case result_e::FirmwareFailedBatteryLow: sendFwEvent(kFwBatteryLow, "Battery is low", device, status); break;
    case result_e::PairingNotEstablished: sendFwEvent(kFwFailed, "PairingNotEstablished", device, status); break;
    case result_e::FirmwareTemporarilyMissingComponents:
    case result_e::MissingComponentsDuringActivation:
      sendFwEvent(kFwMissingComponents,
                  "Device is temporarily unable to firmware update or Missing component during activation", device,
                  status);
      break;
    default: sendFwEvent(kFwFailed, {}, device, status); break;
  }
}

// Answers the library's question whether to go on. It turns false once a component has failed; the
// base class's answer is not used.
bool CDCIListener::can_proceed_with_update(std::shared_ptr<dci::Device> device, const dci::update_status_t& status) {
  DefaultUpdateListener::can_proceed_with_update(device, status);
  log("can_proceed_with_update", "*** fw update is ready to go for device " + name(device));
  std::lock_guard lock(updateMutex_);
  return !abortRemainingComponents_;
}

// Finds the id under which a finished component is reported: that of the first component of the
// type in the list of the serial key's best connection. If the list has no such type, the serial
// key itself is returned. A null device or a key without a connection gives an empty text.
std::string CDCIListener::getComponentDeviceID(const std::shared_ptr<dci::Device>& device, dci::component_type_e type) {
  constexpr const char* op = "getComponentDeviceID";
  std::string result;
  if (device) {
    const auto registry = dciDeviceDetails::getInstance();
    const auto serial = registry->getDeviceSerialNum(device);
    log(op, "Device Serial Num : " + serial);
    const auto info = registry->getDeviceInfoBySerialNum(serial);
    if (!info) {
      log(op, "DCIDeviceInfo is nullptr");
      return {};
    }
    result = serial;
    for (const auto& c : registry->componentsOf(*info)) {
      if (c.type == type) {
        log(op, " component type matched with required component");
        result = c.id;
        break;
      }
    }
  }
  log(op, "Returning device id as : " + result);
  return result;
}

// Looks for the language's voice-prompt component in the list last reported by the best connection
// of the serial key. The version is written only when the answer is true; otherwise the caller's
// text stays as it was. componentsOf returns a copy, so the loop is unaffected when the library's
// thread replaces the list meanwhile.
bool CDCIListener::DciIsComponentPresent(const std::string& serial, const std::string& languageCode,
                                         std::string& version) {
  const auto type = DCIUtil::getVoicePromptComponentType(languageCode);
  const auto registry = dciDeviceDetails::getInstance();
  const auto info = registry->getDeviceInfoBySerialNum(serial);
  if (!info) {
    log("DciIsComponentPresent", "DCIDeviceInfo is nullptr");
    return false;
  }
  for (const auto& c : registry->componentsOf(*info)) {
    if (c.type == type) {
      version = c.version;
      return true;
    }
  }
  return false;
}

}  // namespace ulvor::ulvorlink
