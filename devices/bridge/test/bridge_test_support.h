/*
 * Gives the bridge code a fake device and a fake agent to talk to, and keeps what passed between
 * them for the test to check. TestDevice makes a new settings or Bluetooth interface on each
 * request, but all of them work on a Shared block the device also holds, so a test can script
 * answers beforehand and read the record after the interface is gone. The Shared blocks and the
 * listeners are guarded by a mutex, while the plain fields of TestDevice and
 * ScriptedFirmwareUpdate are not. BridgeFixture resets the container and the device registry for
 * each test; connect() then enters a device into that registry, and headsetOf() builds the agent's
 * record under the same serial.
 */
#pragma once
// What the bridge's tests share: a device whose settings, pairing list, state and update
// interface a test scripts; listeners of the agent that record what they are told; and a
// fixture with a recording log hub, application settings and a package store in a
// temporary folder, and an empty connection registry.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AgentRecords/DeviceRecords.h"
#include "AgentRecords/FeatureConfig.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "RecordingLogHub.h"
#include "TempDir.h"
#include "bridge/dciDeviceDetails.h"
#include "dci/device/device_settings.h"
#include "dci/update/firmware_update.h"
#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "AgentDeviceHub/IAppDeviceListener.h"
#include "AgentDeviceHub/IAppUpdateListener.h"
#include "stub_device.h"

namespace ulvor::ulvorlink::testing {

// Settings kept in a map: a feature holds a value once the test (or a write) gives it one.
class ScriptedSettings : public dci::DeviceSettings {
 public:
  // Kept apart from the interface object because the caller owns that object and may destroy it at
  // will. Code that touches these fields while another thread may be calling the interface has to
  // hold the mutex itself.
  struct Shared {
    std::mutex mutex;
    // The presence of a key is what makes a feature supported, for is_feature_supported and
    // get_setting alike; an empty map is a device without any feature.
    std::map<dci::device_feature_e, dci::setting_value_t> values;
    std::map<dci::device_feature_e, dci::feature_properties_t> properties;
    // An entry makes each write of that feature return its code until the entry is removed.
    std::map<dci::device_feature_e, dci::result_e> writeFailures;
    std::map<dci::device_feature_e, bool> locked;
    // Holds write attempts in order, refused ones included, so it can be longer than the list of
    // values that really changed.
    std::vector<dci::device_setting_t> writes;
    // Holds lock and unlock attempts as text: locking the feature numbered 5 adds "lock:5".
    std::vector<std::string> calls;
    std::map<dci::device_feature_e, dci::result_e> lockFailures;
    std::optional<dci::result_e> readThrows;  // get_setting throws a library error with this code
    int reads = 0;
  };
  explicit ScriptedSettings(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}

