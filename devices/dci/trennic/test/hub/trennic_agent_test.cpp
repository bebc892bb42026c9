// The agent on the real device hub, bridge, enumerator and device factory with a simulated
// Trennic base station plugged in through the scripted discovery source: the agent gets the
// base's record, and a DECT firmware package handed over through the hub puts the base into
// its update mode and updates it against the simulated update side of its RTX interface
// (both restart waits and the final phase), with its progress at the agent's callbacks; a
// base pulled out mid-update ends the update as a failure, without a reboot of ours.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "AgentOnHubFixture.h"
#include "dci/trennic/trennic_base_station_device.h"
#include "dci/trennic/trennic_firmware_updater.h"
#include "dci/trennic/trennic_keystore.h"
#include "../../../rtx/test/os/dect_update_peer.h"
#include "../../../rtx/test/os/one_area_update.h"
#include "../../../rtx/test/os/reboot_wait_recorder.h"
#include "../../../rtx/test/os/rtx_test_timing.h"
#include "trennic_base_simulator.h"

namespace ulvor::ulvorlink::testing {
namespace {

using dci::testing::TrennicBaseSimulator;
using dci::testing::reboot_wait_t;
using dci::testing::RebootWaits;

constexpr const char* kBaseSerial = "TB202607150042AC";
constexpr std::uint16_t kBaseProduct = 0x0052;

// The base on a clock of the test for its updater, so the update's pauses and the engine's
// deadlines cost nothing; the simulated base stays attached across its restarts.
class SteppedTrennicBase : public dci::testing::RecordsRebootWaits<dci::TrennicBaseStationDevice> {
 public:
  SteppedTrennicBase(const std::weak_ptr<dci::EnumerationDeviceInterface>& e, const dci::hardware_id_t& id,
                     std::shared_ptr<RebootWaits> waits)
      : RecordsRebootWaits(std::move(waits), e, dci::internal_device_details_t(id), true) {}

 protected:
  std::shared_ptr<dci::FirmwareUpdate> create_firmware_updater() override {
    return std::make_shared<dci::TrennicFirmwareUpdater>(
        std::static_pointer_cast<dci::TrennicBaseStationDevice>(shared_from_this()),
        std::make_shared<dci::testing::SteppedRtxTiming>());
  }
};

class TrennicAgentTest : public AgentOnHubTest {
 protected:
  TrennicAgentTest() : AgentOnHubTest(std::chrono::seconds(20)) {}

  // The factory chooses the class by product; the family's classes get the test's clock.
  device_classes_t deviceClasses() override {
    return {{dci::device_class_e::TrennicBaseStationDevice, [this](const auto& e, const auto& id, auto) {
               return std::make_shared<SteppedTrennicBase>(e, id, waits);
             }}};
  }

  static dci::scripted_interface_t record(TrennicBaseSimulator& sim, const std::string& id, std::uint16_t product,
                                          const std::string& name) {
    auto r = hidRecord(id, "G-" + id, product, name, dci::trennic_base_usage);
    r.port_path = "1-5";
    r.create_raw_io = [&sim]() -> std::unique_ptr<dci::RawDeviceIO> { return sim.open_io(); };
    r.create_hid_io = [&sim]() -> std::unique_ptr<dci::HIDDeviceIO> { return sim.open_io(); };
    return r;
  }

  // The base answering as a normal base and its update side ready; the package in place.
  void prepareBase() {
    peer = std::make_unique<dci::testing::DectUpdatePeer<dci::protocol::Trennic>>(sim.rtx().module());
    sim.answer({0xEF, 0xEE, 0x04}, {0x01, 0x00});  // normal boot mode
    sim.answer({0xEF, 0xEE, 0x01}, {0x00});        // cold reboot accepted
    sim.answer({0x01, 0x0A}, {0x00});              // events off
    // The agent reads the base's settings when it arrives: its flash keys answer.
    const auto rule = dci::parse_trennic_login_rule(dci::trennic_keystore_login_default);
    sim.serve_flash({rule->first_mask, rule->second_mask, rule->first_addend, rule->second_addend, rule->modulus});
    dci::testing::expect_one_area_update(*peer);
    writePackage("trennic-pkg", "BaseStationFWFile", "base.fwu", "2.2.0", dci::testing::one_area_image());
  }

