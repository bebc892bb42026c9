// The agent on the real device hub, bridge, enumerator and device factory with a simulated
// Trennic base plugged in through the scripted discovery source: the agent lists the base
// with its details and the master headset nested under it, the headset's battery change
// reaches the agent's record, a flash-key setting is read through the hub and written
// through the agent's apply-config export after the keystore login with the units' own
// constants, a key the base holds locked reads as locked and its refused write is reported
// as a failure, and the base leaving takes its headset with it. Each unit answers for
// itself (its serial number, its DECT identity), as the hardware does: a base with an
// undocked headset stays listed beside it, and a local update ordered for it finds it.
#include <gtest/gtest.h>

#include <chrono>

#include "AgentOnHubFixture.h"
#include "dci/trennic/trennic_base_station_device.h"
#include "dci/trennic/trennic_keystore.h"
#include "dci/trennic/trennic_settings.h"
#include "rtx_base_simulator.h"
#include "trennic_base_simulator.h"

namespace ulvor::ulvorlink::testing {
namespace {

using dci::testing::sim_bytes_t;
using dci::testing::TrennicSimFlash;

constexpr const char* kBaseSerial = "TB12345678901234";
constexpr const char* kHeadsetSerial = "TH98765432109876";
constexpr std::uint16_t kBaseProduct = 0x0054;
constexpr std::uint16_t kHeadsetProduct = 0x00CE;
constexpr std::uint8_t kMasterHeadset = 0x15;
constexpr std::uint16_t kRadioRangeKey = 0x21;

// The units' own login constants, which the agent uses while its start-up settings name none.
TrennicSimFlash::rule_t unitsOwnRule() {
  const auto rule = dci::parse_trennic_login_rule(dci::trennic_keystore_login_default);
  return {rule->first_mask, rule->second_mask, rule->first_addend, rule->second_addend, rule->modulus};
}

sim_bytes_t text(const std::string& s, std::size_t size) {
  sim_bytes_t b(s.begin(), s.end());
  b.resize(size, 0x00);
  return b;
}

// The device library's own factory: the base becomes a TrennicBaseStationDevice.
class TrennicSettingsAgentTest : public AgentOnHubTest {
 protected:
  TrennicSettingsAgentTest() : AgentOnHubTest(std::chrono::seconds(20)) {}

  void SetUp() override {
    scriptBase();
    AgentOnHubTest::SetUp();
  }
  // The agent's product data names the values of the radio range setting.
  std::string productData() const override {
    return R"({"featureOptions": {"Radio_Range_Trennic": )"
           R"(["Long_Range_Trennic", "Medium_Range_Trennic", "Short_Range_Trennic"]}})";
  }

  // A base of firmware 2.3.30 (its RTX side) and protocol 2.3.70 with a Skarn HS 10 as its
  // master headset, its radio range at medium in flash.
  void scriptBase() {
    rtx.module().on_hw_test(dci::rtx_subcommand::firmware_version, [](const dci::testing::rtx_frame_t&) {
      return std::vector<std::vector<std::uint8_t>>{dci::testing::rtx_hw_test_confirm(
          dci::rtx_subcommand::firmware_version, {0x02, 0x00, 0x03, 0x00, 0x30, 0x00})};
    });
    sim.attach_rtx_module(rtx.module().device);
    sim.answer({0x01, 0x04}, {0x02, 0x00, 0x03, 0x00, 0x46, 0x00});
    sim.answer({0xEF, 0xEE, 0x04}, {0x01, 0x00});
    sim.answer({0x01, 0x0A}, {0x01});
    sim.answer({0xEF, 0xEA, 0x15}, {0x00, 0x00});  // idle: the agent may change its settings
    sim.answer({0xEF, 0xE9, 0x0F, 0x01}, {0x01});
    sim.answer({0x01, 0x0B}, sim_bytes_t(kBaseSerial, kBaseSerial + 16));
    sim.answer({0xEF, 0xE8, 0x03}, {0x01, 0x02, 0x03, 0x04, 0x05, 0x00});
    sim.answer_for(0x01, {0x01, 0x09}, {0x00, 0x00});
    sim.answer_for(0x05, {0x01, 0x09}, {0x01, 0x00});  // the master headset is there
    scriptHeadset("Drovane Skarn HS 10", {0x2A, 0x00}, {0x03, 0x00});  // 42 %, charging in its cradle
    sim.serve_flash(unitsOwnRule());
    sim.with_flash([](TrennicSimFlash& f) {
      f.keys[{0x05, kRadioRangeKey}] = {0x01};
      f.keys[{0x05, dci::trennic_key_lock}] = sim_bytes_t(8, 0x00);  // nothing held to the switches
    });
  }

