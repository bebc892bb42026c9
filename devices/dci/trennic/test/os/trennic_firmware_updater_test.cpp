// The Trennic updater against the simulated base: the base's own firmware through the DECT
// engine over its RTX side with both reboot waits and the final phase; the ways into the
// update mode and the reboot back to normal; failures the update carries on past never
// reported as success; the running flag cleared however a run ends; the dongle in the
// USB-A port by HID DFU through the tunnel, byte for byte, also when it needs a second
// request to enter DFU mode, never enters it, is of a type not updated this way, or leaves
// mid-transfer; the units the base found itself (its DECT headset, its dongle) joining the
// update; the capabilities by component and docking state; and the firmware version read
// over RTX.

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "../../../common/test/recording_logger.h"
#include "../../../rtx/test/kelbrin_test_image.h"
#include "../../../rtx/test/os/dect_update_peer.h"
#include "../../../rtx/test/os/rtx_simulated_device.h"
#include "../../../rtx/test/os/rtx_test_timing.h"
#include "../../../update/test/os/usb_dfu_transport.h"
#include "../../../update/test/update_fakes.h"
#include "dci/common/errors.h"
#include "dci/trennic/trennic_base_station_device.h"
#include "dci/trennic/trennic_dongle_device.h"
#include "dci/trennic/trennic_headset_device.h"
#include "dci/trennic/trennic_firmware_updater.h"
#include "dci/trennic/trennic_usb_host.h"
#include "trennic_base_simulator.h"
#include "trennic_dongle_upgrade_bridge.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;
using Kind = RecordingUpdateListener::kind_e;
using expectation_e = CDevice::fwu_reboot_expectation_e;
using reboot_wait_t = std::pair<std::chrono::milliseconds, expectation_e>;
using trennic_fwu::dfu_type_e;
using leaving_e = platform::sim::leaving_e;

const fwu_date_t old_date{0x23, 0x01, 0x02, 0x03, 0x04};
const fwu_date_t image_date{0x24, 0x05, 0x06, 0x07, 0x08};

hardware_id_t hw_id(std::uint16_t vid, std::uint16_t pid) {
    hardware_id_t id;
    id.vendor_id = vid;
    id.product_id = pid;
    return id;
}

// The dongle in the base's USB-A port, as the base lists it.
class SimUsbADevice : public TrennicDeviceCommon {
public:
    SimUsbADevice(std::weak_ptr<CDevice> base, std::uint16_t product_id)
        : TrennicDeviceCommon({}, std::move(base), hw_id(0x1395, product_id), slave_e::dongle,
                              device_connection_e::USB) {}
    result_e enable_events(bool) override { return result_e::Success; }
    component_type_e get_component_type() override { return component_type_e::Firmware; }
    void query_details() override {}
    void query_components() override {}
};

class TestUpdater : public TrennicFirmwareUpdater {
public:
    TestUpdater(std::shared_ptr<TrennicBaseStationDevice> base, std::shared_ptr<const RtxTiming> timing,
                std::shared_ptr<CDevice> usb_a, std::optional<dfu_type_e> type)
        : TrennicFirmwareUpdater(std::move(base), std::move(timing)), usb_a(std::move(usb_a)), type(type) {}

protected:
    std::vector<std::shared_ptr<CDevice>> list_nested_devices() override {
        return usb_a ? std::vector<std::shared_ptr<CDevice>>{usb_a} : std::vector<std::shared_ptr<CDevice>>{};
    }
    std::optional<dfu_type_e> usb_a_dfu_type(CDevice& device) override {
        return &device == usb_a.get() ? type : std::nullopt;
    }

private:
    std::shared_ptr<CDevice> usb_a;
    std::optional<dfu_type_e> type;
};

// The base over the simulator, with a stepped clock; the waits for its reboots are
// recorded, and a test may make one of them fail.
class SimulatedTrennicBase : public TrennicBaseStationDevice {
public:
    SimulatedTrennicBase(TrennicBaseSimulator& sim, std::uint16_t product_id,
                         std::weak_ptr<EnumerationDeviceInterface> enumerator = {})
        : TrennicBaseStationDevice(std::move(enumerator), internal_device_details_t(hw_id(0x047B, product_id)), true,
                                   100ms, 50ms),
          sim(sim) {}

