// The Conexant HID device against a simulated chip: the family told by string 41 or by
// the USB ids, the details queried (serial kept, or generated and the chip restarted),
// the firmware-version retries, the call-status mapping, and removal during the wait for
// the system's device communication or during a read the chip leaves unanswered.

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <thread>

#include "cxnt_chip_simulator.h"
#include "dci/common/errors.h"
#include "dci/conexant/cxnt_device.h"
#include "../../../common/test/recording_logger.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;
using family_e = CxntChipSimulator::family_e;

int count_logged(const test::RecordingLogger& log, const std::string& text) {
    int n = 0;
    for (const auto& line : log.lines()) {
        n += line.text.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

// A wait that ends only when told to stop: a removal that failed to end it would hang.
class StopOnlyTiming : public SteppedTiming {
public:
    bool wait_for(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, std::chrono::milliseconds,
                  const std::function<bool()>& stop) const override {
        waiting = true;
        condition.wait(lock, stop);
        return true;
    }
    mutable std::atomic<bool> waiting{false};
};

class SimulatedCxntDevice : public CxntDevice {
public:
    SimulatedCxntDevice(CxntChipSimulator& sim, hardware_id_t id,
                        std::shared_ptr<const CxntTiming> timing = std::make_shared<SteppedTiming>())
        : CxntDevice({}, internal_device_details_t(id), std::move(timing)), sim_(sim) {}
    std::unique_ptr<RawDeviceIO> create_control_io() override { return sim_.open_io(); }

protected:
    std::unique_ptr<HIDDeviceIO> create_detection_interface() override { return sim_.open_io(); }

private:
    CxntChipSimulator& sim_;
};

hardware_id_t usb(std::uint16_t product, std::string serial = "") {
    return hardware_id_t{0x1395, product, 0x0100, {}, "", "Headset", std::move(serial)};
}
const hardware_id_t recovery{0x0572, 0x1B08, 0x0200, {}, "", "Recovery", ""};

TEST(CxntDevice, FamilyStringDecidesTheType) {
    struct {
        std::optional<std::string> text;
        hardware_id_t id;
        std::uint32_t type;
    } cases[] = {
        {"JELK_ANY", usb(0x0480), cxnt_type_cx2077x},
        {"ESTROVY_", usb(0x0050), cxnt_type_cx2198x},
        {"ESTROVY_X123", usb(0x0100), cxnt_type_cx2198x},
        {"jelk_", usb(0x0050), 0},
        {"", usb(0x0050), 0},
        {std::nullopt, usb(0x0480), cxnt_type_cx2198x},
        {std::nullopt, usb(0x0050), cxnt_type_cx2077x},
        {std::nullopt, usb(0x0099), cxnt_type_cx2198x},
        {std::nullopt, usb(0x0100), 0},
        {std::nullopt, recovery, cxnt_type_cx2198x},
    };
    for (const auto& c : cases) {
        const auto family = c.type == cxnt_type_cx2077x ? family_e::CX2077x : family_e::CX2198x;
        CxntChipSimulator sim(family, c.text);
        sim.poke_ram(0x1005, {3});
        auto device = std::make_shared<SimulatedCxntDevice>(sim, c.id);
        if (c.type == 0) {
            try {
                device->initialize_io();
                ADD_FAILURE() << c.text.value_or("(none)");
            } catch (const dci_exception& e) {
                EXPECT_EQ(e.code(), result_e::DeviceUnsupported);
                EXPECT_EQ(e.message(), "Unknown device family");
            }
            continue;
        }
        device->initialize_io();
        EXPECT_EQ(device->get_device_type(), c.type) << c.text.value_or("(none)");
        if (c.type == cxnt_type_cx2077x) {
            EXPECT_EQ(device->get_memory_operation().device_type(), cxnt_type_cx2077x_3);
        }
    }
}

std::vector<std::uint8_t> descriptor(const std::string& text) {
    std::vector<std::uint8_t> d{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
    for (char ch : text) {
        d.push_back(static_cast<std::uint8_t>(ch));
        d.push_back(0);
    }
    return d;
}

struct CxntDeviceFixture : ::testing::Test {
    CxntDeviceFixture() {
        sim.poke_eeprom(0x0038, {0, 0});
        sim.poke_eeprom(0x0022, {0x15, 0x05, 0x80});
    }
    std::shared_ptr<SimulatedCxntDevice> make(hardware_id_t id) {
        auto d = std::make_shared<SimulatedCxntDevice>(sim, id);
        d->initialize_io();
        return d;
    }
    test::ScopedRecordingLogger log;
    CxntChipSimulator sim{family_e::CX2198x, "ESTROVY_TEST"};
};

TEST_F(CxntDeviceFixture, AValidEepromSerialIsKept) {
    sim.poke_eeprom(0x0042, descriptor("1234567890"));
    auto device = make(usb(0x0480));
    device->query_details();
    EXPECT_EQ(device->details().device_id(), "1234567890");
    EXPECT_EQ(device->details().firmware_version(), FirmwareVersion::cxnt(0x15, 0x05, 0x80, 0x0100));
    EXPECT_EQ(sim.restarts(), 0);
}

TEST_F(CxntDeviceFixture, ARejectedSerialIsReplacedAndTheChipRestarted) {
    sim.poke_eeprom(0x0042, descriptor("0000000000000000"));
    auto device = make(usb(0x0480));
    device->query_details();
    const auto written = sim.eeprom(0x0042, 34);
    ASSERT_EQ(written[0], 34);  // 16 characters, as the rejected one had
    EXPECT_EQ(device->details().device_id().size(), 16u);
    // The restart is asked for, but the firmware version is read only after the serial,
    // and without it the memory operation refuses to restart the chip.
    EXPECT_EQ(count_logged(*log, "CxntDevice::generate_device_serial: soft reset device"), 1);
    EXPECT_EQ(sim.restarts(), 0);
    std::string again(10, 'x');
    ASSERT_EQ(device->generate_device_serial(again), result_e::Success);
    EXPECT_EQ(again.size(), 10u);
    EXPECT_EQ(sim.eeprom(0x0042, 1)[0], 22);
    EXPECT_EQ(sim.restarts(), 1);
}

TEST_F(CxntDeviceFixture, AnUnreadableSerialIsNotReplaced) {
    sim.fail_sends(1000, std::errc::io_error);
    auto device = std::make_shared<SimulatedCxntDevice>(sim, usb(0x0480));
    sim.fail_sends(0, std::errc::io_error);
    device->initialize_io();
    sim.fail_sends(1000, std::errc::io_error);
    device->query_details();
    EXPECT_EQ(count_logged(*log, "could not set serial number"), 0);
    EXPECT_EQ(count_logged(*log, "CxntDevice::get_device_firmware_version: couldn't get firmware version"), 4);
    sim.fail_sends(0, std::errc::io_error);
}

TEST_F(CxntDeviceFixture, RecoveryDeviceSkipsTheFirmwareVersion) {
    sim.poke_eeprom(0x0042, descriptor("1234567890"));
    auto device = make(recovery);
    EXPECT_EQ(device->get_device_state(), device_state_e::Recovery);
    device->query_details();
    EXPECT_EQ(count_logged(*log, "get firmware version"), 0);
    EXPECT_FALSE(device->details().firmware_version().is_valid());
}

TEST_F(CxntDeviceFixture, CallStatusMapsToDeviceStatus) {
    auto device = make(usb(0x0480));
    struct {
        std::uint8_t bits;
        device_status_e status;
    } cases[] = {{0x00, device_status_e::Idle},
                 {0x06, device_status_e::InACall},
                 {0x02, device_status_e::PlayingMusic},
                 {0x04, device_status_e::Busy}};
    for (const auto& c : cases) {
        sim.poke_ram(0x00A2, {c.bits});
        EXPECT_EQ(device->get_device_status(), c.status);
    }
    sim.fail_sends(1, std::errc::io_error);
    EXPECT_EQ(device->get_device_status(), device_status_e::Idle);
}

TEST_F(CxntDeviceFixture, RemovalEndsTheWaitForTheSystem) {
    auto timing = std::make_shared<StopOnlyTiming>();
    auto device = std::make_shared<SimulatedCxntDevice>(sim, usb(0x0480), timing);
    auto init = std::async(std::launch::async, [&] {
        try {
            device->initialize_io();
        } catch (const dci_exception&) {
        }
    });
    while (!timing->waiting) {
        std::this_thread::yield();
    }
    device->invalidate_io_interfaces();
    init.get();
    // Detection followed the ended wait; removal may have come before or after it.
    device->invalidate_io_interfaces();
    EXPECT_FALSE(device->get_memory_operation().is_attached());
}

// Past the settle pause the details query's first memory read waits on a chip that answers
// nothing; a shutdown then cuts that read short, not waiting out the read's own time for a
// response.
TEST_F(CxntDeviceFixture, ShutdownEndsAReadTheChipLeavesUnanswered) {
    sim.stall_reads(std::numeric_limits<int>::max());
    auto device = std::make_shared<SimulatedCxntDevice>(sim, usb(0x0480));
    device->init(CDevice::sync_mode_e::Asynchronous);
    // A fault that never reaches the read fails here instead of hanging the suite.
    const auto patience = std::chrono::steady_clock::now() + 60s;
    while (sim.device()->pending_reads() == 0 && std::chrono::steady_clock::now() < patience) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GT(sim.device()->pending_reads(), 0) << "the details query never read from the chip";
    const auto started = std::chrono::steady_clock::now();
    device->shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, cxnt_response_timeout)
        << "the shutdown waited for the read's response time to run out";
    EXPECT_EQ(device->get_device_state(), device_state_e::Removed);
    // The read ended in the removal: nothing more was asked of the chip.
    EXPECT_EQ(sim.requests().size(), 1u);
    EXPECT_FALSE(device->get_memory_operation().is_attached());
}

}  // namespace
}  // namespace ulvor::dci::testing
