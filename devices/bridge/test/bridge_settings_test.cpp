// The adapter's feature settings on a scripted device: locks by preference and lock kind,
// the Bluetooth name and pairing list with the device's failures, values of a device whose
// parent is busy or whose read fails, the order of a configuration set; and the battery
// and package-name texts. Each checks what the log says where the log is the only witness.
#include <gtest/gtest.h>

#include "bridge/DCIUtil.h"
#include "bridge/DevBridgeSettings.h"
#include "bridge_test_support.h"
#include "dci/agent/feature_key_tables.h"
#include "dci/device/unknown_usb_device.h"

namespace ulvor::ulvorlink::testing {
namespace {

using dci::result_e;

std::string code(result_e r) { return std::to_string(static_cast<int>(r)); }

class SettingsTest : public BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    settings = std::make_unique<DevBridgeSettings>();
    connect(device);
  }
  static dci::device_feature_e feature(const char* key) {
    return static_cast<dci::device_feature_e>(feature_code_of_key(key));
  }
  DeviceConfiguration config(const std::string& name, Preference preference = Preference::User) {
    DeviceConfiguration c;
    c.FeatureName = name;
    c.preference = preference;
    return c;
  }
  int count(int level, const std::string& text) {
    int n = 0;
    for (const auto& l : logs->lines()) n += l.level == level && l.text == text ? 1 : 0;
    return n;
  }
  std::shared_ptr<TestDevice> device = std::make_shared<TestDevice>();
  std::unique_ptr<DevBridgeSettings> settings;
};

TEST_F(SettingsTest, LocksFollowThePreferenceAndTheLockKind) {
  const char* key = "Audio_Limiter_Lomvast";
  const auto f = feature(key);
  ASSERT_NE(static_cast<int>(f), 0);
  const auto lockCall = "lock:" + std::to_string(static_cast<int>(f));
  const auto unlockCall = "unlock:" + std::to_string(static_cast<int>(f));
  struct Case {
    std::int32_t lockMode;
    Preference preference;
    std::string call;  // empty: the device is not asked
  };
  const std::vector<Case> cases = {
      {dci::lock_mode_none, Preference::Tenant, ""},
      {dci::lock_mode_tenant, Preference::Tenant, lockCall},
      {dci::lock_mode_tenant, Preference::User, unlockCall},
      {dci::lock_mode_tenant, Preference::Hardware, unlockCall},
      {dci::lock_mode_user, Preference::Tenant, lockCall},
      {dci::lock_mode_user, Preference::User, lockCall},
      {dci::lock_mode_user, Preference::Hardware, unlockCall},
  };
  auto scripted = std::make_shared<ScriptedSettings>(device->settings);
  for (const auto& c : cases) {
    const auto label = std::to_string(c.lockMode) + "/" + std::to_string(static_cast<int>(c.preference));
    logs->clear();
    device->settings->calls.clear();
    device->settings->properties[f].lock_mode = c.lockMode;
    const auto answer = settings->SetLockState(scripted, config(key, c.preference));
    EXPECT_EQ(answer, c.call.empty() ? kGenericFailure : 0) << label;
    EXPECT_EQ(device->settings->calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call})
        << label;
    EXPECT_EQ(logged(kLogInfo, std::string("Lock/Unlock applied for feature ") + key), !c.call.empty()) << label;
  }
  // A refused lock is passed on and said.
  device->settings->properties[f].lock_mode = dci::lock_mode_user;
  device->settings->lockFailures[f] = result_e::CommandRetry;
  EXPECT_EQ(settings->SetLockState(scripted, config(key)), static_cast<std::int32_t>(result_e::CommandRetry));
  EXPECT_TRUE(logged(kLogInfo, std::string("Feature ") + key + " supports lock/unlock but error occurs while lock/unlock."));
  device->settings->lockFailures.clear();

  // The lock state is read only for the lock kind asked about.
  device->settings->locked[f] = true;
  logs->clear();
  EXPECT_EQ(settings->getFeatureLockState(*scripted, key, dci::lock_mode_user), LockState::Locked);
  EXPECT_TRUE(logged(kLogInfo, "Supports LOCK "));
  EXPECT_TRUE(logged(kLogInfo, std::string("Feature: ") + key + " lock status is: 0 lockResult:0"));
  logs->clear();
  EXPECT_EQ(settings->getFeatureLockState(*scripted, key, dci::lock_mode_tenant), LockState::NotLockable);
  EXPECT_FALSE(logged(kLogInfo, "Supports LOCK "));
  EXPECT_TRUE(logged(kLogInfo, std::string("Feature: ") + key + " lock status is: 2 lockResult:10000"));
}

