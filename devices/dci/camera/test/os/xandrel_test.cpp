// The Xandrel camera's update side against its simulator: the packet layout with its CRC,
// the reply checks, packet sizes, the status-poll budgets and the guard's outcomes.

#include <gtest/gtest.h>

#include <thread>

#include "../../../common/test/recording_logger.h"
#include "../../../update/test/update_fakes.h"
#include "dci/camera/xandrel_device.h"
#include "dci/camera/xandrel_protocol.h"
#include "dci/common/checksum.h"
#include "dci/common/errors.h"
#include "xandrel_simulator.h"

namespace ulvor::dci::testing {
namespace {

// Matches a fragment of a line, so a test can leave out the parts that vary, such as the CRC
// values after "wrong crc report_data.crc=".
bool logged(const test::RecordingLogger& log, const std::string& text) {
    for (const auto& line : log.lines()) {
        if (line.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A camera device whose update interface is a fresh handle on the simulator for each call of
// create_io_interface. It keeps only a reference to the simulator, which must therefore outlive
// any use of the device.
class SimulatedXandrel : public XandrelDevice {
public:
    SimulatedXandrel(XandrelSimulator& sim, std::uint16_t product_id)
        : XandrelDevice({}, internal_device_details_t(hardware_id_t{0x1395, product_id, 0x1234, {}, "", "Camera", ""})),
          sim_(sim) {}
    std::unique_ptr<HIDDeviceIO> create_io_interface() override {
        if (fail_io) {
            throw dci_exception(result_e::DeviceIsInaccessible, "no update interface");
        }
        return sim_.open_io();
    }
    // The camera's capture node is there as soon as it is back.
    bool has_capture_node() override { return true; }
    // Makes the next create_io_interface throw. Setting it only when the simulated camera reboots
    // lets the update get its first interface and fail on the one it needs afterwards.
    std::atomic<bool> fail_io{false};

private:
    XandrelSimulator& sim_;
};

// The update with a short status poll interval, so budgets run out quickly.
class QuickXandrelUpdate : public XandrelFirmwareUpdate {
public:
    using XandrelFirmwareUpdate::XandrelFirmwareUpdate;
    // With 1 ms between polls even the 180-poll budget of product 0x0602 is used up in a fraction
    // of a second.
    std::chrono::milliseconds get_status_poll_interval() const override { return std::chrono::milliseconds(1); }
    // A camera that comes back does so at once here; one that does not is given up soon.
    std::chrono::milliseconds get_return_wait() const override { return std::chrono::milliseconds(2000); }
};

TEST(XandrelPacket, CrcAndCommandLayout) {
    const std::string digits = "123456789";
    // 0x31C3 is the usual check value of this CRC for the digits 1 to 9 with a start value of 0; a
    // start value of 0xFFFF would give 0x29B1.
    EXPECT_EQ(crc16_ccitt(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()), 0x31C3);

    XandrelSimulator sim(64);
    XandrelProtocol protocol(std::shared_ptr<HIDDeviceIO>(sim.open_io()));
    // The data of a packet begins at byte 25, so a 64-byte report leaves 64 - 25 = 39 bytes for
    // it.
    EXPECT_EQ(protocol.max_payload(), 39u);
    ASSERT_EQ(protocol.enter_update_mode(), result_e::Success);
    ASSERT_EQ(protocol.commit_update(), result_e::Success);
    const auto sent = sim.requests().back();
    ASSERT_EQ(sent.size(), 64u);
    // Starts from zeros, so the comparison also proves that unused header fields and the bytes
    // after the command text are sent as 0.
    std::vector<std::uint8_t> expected(64, 0);
    expected[0] = 0x01;
    expected[3] = 'C';
    expected[4] = 'C';
    // The length field counts the report without its id, 64 - 1 = 63, in four bytes with the
    // lowest first; bytes 6 to 8 stay 0. The simulator answers NAK to any other value.
    expected[5] = 63;
    const std::string text = "update commit";
    std::copy(text.begin(), text.end(), expected.begin() + 13);
    // The CRC leaves out the report id and its own two bytes: it runs from byte 3 to the end, 64 -
    // 3 = 61 bytes, and can only be computed once the text is in place.
    const std::uint16_t crc = crc16_ccitt(expected.data() + 3, 61);
    expected[1] = static_cast<std::uint8_t>(crc);
    expected[2] = static_cast<std::uint8_t>(crc >> 8);
    EXPECT_EQ(sent, expected);
}

TEST(XandrelPacket, ReportLengthsOutsideTheRangeAreRefused) {
    test::ScopedRecordingLogger log;
    // One below and one above the accepted range. The constructor itself must throw, so reaching
    // the line after it is the failure.
    for (const std::uint32_t l : {47u, 4097u}) {
        XandrelSimulator sim(l);
        try {
            XandrelProtocol protocol(std::shared_ptr<HIDDeviceIO>(sim.open_io()));
            ADD_FAILURE() << l;
        } catch (const dci_exception& e) {
            EXPECT_EQ(e.code(), result_e::DeviceUnsupported) << l;
        }
    }
    EXPECT_TRUE(logged(*log, "XandrelProtocol: XANDREL hid feature size 47 outside range 48 to 4096"));
    for (const std::uint32_t l : {48u, 4096u}) {
        XandrelSimulator sim(l);
        XandrelProtocol protocol(std::shared_ptr<HIDDeviceIO>(sim.open_io()));
        // Both limits belong to the range: 48 leaves 23 bytes of data per packet and 4096 leaves
        // 4071.
        EXPECT_EQ(protocol.max_payload(), l - 25);
    }
}

TEST(XandrelPacket, DataPacketsLargerThanTheReportThrow) {
    XandrelSimulator sim(64);
    XandrelProtocol protocol(std::shared_ptr<HIDDeviceIO>(sim.open_io()));
    protocol.enter_update_mode();
    // The simulator takes data only after a commit, with the transfer id announced here (7) and
    // with indexes counting up from 0. Without these steps the full packet below would get NAK for
    // a reason unrelated to its size.
    protocol.send_firmware_info("x", 40, 7);
    protocol.commit_update();
    EXPECT_EQ(protocol.send_firmware_packet(std::vector<std::uint8_t>(39, 1), 0, 2, 7), result_e::Success);
    try {
        // One byte over the 39 that fit. Unlike a refusal by the camera, which comes back as a
        // result code, this is thrown.
        protocol.send_firmware_packet(std::vector<std::uint8_t>(40, 1), 1, 2, 7);
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::GenericFailure);
        EXPECT_EQ(e.message(), "XandrelProtocol::send_firmware_packet: wrong packet size=40\n");
    }
}

TEST(XandrelPacket, RepliesAreCheckedBeforeTheirStatusCounts) {
    test::ScopedRecordingLogger log;
    XandrelSimulator sim(64);
    XandrelProtocol protocol(std::shared_ptr<HIDDeviceIO>(sim.open_io()));
    // The fault values are, in order, other_head, bad_crc, length_field, nak, stall and times. For
    // the two oversized lengths the simulator limits its CRC to the 61 bytes that exist, so the
    // length is the only thing wrong with the reply.
    struct {
        const char* name;
        XandrelSimulator::fault_t fault;
        result_e result;
        const char* line;
    } cases[] = {
        {"bad crc", {false, true, 0, false, false, 1}, result_e::CommandInvalidPacket, "wrong crc report_data.crc="},
        {"other packet type", {true, false, 0, false, false, 1}, result_e::CommandUnexpectedPacket,
         "wrong reply report_data.common.head=ZC, packet.common.head=CC"},
        {"nak", {false, false, 0, true, false, 1}, result_e::CommandFailed,
         "expected ACK (0x08), but got status 0x09"},
        {"length past the report", {false, false, 64, false, false, 1}, result_e::CommandInvalidPacket,
         "reply length 64 does not fit the 64-byte report"},
        {"huge length", {false, false, 0xFFFFFFF0, false, false, 1}, result_e::CommandInvalidPacket,
         "does not fit the 64-byte report"},
        {"stalled read", {false, false, 0, false, true, 1}, result_e::IoError, "get_feature failed"},
    };
    for (const auto& c : cases) {
        // Each message must come from its own case, not from an earlier one.
        log->clear();
        // Commands are picked by their text, not by their CC head. With times at 1 the fault is
        // gone after one reply.
        sim.fail("go into update", c.fault);
        const result_e r = protocol.enter_update_mode();
        // For a failed read only the failure and its log line are required, not the exact code.
        if (c.result == result_e::IoError) {
            EXPECT_NE(r, result_e::Success) << c.name;
        } else {
            EXPECT_EQ(r, c.result) << c.name;
        }
        EXPECT_TRUE(logged(*log, c.line)) << c.name;
    }
    // The reply length of the device sets the CRC range: a shorter one that fits is fine.
    sim.fail("go into update", {false, false, 40, false, false, 1});
    // With length 40 the simulator's CRC covers 40 - 2 = 38 bytes from byte 3, instead of the
    // usual 63 - 2 = 61. A check over the whole report would refuse this reply.
    EXPECT_EQ(protocol.enter_update_mode(), result_e::Success);
}

TEST(XandrelPacket, ProgressComesOnlyWithAPayloadAboveOne) {
    XandrelSimulator sim(64);
    XandrelProtocol protocol(std::shared_ptr<HIDDeviceIO>(sim.open_io()));
    // The first of three in-progress polls answers status 0x04 with payload 2 and progress 1 * 100
    // / (3 + 1) = 25. The -7 below would show a progress that was never written.
    sim.flash_polls(3);
    std::uint8_t status = 0;
    int progress = -7;
    ASSERT_EQ(protocol.get_update_status(status, progress), result_e::Success);
    EXPECT_EQ(status, 0x04);
    EXPECT_EQ(progress, 25);
}

struct XandrelUpdateFixture : ::testing::Test {
    // The update hands the device back through its task queue, which no device thread
    // runs here; what it posted holds the device.
    ~XandrelUpdateFixture() override { release(); }
    // Clearing the vector joins the returner threads, and only then is the queue emptied, so
    // nothing they post can arrive after it. Joining under the mutex cannot deadlock, as the
    // threads never take it. A returner ends only once a reboot is requested, so come_back belongs
    // only in runs that get that far.
    void release() {
        std::lock_guard lock(returners_mutex);
        returners.clear();
        if (device) {
            device->task_queue().clear();
        }
    }
    // Builds a new camera, device and update, so the simulator's poll count and faults start
    // afresh. The release comes first because the old device refers to the simulator that is
    // replaced next. The listener is kept, and its events add up over several runs.
    void make(std::uint16_t pid, std::uint32_t length = 64) {
        release();
        sim = std::make_unique<XandrelSimulator>(length);
        device = std::make_shared<SimulatedXandrel>(*sim, pid);
        update = std::make_shared<QuickXandrelUpdate>(device);
        sim->on_reboot([this] { come_back(); });
    }
    // The camera reappears once the update waits for it, as a rebooted camera does.
    void come_back() {
        std::lock_guard lock(returners_mutex);
        // The simulator calls this from within the status request that ends flashing, and that
        // request cannot finish while the callback blocks, so the waiting needs its own thread.
        // The thread holds its own share of the device.
        returners.emplace_back([d = device] {
            while (!d->is_reboot_requested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            d->device_returned(d->get_hardware_id());
        });
    }
    result_e run(std::vector<std::uint8_t> image) {
        auto bundle = std::make_shared<FakeBundle>();
        bundle->data[component_type_e::Firmware] = std::move(image);
        return update->update_firmware_from_bundle(bundle, std::make_shared<fw_update_options_t>(), listener);
    }
    std::vector<std::uint32_t> percents() {
        std::vector<std::uint32_t> out;
        for (const auto& e : listener->snapshot()) {
            if (e.kind == RecordingUpdateListener::Progress && e.status.percent) {
                out.push_back(*e.status.percent);
            }
        }
        return out;
    }
    test::ScopedRecordingLogger log;
    // Declared before the device, so that it is destroyed after it; the device holds a reference
    // to it.
    std::unique_ptr<XandrelSimulator> sim;
    std::shared_ptr<SimulatedXandrel> device;
    std::shared_ptr<QuickXandrelUpdate> update;
    std::shared_ptr<RecordingUpdateListener> listener = std::make_shared<RecordingUpdateListener>();
    std::mutex returners_mutex;
    std::vector<std::jthread> returners;
};

TEST_F(XandrelUpdateFixture, AnImageGoesOutInPacketsAndTheRebootedCameraAcknowledges) {
    make(0x0601);
    std::vector<std::uint8_t> image(100);
    for (std::size_t i = 0; i < image.size(); ++i) {
        // As 7 is odd, the 100 values all differ modulo 256, and a swapped, repeated or shifted
        // packet changes the received image.
        image[i] = static_cast<std::uint8_t>(i * 7);
    }
    EXPECT_EQ(run(image), result_e::Success);
    EXPECT_EQ(sim->image(), image);
    EXPECT_TRUE(sim->acknowledged());
    std::uint8_t digest[16];
    md5_digest(image.data(), 100, digest);
    std::string hex;
    for (auto b : digest) {
        hex += fmt::format("{:02x}", b);
    }
    // The 32 hex digits of the MD5 and an underscore make 33 characters. What follows is left
    // unchecked; the name field has room for only 39 bytes in a 64-byte report.
    EXPECT_EQ(sim->name().substr(0, 33), hex + "_");
    const auto p = percents();
    // 31, 62 and 80 fit 39, 78 and 100 sent bytes out of 100, scaled to 80 percent and rounded
    // down; 100 is the end of the update.
    for (const std::uint32_t expected : {31u, 62u, 80u, 100u}) {
        EXPECT_NE(std::find(p.begin(), p.end(), expected), p.end()) << expected;
    }
    std::size_t data_packets = 0;
    for (const auto& r : sim->requests()) {
        data_packets += r[3] == 'F' && r[4] == 'D';
    }
    // 100 bytes go out as 39 + 39 + 22.
    EXPECT_EQ(data_packets, 3u);
    EXPECT_EQ(device->get_device_state(), device_state_e::Normal);
}

TEST_F(XandrelUpdateFixture, TheFlashingHasAPollBudgetByProduct) {
    struct {
        std::uint16_t pid;
        int polls_in_progress;
        std::uint8_t end;
        result_e result;
        int polls;
    } cases[] = {
        {0x0600, -1, 0x07, result_e::FirmwareUpgradeCompleteTimedOut, 60},
        {0x0602, -1, 0x07, result_e::FirmwareUpgradeCompleteTimedOut, 180},
        {0x0600, 0, 0x09, result_e::FirmwareVerificationFailed, 1},
        {0x0600, 59, 0x09, result_e::FirmwareUpgradeCompleteTimedOut, 60},
        {0x0601, 0, 0x05, result_e::UnrecognizedResponse, 1},
        {0x0601, 0, 0x07, result_e::Success, 1},
    };
    // A NAK on the first poll is a failed verification, but after 59 polls in progress the same
    // NAK arrives on the 60th and last one and the result is a timeout. An end status that is
    // neither finish nor NAK, here 0x05, is reported as unrecognized.
    for (const auto& c : cases) {
        make(c.pid);
        sim->flash_polls(c.polls_in_progress);
        sim->flash_result(c.end);
        EXPECT_EQ(run(std::vector<std::uint8_t>(50, 3)), c.result) << c.pid << " " << c.polls_in_progress;
        EXPECT_EQ(sim->polls(), c.polls) << c.pid << " " << c.polls_in_progress;
        // Maintenance is left whatever the poll gave, and a restart is no longer expected.
        EXPECT_EQ(device->get_device_state(), device_state_e::Normal);
        EXPECT_FALSE(device->is_reboot_requested()) << c.pid << " " << c.polls_in_progress;
    }
}

TEST_F(XandrelUpdateFixture, EachStepThrowsWithItsCode) {
    struct {
        const char* key;
        const char* text;
    } steps[] = {
        {"go into update", "start upgrade mode failed, error 'CommandFailed'"},
        {"update probe", "probe for update mode failed"},
        {"FI", "send firmware info failed"},
        {"FM", "send firmware md5 failed"},
        {"update commit", "send commit failed"},
        {"FD", "send firmware packet failed"},
    };
    for (const auto& s : steps) {
        make(0x0600);
        log->clear();
        // CC packets are picked by their text, the others by their two-letter head. The simulator
        // still carries out the step and only its reply says NAK, so the update has to stop
        // because of the reply.
        sim->fail(s.key, {false, false, 0, true, false, 1});
        EXPECT_EQ(run(std::vector<std::uint8_t>(50, 3)), result_e::CommandFailed) << s.key;
        EXPECT_TRUE(logged(*log, s.text)) << s.key;
        EXPECT_EQ(device->get_device_state(), device_state_e::Normal) << s.key;
    }
}

TEST_F(XandrelUpdateFixture, ACameraThatDoesNotComeBackIsMarkedRemoved) {
    make(0x0600);
    // The camera comes back without its update interface.
    sim->on_reboot([this] {
        // Set before the returner thread starts, so the camera cannot report back while its
        // interface could still be opened.
        device->fail_io = true;
        come_back();
    });
    // The device does report its return here, yet without an update interface it counts as not
    // returned and ends as Removed.
    EXPECT_EQ(run(std::vector<std::uint8_t>(50, 3)), result_e::DeviceDidNotReturn);
    EXPECT_TRUE(logged(*log, "device failed to create io interface after reboot"));
    EXPECT_EQ(device->get_device_state(), device_state_e::Removed);
}

TEST_F(XandrelUpdateFixture, ARefusedAcknowledgementFailsTheActivation) {
    make(0x0600);
    sim->fail("update acknowledge", {false, false, 0, true, false, 1});
    // Flashing and the reboot have succeeded by now, and only the command after the return is
    // refused. The device stays Normal rather than Removed, because it did come back.
    EXPECT_EQ(run(std::vector<std::uint8_t>(50, 3)), result_e::FirmwareVerificationFailed);
    EXPECT_TRUE(logged(*log, "Firmware activation failed, error 'CommandFailed'"));
    EXPECT_EQ(device->get_device_state(), device_state_e::Normal);
}

TEST(XandrelDeviceRecord, CapabilitiesAndVersionFromTheRelease) {
    test::ScopedRecordingLogger log;
    XandrelSimulator sim(64);
    struct {
        std::uint16_t pid;
        bool audio;
    } cases[] = {{0x0600, true}, {0x0601, true}, {0x0602, false}, {0x0700, false}};
    // 0x0700 stands for a product the device class does not know: it still gets video capture, but
    // no audio, and its id is logged in decimal, 0x0700 = 1792.
    for (const auto& c : cases) {
        SimulatedXandrel d(sim, c.pid);
        const auto caps = d.get_device_capabilities();
        EXPECT_EQ(caps.audio_capture, c.audio) << c.pid;
        EXPECT_TRUE(caps.video_capture);
        EXPECT_FALSE(caps.audio_render);
    }
    EXPECT_TRUE(logged(*log, "missing to handle device with pid '1792'"));
    SimulatedXandrel d(sim, 0x0600);
    d.query_details();
    // The release 0x1234 set in the SimulatedXandrel constructor is read by its hex digits: the
    // first, the middle two and the last give 1.23.4.
    EXPECT_EQ(d.details().firmware_version().to_string(), "1.23.4");
    EXPECT_EQ(d.get_device_status(), device_status_e::Idle);
}

}  // namespace
}  // namespace ulvor::dci::testing