  dci::result_e is_feature_supported(dci::device_feature_e f) override {
    std::lock_guard lock(s_->mutex);
    return s_->values.count(f) ? dci::result_e::Success : dci::result_e::FeatureUnsupported;
  }
  // Looks in properties and not in values, so a feature can be supported and still have no
  // description. In that case d is left as the caller passed it.
  dci::result_e get_feature_properties(dci::device_feature_e f, dci::feature_description_t& d) override {
    std::lock_guard lock(s_->mutex);
    const auto it = s_->properties.find(f);
    if (it == s_->properties.end()) return dci::result_e::FeatureUnsupported;
    d.feature = f;
    d.properties = it->second;
    return dci::result_e::Success;
  }
  // Success comes with the list unchanged, so a test cannot use this call to find the features
  // scripted in values.
  dci::result_e get_list_of_features(std::vector<dci::device_feature_e>&) override { return dci::result_e::Success; }
  dci::result_e get_list_of_values(dci::device_feature_e, std::vector<dci::feature_value_e>&) override {
    return dci::result_e::Success;
  }
  dci::result_e lock_feature(dci::device_feature_e f) override { return lock(f, true); }
  dci::result_e unlock_feature(dci::device_feature_e f) override { return lock(f, false); }
  dci::result_e is_feature_locked(dci::device_feature_e f, bool& locked) override {
    std::lock_guard lock(s_->mutex);
    // A feature that was never locked gets a false entry here through operator[], so asking about
    // an unknown feature reports unlocked and does not fail.
    locked = s_->locked[f];
    return dci::result_e::Success;
  }
  dci::result_e set_setting(const dci::device_setting_t& setting) override {
    std::lock_guard lock(s_->mutex);
    // Recorded before the failure check, so a refused write shows up in writes while the old value
    // stays in values. An accepted write to a feature without a value makes that feature supported
    // from then on.
    s_->writes.push_back(setting);
    if (const auto it = s_->writeFailures.find(setting.feature); it != s_->writeFailures.end()) return it->second;
    s_->values[setting.feature] = setting.value;
    return dci::result_e::Success;
  }
  dci::result_e get_setting(dci::device_setting_t& setting) override {
    std::lock_guard lock(s_->mutex);
    // Counted first, so reads that throw or find no value are included.
    ++s_->reads;
    // The guard releases the mutex as the exception leaves, so later calls do not block. The code
    // stays set, and further reads throw too until the test resets it.
    if (s_->readThrows) throw dci::dci_exception(*s_->readThrows, "read failed");
    const auto it = s_->values.find(setting.feature);
    if (it == s_->values.end()) return dci::result_e::FeatureUnsupported;
    setting.value = it->second;
    return dci::result_e::Success;
  }
  dci::result_e set_feature_locks(const std::list<feature_lock_t>&) override { return dci::result_e::Success; }
  dci::result_e get_feature_locks(std::list<feature_lock_t>&) override { return dci::result_e::Success; }
  dci::result_e set_configuration(const std::list<dci::device_setting_t>&) override { return dci::result_e::Success; }
  dci::result_e get_configuration(std::list<dci::device_setting_t>&) override { return dci::result_e::Success; }

 private:
  // Shared by lock_feature and unlock_feature, so one lockFailures entry refuses both directions.
  // The attempt is recorded first, and a refusal leaves the locked state as it was.
  dci::result_e lock(dci::device_feature_e f, bool on) {
    std::lock_guard lock(s_->mutex);
    s_->calls.push_back((on ? "lock:" : "unlock:") + std::to_string(static_cast<int>(f)));
    if (const auto it = s_->lockFailures.find(f); it != s_->lockFailures.end()) return it->second;
    s_->locked[f] = on;
    return dci::result_e::Success;
  }
  std::shared_ptr<Shared> s_;
};

class ScriptedBluetooth : public dci::Bluetooth {
 public:
  struct Shared {
    std::mutex mutex;
    // Changes only when the test changes it: deleting or clearing through the interface is
    // recorded in calls but removes nothing here.
    dci::pairing_list_t list;
    std::vector<std::string> calls;
    std::optional<dci::result_e> throws;  // the list and name calls throw a library error with this code
    // Affects only the answer of is_locking_supported. With false, lock_device and unlock_device
    // still record and succeed, so a test can see whether the caller asked before it locked.
    bool lockingSupported = true;
    std::string localName = "Test Headset BT";
  };
  explicit ScriptedBluetooth(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}
  dci::result_e is_pairing_list_management_supported(bool& s) override { s = true; return dci::result_e::Success; }
  dci::result_e get_pairing_list(dci::pairing_list_t& list) override {
    std::lock_guard lock(s_->mutex);
    if (s_->throws) throw dci::dci_exception(*s_->throws, "no list");
    list = s_->list;
    return dci::result_e::Success;
  }
  dci::result_e lock_device(const dci::bdaddr_t& a) override { return call("lock", a); }
  dci::result_e unlock_device(const dci::bdaddr_t& a) override { return call("unlock", a); }
  dci::result_e delete_device(const dci::bdaddr_t& a) override { return call("delete", a); }
  dci::result_e is_locking_supported(bool& s) override {
    std::lock_guard lock(s_->mutex);
    s = s_->lockingSupported;
    return dci::result_e::Success;
  }
  dci::result_e clear_pairing_list(bool all) override { return record(all ? "clear:all" : "clear:unlocked"); }
  dci::result_e enter_pairing_mode() override { return record("pairing"); }
  // Neither this nor disconnect leaves an entry in calls, so a test cannot tell from the record
  // that they ran.
  dci::result_e cancel_pairing_mode() override { return dci::result_e::Success; }
  dci::result_e disconnect() override { return dci::result_e::Success; }
  dci::result_e set_bt_local_name(const std::string& name) override {
    // Must come before record, which takes the mutex again; throwIfScripted has released it by
    // then. When it throws, the attempt is not recorded.
    throwIfScripted("no name");
    // Only the record changes. localName keeps its value, so get_bt_local_name goes on returning
    // the scripted name after a rename.
    return record("name:" + name);
  }
  dci::result_e get_bt_local_name(std::string& name) override {
    throwIfScripted("no name");
    std::lock_guard lock(s_->mutex);
    name = s_->localName;
    return dci::result_e::Success;
  }