    bool wait_for_fwu_reboot(const std::chrono::milliseconds& timeout, expectation_e expectation) override {
        std::lock_guard lock(mutex);
        waits.emplace_back(timeout, expectation);
        if (const auto it = failing_waits.find(timeout); it != failing_waits.end()) {
            throw dci_exception(it->second, "simulated reboot wait failure");
        }
        return true;
    }
    void send_event_to_enumerator(const enumerator_event_t& event) override {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    std::vector<reboot_wait_t> reboot_waits() {
        std::lock_guard lock(mutex);
        return waits;
    }

    std::shared_ptr<const SteppedRtxTiming> timing = std::make_shared<SteppedRtxTiming>(200ms);
    // The units the test hands the updater; off, the updater finds the units the base lists.
    bool given_units = true;
    std::shared_ptr<CDevice> usb_a;
    std::optional<dfu_type_e> usb_a_type;
    std::map<std::chrono::milliseconds, result_e> failing_waits;
    std::vector<enumerator_event_t> events;

protected:
    std::unique_ptr<RawDeviceIO> create_protocol_io() override { return sim.open_io(); }
    std::shared_ptr<FirmwareUpdate> create_firmware_updater() override {
        if (!given_units) {
            return std::make_shared<TrennicFirmwareUpdater>(
                std::static_pointer_cast<TrennicBaseStationDevice>(shared_from_this()), timing);
        }
        return std::make_shared<TestUpdater>(std::static_pointer_cast<TrennicBaseStationDevice>(shared_from_this()),
                                             timing, usb_a, usb_a_type);
    }

private:
    TrennicBaseSimulator& sim;
    std::mutex mutex;
    std::vector<reboot_wait_t> waits;
};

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

std::vector<std::uint8_t> dongle_payload(std::size_t n) {
    std::vector<std::uint8_t> p(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Every value, the framing's own bytes among them.
        p[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return p;
}

struct UpdaterFixture : ::testing::Test {
    explicit UpdaterFixture(std::uint16_t product_id = 0x0382) : base(std::make_shared<SimulatedTrennicBase>(sim, product_id)) {
        sim.answer({0xEF, 0xEE, 0x04}, {0x01, 0x00});  // normal boot mode
        sim.answer({0xEF, 0xEE, 0x01}, {0x00});        // cold reboot accepted
        sim.answer({0x01, 0x0A}, {0x00});              // events off
        base->details().set_firmware_version(FirmwareVersion::make_rtx_fw(2, 1, 99));
    }
    ~UpdaterFixture() override { base->get_io_broker()->remove_io(); }

    void start() { base->initialize_io(); }
    result_e update(std::map<component_type_e, std::vector<std::uint8_t>> images) {
        start();
        updater = base->get_fwupdate_interface();
        auto bundle = std::make_shared<FakeBundle>();
        bundle->data = std::move(images);
        const result_e r = updater->update_firmware_from_bundle(bundle, std::make_shared<fw_update_options_t>(), listener);
        run_device_tasks(*base);
        return r;
    }
    int base_cold_reboots() const {
        int n = 0;
        for (const auto& r : sim.requests()) {
            n += r.starts_with({0xEF, 0xEE, 0x01}) ? 1 : 0;
        }
        return n;
    }
    bool logged(const std::string& text) const {
        for (const auto& l : log->lines()) {
            if (l.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::vector<RecordingUpdateListener::event_t> of_kind(Kind kind) const {
        std::vector<RecordingUpdateListener::event_t> out;
        for (const auto& e : listener->snapshot()) {
            if (e.kind == kind) {
                out.push_back(e);
            }
        }
        return out;
    }

    test::ScopedRecordingLogger log;
    TrennicBaseSimulator sim;
    DectUpdatePeer<protocol::Trennic> peer{sim.rtx().module()};
    std::shared_ptr<SimulatedTrennicBase> base;
    std::shared_ptr<RecordingUpdateListener> listener = std::make_shared<RecordingUpdateListener>();
    std::shared_ptr<FirmwareUpdate> updater;
};

TEST_F(UpdaterFixture, BaseFirmwareThroughTheEngineWithBothReboots) {
    peer.add_device({0, 0x1234, 0x01, old_date, 0x10000, 0x20000});
    peer.report_after_update(image_date);
    EXPECT_EQ(update({{component_type_e::BaseStationFirmware, base_image()}}), result_e::Success);
    EXPECT_TRUE(peer.seen().completed);
    EXPECT_EQ(sim.base_enter_dfu_requests(), 1);
    EXPECT_EQ(base->reboot_waits(), (std::vector<reboot_wait_t>{{45000ms, expectation_e::RebootAndReturn},
                                                                 {90000ms, expectation_e::RebootAndReturn},
                                                                 {60000ms, expectation_e::RebootOptional}}));
    // The base came back in normal mode by itself: no reboot of ours.
    EXPECT_EQ(base_cold_reboots(), 0);
    EXPECT_EQ(sim.rtx().state().reboots, 0);
    EXPECT_FALSE(updater->is_update_running());
    EXPECT_EQ(updater->cancel_update(), result_e::InvalidParameter);
    // The base is asked again and announced.
    EXPECT_EQ(base->get_availability(), pelnarparser_availability_e::Available);
    EXPECT_TRUE(std::any_of(base->events.begin(), base->events.end(), [](const enumerator_event_t& e) {
        return e.kind == enumerator_event_t::event_e::DeviceStateChanged;
    }));
    std::vector<fw_update_stage_e> stages;
    for (const auto& e : listener->snapshot()) {
        if (stages.empty() || stages.back() != e.status.stage) {
            stages.push_back(e.status.stage);
        }
    }
    for (const auto stage : {fw_update_stage_e::PutDeviceIntoUpdateMode, fw_update_stage_e::WaitingForDeviceInUpdateMode,
                             fw_update_stage_e::WaitingForDeviceToReenumerate, fw_update_stage_e::UpdateCompleted}) {
        EXPECT_NE(std::find(stages.begin(), stages.end(), stage), stages.end()) << static_cast<int>(stage);
    }
    const auto complete = of_kind(Kind::Complete);
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0].status.result, result_e::Success);
    EXPECT_EQ(complete[0].status.status, fw_update_status_e::UpdatedWithoutReboot);
    // The engine's pause before the component and its waits cost the test nothing.
    EXPECT_GE(base->timing->slept(), 11000ms);
}

TEST_F(UpdaterFixture, NothingToUpdateLeavesTheBaseAlone) {
    start();
    const auto before = sim.requests().size();
    EXPECT_EQ(update({{component_type_e::HeadsetFirmware, {1, 2, 3}}}), result_e::Success);
    // Only the device's own queries after an update attempt; nothing of the updater's.
    const auto requests = sim.requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
        EXPECT_FALSE(requests[i].starts_with({0x01, 0x06}) || requests[i].starts_with({0xEF, 0xEE, 0x01}) ||
                     requests[i].starts_with({0x01, 0x0A}));
    }
    EXPECT_TRUE(sim.rtx().module().requests().size() <= 1u);
    EXPECT_TRUE(base->reboot_waits().empty());
    EXPECT_NE(base->get_device_state(), device_state_e::Maintenance);
    EXPECT_TRUE(logged("TRENNICFWU: None of the components require update, skipping FWU request"));
}

// How the base gets into its update mode, and whether it is rebooted back at the end,
// when the engine's update fails before the base restarts.
TEST(TrennicUpdateMode, WaysIntoUpdateModeAndBack) {
    struct row_t {
        const char* name;
        std::uint16_t product_id;
        FirmwareVersion version;
        std::uint8_t boot_mode;
        std::uint8_t enter_dfu_status;
        int enter_dfu_requests;
        bool rebooted_back;
        bool rtx_reboot;
    };
    const std::vector<row_t> rows = {
        {"already in update mode", 0x8382, FirmwareVersion::make_rtx_fw(2, 1, 99), 1, 1, 0, true, true},
        {"too old to be told", 0x0382, FirmwareVersion::make_rtx_fw(1, 5, 19), 1, 1, 0, true, true},
        {"first that is told", 0x0382, FirmwareVersion::make_rtx_fw(1, 5, 20), 1, 1, 1, true, true},
        {"no command protocol", 0x0382, FirmwareVersion::make_rtx_fw(2, 1, 99), 3, 1, 0, true, true},
        {"refuses update mode", 0x0382, FirmwareVersion::make_rtx_fw(2, 1, 99), 1, 0, 1, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::ScopedRecordingLogger log;
        TrennicBaseSimulator sim;
        DectUpdatePeer<protocol::Trennic> peer(sim.rtx().module());
        peer.add_device({0, 0x1234, 0x01, old_date, 0x10000, 0x20000});
        peer.malformed_after_first_block();
        if (row.boot_mode == 3) {
            sim.set_silent(true);  // service mode: the command protocol does not answer
        }
        sim.answer({0xEF, 0xEE, 0x04}, {row.boot_mode, 0x00});
        sim.answer({0xEF, 0xEE, 0x01}, {0x00});
        sim.set_base_enter_dfu_status(row.enter_dfu_status);
        auto base = std::make_shared<SimulatedTrennicBase>(sim, row.product_id);
        base->details().set_firmware_version(row.version);
        base->initialize_io();
        auto updater = std::dynamic_pointer_cast<TrennicFirmwareUpdater>(base->get_fwupdate_interface());
        ASSERT_NE(updater, nullptr);
        auto bundle = std::make_shared<FakeBundle>();
        bundle->data = {{component_type_e::BaseStationFirmware, base_image()}};
        auto listener = std::make_shared<RecordingUpdateListener>();
        const result_e r = updater->update_firmware_from_bundle(bundle, std::make_shared<fw_update_options_t>(), listener);
        run_device_tasks(*base);
        EXPECT_EQ(sim.base_enter_dfu_requests(), row.enter_dfu_requests);
        const int cold = [&] {
            int n = 0;
            for (const auto& q : sim.requests()) {
                n += q.starts_with({0xEF, 0xEE, 0x01}) ? 1 : 0;
            }
            return n;
        }();
        // Once the engine had the base, the reboot back goes over RTX.
        const int rtx_reboots = sim.rtx().state().reboots;
        EXPECT_EQ(cold + rtx_reboots, row.rebooted_back ? 1 : 0);
        EXPECT_EQ(rtx_reboots, row.rtx_reboot ? 1 : 0);
        // Neither a failed engine run nor a refused update mode is a success.
        EXPECT_NE(r, result_e::Success);
        if (row.enter_dfu_status != 1) {
            EXPECT_EQ(r, result_e::DeviceCannotEnterDFUMode);
            EXPECT_EQ(peer.seen().update_requests.size(), 0u);
            // The base refused its update mode: it is not expected to restart.
            EXPECT_FALSE(base->is_reboot_requested());
        }
        EXPECT_FALSE(updater->is_update_running());
        EXPECT_FALSE(updater->reboot_into_normal_mode_is_required() && !row.rebooted_back);
        base->get_io_broker()->remove_io();
    }
}

TEST_F(UpdaterFixture, ARebootThatNeverCameIsNoSuccessAndTheBaseIsRebootedBack) {
    peer.add_device({0, 0x1234, 0x01, old_date, 0x10000, 0x20000});
    peer.report_after_update(image_date);
    base->failing_waits[90000ms] = result_e::DeviceNotRebooted;
    EXPECT_EQ(update({{component_type_e::BaseStationFirmware, base_image()}}), result_e::DeviceNotRebooted);
    // The protocol was given up for the engine, so the reboot back goes over RTX.
    EXPECT_EQ(sim.rtx().state().reboots, 1);
    const auto waits = base->reboot_waits();
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits.back(), (reboot_wait_t{45000ms, expectation_e::RebootAndReturn}));
    const auto complete = of_kind(Kind::Complete);
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0].status.result, result_e::DeviceNotRebooted);
    EXPECT_FALSE(updater->is_update_running());
}

TEST_F(UpdaterFixture, ABaseThatNeverReturnedEndsTheUpdate) {
    peer.add_device({0, 0x1234, 0x01, old_date, 0x10000, 0x20000});
    peer.report_after_update(image_date);
    base->failing_waits[90000ms] = result_e::DeviceDidNotReturn;
    EXPECT_EQ(update({{component_type_e::BaseStationFirmware, base_image()}}), result_e::DeviceDidNotReturn);
    EXPECT_EQ(sim.rtx().state().reboots, 0);
    EXPECT_EQ(base_cold_reboots(), 0);
    EXPECT_FALSE(updater->is_update_running());
}

// The listener declines before the first DECT component: the rest is left, nothing goes
// to the engine, and the base is still brought back into normal mode.
TEST_F(UpdaterFixture, DeclinedBeforeADectComponentStopsTheRest) {
    class DecliningListener : public RecordingUpdateListener {
    public:
        bool can_proceed_with_update(std::shared_ptr<Device> d, const update_status_t& s) override {
            RecordingUpdateListener::can_proceed_with_update(std::move(d), s);
            return ++asked == 1;
        }
        int asked = 0;
    };
    auto declining = std::make_shared<DecliningListener>();
    listener = declining;
    peer.add_device({0, 0x1234, 0x01, old_date, 0x10000, 0x20000});
    EXPECT_EQ(update({{component_type_e::BaseStationFirmware, base_image()}}), result_e::UpdateCancelled);
    EXPECT_EQ(declining->asked, 2);
    EXPECT_TRUE(peer.seen().enables.empty());
    EXPECT_EQ(base_cold_reboots(), 1);
    EXPECT_FALSE(updater->is_update_running());
}

TEST(TrennicUpdateCapabilities, ByComponentAndDockingState) {
    struct row_t {
        component_type_e type;
        sim_bytes_t docking;  // state, status; empty: not asked
        bool now, usb, docked;
    };
    const std::vector<row_t> rows = {
        {component_type_e::Firmware, {}, true, false, false},
        {component_type_e::BaseStationFirmware, {}, true, false, false},
        {component_type_e::FirmwareLegacy, {}, false, true, false},
        {component_type_e::HeadsetKrevaFirmware, {1, 0}, true, false, false},
        {component_type_e::Headset3in1Firmware, {3, 0}, true, false, false},
        {component_type_e::HeadsetKrevaFirmware, {2, 0}, false, false, true},
        {component_type_e::Headset3in1Firmware, {1, 4}, false, false, false},
    };
    for (const auto& row : rows) {
        TrennicBaseSimulator sim;
        sim.answer({0xEF, 0xEE, 0x04}, {0x01, 0x00});
        if (!row.docking.empty()) {
            sim.answer({0xEF, 0xEA, 0x10}, row.docking);
        }
        auto base = std::make_shared<SimulatedTrennicBase>(sim, 0x0382);
        base->initialize_io();
        const auto asked_before = sim.requests().size();
        const auto caps = base->get_fwupdate_interface()->get_update_capabilities(row.type);
        EXPECT_EQ(caps.can_be_updated_now, row.now) << static_cast<int>(row.type);
        EXPECT_EQ(caps.requires_usb_connection, row.usb) << static_cast<int>(row.type);
        EXPECT_EQ(caps.requires_docking, row.docked) << static_cast<int>(row.type);
        EXPECT_EQ(sim.requests().size() - asked_before, row.docking.empty() ? 0u : 1u);
        if (!row.docking.empty()) {
            EXPECT_EQ(sim.requests().back().address(), 0x01);
        }
        base->get_io_broker()->remove_io();
    }
    TrennicBaseSimulator sim;
    auto base = std::make_shared<SimulatedTrennicBase>(sim, 0x0382);
    try {
        base->get_fwupdate_interface()->get_update_capabilities(component_type_e::HeadsetFirmware);
        FAIL() << "no exception";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::InvalidComponent);
        EXPECT_STREQ(e.what(), "Invalid component requested");
    }
}