  // The simulated base and its update side outlive the agent, whose threads talk to them
  // until TearDown has ended it.
  TrennicBaseSimulator sim;
  std::unique_ptr<dci::testing::DectUpdatePeer<dci::protocol::Trennic>> peer;
  std::shared_ptr<RebootWaits> waits = std::make_shared<RebootWaits>();
};

TEST_F(TrennicAgentTest, BaseIsUpdatedThroughTheHub) {
  prepareBase();
  ASSERT_NO_FATAL_FAILURE(startAndPlug(record(sim, "trennic-base", kBaseProduct, "Drovane Skarn 9300")));
  const auto base = waitForSerial(kBaseSerial);
  ASSERT_TRUE(base) << "the agent never got the base";
  EXPECT_EQ(base->device->VendorId, dci::ulvor_vendor_id);
  EXPECT_EQ(base->device->productId, kBaseProduct);

  int result = -1;
  ASSERT_TRUE(startUpdate(base, kBaseSerial, base->device->deviceName, "trennic-pkg", result));
  EXPECT_EQ(result, 0);
  const auto completion = waitLogged("completes for the device");
  ASSERT_FALSE(completion.empty()) << "the update never completed";
  EXPECT_TRUE(completion.ends_with("result : 0")) << completion;
  EXPECT_TRUE(peer->seen().completed);
  EXPECT_EQ(sim.base_enter_dfu_requests(), 1);
  {
    std::lock_guard lock(waits->mutex);
    EXPECT_EQ(waits->waits,
              (std::vector<reboot_wait_t>{
                  {dci::trennic_fwu::update_mode_wait, dci::CDevice::fwu_reboot_expectation_e::RebootAndReturn},
                  {dci::trennic_fwu::dect_first_reboot_wait, dci::CDevice::fwu_reboot_expectation_e::RebootAndReturn},
                  {dci::trennic_fwu::dect_second_reboot_wait, dci::CDevice::fwu_reboot_expectation_e::RebootOptional}}));
  }
  EXPECT_TRUE(progressBeyondZeroLogged()) << "no progress beyond 0 % reached the agent";

  source->unplug("trennic-base");
  EXPECT_TRUE(eventually([&] { return listedBySerial(kBaseSerial) == nullptr; })) << "the unplug did not end the base";
}

TEST_F(TrennicAgentTest, BasePulledOutDuringTheUpdate) {
  prepareBase();
  peer->unplug_after_first_block();
  ASSERT_NO_FATAL_FAILURE(startAndPlug(record(sim, "trennic-base", kBaseProduct, "Drovane Skarn 9300")));
  const auto base = waitForSerial(kBaseSerial);
  ASSERT_TRUE(base) << "the agent never got the base";

  int result = -1;
  ASSERT_TRUE(startUpdate(base, kBaseSerial, base->device->deviceName, "trennic-pkg", result));
  const auto completion = waitLogged("completes for the device");
  ASSERT_FALSE(completion.empty()) << "the update never completed";
  EXPECT_FALSE(completion.ends_with("result : 0")) << completion;
  EXPECT_FALSE(peer->seen().completed);
  // A base that is gone is not rebooted back into normal mode.
  for (const auto& r : sim.requests()) {
    EXPECT_FALSE(r.starts_with({0xEF, 0xEE, 0x01}));
  }
  EXPECT_EQ(sim.rtx().state().reboots, 0);
  source->unplug("trennic-base");
  EXPECT_TRUE(eventually([&] { return listedBySerial(kBaseSerial) == nullptr; })) << "the unplug did not end the base";
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