 private:
  // Takes the mutex for its own scope only. Calling it with the mutex already held would lock a
  // non-recursive mutex twice.
  void throwIfScripted(const char* text) {
    std::lock_guard lock(s_->mutex);
    if (s_->throws) throw dci::dci_exception(*s_->throws, text);
  }
  dci::result_e call(const char* what, const dci::bdaddr_t& a) { return record(std::string(what) + ":" + dci::format_bd_address(a)); }
  dci::result_e record(const std::string& call) {
    std::lock_guard lock(s_->mutex);
    s_->calls.push_back(call);
    return dci::result_e::Success;
  }
  std::shared_ptr<Shared> s_;
};

// An update interface that records what it is handed and answers as scripted.
class ScriptedFirmwareUpdate : public dci::FirmwareUpdate {
 public:
  // Keeps the bundle without reading it, so a test can query it after the hand-over. The listener
  // is dropped, which means no progress or completion is ever reported from here.
  dci::result_e update_firmware_from_bundle(std::shared_ptr<dci::FirmwareBundle> b,
                                            std::shared_ptr<dci::fw_update_options_t> o,
                                            std::shared_ptr<dci::UpdateListener>) override {
    bundle = std::move(b);
    options = std::move(o);
    // Counts the attempt before the outcome is chosen, so a hand-over that throws or returns a
    // failure counts as well.
    ++handed;
    if (throwOnHandOver) throw dci::dci_exception(dci::result_e::GenericFailure, "hand-over failed");
    return handOverResult;
  }
  bool is_update_running() override { return running; }
  // Leaves running as it is; a test that wants the update to end after a cancel sets the flag
  // itself.
  dci::result_e cancel_update() override { return running ? dci::result_e::Success : dci::result_e::InvalidParameter; }
  // Returns at once, even while running is true, so a test never blocks here.
  void wait_for_update() override {}
  dci::fw_update_capabilities_t get_update_capabilities(dci::component_type_e) override { return capabilities; }

  std::shared_ptr<dci::FirmwareBundle> bundle;
  std::shared_ptr<dci::fw_update_options_t> options;
  int handed = 0;
  // Set by the test alone. A successful hand-over does not switch it on.
  bool running = false;
  bool throwOnHandOver = false;
  dci::result_e handOverResult = dci::result_e::Success;
  dci::fw_update_capabilities_t capabilities;
};

// Each answer is read from a public field at the moment of the call, so a test can change the
// device between two calls, for example its state or its connection.
class TestDevice : public dci::test::StubDevice {
 public:
  dci::device_state_e get_device_state() override { return state; }
  dci::device_connection_e get_device_connection() override { return connection; }
  std::uint16_t get_vendor_id() override { return vendorId; }
  std::uint16_t get_product_id() override { return productId; }
  std::string get_product_name() override { return productName; }
  std::string get_vendor_name() override { return "Ulvor"; }
  std::string get_usb_serial_number() override { return serial; }
  dci::device_status_e get_device_status() override { return status; }
  bool supports_settings() override { return withSettings; }
  std::unique_ptr<dci::DeviceSettings> create_settings_interface() override {
    // Two different cases end in null: a device without settings, and one whose supports_settings
    // says true although the interface cannot be made. Callers have to check the pointer even
    // after a positive supports_settings.
    if (!withSettings || settingsInterfaceFails) return nullptr;
    return std::make_unique<ScriptedSettings>(settings);
  }
  bool has_bluetooth_interface() override { return withBluetooth; }
  std::unique_ptr<dci::Bluetooth> get_bluetooth_interface() override {
    if (!withBluetooth) return nullptr;
    return std::make_unique<ScriptedBluetooth>(bluetooth);
  }
  std::shared_ptr<dci::CDevice> get_parent_device() override { return parent; }
  bool has_update_capability() override { return update != nullptr; }
  // Hands out the same object each time, unlike the settings and Bluetooth interfaces, so its
  // fields can be inspected directly through update.
  std::shared_ptr<dci::FirmwareUpdate> get_fwupdate_interface() override { return update; }

