// The agent on the real device hub, bridge, enumerator and device factory with a simulated
// RTX base plugged in through the scripted discovery source: the agent gets the base's
// record, a DIP-held setting is read and written through the hub, a DECT firmware package
// handed over through the hub updates the base against the simulated update side of its
// module (both restart waits and the final phase) with its progress at the agent's
// callbacks; and the headset behind a simulated dongle is made by its model.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "AgentOnHubFixture.h"
#include "dci/rtx/rtx_device.h"
#include "dci/rtx/rtx_firmware_updater.h"
#include "dci/trennic/trennic_headset_via_dongle.h"
#include "dect_update_peer.h"
#include "one_area_update.h"
#include "reboot_wait_recorder.h"
#include "rtx_base_simulator.h"
#include "rtx_test_timing.h"

namespace ulvor::ulvorlink::testing {
namespace {

using dci::testing::RtxBaseSimulator;
using dci::testing::reboot_wait_t;
using dci::testing::RebootWaits;

constexpr const char* kBaseSerial = "A123456789012345";
constexpr std::uint16_t kBaseProduct = 0x0077;

// The family's own classes on a clock of the test, so the pauses after module writes and
// the update engine's deadlines cost nothing; the simulated module stays attached across
// its restarts.
template <typename Base>
class SteppedRtx : public dci::testing::RecordsRebootWaits<Base> {
 public:
  SteppedRtx(const std::weak_ptr<dci::EnumerationDeviceInterface>& e, const dci::hardware_id_t& id,
             std::shared_ptr<RebootWaits> waits)
      : dci::testing::RecordsRebootWaits<Base>(std::move(waits), e, dci::internal_device_details_t(id),
                                               std::make_shared<dci::testing::SteppedRtxTiming>()) {}
};

class RtxAgentTest : public AgentOnHubTest {
 protected:
  RtxAgentTest() : AgentOnHubTest(std::chrono::seconds(20)) {}

  // The agent's product data names the values of the radio range setting.
  std::string productData() const override {
    return R"({"featureOptions": {"Reduced_Range": ["Long_Range", "Short_Range"]}})";
  }
  // The factory chooses the class by product; the family's classes get the test's clock.
  device_classes_t deviceClasses() override {
    return {{dci::device_class_e::RtxDevice,
             [this](const auto& e, const auto& id, auto) {
               return std::make_shared<SteppedRtx<dci::RtxDevice>>(e, id, waits);
             }},
            {dci::device_class_e::RtxDongle, [this](const auto& e, const auto& id, auto) {
               auto dongle = std::make_shared<SteppedRtx<dci::RtxDongle>>(e, id, waits);
               dongle->set_headset_via_dongle_maker(dci::trennic_headset_via_dongle_maker({}));
               return dongle;
             }}};
  }

  static dci::scripted_interface_t record(RtxBaseSimulator& sim, const std::string& id, std::uint16_t product,
                                          const std::string& name) {
    auto r = hidRecord(id, "G-" + id, product, name, dci::rtx_protocol_usage);
    r.port_path = "1-5";
    r.create_raw_io = [&sim]() -> std::unique_ptr<dci::RawDeviceIO> { return sim.module().open_io(); };
    r.create_hid_io = [&sim]() -> std::unique_ptr<dci::HIDDeviceIO> { return sim.module().open_io(); };
    return r;
  }