TEST_F(UpdaterFixture, FirmwareVersionIsReadOverRtx) {
    sim.set_rtx_version(0x02, 0x03, 0x16);
    start();
    base->query_details();
    EXPECT_EQ(base->details().firmware_version(), FirmwareVersion::make_rtx_fw(2, 3, 16));
    EXPECT_EQ(base->details().firmware_version().to_string(), "2.3.16");
    ASSERT_FALSE(sim.rtx().module().requests().empty());
    EXPECT_EQ(sim.rtx().module().requests().front().subcommand(), rtx_subcommand::firmware_version);
    // A base that does not answer over RTX keeps the version it had.
    sim.rtx().module().set_silent(true);
    EXPECT_THROW(base->query_details(), dci_exception);
    EXPECT_EQ(base->details().firmware_version().to_string(), "2.3.16");
}

// The base's answers about its USB-A port: an old protocol is not asked, a device that is
// no known dongle is unsupported, report sizes are the bit count plus one, and the string
// descriptors come after the busy answers the simulator is told to give.
TEST_F(UpdaterFixture, UsbAPortQueries) {
    start();
    auto parser = base->get_pelnarparser_interface();
    const auto asked = sim.requests().size();
    EXPECT_FALSE(trennic_usb_host::is_dongle_connected(*parser));  // protocol 1.2.3
    EXPECT_EQ(sim.requests().size(), asked);

    TrennicBaseSimulator newer;
    newer.set_protocol_version(2, 3, 29);
    newer.answer({0xEF, 0xEE, 0x04}, {0x01, 0x00});
    auto other = std::make_shared<SimulatedTrennicBase>(newer, 0x0382);
    other->initialize_io();
    parser = other->get_pelnarparser_interface();
    EXPECT_TRUE(trennic_usb_host::is_dongle_connected(*parser));
    newer.with_dongle([](TrennicSimDongle& d) { d.present = false; });
    EXPECT_FALSE(trennic_usb_host::is_dongle_connected(*parser));

    struct row_t {
        std::uint16_t vid, pid;
        bool present;
        result_e result;
    };
    for (const auto& row : std::vector<row_t>{{0x1395, 0x002D, true, result_e::Success},
                                              {0x1395, 0x802D, true, result_e::Success},
                                              {0x1395, 0x0190, true, result_e::DeviceUnsupported},
                                              {0x046D, 0x002D, true, result_e::DeviceUnsupported},
                                              {0x1395, 0x002D, false, result_e::CommandFailed}}) {
        newer.with_dongle([&](TrennicSimDongle& d) {
            d.present = row.present;
            d.vendor_id = row.vid;
            d.product_id = row.pid;
        });
        hardware_id_t id;
        std::uint8_t run_mode = 0;
        EXPECT_EQ(trennic_usb_host::query_usb_host_vid_pid(*parser, id, run_mode), row.result) << std::hex << row.pid;
        if (row.present) {
            EXPECT_EQ(id.product_id, row.pid);
        }
    }
    for (const auto& [bits, size] : std::vector<std::pair<std::uint8_t, int>>{{0, 0}, {62, 63}, {255, 256}}) {
        newer.set_report_bits(8, bits);
        int got = -1;
        EXPECT_EQ(trennic_usb_host::query_report_size_for_usb_device(*parser, 255, 8, usage_t{0xFF00, 0x0002}, got),
                  result_e::Success);
        EXPECT_EQ(got, size);
    }
    const auto request = newer.requests().back().payload();
    EXPECT_EQ(request, (sim_bytes_t{0xEF, 0xE6, 0xEF, 0x08, 0xFF, 0x08, 0x00, 0xFF, 0x02, 0x00}));

    // The string descriptors, busy first when asked to be.
    newer.with_dongle([](TrennicSimDongle& d) {
        d.present = true;
        d.busy_string_reads = 1;
    });
    std::uint8_t status = 9;
    std::uint8_t length = 0;
    std::string text;
    ASSERT_EQ(parser->Trennic_Usb_Host_GetStringDescriptor(2, 0, status, length, text, ITrennicPelnarparser::slave_e::host),
              result_e::Success);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(parser->Trennic_Usb_Host_GetStringDescriptor(2, 0, status, length, text, ITrennicPelnarparser::slave_e::host),
              result_e::Success);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text, "Ulvor Skarn Dongle");
    EXPECT_EQ(length, text.size());
    other->get_io_broker()->remove_io();
}

