// The RTX updater against a simulated base and its update side: a base update through the
// update base class to completion with both restart waits and the final phase, the restart
// expected before the base reports the end of its update, a base back before the run
// returns or back with its old firmware, the update capabilities by component and module, a bundle without the base's component, and the
// running flag cleared however a run ends.

#include <gtest/gtest.h>

#include <optional>

#include "../../../common/test/recording_logger.h"
#include "../../../update/test/update_fakes.h"
#include "../kelbrin_test_image.h"
#include "dci/common/errors.h"
#include "dci/rtx/rtx_firmware_updater.h"
#include "dect_update_peer.h"
#include "rtx_simulated_device.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;
using Kind = RecordingUpdateListener::kind_e;

const fwu_date_t old_date{0x23, 0x01, 0x02, 0x03, 0x04};
const fwu_date_t image_date{0x24, 0x05, 0x06, 0x07, 0x08};

class RtxBundle : public FirmwareBundle {
public:
    explicit RtxBundle(std::map<component_type_e, std::vector<std::uint8_t>> images) : images_(std::move(images)) {}
    std::shared_ptr<const std::vector<std::uint8_t>> get_component(const component_t& c) override {
        const auto it = images_.find(c.type);
        return it == images_.end() ? nullptr : std::make_shared<const std::vector<std::uint8_t>>(it->second);
    }
    bool has_component(const component_t& c) override { return images_.count(c.type) != 0; }
    bool get_component_details(const component_t&, const std::string&, std::string&) override { return false; }

private:
    std::map<component_type_e, std::vector<std::uint8_t>> images_;
};

// Runs what the update handed to the device's own thread, as that thread would.
void run_device_tasks(CDevice& device) {
    while (auto task = device.task_queue().wait_next(std::chrono::milliseconds(0))) {
        task();
    }
}

std::vector<std::uint8_t> base_image() {
    test_area_t lo;
    lo.start = 0x10000;
    lo.size = 0x20000;
    lo.device_id = 0x1234;
    lo.date = image_date;
    lo.blocks = {{0x10000, test_data(0x280, 1)}, {0x11000, test_data(0x90, 2)}};
    return make_test_image(lo, {});
}

// A base at 0x0170 whose module takes a whole update and reports the image's date after it.
class RtxBaseUpdate : public ::testing::Test {
protected:
    RtxBaseUpdate() {
        peer.add_device({0, 0x1234, 0x01, old_date, 0x10000, 0x20000});
        peer.report_after_update(image_date);
        device->details().set_firmware_version(FirmwareVersion::make_rtx(0x0170));
    }

    RtxBaseSimulator sim;
    DectUpdatePeer<protocol::Rtx> peer{sim.module()};
    std::shared_ptr<SimBase> device = std::make_shared<SimBase>(sim, 0x0077);
};

TEST_F(RtxBaseUpdate, RunsToCompletion) {
    auto updater = device->get_fwupdate_interface();
    EXPECT_EQ(device->get_fwupdate_interface(), updater);
    auto listener = std::make_shared<RecordingUpdateListener>();
    auto bundle = std::make_shared<RtxBundle>(std::map<component_type_e, std::vector<std::uint8_t>>{
        {component_type_e::BaseStationFirmware, base_image()}});
    EXPECT_EQ(updater->update_firmware_from_bundle(bundle, std::make_shared<fw_update_options_t>(), listener),
              result_e::Success);
    run_device_tasks(*device);
    EXPECT_FALSE(updater->is_update_running());
    EXPECT_TRUE(peer.seen().completed);
    EXPECT_EQ(device->reboot_waits(),
              (std::vector<std::pair<std::chrono::milliseconds, CDevice::fwu_reboot_expectation_e>>{
                  {rtx_fwu_first_reboot_wait, CDevice::fwu_reboot_expectation_e::RebootAndReturn},
                  {rtx_fwu_second_reboot_wait, CDevice::fwu_reboot_expectation_e::RebootOptional}}));
    // The final phase enabled the update mode again.
    EXPECT_EQ(peer.seen().enables.size(), 6u);
    const auto events = listener->snapshot();
    bool waiting_stage = false;
    bool percent = false;
    for (const auto& e : events) {
        waiting_stage |= e.status.stage == fw_update_stage_e::WaitingForDeviceToReenumerate;
        percent |= e.kind == Kind::Progress && e.status.percent.has_value() && *e.status.percent > 0;
    }
    EXPECT_TRUE(waiting_stage);
    EXPECT_TRUE(percent);
    EXPECT_EQ(listener->count(Kind::ComponentComplete), 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, Kind::Complete);
}