  // The simulated module and its update side outlive the agent, whose threads talk to them
  // until TearDown has ended it.
  RtxBaseSimulator sim;
  std::unique_ptr<dci::testing::DectUpdatePeer<dci::protocol::Rtx>> peer;
  std::shared_ptr<RebootWaits> waits = std::make_shared<RebootWaits>();
};

TEST_F(RtxAgentTest, BaseIsSetAndUpdatedThroughTheHub) {
  // Radio range held by the DIP switch, overridden to short range by the module's setting.
  sim.change([](auto& s) {
    s.dip_hw = 0x08;
    s.dip_mask = 0x08;
    s.dip_setting = 0x08;
  });
  peer = std::make_unique<dci::testing::DectUpdatePeer<dci::protocol::Rtx>>(sim.module());
  dci::testing::expect_one_area_update(*peer);

  const auto image = dci::testing::one_area_image();
  writePackage("rtx-pkg", "BaseStationFWFile", "base.fwu", "1.71", image);

  ASSERT_NO_FATAL_FAILURE(startAndPlug(record(sim, "rtx-base", kBaseProduct, "Ulvor Skarn 9400")));
  const auto base = waitForSerial(kBaseSerial);
  ASSERT_TRUE(base) << "the agent never got the base";
  EXPECT_EQ(base->device->VendorId, dci::ulvor_vendor_id);
  EXPECT_EQ(base->device->productId, kBaseProduct);

  // The DIP-held radio range as the agent reads it, then written through the hub.
  const auto readRange = [&] {
    const auto read = hub->readDeviceConfiguration(base->clone(), {"Reduced_Range"});
    const auto configs = DeviceConfiguration::ConvertJsonInConfiguration(web::json::value::parse(read));
    return configs.size() == 1 ? configs[0].FeatureValue : std::string("<none>");
  };
  EXPECT_EQ(readRange(), "Short_Range");
  EXPECT_EQ(hub->setDeviceFeature(base->clone(), "Reduced_Range", "Long_Range"), 0);
  EXPECT_EQ(sim.state().dip_setting, 0x00);
  EXPECT_EQ(readRange(), "Long_Range");

  // A configuration written through the hub: a value the user or the tenant chose overrides
  // the switch and is what the base then shows; one of the device's own preference hands
  // the range back to the switch (short range here), whatever value it carried.
  struct Case {
    Preference preference;
    const char* value;
    const char* shown;
    std::uint8_t mask;
  };
  const Case cases[] = {{Preference::User, "Long_Range", "Long_Range", 0x08},
                        {Preference::Hardware, "Long_Range", "Short_Range", 0x00},
                        {Preference::Tenant, "Long_Range", "Long_Range", 0x08},
                        {Preference::User, "Short_Range", "Short_Range", 0x08}};
  for (const auto& c : cases) {
    DeviceConfiguration record;
    record.FeatureName = "Reduced_Range";
    record.FeatureValue = c.value;
    record.preference = c.preference;
    std::vector<DeviceConfiguration> records{record};
    const auto answer =
        hub->writeDeviceConfiguration(base->clone(), DeviceConfiguration::ConvertConfigVectorToJsonString(records), 3);
    EXPECT_FALSE(answer.empty()) << c.value;
    EXPECT_EQ(readRange(), c.shown) << c.value << " " << static_cast<int>(c.preference);
    EXPECT_EQ(sim.state().dip_mask & 0x08, c.mask) << c.value << " " << static_cast<int>(c.preference);
  }

  // The update, handed over through the hub, runs against the module's update side.
  int result = -1;
  ASSERT_TRUE(startUpdate(base, kBaseSerial, base->device->deviceName, "rtx-pkg", result));
  EXPECT_EQ(result, 0);
  const auto completion = waitLogged("completes for the device");
  ASSERT_FALSE(completion.empty()) << "the update never completed";
  EXPECT_TRUE(completion.ends_with("result : 0")) << completion;
  EXPECT_TRUE(peer->seen().completed);
  {
    std::lock_guard lock(waits->mutex);
    EXPECT_EQ(waits->waits,
              (std::vector<reboot_wait_t>{
                  {dci::rtx_fwu_first_reboot_wait, dci::CDevice::fwu_reboot_expectation_e::RebootAndReturn},
                  {dci::rtx_fwu_second_reboot_wait, dci::CDevice::fwu_reboot_expectation_e::RebootOptional}}));
  }
  // The final phase enabled the update mode once more.
  EXPECT_EQ(peer->seen().enables.size(), 6u);
  // The engine's progress reached the agent's callbacks.
  EXPECT_TRUE(progressBeyondZeroLogged()) << "no progress beyond 0 % reached the agent";

  source->unplug("rtx-base");
  EXPECT_TRUE(eventually([&] { return listedBySerial(kBaseSerial) == nullptr; })) << "the unplug did not end the base";
}

TEST_F(RtxAgentTest, HeadsetBehindTheDongleIsMadeByItsModel) {
  sim.change([](auto& s) {
    s.version = 0x0040;
    s.headset_model = dci::rtx_headset_model_t{0x0001, 2};
  });
  ASSERT_NO_FATAL_FAILURE(startAndPlug(record(sim, "rtx-dongle", dci::rtx_dongle_product_id, "Ulvor Skarn Dongle")));
  ASSERT_TRUE(waitForSerial(kBaseSerial)) << "the agent never got the dongle";
  std::shared_ptr<dci::RtxDongle> dongle;
  for (const auto& d : enumerator->get_devices())
    if (auto r = std::dynamic_pointer_cast<dci::RtxDongle>(d)) dongle = r;
  ASSERT_NE(dongle, nullptr);

  sim.change([](auto& s) { s.headset_connected = true; });
  ASSERT_TRUE(eventually([&] { return dongle->get_headset_device() != nullptr; })) << "the headset never attached";
  const auto headset = std::dynamic_pointer_cast<dci::RtxDevicePp>(dongle->get_headset_device());
  ASSERT_NE(headset, nullptr);
  EXPECT_EQ(headset->get_product_id(), 0x00CF);
  EXPECT_EQ(headset->model_code(), 2);
  EXPECT_EQ(headset->get_firmware_component().type, dci::component_type_e::HeadsetKrevaFirmware);
}

TEST_F(RtxAgentTest, TrennicHeadsetBehindTheDongleIsMadeByItsVersions) {
  // A dongle of 0x0053 on and a headset reporting patch 0x4B: a Trennic headset.
  sim.change([](auto& s) {
    s.version = 0x0053;
    s.headset_model = dci::rtx_headset_model_t{0x0001, 1};
    s.headset_version_bytes = std::vector<std::uint8_t>{0x02, 0x01, 0x4B, 0x00};
  });
  ASSERT_NO_FATAL_FAILURE(startAndPlug(record(sim, "rtx-dongle", dci::rtx_dongle_product_id, "Ulvor Skarn Dongle")));
  ASSERT_TRUE(waitForSerial(kBaseSerial)) << "the agent never got the dongle";
  std::shared_ptr<dci::RtxDongle> dongle;
  for (const auto& d : enumerator->get_devices())
    if (auto found = std::dynamic_pointer_cast<dci::RtxDongle>(d)) dongle = found;
  ASSERT_NE(dongle, nullptr);

  sim.change([](auto& s) { s.headset_connected = true; });
  ASSERT_TRUE(eventually([&] { return dongle->get_headset_device() != nullptr; })) << "the headset never attached";
  const auto headset = dongle->get_headset_device();
  EXPECT_EQ(std::dynamic_pointer_cast<dci::RtxDevicePp>(headset), nullptr);
  EXPECT_EQ(headset->get_device_family(), dci::device_family_e::Trennic);
  EXPECT_EQ(headset->get_product_id(), 0x00CE);
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
