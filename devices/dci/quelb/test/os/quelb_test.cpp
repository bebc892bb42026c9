// The Quelb busylight against its simulator: the request bytes of each exchange, the
// reply checks and retries, the busylight mapping, and the firmware and ringtone updates
// with their chunking, checksum, WAV checks and slot limits.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../../../update/test/update_fakes.h"
#include "dci/common/errors.h"
#include "dci/quelb/quelb_device.h"
#include "dci/quelb/quelb_firmware_update.h"
#include "dci/quelb/quelb_protocol.h"
#include "quelb_simulator.h"
#include "../../../common/test/recording_logger.h"

namespace ulvor::dci::testing {
namespace {

using warning_level_e = Logger::warning_level_e;
using report_t = QuelbSimulator::report_t;

// Substring search over the recorded lines, so a check can name just the telling part of a
// message. It doesn't tell which call logged the line; tests that need that clear the log first.
bool logged(const test::RecordingLogger& log, const std::string& text) {
    for (const auto& line : log.lines()) {
        if (line.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Pads the head with zeros to the full 64 bytes, so comparing a sent report with this one also
// proves that the bytes after the listed ones are zero. The head must not exceed 64 bytes, since
// the copy does no bounds check.
report_t report(std::initializer_list<std::uint8_t> head) {
    report_t r(64, 0);
    std::copy(head.begin(), head.end(), r.begin());
    return r;
}

// A Quelb device whose vendor interface is the simulator's.
class SimulatedQuelbDevice : public QuelbDevice {
public:
    // The simulator is kept by reference and must outlive the device. The base class is
    // constructed before sim_ is bound, so create_io_interface can't be used from the base
    // constructor.
    SimulatedQuelbDevice(QuelbSimulator& sim, std::uint16_t version = 0x0100)
        : QuelbDevice({}, internal_device_details_t(hardware_id_t{0x1395, 0x0074, version, {}, "", "Busylight", ""})),
          sim_(sim) {}
    std::unique_ptr<RawDeviceIO> create_io_interface() override { return sim_.open_io(); }

private:
    QuelbSimulator& sim_;
};

struct QuelbFixture : ::testing::Test {
    // Members are built in declaration order, whatever the initializer says: the log first, so
    // that it records from the start, then the simulator, then the protocol that opens its
    // channel. Moving protocol above sim would open a channel on an unconstructed simulator.
    QuelbFixture() : protocol(std::shared_ptr<RawDeviceIO>(sim.open_io())) {}
    test::ScopedRecordingLogger log;
    QuelbSimulator sim{"QB0123456789ABCD", {1, 2, 7}};
    quelb::Protocol protocol;
};

TEST_F(QuelbFixture, EachExchangeSendsItsBytes) {
    using namespace quelb;
    const LedLights::color_t red{0xFF, 0x10, 0x01};
    TransmitData::chunk_t chunk{};
    chunk.fill(0xAB);
    std::uint32_t device_checksum = 0;
    // The second byte of each expected report is the count of used bytes, header included: 4 for
    // the volume, 0x12 = 18 for the lights. Numbers go low byte first, so 100000 = 0x000186A0 is
    // sent as A0 86 01 00. In the flash case an on time of 10 is raised to 20 and an off time of
    // 70000 is cut to 65535, sent as FF FF. The breath time takes the last four bytes, where flash
    // has its on and off times.
    struct {
        const char* name;
        // The lambdas capture locals by reference and run only in the loop below, so those locals
        // have to live until it ends.
        std::function<result_e()> exchange;
        report_t sent;
    } cases[] = {
        {"device info", [&] { std::string s; return protocol.query_serial(s); }, report({1, 0x03, 0x01})},
        {"solid", [&] { return protocol.set_led_lights(LedLights::Request(red, red, 1)); },
         report({1, 0x12, 0x02, 0xFF, 0x10, 0x01, 0xFF, 0x10, 0x01, 1})},
        {"flash clamped", [&] { return protocol.set_led_lights(LedLights::Request(red, red, 2, 100000, 10, 70000)); },
         report({1, 0x12, 0x02, 0xFF, 0x10, 0x01, 0xFF, 0x10, 0x01, 2, 0xA0, 0x86, 0x01, 0, 20, 0, 0xFF, 0xFF})},
        {"breath", [&] { return protocol.set_led_lights(LedLights::Request(red, red, 3, std::int64_t{100000})); },
         report({1, 0x12, 0x02, 0xFF, 0x10, 0x01, 0xFF, 0x10, 0x01, 3, 0, 0, 0, 0, 0xA0, 0x86, 0x01, 0, 0, 0, 0, 0})},
        {"ringtone", [&] { return protocol.play_ringtone(PlayRingtone::Request(2, 3, std::uint32_t{1})); },
         report({1, 0x09, 0x04, 2, 3, 1, 0, 0, 0})},
        {"volume", [&] { return protocol.set_volume(SetVolume::Request(5)); }, report({1, 0x04, 0x08, 5})},
        {"end of transfer", [&] { return protocol.transmit_data(TransmitData::Request(3)); },
         report({1, 0x04, 0x05, 3})},
        {"checksum", [&] { return protocol.read_checksum(Checksum::Request(0xFF, 0x04030201), device_checksum); },
         report({1, 0x08, 0x06, 0xFF, 0x01, 0x02, 0x03, 0x04})},
        {"upgrade", [&] { return protocol.upgrade_firmware(); }, report({1, 0x03, 0x07})},
    };
    for (const auto& c : cases) {
        const auto before = sim.requests().size();
        EXPECT_EQ(c.exchange(), result_e::Success) << c.name;
        const auto sent = sim.requests();
        // Exactly one more request means that no exchange was repeated. It has to be an ASSERT,
        // because the next line takes the last element.
        ASSERT_EQ(sent.size(), before + 1) << c.name;
        EXPECT_EQ(sent.back(), c.sent) << c.name;
    }
    // A full chunk uses the whole report: 4 header bytes and 60 of data make 64, the 0x40 in the
    // length byte. The end of transfer above uses the same command with the header alone, length
    // 4.
    ASSERT_EQ(protocol.transmit_data(TransmitData::Request(0xFF, chunk)), result_e::Success);
    const auto data = sim.requests().back();
    EXPECT_EQ(report_t(data.begin(), data.begin() + 4), (report_t{1, 0x40, 0x05, 0xFF}));
    EXPECT_EQ(report_t(data.begin() + 4, data.end()), report_t(60, 0xAB));
    // Both lines stem from the flash case in the table: clamping a value is logged but doesn't
    // fail the request.
    EXPECT_TRUE(logged(*log, "QUELB flash on time must be >= 20 ms"));
    EXPECT_TRUE(logged(*log, "QUELB flash off time exceeds limit: 65535 ms"));
}

TEST_F(QuelbFixture, DeviceInfoGivesSerialAndVersion) {
    std::string serial;
    ASSERT_EQ(protocol.query_serial(serial), result_e::Success);
    EXPECT_EQ(serial, "QB0123456789ABCD");
    FirmwareVersion version;
    ASSERT_EQ(protocol.query_firmware_version(version), result_e::Success);
    EXPECT_EQ(version.to_string(), "1.2.7");

    // A serial of 26 letters comes back as its first 20, A to T, and the query still succeeds.
    QuelbSimulator full{"ABCDEFGHIJKLMNOPQRSTUVWXYZ", {0, 0, 1}};
    quelb::Protocol other(std::shared_ptr<RawDeviceIO>(full.open_io()));
    ASSERT_EQ(other.query_serial(serial), result_e::Success);
    EXPECT_EQ(serial, "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(QuelbFixture, ADeviceInfoReplyOfAnotherCommandIsRefused) {
    // The stray reply carries command 0x08, so the query has to pass over it and take the reply
    // that follows. The mismatch is logged even though the query succeeds.
    QuelbSimulator::fault_t stray;
    stray.stray_replies = 1;
    stray.stray_command = 0x08;
    sim.fail(0x01, stray);
    FirmwareVersion version;
    ASSERT_EQ(protocol.query_firmware_version(version), result_e::Success);
    EXPECT_EQ(version.to_string(), "1.2.7");
    EXPECT_TRUE(logged(*log, "DeviceInfo: Unexpected reply received"));

    // Only replies of another command: the query fails and gives nothing.
    stray.stray_replies = 25;
    // With silent set, no proper reply follows the 25 strays, so the attempts can't end in
    // success.
    stray.silent = true;
    sim.fail(0x01, stray);
    // The preset text shows that a failed query leaves the caller's string untouched instead of
    // emptying it.
    std::string serial = "unchanged";
    EXPECT_EQ(protocol.query_serial(serial), result_e::CommandUnexpectedPacket);
    EXPECT_EQ(serial, "unchanged");
}

TEST_F(QuelbFixture, ReplyChecksGiveTheirResults) {
    using namespace quelb;
    const LedLights::color_t c{1, 2, 3};
    // The same status gives different messages for different commands: status 1 is an unsupported
    // mode for the lights, an invalid ringtone for the ringtone and an unexpected error for the
    // volume.
    QuelbSimulator::fault_t refused;
    refused.status = 1;
    QuelbSimulator::fault_t unknown_error;
    unknown_error.status = 7;
    QuelbSimulator::fault_t too_short;
    too_short.length = 3;
    QuelbSimulator::fault_t ringtone_mode;
    ringtone_mode.status = 2;
    // Command 0x02 is the one the LED requests use, so this plays a busylight reply arriving in
    // the middle of a firmware update. The data, checksum and upgrade exchanges report it with a
    // result of their own, not as an ordinary unexpected packet.
    QuelbSimulator::fault_t stray_checksum;
    stray_checksum.stray_replies = 1;
    stray_checksum.stray_command = 0x02;
    QuelbSimulator::fault_t empty;
    empty.short_report = true;
    std::uint32_t device_checksum = 0;
    // The command column tells the simulator which request the fault applies to, and it must match
    // the one the lambda sends. Otherwise the exchange would succeed and the fault would stay
    // armed for a later case.
    struct {
        const char* name;
        std::uint8_t command;
        QuelbSimulator::fault_t fault;
        std::function<result_e()> exchange;
        result_e result;
        const char* text;
    } cases[] = {
        {"led refused", 0x02, refused, [&] { return protocol.set_led_lights(LedLights::Request(c, c, 0)); },
         result_e::CommandFailed, "Set LED light failed: Device reports mode unsupported by device"},
        {"led error", 0x02, unknown_error, [&] { return protocol.set_led_lights(LedLights::Request(c, c, 0)); },
         result_e::CommandFailed, "Set LED light failed: unknown error"},
        {"led short", 0x02, too_short, [&] { return protocol.set_led_lights(LedLights::Request(c, c, 0)); },
         result_e::CommandInvalidPacket, "Set LED light failed: Invalid reply packet received"},
        {"ringtone invalid", 0x04, refused, [&] { return protocol.play_ringtone(PlayRingtone::Request(1, 1)); },
         result_e::CommandFailed, "Play Ringtone failed: Ringtone is invalid"},
        {"ringtone mode", 0x04, ringtone_mode, [&] { return protocol.play_ringtone(PlayRingtone::Request(1, 1)); },
         result_e::CommandFailed, "Play Ringtone failed: Device reports unsupported mode"},
        {"ringtone short", 0x04, too_short, [&] { return protocol.play_ringtone(PlayRingtone::Request(1, 1)); },
         result_e::CommandInvalidPacket, "Play Ringtone failed: Invalid packet received"},
        {"volume refused", 0x08, refused, [&] { return protocol.set_volume(SetVolume::Request(1)); },
         result_e::CommandFailed, "Set Volume: returned unexpected error"},
        {"volume short", 0x08, too_short, [&] { return protocol.set_volume(SetVolume::Request(1)); },
         result_e::CommandInvalidPacket, "Set Volume: Invalid packet received"},
        {"checksum of another command", 0x06, stray_checksum,
         [&] { return protocol.read_checksum(Checksum::Request(0xFF, 0), device_checksum); },
         result_e::FirmwareUpdateInterruptedByOtherRequests, "Checksum: Unexpected reply received"},
        {"upgrade of another command", 0x07, stray_checksum, [&] { return protocol.upgrade_firmware(); },
         result_e::FirmwareUpdateInterruptedByOtherRequests, "UpgradeFirmware: Unexpected reply received"},
        {"data chunk of another command", 0x05, stray_checksum,
         [&] { return protocol.transmit_data(TransmitData::Request(0xFF, TransmitData::chunk_t{})); },
         result_e::FirmwareUpdateInterruptedByOtherRequests, "TransmitData: Unexpected reply received"},
        {"report too short", 0x06, empty,
         [&] { return protocol.read_checksum(Checksum::Request(0xFF, 0), device_checksum); },
         result_e::CommandUnexpectedPacket, "QUELB recv_data failed to read all bytes from device"},
    };
    for (const auto& c : cases) {
        // A long wait first drains what an earlier case left behind.
        ASSERT_EQ(protocol.set_volume(SetVolume::Request(1)), result_e::Success) << c.name;
        // Cleared after the draining call, so that the lines it logs can't satisfy the text check
        // of this case.
        log->clear();
        // Armed only after the volume call above. A fault on command 0x08 set earlier would be
        // used up by that call, and the volume cases would then see a proper reply.
        sim.fail(c.command, c.fault);
        EXPECT_EQ(c.exchange(), c.result) << c.name;
        EXPECT_TRUE(logged(*log, c.text)) << c.name;
    }
}

TEST_F(QuelbFixture, RepliesOfAnotherCommandAreSkippedWhileALongWaitHasAttempts) {
    QuelbSimulator::fault_t stray;
    // The long wait makes 25 reads. 24 strays leave the last one for the real reply, while 25 use
    // them all up and the call fails.
    stray.stray_replies = 24;
    sim.fail(0x08, stray);
    EXPECT_EQ(protocol.set_volume(quelb::SetVolume::Request(1)), result_e::Success);
    stray.stray_replies = 25;
    sim.fail(0x08, stray);
    log->clear();
    EXPECT_EQ(protocol.set_volume(quelb::SetVolume::Request(1)), result_e::CommandUnexpectedPacket);
    EXPECT_TRUE(logged(*log, "receive_response failed with code CommandUnexpectedPacket cnt 25") ||
                logged(*log, "cnt 25"));
    // The real reply left behind is stale input the next long wait drains.
    log->clear();
    // No fault is armed here: the one set before applied to a single exchange. The count of 1 is
    // the real reply that the failed call never reached.
    EXPECT_EQ(protocol.set_volume(quelb::SetVolume::Request(1)), result_e::Success);
    EXPECT_TRUE(logged(*log, "QUELB empty recv buffer cnt: 1"));

    // Without the long wait one reply is read: a data chunk of the firmware image.
    QuelbSimulator::fault_t one;
    one.stray_replies = 1;
    one.stray_command = 0x05;
    sim.fail(0x02, one);
    const quelb::LedLights::color_t c{};
    // The light request takes this reply as Success although it carries the data command 0x05,
    // unlike the data, checksum and upgrade exchanges, which fail on a foreign reply.
    EXPECT_EQ(protocol.set_led_lights(quelb::LedLights::Request(c, c, 0)), result_e::Success);
}

TEST_F(QuelbFixture, ARemovedDeviceThrowsOnWriteAndEndsADrainWithItsCode) {
    sim.device->unplug();
    try {
        // This request writes without draining first, so the removal surfaces as an exception from
        // the write.
        protocol.upgrade_firmware();
        FAIL() << "no exception";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceRemoved);
    }
    // The volume request begins with a drain, which meets the removed device before anything is
    // written. Its code is returned, not thrown, so callers have to handle both forms.
    EXPECT_EQ(protocol.set_volume(quelb::SetVolume::Request(1)), result_e::DeviceRemoved);
}

TEST(QuelbStreams, WritingOrReadingPastTheEndThrows) {
    quelb::report_t r{};
    quelb::OutputStream out(r);
    std::uint8_t big[64] = {};
    // After 60 bytes only four are left, too few for the eight of a u64. Likewise, skipping 62 on
    // the read side leaves two bytes for a u32 that needs four.
    out.bytes(big, 60);
    EXPECT_THROW(out.u64(1), quelb::quelb_request_exception);
    quelb::InputStream in(r);
    in.skip(62);
    try {
        in.u32();
        FAIL();
    } catch (const quelb::quelb_request_exception& e) {
        EXPECT_EQ(e.code(), result_e::CommandInvalidPacket);
        EXPECT_STREQ(e.what(), "Attempting to read past the end of input stream");
    }
}

TEST(QuelbRequests, ARingtoneDurationIsClampedToThirtyTwoBits) {
    test::ScopedRecordingLogger log;
    // 0x1'0000'0000 is one more than 32 bits can hold. Plain truncation would turn it into 0, the
    // same as no duration, so it must stop at the maximum. Negative values go to 0 instead of
    // wrapping to a huge duration.
    EXPECT_EQ(quelb::PlayRingtone::Request(0, 1, std::int64_t{0x1'0000'0000}).duration_ms, 0xFFFFFFFFu);
    EXPECT_TRUE(logged(*log, "QUELB Play Ringtone duration exceeds limit: 4294967295 ms"));
    EXPECT_EQ(quelb::PlayRingtone::Request(0, 1, std::int64_t{-5}).duration_ms, 0u);
    EXPECT_TRUE(logged(*log, "QUELB Play Ringtone duration must be positive, >= 0 ms"));
}

TEST_F(QuelbFixture, TheBusylightMapsItsStateToThreeRequests) {
    auto device = std::make_shared<SimulatedQuelbDevice>(sim);
    auto busylight = device->get_busylight_interface();
    const std::array<std::uint8_t, 3> green{0, 0xFF, 0};
    // After the colour, the state gives light mode, ringtone, volume and two flags. Volumes 1, 2,
    // 3, 4 are sent as 1, 3, 5, 6. Light mode 2 becomes device mode 3, and modes 3 and 4 both
    // become device mode 2 with on/off times of 100/200 and 600/600 (0x0258). With the last flag
    // set the ringtone mode is 0; otherwise the flag before it picks mode 1, or mode 3 with a
    // duration of 1.
    struct {
        busylight_state_t state;
        report_t led, volume, ringtone;
    } cases[] = {
        {{green, 0, 1, 1, 0, 1}, report({1, 0x12, 2, 0, 0xFF, 0, 0, 0xFF, 0, 0}), report({1, 4, 8, 1}),
         report({1, 9, 4, 1, 0, 0, 0, 0, 0})},
        {{green, 2, 1, 2, 0, 0}, report({1, 0x12, 2, 0, 0xFF, 0, 0, 0xFF, 0, 3, 0, 0, 0, 0, 0xA0, 0x86, 1}),
         report({1, 4, 8, 3}), report({1, 9, 4, 1, 1, 0, 0, 0, 0})},
        {{green, 3, 2, 3, 1, 0},
         report({1, 0x12, 2, 0, 0xFF, 0, 0, 0xFF, 0, 2, 0xA0, 0x86, 1, 0, 100, 0, 200, 0}), report({1, 4, 8, 5}),
         report({1, 9, 4, 2, 3, 1, 0, 0, 0})},
        {{green, 4, 3, 4, 1, 1},
         report({1, 0x12, 2, 0, 0xFF, 0, 0, 0xFF, 0, 2, 0xA0, 0x86, 1, 0, 0x58, 2, 0x58, 2}), report({1, 4, 8, 6}),
         report({1, 9, 4, 3, 0, 0, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        const auto before = sim.requests().size();
        ASSERT_EQ(busylight->set_state(c.state), result_e::Success);
        const auto sent = sim.requests();
        // One state is three separate exchanges in a fixed order: lights, volume, ringtone. The
        // indexes below rely on it.
        ASSERT_EQ(sent.size(), before + 3);
        EXPECT_EQ(sent[before], c.led);
        EXPECT_EQ(sent[before + 1], c.volume);
        EXPECT_EQ(sent[before + 2], c.ringtone);
    }
}

TEST_F(QuelbFixture, ABusylightStateOutsideItsListsSendsNothing) {
    auto device = std::make_shared<SimulatedQuelbDevice>(sim);
    auto busylight = device->get_busylight_interface();
    // Each entry has one field outside its list: light mode 5, volume 5, ringtone 4, then either
    // flag at 2.
    const busylight_state_t refused[] = {
        {{}, 5, 1, 1, 0, 0}, {{}, 0, 1, 5, 0, 0}, {{}, 0, 4, 1, 0, 0}, {{}, 0, 1, 1, 2, 0}, {{}, 0, 1, 1, 0, 2},
    };
    for (const auto& s : refused) {
        EXPECT_EQ(busylight->set_state(s), result_e::InvalidParameter);
    }
    // All fields are checked before the first request, so a bad ringtone or flag can't leave the
    // lights already changed.
    EXPECT_TRUE(sim.requests().empty());
    // The first failure ends the sequence.
    QuelbSimulator::fault_t refuse;
    refuse.status = 1;
    sim.fail(0x08, refuse);
    EXPECT_EQ(busylight->set_state({{}, 0, 1, 1, 0, 0}), result_e::CommandFailed);
    // The lights and the refused volume were sent, the ringtone was not. The lights keep their new
    // state, as nothing is sent to undo them.
    EXPECT_EQ(sim.requests().size(), 2u);
}

// The device library's details query and the call-control core's busylight states run
// on threads of their own against one device.
TEST_F(QuelbFixture, ExchangesFromTwoThreadsAtOnceEachGetTheirOwnReply) {
    constexpr int rounds = 1000;
    std::atomic<int> versions{0}, lights{0};
    std::thread query([&] {
        for (int i = 0; i < rounds; ++i) {
            FirmwareVersion version;
            // Adds 1 for each success, so one query that fails, for instance on a reply meant for
            // the other thread, leaves the total under 1000.
            versions += protocol.query_firmware_version(version) == result_e::Success;
        }
    });
    for (int i = 0; i < rounds; ++i) {
        const quelb::LedLights::color_t red{0xFF, 0, 0};
        lights += protocol.set_led_lights(quelb::LedLights::Request(red, red, std::uint8_t{1})) == result_e::Success;
    }
    // The thread uses versions and protocol by reference, so it must be joined before the totals
    // are read and before the locals go out of scope.
    query.join();
    EXPECT_EQ(versions.load(), rounds);
    EXPECT_EQ(lights.load(), rounds);
}

TEST_F(QuelbFixture, DetailsComeFromTheDeviceInfo) {
    auto device = std::make_shared<SimulatedQuelbDevice>(sim);
    device->query_details();
    EXPECT_EQ(device->details().firmware_version().to_string(), "1.2.7");
    EXPECT_EQ(device->details().effective_serial(), "QB0123456789ABCD");

    // Eight characters don't pass the serial check, while the sixteen above do. The log shows just
    // the last four, so the full serial stays out of it.
    QuelbSimulator bad{"SHORT123", {1, 0, 0}};
    auto other = std::make_shared<SimulatedQuelbDevice>(bad);
    other->query_details();
    EXPECT_TRUE(logged(*log, "QuelbDevice::query_details: quelb serial '****T123' via protocol does not pass"));
}

TEST(QuelbImage, ChecksumAndWavChecks) {
    // The checksum adds the image up as 32-bit words, low byte first, with a short last word
    // filled with zeros, and drops the carry. Bytes 1 to 4 give 0x04030201, a fifth byte 5 adds 5,
    // and 0xFFFFFFFF plus 1 wraps to 0.
    EXPECT_EQ(quelb::image_checksum({1, 2, 3, 4}), 0x04030201u);
    EXPECT_EQ(quelb::image_checksum({1, 2, 3, 4, 5}), 0x04030206u);
    EXPECT_EQ(quelb::image_checksum({0xFF, 0xFF, 0xFF, 0xFF, 1}), 0u);

    // Builds the smallest header the check looks at: RIFF at 0, WAVE at 8, channels at 22, rate at
    // 24 in four bytes low byte first, bits at 34. Channels and bits are stored in one byte,
    // enough for the values used here. A size under 44 would cut the header short.
    auto wav = [](std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::size_t size = 44) {
        std::vector<std::uint8_t> w(size, 0);
        std::copy_n("RIFF", 4, w.begin());
        std::copy_n("WAVE", 4, w.begin() + 8);
        w[22] = static_cast<std::uint8_t>(channels);
        for (int i = 0; i < 4; ++i) {
            w[24 + i] = static_cast<std::uint8_t>(rate >> (8 * i));
        }
        w[34] = static_cast<std::uint8_t>(bits);
        return w;
    };
    test::ScopedRecordingLogger log;
    // Slot 3 holds 393216 bytes, twice this limit. The cases sit on the edge: 196608 bytes still
    // fit, 196609 don't, except in slot 3.
    const std::string too_big = "Wav file must fit in the memory slot on the device, which is 196608 bytes";
    struct {
        const char* name;
        std::vector<std::uint8_t> file;
        std::uint8_t slot;
        std::string refused;
    } cases[] = {
        {"mono 8 kHz", wav(1, 8000, 16), 0, ""},
        {"mono 16 kHz", wav(1, 16000, 16), 3, ""},
        {"stereo", wav(2, 8000, 16), 0, "Wav file is corrupted"},
        {"44.1 kHz", wav(1, 44100, 16), 0, "Wav file is corrupted"},
        {"8 bits", wav(1, 8000, 8), 0, "Wav file is corrupted"},
        {"short", std::vector<std::uint8_t>(43, 0), 0, "Wav file is corrupted"},
        {"full small slot", wav(1, 8000, 16, 196608), 2, ""},
        {"over a small slot", wav(1, 8000, 16, 196609), 1, too_big},
        {"over a small slot fits slot 3", wav(1, 8000, 16, 196609), 3, ""},
        {"over slot 3", wav(1, 8000, 16, 393217), 3,
         "Wav file must fit in the memory slot on the device, which is 393216 bytes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quelb::check_ringtone(c.file, c.slot), c.refused) << c.name;
    }
    // This line comes from the stereo case. The two ids are printed with their first character in
    // the high byte: 0x52494646 is RIFF and 0x57415645 is WAVE.
    EXPECT_TRUE(logged(*log, "invalid wav file: sampling rate = 8000, header = 0x57415645, magic = 0x52494646, "
                             "n_channels = 2, bit per sample = 16"));
}

// Firmware and ringtone runs on a simulated device whose reboot brings it back at once.
struct QuelbUpdateFixture : QuelbFixture {
    QuelbUpdateFixture() {
        // The callback uses device, declared further down. That works because the constructor body
        // runs after all members are initialised. The device returns under its own hardware id, so
        // it is taken for the same one.
        sim.on_reboot([this] { device->device_returned(device->get_hardware_id()); }, {2, 0, 0});
    }
    // The update hands the device back through its task queue, which no device thread
    // runs here; what it posted holds the device.
    ~QuelbUpdateFixture() override { device->task_queue().clear(); }
    // Puts the image into a bundle under the given component type and returns the final result;
    // the simulator can be inspected right after. All runs of a test share one listener, so its
    // events add up.
    result_e run(std::vector<std::uint8_t> image, component_type_e type = component_type_e::Firmware,
                 std::vector<std::pair<fw_update_feature_e, fw_update_value_e>> values = {}) {
        auto bundle = std::make_shared<FakeBundle>();
        bundle->data[type] = std::move(image);
        auto options = std::make_shared<fw_update_options_t>();
        options->update_component = type;
        options->feature_values = std::move(values);
        return device->get_fwupdate_interface()->update_firmware_from_bundle(bundle, options, listener);
    }
    std::vector<update_status_t> progress_of(RecordingUpdateListener::kind_e kind) {
        std::vector<update_status_t> out;
        for (const auto& e : listener->snapshot()) {
            if (e.kind == kind) {
                out.push_back(e.status);
            }
        }
        return out;
    }
    std::shared_ptr<SimulatedQuelbDevice> device = std::make_shared<SimulatedQuelbDevice>(sim);
    std::shared_ptr<RecordingUpdateListener> listener = std::make_shared<RecordingUpdateListener>();
};

TEST_F(QuelbUpdateFixture, AFirmwareImageGoesInChunksIsCommittedAndTheDeviceReboots) {
    // 61 bytes is one more than a chunk holds, so the image needs two chunks and the slot ends up
    // with 120 bytes, the last 59 zero. The image bytes run from 1 to 61, none of them zero, so
    // padding can't be mistaken for data.
    std::vector<std::uint8_t> image(61);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i + 1);
    }
    EXPECT_EQ(run(image), result_e::Success);
    auto held = sim.slot(0xFF);
    ASSERT_EQ(held.size(), 120u);
    EXPECT_EQ(std::vector<std::uint8_t>(held.begin(), held.begin() + 61), image);
    EXPECT_EQ(std::vector<std::uint8_t>(held.begin() + 61, held.end()), std::vector<std::uint8_t>(59, 0));
    EXPECT_TRUE(sim.completed(0xFF));
    ASSERT_EQ(sim.requests_of(0x06).size(), 1u);
    // Byte 4 is the low byte of the checksum, after the three header bytes and the slot. The zero
    // padding adds nothing to the sum, so image and padded slot agree.
    EXPECT_EQ(sim.requests_of(0x06)[0][4], static_cast<std::uint8_t>(quelb::image_checksum(image)));
    EXPECT_EQ(sim.reboots(), 1);
    const auto completed = progress_of(RecordingUpdateListener::ComponentComplete);
    ASSERT_FALSE(completed.empty());
    EXPECT_EQ(completed.back().result, result_e::Success);
    EXPECT_EQ(completed.back().status, fw_update_status_e::UpdatedWithoutReboot);
    EXPECT_EQ(device->get_device_state(), device_state_e::Normal);
}

TEST_F(QuelbUpdateFixture, ARingtoneGoesToItsSlotWithoutReboot) {
    std::vector<std::uint8_t> wav(1000, 0);
    std::copy_n("RIFF", 4, wav.begin());
    std::copy_n("WAVE", 4, wav.begin() + 8);
    wav[22] = 1;
    // 0x40 and 0x1F, low byte first, are 0x1F40 = 8000, a rate the check accepts.
    wav[24] = 0x40;
    wav[25] = 0x1F;
    wav[34] = 16;
    EXPECT_EQ(run(wav, component_type_e::Ringtone, {{fw_update_feature_e::RingtoneSlot, fw_update_value_e::RingtoneSlot0}}),
              result_e::Success);
    // 1000 bytes take 17 chunks of 60, since 16 hold just 960, which makes 1020 bytes in the slot.
    EXPECT_EQ(sim.slot(0).size(), 1020u);
    EXPECT_TRUE(sim.completed(0));
    EXPECT_EQ(sim.reboots(), 0);
    // A ringtone ends with the end of transfer; the checksum exchange and the reboot belong to
    // firmware alone.
    EXPECT_TRUE(sim.requests_of(0x06).empty());
    // A slot choice outside the four loads the default slot.
    log->clear();
    EXPECT_EQ(run(wav, component_type_e::Ringtone, {{fw_update_feature_e::RingtoneSlot, static_cast<fw_update_value_e>(149)}}),
              result_e::Success);
    EXPECT_TRUE(logged(*log, "*** Invalid ringtone slot: 149"));
    EXPECT_TRUE(sim.completed(3));
    // A file the device cannot play is refused before anything is sent.
    const auto sent = sim.requests().size();
    // Two channels fail the WAV check, and the unchanged request count shows that it runs ahead of
    // the first chunk.
    wav[22] = 2;
    EXPECT_EQ(run(wav, component_type_e::Ringtone), result_e::FirmwareBundleInvalid);
    EXPECT_EQ(sim.requests().size(), sent);
}

TEST_F(QuelbUpdateFixture, AWrongChecksumEndsTheRunBeforeTheReboot) {
    sim.corrupt_checksum();
    // The image has been transferred by the time the checksum is compared; what the mismatch
    // prevents is the upgrade request. The device must still return to its normal state.
    EXPECT_EQ(run(std::vector<std::uint8_t>(100, 7)), result_e::DeviceRejectedFirmware);
    EXPECT_EQ(sim.reboots(), 0);
    EXPECT_TRUE(logged(*log, "QuelbFirmwareUpdate::commit_firmware_checksum: Checksums do not match"));
    EXPECT_EQ(device->get_device_state(), device_state_e::Normal);
}

TEST_F(QuelbUpdateFixture, ARefusedRebootClearsTheRequest) {
    QuelbSimulator::fault_t stray;
    stray.stray_replies = 1;
    sim.fail(0x07, stray);
    EXPECT_EQ(run(std::vector<std::uint8_t>(10, 1)), result_e::FirmwareUpdateInterruptedByOtherRequests);
    // The run marks the reboot as requested, and the failed upgrade exchange has to take that
    // back, or the device would go on waiting for a reboot that this run no longer expects.
    EXPECT_FALSE(device->is_reboot_requested());
}

// Exchanges of different kinds are not serialised: a busylight reply that reaches a
// firmware chunk's single read ends the transfer.
TEST_F(QuelbUpdateFixture, ABusylightReplyReadByATransferEndsIt) {
    sim.on_chunk([this](int n) {
        if (n == 1) {
            sim.push_stale(0x02);
        }
    });
    EXPECT_EQ(run(std::vector<std::uint8_t>(300, 9)), result_e::FirmwareUpdateInterruptedByOtherRequests);
    EXPECT_TRUE(logged(*log, "Failed to transfer firmware to device, error"));
    // 300 bytes would need five chunks and an end of transfer, six requests of command 0x05. Just
    // two were sent, so the transfer stops at the foreign reply and doesn't send that end.
    EXPECT_EQ(sim.requests_of(0x05).size(), 2u);
}

}  // namespace
}  // namespace ulvor::dci::testing
