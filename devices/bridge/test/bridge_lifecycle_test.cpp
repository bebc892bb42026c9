// The bridge's life with its enumerator (made at once, or by a poll while another
// application holds the devices, with the start-up settings the families read), the camera presets and ranges, and a headset reached
// over two connections at once.
#include <gtest/gtest.h>

#include "bridge/CDevBridge.h"
#include "FakeConfigFileData.h"
#include "bridge/CPresets.h"
#include "bridge_test_support.h"
#include "dci/trennic/trennic_keystore.h"

namespace ulvor::ulvorlink::testing {
namespace {

using dci::result_e;

class LifecycleTest : public BridgeFixture {};

// An enumerator that only counts what the bridge asks of it.
class CountingEnumerator : public dci::DeviceEnumerator {
 public:
  void add_listener(std::shared_ptr<dci::DeviceListener>) override { ++listeners; }
  void remove_listener(std::shared_ptr<dci::DeviceListener>) override { --listeners; }
  void clear_listeners() override {}
  std::list<std::shared_ptr<dci::CDevice>> enumerate_devices(std::shared_ptr<dci::DeviceFilter>) override { return {}; }
  void start_device_tracking(std::shared_ptr<dci::DeviceFilter>) override { ++started; }
  void stop_device_tracking() override { ++stopped; }
  void shutdown_devices() override { ++shutdowns; }
  std::atomic<int> listeners{0}, started{0}, stopped{0}, shutdowns{0};
};

TEST_F(LifecycleTest, AnEnumeratorHeldElsewhereIsPolledForUntilItCanBeMade) {
  auto enumerator = std::make_shared<CountingEnumerator>();
  std::atomic<int> attempts{0};
  auto agent = std::make_shared<RecordingAgentListeners>();
  CDevBridge bridge(
      [&](const auto&) -> std::shared_ptr<dci::DeviceEnumerator> {
        if (++attempts < 4) throw dci::dci_exception(result_e::AnotherAppInExclusiveMode, "held");
        return enumerator;
      },
      std::chrono::milliseconds(1));
  bridge.SetCallbacks(agent, agent);
  bridge.StartTracking();  // no enumerator yet: nothing happens
  EXPECT_EQ(bridge.StartDeviceEnumerationTracker(), 2);
  for (int i = 0; i < 5000 && agent->calls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(agent->calls(), std::vector<std::string>{"enumerated"});
  EXPECT_EQ(attempts.load(), 4);
  EXPECT_TRUE(loggedContaining("Continue polling"));
  bridge.StartTracking();
  bridge.StartTracking();
  EXPECT_EQ(enumerator->started.load(), 1);
  EXPECT_EQ(enumerator->listeners.load(), 1);
  bridge.StopTracking();
  EXPECT_EQ(enumerator->stopped.load(), 1);
  EXPECT_EQ(enumerator->listeners.load(), 0);
  EXPECT_EQ(enumerator->shutdowns.load(), 1);
  // Any other failure is final.
  CDevBridge other([](const auto&) -> std::shared_ptr<dci::DeviceEnumerator> {
    throw dci::dci_exception(result_e::GenericFailure, "broken");
  });
  EXPECT_EQ(other.StartDeviceEnumerationTracker(), 1);
  std::string version = "kept";
  EXPECT_FALSE(other.IsComponentPresent("SN", "EN", version));  // before SetCallbacks
  EXPECT_EQ(version, "kept");
}

// A bridge let go of while it tracks ends the tracking and its devices itself, so that no
// device thread it started outlives it; one that never tracked leaves its enumerator be.
TEST_F(LifecycleTest, ABridgeLetGoOfWhileTrackingShutsItsDevicesDown) {
  auto enumerator = std::make_shared<CountingEnumerator>();
  const auto made = [&](const auto&) -> std::shared_ptr<dci::DeviceEnumerator> { return enumerator; };
  auto agent = std::make_shared<RecordingAgentListeners>();
  {
    CDevBridge bridge(made);
    bridge.SetCallbacks(agent, agent);
    ASSERT_EQ(bridge.StartDeviceEnumerationTracker(), 0);
    bridge.StartTracking();
    ASSERT_EQ(enumerator->started.load(), 1);
  }
  EXPECT_EQ(enumerator->stopped.load(), 1);
  EXPECT_EQ(enumerator->listeners.load(), 0);
  EXPECT_EQ(enumerator->shutdowns.load(), 1);
  {
    CDevBridge bridge(made);
    bridge.SetCallbacks(agent, agent);
    ASSERT_EQ(bridge.StartDeviceEnumerationTracker(), 0);
    bridge.StartTracking();
    bridge.StopTracking();
  }
  EXPECT_EQ(enumerator->stopped.load(), 2);
  EXPECT_EQ(enumerator->shutdowns.load(), 2);
  {
    CDevBridge bridge(made);
    ASSERT_EQ(bridge.StartDeviceEnumerationTracker(), 0);
  }
  EXPECT_EQ(enumerator->stopped.load(), 2);
  EXPECT_EQ(enumerator->shutdowns.load(), 2);
}

// The enumerator gets the start-up settings the device families read, under their keys; a
// key config.txt leaves empty or unset is not handed on, so the family keeps its default.
TEST_F(LifecycleTest, TheFamiliesGetTheirStartupSettingsWithTheEnumerator) {
  const std::string key = dci::trennic_keystore_login_key;
  struct {
    ConfigValues file;
    std::map<std::string, std::string> handed;
  } cases[] = {
      {{{key, "0x1357,0x2468,3,5,0xFF01"}, {"log_level", "3"}}, {{key, "0x1357,0x2468,3,5,0xFF01"}}},
      {{{key, ""}}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    auto builder = IOCCManager::GetIOCBuilder();
    builder->registerInstance<IConfigFileData>(std::make_shared<FakeConfigFileData>(c.file));
    IOCCManager::SetIOCContainer(builder->build());
    std::optional<std::map<std::string, std::string>> handed;
    CDevBridge bridge(
        [&](const dci::DeviceEnumerator::configuration_t& configuration) -> std::shared_ptr<dci::DeviceEnumerator> {
          handed = configuration.family_settings;
          return std::make_shared<CountingEnumerator>();
        });
    EXPECT_EQ(bridge.StartDeviceEnumerationTracker(), 0);
    ASSERT_TRUE(handed);
    EXPECT_EQ(*handed, c.handed);
  }
}

TEST_F(LifecycleTest, PresetsFollowTheLinkedRedGain) {
  CPresets::resetLinkedState();
  const auto read = [](std::vector<std::pair<std::string, std::string>> low, std::vector<std::string> presets) {
    std::vector<DeviceConfiguration> configs;
    for (auto& [n, v] : low) {
      DeviceConfiguration c;
      c.FeatureName = n;
      c.FeatureValue = v;
      configs.push_back(c);
    }
    bool custom = false;
    CPresets::getPresetConfig(configs, presets, custom);
    std::map<std::string, std::string> out;
    for (const auto& c : configs) out[c.FeatureName] = c.FeatureValue;
    return std::make_pair(out, custom);
  };
  auto [a, customA] = read({{"Redgain_Tuning_Irvonne", "0"}, {"Bluegain_Tuning_Irvonne", "2"}}, {"Preset_Temperature_Irvonne"});
  EXPECT_EQ(a["Preset_Temperature_Irvonne"], "Preset_Temperature_Cold_Irvonne");
  EXPECT_FALSE(customA);
  auto [b, customB] = read({{"Redgain_Tuning_Irvonne", "-1"}}, {"Anti_Redness_Irvonne"});
  EXPECT_EQ(b["Anti_Redness_Irvonne"], "Anti_Redness_Enabled_Irvonne");
  auto [c, customC] = read({{"Redgain_Tuning_Irvonne", "0"}, {"Bluegain_Tuning_Irvonne", "2"}}, {"Preset_Temperature_Irvonne"});
  EXPECT_EQ(c["Preset_Temperature_Irvonne"], "Custom");
  EXPECT_TRUE(customC);
  auto [d, customD] = read({{"Redgain_Tuning_Irvonne", "3"}}, {"Anti_Redness_Irvonne"});
  EXPECT_EQ(d["Anti_Redness_Irvonne"], "Custom");
  // Writing a preset: the red gain last read decides the anti-redness value.
  read({{"Redgain_Tuning_Irvonne", "2"}}, {"Anti_Redness_Irvonne"});
  const auto enable = CPresets::setPresetConfig("Anti_Redness_Irvonne", "Anti_Redness_Enabled_Irvonne");
  ASSERT_EQ(enable.size(), 1u);
  EXPECT_EQ(enable[0].FeatureValue, "1");
  CPresets::resetLinkedState();
  const auto warm = CPresets::setPresetConfig("Preset_Temperature_Irvonne", "Preset_Temperature_Warm_Irvonne");
  ASSERT_EQ(warm.size(), 2u);
  EXPECT_EQ(warm[0].FeatureName, "Bluegain_Tuning_Irvonne");
  EXPECT_EQ(warm[0].FeatureValue, "-1");
  EXPECT_EQ(warm[1].FeatureValue, "2");
  EXPECT_TRUE(CPresets::setPresetConfig("Not_A_Preset", "x").empty());
  EXPECT_TRUE(logged(kLogException, "invalid map<K, T> key"));
  for (const auto& [text, out] : std::vector<std::pair<std::string, bool>>{{"-1", false}, {"2", false}, {"3", true}, {"-2", true}, {"x", true}, {"", true}}) {
    EXPECT_EQ(isGainValueOutOfRange(text), out) << text;
  }
}

TEST_F(LifecycleTest, RangesMarkSettingsAwayFromTheirDefault) {
  CDevBridge bridge;
  auto headset = std::make_shared<CHeadsetInfo>(std::make_shared<DeviceAdapter::AppDeviceInfo>(), 1, 0);
  dci::feature_properties_t properties;
  properties.range = dci::value_range_t{-10, 10, 1, 3, true};
  DeviceConfiguration sharpness;
  sharpness.FeatureName = "Sharpness_Irvonne";
  sharpness.FeatureValue = "3";
  bridge.CheckAndUpdateFeatureRanges(headset, sharpness, properties);
  EXPECT_FALSE(headset->enableAdvancedMenu);
  EXPECT_EQ(sharpness.Properties, R"({"auto_support":true,"default_val":"3","max_val":"10","min_val":"-10","step":"1"})");
  sharpness.FeatureValue = "4";
  bridge.CheckAndUpdateFeatureRanges(headset, sharpness, properties);
  EXPECT_TRUE(headset->enableAdvancedMenu);
  headset->enableAdvancedMenu = false;
  DeviceConfiguration mode;
  mode.FeatureName = "White_Balance_Mode_Irvonne";
  mode.FeatureValue = "4";
  bridge.CheckAndUpdateFeatureRanges(headset, mode, properties);
  EXPECT_FALSE(headset->enableAdvancedMenu);
  EXPECT_TRUE(mode.Properties.empty());
}

TEST_F(LifecycleTest, AHeadsetOverTwoConnectionsIsOneDeviceToTheAgent) {
  auto agent = std::make_shared<RecordingAgentListeners>();
  auto listener = std::make_shared<CDCIListener>(agent, agent);
  auto usb = std::make_shared<TestDevice>();
  auto dongle = std::make_shared<TestDevice>();
  dongle->connection = dci::device_connection_e::BluetoothViaDongle;
  dci::device_details_t details;
  details.serial_number = "SN0001";
  details.device_id = "SN0001";
  for (const auto& d : {usb, dongle}) {
    listener->device_added(d);
    listener->device_details_available(d, details);
  }
  listener->device_details_available(usb, details);  // the same connection again
  EXPECT_EQ(agent->calls(), (std::vector<std::string>{"hs:0:SN0001", "connection", "apply:SN0001", "hs:0:SN0001",
                                                      "connection", "apply:SN0001", "hs:0:SN0001"}));
  agent->clear();
  listener->device_removed(usb);
  EXPECT_EQ(agent->calls(), (std::vector<std::string>{"connection", "hs:11:SN0001", "components:SN0001"}));
  agent->clear();
  listener->device_removed(dongle);
  EXPECT_EQ(agent->calls(), (std::vector<std::string>{"connection", "hs:4:SN0001"}));
  // Another vendor's device gets its own codes and never enters the registry.
  auto foreign = std::make_shared<TestDevice>();
  foreign->vendorId = 0x047F;
  agent->clear();
  listener->device_details_available(foreign, details);
  listener->device_removed(foreign);
  EXPECT_EQ(agent->calls(), (std::vector<std::string>{"hs:1:SN0001", "hs:5:SN0001"}));
  EXPECT_EQ(dciDeviceDetails::getInstance()->getDeviceInfoBySerialNum("SN0001"), nullptr);
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