TEST_F(SettingsTest, BluetoothNameAndPairingListAreTextOrNA) {
  std::int32_t result = kGenericFailure;
  EXPECT_EQ(settings->getPairingList(device, result), "NA");
  EXPECT_EQ(settings->getBTName(device, result), "NA");
  EXPECT_TRUE(logged(kLogInfo, "Bluetooth nameNA"));

  device->withBluetooth = true;
  device->bluetooth->lockingSupported = false;
  EXPECT_EQ(settings->getPairingList(device, result), R"({"List":"[]","LockSupport":false})");
  EXPECT_EQ(result, 0);
  // The name read through the feature road is also the headset's.
  auto headset = headsetOf(device);
  result = kGenericFailure;
  EXPECT_EQ(settings->getFeatureValue(device, "Bluetooth_Name_Duplex_BT", headset, result), "Test Headset BT");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(headset->device->BtName, "Test Headset BT");
  EXPECT_TRUE(logged(kLogInfo, "Bluetooth nameTest Headset BT"));

  // The device's failures end in "NA" and a line each.
  device->bluetooth->throws = result_e::DeviceNotResponding;
  const auto c = code(result_e::DeviceNotResponding);
  EXPECT_EQ(settings->getPairingList(device, result), "NA");
  EXPECT_TRUE(logged(kLogException, "exception while getting pairing list" + c + "message: no list"));
  EXPECT_EQ(settings->getBTName(device, result), "NA");
  EXPECT_TRUE(logged(kLogException, "exception while getting bt name " + c + "message: no name"));
  EXPECT_EQ(settings->setBTName(device, "New Name"), kGenericFailure);
  EXPECT_TRUE(logged(kLogException, "exception while setting bt name " + c + "message: no name"));
}

TEST_F(SettingsTest, ValuesWaitForABusyParentAndAFailedReadIsNA) {
  const char* key = "Sidetone_Lomvast";
  const auto f = feature(key);
  ASSERT_NE(static_cast<int>(f), 0);
  dci::volume_level_t level;
  level.level = 3;
  level.max_level = 7;
  device->settings->values[f] = level;
  dci::hardware_id_t id;
  id.vendor_id = 0x1395;
  id.product_id = 0x0200;
  id.product_name = "Ulvor Test Base";
  auto parent = std::make_shared<dci::PUnknownUsbDevice>(std::weak_ptr<dci::EnumerationDeviceInterface>{}, id);
  device->parent = parent;
  auto headset = headsetOf(device);
  std::int32_t result = kGenericFailure;

  parent->enter_maintenance();
  EXPECT_EQ(settings->getFeatureValue(device, key, headset, result), "NA");
  EXPECT_TRUE(logged(kLogWarn, "Ulvor Test Headset parent Device Ulvor Test Base is in maintanance mode "));
  EXPECT_TRUE(logged(kLogWarn, "Ulvor Test Headset Feature values are not available so it will be handled once "
                               "parent device is normal"));
  EXPECT_EQ(device->settings->reads, 0);
  EXPECT_FALSE(loggedContaining("Feature Value: "));

  parent->exit_maintenance();
  logs->clear();
  EXPECT_EQ(settings->getFeatureValue(device, key, headset, result), "43");  // 3 of 7, rounded
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(logged(kLogTrace, std::string("Feature Name: ") + key + ", Feature Value: 43"));

  device->settings->readThrows = result_e::CommandRetry;
  logs->clear();
  EXPECT_EQ(settings->getFeatureValue(device, key, headset, result), "NA");
  EXPECT_TRUE(logged(kLogException, "Exception thrown while checking is_feature_supported API" +
                                        code(result_e::CommandRetry) + "message: read failed"));
  EXPECT_TRUE(logged(kLogTrace, std::string("Feature Name: ") + key + ", Feature Value: NA"));
}