  dci::device_state_e state = dci::device_state_e::Normal;
  dci::device_connection_e connection = dci::device_connection_e::USB;
  dci::device_status_e status = dci::device_status_e::Idle;
  std::uint16_t vendorId = 0x1395;
  std::uint16_t productId = 0x0100;
  std::string productName = "Ulvor Test Headset";
  // connect() registers the device under this text and headsetOf() copies it as serial and device
  // id. Both read it when called, so a test that wants another serial sets it first.
  std::string serial = "SN0001";
  bool withSettings = true;
  bool settingsInterfaceFails = false;  // settings are supported, but no interface can be made
  bool withBluetooth = false;
  // Made together with the device, so a test can script values before the first interface exists.
  std::shared_ptr<ScriptedSettings::Shared> settings = std::make_shared<ScriptedSettings::Shared>();
  std::shared_ptr<ScriptedBluetooth::Shared> bluetooth = std::make_shared<ScriptedBluetooth::Shared>();
  // Null at first, which makes has_update_capability false until a test assigns one.
  std::shared_ptr<ScriptedFirmwareUpdate> update;
  std::shared_ptr<dci::CDevice> parent;
};

// The agent's two listeners, recording every call as "name:args".
class RecordingAgentListeners : public IAppDeviceListener, public IAppUpdateListener {
 public:
  bool handleHsEventsCallback(unsigned int e, std::shared_ptr<DeviceAdapter::AppDeviceInfo> d) override {
    // A null device is recorded with an empty serial, so event 3 without a device gives "hs:3:".
    // record takes and releases mutex_ itself, so the lock below must come after it and not around
    // it.
    record("hs:" + std::to_string(e) + ":" + (d ? d->serialNo : std::string()));
    std::lock_guard lock(mutex_);
    devices_.push_back(d);
    return true;
  }
  bool applySettingsCallback(std::shared_ptr<DeviceAdapter::AppDeviceInfo> d) override {
    return record("apply:" + (d ? d->serialNo : std::string()));
  }
  // The id is written before the battery text although it is the second parameter: ("80",
  // "SN0001") becomes "battery:SN0001:80".
  bool batteryInfoCallback(const std::string& b, const std::string& id) override { return record("battery:" + id + ":" + b); }
  bool hardwareConfigChangeCallback(const std::string& id, const AppDeviceConfig& c) override {
    return record("config:" + id + ":" + c.FeatureName + "=" + c.FeatureValue);
  }
  bool handleDeviceStatusChange(const std::string& id, const std::string& s) override { return record("status:" + id + ":" + s); }
  bool handleDeviceNotification(const std::string& id, const std::string& n) override { return record("note:" + id + ":" + n); }
  bool enumerationCompletedCallback() override { return record("enumerated"); }
  // The text of the details is dropped, so a test sees that the call came but not what it carried.
  bool handleConnectionDetails(const std::string&) override { return record("connection"); }
  void handleFwEventsCallback(unsigned int e, const std::string& t, int p, const std::string& id) override {
    record("fw:" + std::to_string(e) + ":" + t + ":" + std::to_string(p) + ":" + id);
  }
  void handleComponentAvailableCallback(const std::string& id) override { record("components:" + id); }
  void applyUpdateCallback(const std::string& id) override { record("checkupdate:" + id); }