// The dongle in the USB-A port by HID DFU through the tunnel.
struct UsbAFixture : UpdaterFixture {
    UsbAFixture() {
        sim.set_protocol_version(2, 3, 70);
        sim.set_report_bits(11, 62);  // feature report of 63 bytes
        base->usb_a = std::make_shared<SimUsbADevice>(base, 0x002D);
        base->usb_a_type = dfu_type_e::HidDfu;
    }
    result_e update_dongle(const std::vector<std::uint8_t>& payload) {
        image = make_dfu_image(payload, 0x1395, 0x002D);
        return update({{component_type_e::Firmware, image}});
    }
    std::vector<std::uint8_t> image;
};

TEST_F(UsbAFixture, ImageArrivesByteForByteAndTheDongleReturns) {
    const auto payload = dongle_payload(2000);
    EXPECT_EQ(update_dongle(payload), result_e::Success);
    const auto d = sim.dongle();
    EXPECT_EQ(d.enter_dfu_requests, 1);
    EXPECT_EQ(d.image, payload);
    EXPECT_EQ(d.resets, 1);
    EXPECT_FALSE(d.dfu_mode);
    EXPECT_EQ(d.product_id, 0x002D);
    // 2000 bytes in blocks of 57, numbered from 0, then the empty one.
    ASSERT_EQ(d.blocks.size(), 37u);
    for (std::size_t i = 0; i < d.blocks.size(); ++i) {
        EXPECT_EQ(d.blocks[i], i);
    }
    // The switch into DFU mode went to the dongle's address.
    bool to_dongle = false;
    for (const auto& r : sim.requests()) {
        to_dongle |= r.starts_with({0x01, 0x06}) && r.address() == 0x09;
    }
    EXPECT_TRUE(to_dongle);
    const auto components = of_kind(Kind::ComponentComplete);
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components[0].status.result, result_e::Success);
    EXPECT_EQ(components[0].status.status, fw_update_status_e::UpdatedWithoutReboot);
    // No DECT component: the base goes back to normal mode by our reboot.
    EXPECT_EQ(base_cold_reboots(), 1);
    EXPECT_FALSE(updater->is_update_running());
}