  // The master headset: its firmware 2.1.5, its model, its battery level and charging
  // state, and its own serial number and DECT identity.
  void scriptHeadset(const std::string& model, const sim_bytes_t& battery, const sim_bytes_t& charging) {
    sim.answer_for(kMasterHeadset, {0x01, 0x03}, {0x02, 0x00, 0x01, 0x00, 0x05, 0x00});
    sim.answer_for(kMasterHeadset, {0x09, 0x01}, text(model, 40));
    sim.answer_for(kMasterHeadset, {0xEF, 0xE9, 0x07}, battery);
    sim.answer_for(kMasterHeadset, {0xEF, 0xE9, 0x08}, charging);
    sim.answer_for(kMasterHeadset, {0x01, 0x0B}, sim_bytes_t(kHeadsetSerial, kHeadsetSerial + 16));
    sim.answer_for(kMasterHeadset, {0xEF, 0xE8, 0x03}, {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x00});
  }

  dci::scripted_interface_t record() {
    auto r = hidRecord("trennic-base", "G-TRENNIC", kBaseProduct, "Ulvor Skarn 9400 Base", dci::trennic_base_usage);
    r.port_path = "1-6";
    r.create_raw_io = [this]() -> std::unique_ptr<dci::RawDeviceIO> { return sim.open_io(); };
    r.create_hid_io = [this]() -> std::unique_ptr<dci::HIDDeviceIO> { return sim.open_io(); };
    return r;
  }

  DeviceConfiguration readRadioRange(const std::shared_ptr<CHeadsetInfo>& base) {
    const auto read = hub->readDeviceConfiguration(base->clone(), {"Radio_Range_Trennic"});
    const auto configs = DeviceConfiguration::ConvertJsonInConfiguration(web::json::value::parse(read));
    if (configs.size() == 1) return configs[0];
    DeviceConfiguration none;
    none.FeatureValue = "<none>";
    return none;
  }
  std::string radioRange(const std::shared_ptr<CHeadsetInfo>& base) { return readRadioRange(base).FeatureValue; }
  sim_bytes_t storedRadioRange() {
    return sim.with_flash([](TrennicSimFlash& f) { return f.keys[{0x05, kRadioRangeKey}]; });
  }