TEST_F(SettingsTest, AConfigurationSetWithoutASettingsInterfaceKeepsOrDropsItsOrder) {
  const std::vector<DeviceConfiguration> set = {config("Sidetone_Lomvast"), config("Audio_Limiter_Lomvast")};
  const auto names = [](const std::vector<DeviceConfiguration>& v) {
    std::vector<std::string> out;
    for (const auto& c : v) out.push_back(c.FeatureName);
    return out;
  };
  EXPECT_EQ(names(settings->rearrangeTheOrderOfConfigurations(nullptr, set)), names(set));
  device->withSettings = false;
  EXPECT_EQ(names(settings->rearrangeTheOrderOfConfigurations(device, set)), names(set));
  device->withSettings = true;
  device->settingsInterfaceFails = true;
  const std::string line = "Failed to createsettings interface l_hSettings is NULL, returning empty vector";
  EXPECT_TRUE(settings->rearrangeTheOrderOfConfigurations(device, {}).empty());
  EXPECT_EQ(count(kLogInfo, line), 0);
  EXPECT_TRUE(settings->rearrangeTheOrderOfConfigurations(device, set).empty());
  EXPECT_EQ(count(kLogInfo, line), 1);
}

TEST_F(SettingsTest, BatteryAndPackageNameTexts) {
  using B = dci::battery_status_t;
  B low;
  low.state = B::state_e::Discharging;
  low.detail = B::discharging_info_e::LowPower;
  low.percent = 15;
  EXPECT_EQ(DCIUtil::getBatteryInfo({low}),
            R"([{"Battery_Low":true,"Battery_Percentage":15,"Battery_Status":"Battery_Status_Present",)"
            R"("Charging_Status":"Charging_Status_NotCharging","Device_Type":"DEFAULTDEVICE"}])");
  EXPECT_TRUE(logged(kLogInfo, "BatteryInfo  battery_percentage= 15  Charging_Status= Charging_Status_NotCharging "
                               "deviceType= DEFAULTDEVICE"));
  // An unknown level is reported as it is and said once for each battery.
  B unknown;
  unknown.state = static_cast<B::state_e>(5);
  unknown.percent = 255;
  unknown.device_type = B::device_type_e::LeftEarbud;
  logs->clear();
  EXPECT_EQ(DCIUtil::getBatteryInfo({unknown, unknown}),
            R"([{"Battery_Percentage":255,"Battery_Status":"Battery_Status_Present","Charging_Status":"Charging_Status_NA",)"
            R"("Device_Type":"LEFTEARBUD"},{"Battery_Percentage":255,"Battery_Status":"Battery_Status_Present",)"
            R"("Charging_Status":"Charging_Status_NA","Device_Type":"LEFTEARBUD"}])");
  EXPECT_EQ(count(kLogInfo, "battery in percents 255 represent an unknown battery level "), 2);

  // The recovery device is known by the product text it is given, not its own name.
  dci::component_t recovery;
  recovery.name = "Recovery";
  recovery.vendor_id = 0x0572;
  recovery.product_id = 0x1B08;
  const std::map<std::string, std::string> packages = {{"Ulvor Test Headset", "pkg-r"}, {"Recovery", "pkg-own"}};
  logs->clear();
  EXPECT_EQ(DCIUtil::getFWPackageName(recovery, packages, "Ulvor", "Ulvor Test Headset", ""), "pkg-r");
  EXPECT_TRUE(logged(kLogInfo, "Device is Connexant recovery deviceUlvor Test Headset"));
  recovery.product_id = 0x1B09;
  logs->clear();
  EXPECT_EQ(DCIUtil::getFWPackageName(recovery, packages, "Ulvor", "Ulvor Test Headset", ""), "pkg-own");
  EXPECT_FALSE(loggedContaining("Connexant recovery"));
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