TEST_F(UsbAFixture, BusyAnswersWithTheDongleThereAreAskedAgain) {
    sim.with_dongle([](TrennicSimDongle& d) { d.busy_reads = 3; });
    const auto payload = dongle_payload(300);
    EXPECT_EQ(update_dongle(payload), result_e::Success);
    EXPECT_EQ(sim.dongle().image, payload);
}

TEST_F(UsbAFixture, AnOldBaseUsesTheDefaultFeatureLength) {
    base->details().set_firmware_version(FirmwareVersion::make_rtx_fw(2, 1, 98));
    const auto payload = dongle_payload(3000);
    EXPECT_EQ(update_dongle(payload), result_e::Success);
    EXPECT_EQ(sim.dongle().image, payload);
    // Blocks of 1017 bytes: three, then the empty one.
    EXPECT_EQ(sim.dongle().blocks.size(), 4u);
    for (const auto& r : sim.requests()) {
        EXPECT_FALSE(r.starts_with({0xEF, 0xE6, 0xEF, 0x08}));
    }
}

// A dongle of the application-update type: the Qtil upgrade through the tunnel, its input
// reports forwarded while it runs, the reboot counted by the base, back to normal after.
TEST_F(UsbAFixture, ApplicationUpdateThroughTheTunnel) {
    test::QtilUpgradeService service;
    TrennicDongleUpgradeBridge bridge(sim, service);
    base->usb_a_type = dfu_type_e::ApplicationUpdate;
    sim.set_report_bits(8, 63);  // input and output reports of 64 bytes, the id first
    sim.set_report_bits(9, 63);
    const auto image = dongle_payload(2500);
    ASSERT_EQ(update({{component_type_e::Firmware, image}}), result_e::Success);
    EXPECT_EQ(service.committed_image(), image);
    EXPECT_EQ(service.reboots(), 1);
    const auto components = of_kind(Kind::ComponentComplete);
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components[0].status.result, result_e::Success);
    EXPECT_EQ(components[0].status.status, fw_update_status_e::UpdatedWithoutReboot);
    EXPECT_EQ(components[0].status.text, "Component update completed");
    EXPECT_EQ(base->usb_a->get_device_state(), device_state_e::Normal);
    // Events on for the transfer and off after it; the reboot count asked before and after.
    std::vector<sim_bytes_t> event_controls;
    int reboot_queries = 0;
    for (const auto& r : sim.requests()) {
        if (r.starts_with({0x01, 0x0A})) {
            event_controls.push_back(r.payload());
        }
        reboot_queries += r.starts_with({0xEF, 0xE6, 0xEF, 0x09}) ? 1 : 0;
    }
    ASSERT_GE(event_controls.size(), 3u);
    EXPECT_EQ(event_controls[event_controls.size() - 2], (sim_bytes_t{0x01, 0x0A, 0x01}));
    EXPECT_EQ(event_controls.back(), (sim_bytes_t{0x01, 0x0A, 0x00}));
    EXPECT_GE(reboot_queries, 2);
}