  // Returns a copy made under the lock, so a test can walk through it while callbacks still arrive
  // on other threads.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::shared_ptr<DeviceAdapter::AppDeviceInfo>> devices() {
    std::lock_guard lock(mutex_);
    return devices_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    devices_.clear();
  }

 private:
  // Its constant true is also what the bool callbacks hand back, so the caller sees each of them
  // succeed.
  bool record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    return true;
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::shared_ptr<DeviceAdapter::AppDeviceInfo>> devices_;
};

// The configurations text of (name, value) pairs, as the agent keeps it.
inline std::string configsText(const std::vector<std::pair<std::string, std::string>>& pairs) {
  // One record is made for each pair in the given order, so a name given twice yields two records.
  std::vector<DeviceConfiguration> configs;
  for (const auto& [name, value] : pairs) {
    DeviceConfiguration c;
    c.FeatureName = name;
    c.FeatureValue = value;
    c.preference = Preference::User;
    configs.push_back(c);
  }
  return DeviceConfiguration::ConvertConfigVectorToJsonString(configs);
}

class BridgeFixture : public ::testing::Test {
 protected:
  // A derived fixture that overrides this has to call it first, as MemoryBundleTest does, and add
  // its own registrations afterwards.
  void SetUp() override {
    ICoreUtils::ILoadCoreUtils();
    ConfStoreFactory::ILoadIoCContainerConfStore();
    AppSettingsFactory::ILoadIoCContainerAppSettings();
    auto builder = IOCCManager::GetIOCBuilder();
    // Has to precede build(), because the container set below is made from what the builder holds
    // by then.
    builder->registerInstance<ILogHub>(logs);
    IOCCManager::SetIOCContainer(builder->build());
    // The registry outlives a single test, so it is emptied before and after each one. Otherwise a
    // device connected in one test would still be found in the next.
    dciDeviceDetails::getInstance()->clear();
  }
  void TearDown() override { dciDeviceDetails::getInstance()->clear(); }

  // Needs the exact level and the whole text, over the lines recorded since the log was last
  // cleared. loggedContaining ignores the level and accepts a part of the text.
  bool logged(int level, const std::string& text) {
    for (const auto& l : logs->lines())
      if (l.level == level && l.text == text) return true;
    return false;
  }
  bool loggedContaining(const std::string& text) {
    for (const auto& l : logs->lines())
      if (l.text.find(text) != std::string::npos) return true;
    return false;
  }
  // Registers the device as connected under its serial.
  std::shared_ptr<DCIDeviceInfo> connect(const std::shared_ptr<TestDevice>& device,
                                         std::vector<dci::component_t> components = {}) {
    auto info = std::make_shared<DCIDeviceInfo>();
    info->device = device;
    const auto registry = dciDeviceDetails::getInstance();
    // The device is entered first and its components follow. With the default empty list, the
    // device is connected but reports no component.
    registry->AddDeviceEvents(device, info, device->serial);
    registry->updateDeviceComponents(device, components);
    return info;
  }
  std::shared_ptr<CHeadsetInfo> headsetOf(const std::shared_ptr<TestDevice>& device, std::string configs = {}) {
    // Builds only the agent's record and does not touch the registry, so a test that needs the
    // device to be connected calls connect() as well.
    auto app = std::make_shared<DeviceAdapter::AppDeviceInfo>();
    app->serialNo = device->serial;
    app->deviceId = device->serial;
    app->deviceName = device->productName;
    auto headset = std::make_shared<CHeadsetInfo>(app, 1, 0);
    headset->configs = std::move(configs);
    return headset;
  }

  // GoogleTest makes a new fixture object for each test, so the folder object and the recorded log
  // start afresh every time.
  TempDir root{true};
  std::shared_ptr<RecordingLogHub> logs = std::make_shared<RecordingLogHub>();
};

}  // namespace ulvor::ulvorlink::testing