  // The simulated base outlives the agent, whose threads talk to it until TearDown has ended it.
  dci::testing::RtxBaseSimulator rtx;
  dci::testing::TrennicBaseSimulator sim;
};

TEST_F(TrennicSettingsAgentTest, BaseAndHeadsetReachTheAgentTakeSettingsAndLeaveTogether) {
  ASSERT_NO_FATAL_FAILURE(startAndPlug(record()));
  const auto base = waitForProduct(kBaseProduct);
  ASSERT_TRUE(base) << "the agent never got the base";
  EXPECT_EQ(base->device->VendorId, dci::ulvor_vendor_id);
  EXPECT_EQ(base->device->serialNo, kBaseSerial);
  EXPECT_EQ(base->device->firmwareVersion, "2.3.30");  // read over the base's RTX side

  const auto headset = waitForProduct(kHeadsetProduct);
  ASSERT_TRUE(headset) << "the agent never got the headset";
  EXPECT_EQ(headset->device->serialNo, kHeadsetSerial);
  EXPECT_EQ(headset->device->baseDeviceId, base->device->deviceId);
  // The base is still listed beside its headset, each under its own id.
  ASSERT_TRUE(listedByProduct(kBaseProduct)) << "the headset took the base's place";
  EXPECT_EQ(core->FindDeviceFromDeviceID(base->device->deviceId)->device->productId, kBaseProduct);

  // The headset's battery change: the base reads the headset's battery and the agent's
  // record of the headset takes it.
  ASSERT_TRUE(eventually([&] {
    sim.push_datagram(dci::testing::trennic_sim_event({0xEF, 0xDF, 0xF0, 0x03, 0x2A}, 0x15));
    const auto h = listedByProduct(kHeadsetProduct);
    return h && !h->device->Battery_Info.empty();
  })) << "the battery change never reached the agent";
  const auto battery = web::json::value::parse(listedByProduct(kHeadsetProduct)->device->Battery_Info);
  ASSERT_TRUE(battery.is_array() && battery.size() == 1) << listedByProduct(kHeadsetProduct)->device->Battery_Info;
  EXPECT_EQ(battery.at(0).at("Battery_Percentage").as_integer(), 42);
  EXPECT_EQ(battery.at(0).at("Charging_Status").as_string(), "Charging_Status_Charging");

  // The radio range read through the hub, then written through the agent after the login
  // with the units' own constants.
  EXPECT_EQ(radioRange(base), "Medium_Range_Trennic");
  IApplyConfig(base->device->deviceId, "Radio_Range_Trennic", "Long_Range_Trennic");
  EXPECT_TRUE(eventually([&] { return storedRadioRange() == sim_bytes_t{0x00}; })) << "the write never reached the base";
  EXPECT_EQ(radioRange(base), "Long_Range_Trennic");
  EXPECT_GE(sim.with_flash([](TrennicSimFlash& f) { return f.logins; }), 1);

  EXPECT_EQ(readRadioRange(base).lockState, LockState::Unlocked);

  // The base holds the key to its own switch (its bit in the lock bitmap, byte 4 bit 1)
  // and refuses to write it: the agent sees it locked, and the write is reported failed.
  sim.with_flash([](TrennicSimFlash& f) {
    f.keys[{0x05, dci::trennic_key_lock}][4] = 0x02;
    f.refused.insert(kRadioRangeKey);
  });
  EXPECT_EQ(readRadioRange(base).lockState, LockState::Locked);
  EXPECT_NE(hub->setDeviceFeature(base->clone(), "Radio_Range_Trennic", "Short_Range_Trennic"), 0);
  EXPECT_EQ(storedRadioRange(), sim_bytes_t{0x00});
  EXPECT_EQ(radioRange(base), "Long_Range_Trennic");

  // The base leaves, and its headset with it.
  source->unplug("trennic-base");
  EXPECT_TRUE(eventually([&] { return listedByProduct(kBaseProduct) == nullptr && listedByProduct(kHeadsetProduct) == nullptr; }))
      << "the unplug did not end the base and its headset";
}

// The base with a Skarn HS 20 as its master headset, out of its cradle: the base tells it
// undocked, the headset discharges.
class TrennicUndockedHeadsetAgentTest : public TrennicSettingsAgentTest {
 protected:
  void SetUp() override {
    scriptBase();
    scriptHeadset("Drovane Skarn HS 20", {0x50, 0x00}, {0x00, 0x00});  // 80 %, not charging
    sim.answer_for(0x01, {0xEF, 0xEA, 0x10}, {0x02, 0x00});              // the headset is not docked
    AgentOnHubTest::SetUp();
  }
};

TEST_F(TrennicUndockedHeadsetAgentTest, TheBaseStaysListedBesideItAndALocalUpdateFindsIt) {
  constexpr std::uint16_t kHs20Product = 0x00CF;
  ASSERT_NO_FATAL_FAILURE(startAndPlug(record()));
  const auto headset = waitForProduct(kHs20Product);
  ASSERT_TRUE(headset) << "the agent never got the headset";
  EXPECT_EQ(headset->device->serialNo, kHeadsetSerial);
  // What the device list shows: the base and its headset, each under its own id.
  const auto base = listedByProduct(kBaseProduct);
  ASSERT_TRUE(base) << "the base is missing from the list beside its headset";
  EXPECT_EQ(base->device->serialNo, kBaseSerial);
  EXPECT_EQ(headset->device->baseDeviceId, base->device->deviceId);
  EXPECT_NE(headset->device->deviceId, base->device->deviceId);

  // A local update ordered for the base from a package that is not there: the run finds the
  // base and stops at the package.
  auto entry = web::json::value::object();
  entry["deviceId"] = web::json::value::string(base->device->deviceId);
  entry["deviceAddress"] = web::json::value::string(base->device->deviceAddress);
  entry["productName"] = web::json::value::string(base->device->deviceName);
  entry["filePath"] = web::json::value::string((root.path() / "missing.zip").string());
  auto list = web::json::value::array();
  list[0] = entry;
  IDeviceUpdateAsync(list.serialize(), "Local", false);
  EXPECT_FALSE(waitLogged("file path is empty after copy update file").empty()) << "the local update never ran";
  EXPECT_TRUE(logged("Device not found in the list").empty());
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