// What becomes of the dongle's component when it does not go as planned; the update of the
// other components goes on and the run ends.
TEST(TrennicUsbAFailures, ReportedOnTheComponent) {
    struct row_t {
        const char* name;
        int ignore_enter_dfu;
        dfu_type_e type;
        std::optional<std::size_t> vanish_after;
        result_e result;
        const char* text;
        int enter_dfu_requests;
    };
    const std::vector<row_t> rows = {
        {"second request enters DFU", 1, dfu_type_e::HidDfu, std::nullopt, result_e::Success, "", 2},
        {"never enters DFU", 10, dfu_type_e::HidDfu, std::nullopt, result_e::DeviceCannotEnterDFUMode,
         "Failed to put TRENNIC USB-A device into update mode (error: DeviceCannotEnterDFUMode)", 4},
        {"legacy type", 0, dfu_type_e::LegacyQtil, std::nullopt, result_e::DeviceUnsupported,
         "FWU of a legacy Qtil device is not supported via TRENNIC", 0},
        {"no type read", 0, dfu_type_e::None, std::nullopt, result_e::DeviceUnsupported,
         "USB-A device reported an unexpected DFU update mode", 0},
        {"pulled out mid-transfer", 0, dfu_type_e::HidDfu, std::size_t{5}, result_e::DeviceRemoved,
         "USB-A device removed during firmware upgrade", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        struct Fixture : UsbAFixture {
            void TestBody() override {}
        } f;
        f.base->usb_a_type = row.type;
        f.sim.with_dongle([&](TrennicSimDongle& d) {
            d.ignore_enter_dfu = row.ignore_enter_dfu;
            d.vanish_after_blocks = row.vanish_after;
        });
        f.peer.add_device({0, 0x1234, 0x01, old_date, 0x10000, 0x20000});
        f.peer.report_after_update(image_date);
        f.image = make_dfu_image(dongle_payload(600), 0x1395, 0x002D);
        f.update({{component_type_e::Firmware, f.image}, {component_type_e::BaseStationFirmware, base_image()}});
        const auto components = f.of_kind(Kind::ComponentComplete);
        ASSERT_EQ(components.size(), 2u);
        EXPECT_EQ(components[0].status.result, row.result);
        if (row.result != result_e::Success) {
            EXPECT_EQ(components[0].status.text, row.text);
        }
        // The base's own firmware follows.
        EXPECT_EQ(components[1].status.result, result_e::Success);
        EXPECT_TRUE(f.peer.seen().completed);
        EXPECT_EQ(f.sim.dongle().enter_dfu_requests, row.enter_dfu_requests);
        EXPECT_FALSE(f.updater->is_update_running());
    }
}

// An update that failed with the base in its update mode ends by its cold reboot back to
// normal mode; the base may restart before its answer reaches the host. Its restart is then
// waited for, the base read again as it comes back, and the update stays the failure it was.
TEST(TrennicRebootBackToNormal, ABaseLeavingAtItsColdRebootIsWaitedFor) {
    for (const auto how : {leaving_e::before_its_answer, leaving_e::during_the_request}) {
        SCOPED_TRACE(how == leaving_e::before_its_answer ? "answer lost" : "request's write fails");
        struct Fixture : UsbAFixture {
            void TestBody() override {}
        } f;
        f.sim.with_dongle([](TrennicSimDongle& d) { d.ignore_enter_dfu = 10; });
        f.sim.leave_at_cold_reboot(how);
        f.update_dongle(dongle_payload(300));
        EXPECT_EQ(f.sim.with_flash([](TrennicSimFlash& flash) { return flash.reboots; }), 1);
        const auto waits = f.base->reboot_waits();
        ASSERT_FALSE(waits.empty());
        EXPECT_EQ(waits.back(), (reboot_wait_t{trennic_fwu::normal_mode_reboot_wait, expectation_e::RebootAndReturn}));
        EXPECT_NE(f.base->get_device_state(), device_state_e::NotResponding);
        const auto complete = f.of_kind(Kind::Complete);
        ASSERT_EQ(complete.size(), 1u);
        EXPECT_EQ(complete[0].status.result, result_e::DeviceCannotEnterDFUMode);
        EXPECT_FALSE(f.logged("failed to reboot device"));
        EXPECT_FALSE(f.updater->is_update_running());
    }
}

// The units the base found behind it join the update: its master DECT headset and the
// dongle in its USB-A port, the dongle first and by the DFU type it read from itself, then
// the headset through the engine; the base's own firmware, not in the bundle, is left.
TEST(TrennicNestedUnitsUpdate, TheBaseFoundUnitsJoinTheUpdate) {
    struct row_t {
        const char* name;
        std::uint8_t dfu_type;
        result_e dongle_result;
        const char* dongle_text;
    };
    const std::vector<row_t> rows = {
        {"HID DFU", 2, result_e::Success, nullptr},
        {"legacy Qtil", 1, result_e::DeviceUnsupported, "FWU of a legacy Qtil device is not supported via TRENNIC"},
    };
    constexpr std::uint32_t headset_id = 0x5678;
    const auto headset_area = [] {
        test_area_t a;
        a.start = 0x80000;
        a.size = 0x20000;
        a.device_id = headset_id;
        a.date = image_date;
        a.blocks = {{0x80000, test_data(0x300, 3)}, {0x81000, test_data(0x41, 4)}};
        return a;
    }();
    const auto text = [](const std::string& s) {
        sim_bytes_t b(s.begin(), s.end());
        b.resize(40, 0x00);
        return b;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::ScopedRecordingLogger log;
        TrennicBaseSimulator sim;
        DectUpdatePeer<protocol::Trennic> peer(sim.rtx().module());
        sim.set_protocol_version(2, 3, 70);  // tells whether a dongle is in its USB-A port
        sim.set_report_bits(11, 62);         // the dongle's feature report of 63 bytes
        sim.answer({0xEF, 0xEE, 0x04}, {0x01, 0x00});
        sim.answer({0xEF, 0xEE, 0x01}, {0x00});
        sim.answer({0x01, 0x0A}, {0x00});
        sim.answer({0xEF, 0xE9, 0x0F, 0x01}, {0x01});
        // A Skarn HS 10 as the master headset.
        sim.answer_for(0x05, {0x01, 0x09}, {0x01, 0x00});
        sim.answer_for(0x15, {0x01, 0x03}, {0x02, 0x00, 0x01, 0x00, 0x05, 0x00});
        sim.answer_for(0x15, {0x09, 0x01}, text("Drovane Skarn HS 10"));
        sim.answer_for(0x15, {0xEF, 0xE8, 0x03}, {0x01, 0x02, 0x03, 0x04, 0x05, 0x00});
        // The dongle the simulated port holds, of the row's DFU type.
        sim.answer_for(0x09, {0x09, 0x01}, text("Ulvor Skarn Dongle"));
        sim.answer_for(0x09, {0x01, 0x0D}, {row.dfu_type});
        // The base is up to date; the headset behind it is not.
        peer.add_device({0, 0x1234, 0x01, image_date, 0x10000, 0x20000});
        peer.add_device({1, headset_id, 0x01, old_date, 0x80000, 0x20000});
        peer.report_after_update(image_date);

        // The enumerator owns the units the base creates.
        auto enumerator = std::make_shared<RecordingEnumerator>();
        auto base = std::make_shared<SimulatedTrennicBase>(sim, 0x0382, enumerator);
        base->given_units = false;
        base->details().set_firmware_version(FirmwareVersion::make_rtx_fw(2, 3, 30));
        base->initialize_io();
        base->apply_nested_device_changes(trennic_nested_devices_changed_e::All);
        const auto headset = std::dynamic_pointer_cast<TrennicHeadsetDevice>(base->find_nested_device(0x15));
        const auto dongle = std::dynamic_pointer_cast<TrennicDongleDevice>(base->find_nested_device(0x09));
        ASSERT_TRUE(headset);
        ASSERT_TRUE(dongle);
        ASSERT_EQ(dongle->get_dfu_type(), row.dfu_type);

        auto updater = std::dynamic_pointer_cast<TrennicFirmwareUpdater>(base->get_fwupdate_interface());
        ASSERT_NE(updater, nullptr);
        const auto listed = updater->get_list_of_components();
        ASSERT_EQ(listed.size(), 3u);
        EXPECT_TRUE(listed.back().is_base_station);

        const auto payload = dongle_payload(700);
        auto bundle = std::make_shared<FakeBundle>();
        bundle->data = {{component_type_e::Firmware, make_dfu_image(payload, 0x1395, 0x002D)},
                        {component_type_e::FirmwareLegacy, make_dfu_image(payload, 0x1395, 0x002D)},
                        {component_type_e::Headset3in1Firmware, make_test_image(headset_area, {})}};
        auto listener = std::make_shared<RecordingUpdateListener>();
        updater->update_firmware_from_bundle(bundle, std::make_shared<fw_update_options_t>(), listener);
        run_device_tasks(*base);

        std::vector<RecordingUpdateListener::event_t> components;
        for (const auto& e : listener->snapshot()) {
            if (e.kind == Kind::ComponentComplete) {
                components.push_back(e);
            }
        }
        ASSERT_EQ(components.size(), 2u);
        EXPECT_EQ(components[0].device.get(), static_cast<Device*>(dongle.get()));
        EXPECT_EQ(components[0].status.result, row.dongle_result);
        if (row.dongle_text != nullptr) {
            EXPECT_EQ(components[0].status.text, row.dongle_text);
        }
        EXPECT_EQ(sim.dongle().image, row.dongle_result == result_e::Success ? payload : std::vector<std::uint8_t>{});
        EXPECT_EQ(components[1].device.get(), static_cast<Device*>(headset.get()));
        EXPECT_EQ(components[1].status.result, result_e::Success);
        EXPECT_EQ(components[1].status.status, fw_update_status_e::UpdatedWithoutReboot);
        // The headset's image reached the module at its own addresses; the base was not offered one.
        const auto seen = peer.seen();
        EXPECT_TRUE(seen.completed);
        int offered = 0;
        for (const auto& [devicenr, available] : seen.update_requests) {
            if (available == 1) {
                ++offered;
                EXPECT_EQ(devicenr, 1);
            }
        }
        EXPECT_GE(offered, 1);
        for (const auto& b : headset_area.blocks) {
            for (std::size_t i = 0; i < b.data.size(); ++i) {
                const auto it = seen.flash.find(b.address + static_cast<std::uint32_t>(i));
                ASSERT_NE(it, seen.flash.end());
                EXPECT_EQ(it->second, b.data[i]);
            }
        }
        EXPECT_FALSE(updater->is_update_running());
        base->get_io_broker()->remove_io();
    }
}

}  // namespace
}  // namespace ulvor::dci::testing