// The base's reboot is expected before the exchange whose answer, the end of its update, may
// be its last, and so before the wait for it is told: a base that leaves the bus at once is
// kept for its return, not taken as removed.
TEST_F(RtxBaseUpdate, TheBasesRebootIsExpectedBeforeItReportsTheEndOfItsUpdate) {
    struct WaitWatcher : RecordingUpdateListener {
        std::shared_ptr<CDevice> base;
        std::vector<bool> expected;  // at each notice of the wait: the reboot was expected
        void update_progress(std::shared_ptr<Device> d, const update_status_t& s) override {
            if (s.stage == fw_update_stage_e::WaitingForDeviceToReenumerate) {
                expected.push_back(base->is_reboot_requested());
            }
            RecordingUpdateListener::update_progress(std::move(d), s);
        }
    };
    auto listener = std::make_shared<WaitWatcher>();
    listener->base = device;
    std::optional<bool> expected_at_the_end;
    peer.on_complete([&] { expected_at_the_end = device->is_reboot_requested(); });
    auto bundle = std::make_shared<RtxBundle>(std::map<component_type_e, std::vector<std::uint8_t>>{
        {component_type_e::BaseStationFirmware, base_image()}});
    ASSERT_EQ(device->get_fwupdate_interface()->update_firmware_from_bundle(
                  bundle, std::make_shared<fw_update_options_t>(), listener),
              result_e::Success);
    run_device_tasks(*device);
    ASSERT_TRUE(peer.seen().completed);
    EXPECT_EQ(expected_at_the_end, std::optional<bool>(true));
    EXPECT_EQ(listener->expected, std::vector<bool>{true});
}

// A base that is back from its restart before the run that restarted it has returned (it
// answered the end of its update, left and came back while this thread was held up) is
// taken as back: its return is not expected again, and the update ends at once.
TEST_F(RtxBaseUpdate, ABaseBackBeforeTheRunReturnsIsTakenAsBack) {
    device->waits_for_its_return = true;
    peer.on_complete([&] { device->device_returned(device->get_hardware_id()); });
    auto bundle = std::make_shared<RtxBundle>(std::map<component_type_e, std::vector<std::uint8_t>>{
        {component_type_e::BaseStationFirmware, base_image()}});
    auto listener = std::make_shared<RecordingUpdateListener>();
    EXPECT_EQ(device->get_fwupdate_interface()->update_firmware_from_bundle(
                  bundle, std::make_shared<fw_update_options_t>(), listener),
              result_e::Success);
    run_device_tasks(*device);
    EXPECT_TRUE(peer.seen().completed);
    EXPECT_EQ(listener->count(Kind::ComponentComplete), 1);
}

// A base back from its restart with the firmware it ran before (it took the image whole
// but did not start it) is not updated: its update failed, and it is not offered the image
// again behind the caller's back.
TEST_F(RtxBaseUpdate, ABaseBackWithItsOldFirmwareHasFailedItsUpdate) {
    peer.report_after_update(std::nullopt);
    auto bundle = std::make_shared<RtxBundle>(std::map<component_type_e, std::vector<std::uint8_t>>{
        {component_type_e::BaseStationFirmware, base_image()}});
    auto listener = std::make_shared<RecordingUpdateListener>();
    device->get_fwupdate_interface()->update_firmware_from_bundle(bundle, std::make_shared<fw_update_options_t>(),
                                                                  listener);
    run_device_tasks(*device);
    EXPECT_EQ(peer.seen().update_contexts.size(), 1u);
    std::optional<result_e> outcome;
    for (const auto& e : listener->snapshot()) {
        if (e.kind == Kind::ComponentComplete) {
            outcome = e.status.result;
        }
    }
    ASSERT_TRUE(outcome.has_value());
    EXPECT_NE(*outcome, result_e::Success);
}

TEST(RtxFirmwareUpdater, NothingToUpdate) {
    RtxBaseSimulator sim;
    auto device = std::make_shared<SimBase>(sim, 0x0077);
    auto updater = std::dynamic_pointer_cast<RtxFirmwareUpdater>(device->get_fwupdate_interface());
    ASSERT_NE(updater, nullptr);
    RtxBundle empty({});
    EXPECT_TRUE(updater->select_components(empty, fw_update_options_t{}).empty());
    test::ScopedRecordingLogger log;
    auto listener = std::make_shared<RecordingUpdateListener>();
    updater->update_firmware_from_bundle(std::make_shared<RtxBundle>(std::map<component_type_e, std::vector<std::uint8_t>>{}),
                                         std::make_shared<fw_update_options_t>(), listener);
    // Nothing was asked of the module for the update itself.
    EXPECT_TRUE(sim.module().requests().empty());
    EXPECT_FALSE(updater->is_update_running());
    run_device_tasks(*device);
}

TEST(RtxFirmwareUpdater, AFailedRunClearsTheRunningFlag) {
    RtxBaseSimulator sim;
    DectUpdatePeer<protocol::Rtx> peer(sim.module());
    peer.add_device({0, 0x1234, 0x01, old_date, 0x10000, 0x20000});
    peer.unplug_after_first_block();
    auto device = std::make_shared<SimBase>(sim, 0x0077);
    auto updater = device->get_fwupdate_interface();
    auto bundle = std::make_shared<RtxBundle>(std::map<component_type_e, std::vector<std::uint8_t>>{
        {component_type_e::BaseStationFirmware, base_image()}});
    EXPECT_NE(updater->update_firmware_from_bundle(bundle, std::make_shared<fw_update_options_t>(),
                                                   std::make_shared<RecordingUpdateListener>()),
              result_e::Success);
    run_device_tasks(*device);
    EXPECT_FALSE(updater->is_update_running());
    // A cancel now finds nothing to cancel.
    EXPECT_EQ(updater->cancel_update(), result_e::InvalidParameter);
}

TEST(RtxFirmwareUpdater, Capabilities) {
    struct {
        bool dongle;
        std::uint16_t version;
        bool on_cradle;
        component_type_e type;
        bool possible, docking;
    } cases[] = {
        {true, 0x0040, false, component_type_e::HeadsetFirmware, false, true},
        {false, 0x0150, true, component_type_e::HeadsetFirmware, false, false},
        {false, 0x0155, true, component_type_e::HeadsetFirmware, true, false},
        {false, 0x0155, false, component_type_e::HeadsetFirmware, false, true},
        {false, 0x0150, false, component_type_e::HeadsetKrevaFirmware, true, false},
        {false, 0x0150, false, component_type_e::BaseStationFirmware, true, false},
        {true, 0x0040, false, component_type_e::Firmware, true, false},
    };
    for (const auto& c : cases) {
        RtxBaseSimulator sim;
        sim.change([&](auto& s) { s.parameters[rtx_parameter::get_on_cradle_status] = {c.on_cradle ? std::uint8_t{1} : std::uint8_t{0}}; });
        std::shared_ptr<RtxDevice> device;
        if (c.dongle) {
            device = std::make_shared<SimDongle>(sim, rtx_dongle_product_id);
        } else {
            device = std::make_shared<SimBase>(sim, 0x0077);
        }
        device->details().set_firmware_version(FirmwareVersion::make_rtx(c.version));
        const auto caps = device->get_fwupdate_interface()->get_update_capabilities(c.type);
        EXPECT_EQ(caps.can_be_updated_now, c.possible) << c.dongle << " " << std::hex << c.version;
        EXPECT_EQ(caps.requires_docking, c.docking) << c.dongle << " " << std::hex << c.version;
    }
    RtxBaseSimulator sim;
    auto device = std::make_shared<SimBase>(sim, 0x0077);
    EXPECT_THROW(device->get_fwupdate_interface()->get_update_capabilities(static_cast<component_type_e>(300)),
                 dci_exception);
}

}  // namespace
}  // namespace ulvor::dci::testing
