// The Zoltrik command channel against a simulated CX31993 device: frames, word counts,
// the device's error codes, busy polling and its limit, frames of another report id, the
// switch to the interrupt pipe, the generic read and write commands and the missing I/O.

#include <gtest/gtest.h>

#include "cxnt_chip_simulator.h"
#include "dci/common/errors.h"
#include "dci/conexant/cxnt_zoltrik_protocol.h"
#include "zoltrik_simulator.h"
#include "../../../common/test/recording_logger.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;
using P = CxntZoltrikProtocol;

int count_logged(const test::RecordingLogger& log, const std::string& text) {
    int n = 0;
    for (const auto& line : log.lines()) {
        n += line.text.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

hardware_id_t zoltrik(std::uint16_t product) { return hardware_id_t{0x1395, product, 0x0100, {}, "", "", ""}; }

struct ZoltrikFixture : ::testing::Test {
    explicit ZoltrikFixture(bool interrupt_only = false) : sim(interrupt_only) { protocol.add_io(sim.open_io()); }
    test::ScopedRecordingLogger log;
    std::shared_ptr<SteppedTiming> timing = std::make_shared<SteppedTiming>();
    ZoltrikSimulator sim;
    P protocol{zoltrik(0x0280), timing};
};

struct ZoltrikInterruptFixture : ZoltrikFixture {
    ZoltrikInterruptFixture() : ZoltrikFixture(true) {}
};

TEST(ZoltrikProtocol, ErrorCodes) {
    struct {
        std::uint16_t code;
        result_e result;
        int lines;
    } cases[] = {
        {0x0001, result_e::Success, 0},
        {0xFFF5, result_e::CommandRetry, 0},
        {0xFF2F, result_e::CommandRetry, 1},
        {0xFBDB, result_e::InvalidStringDescriptor, 1},
        {0xFF35, result_e::CommandFailed, 1},
        {0xFFFF, result_e::IoPending, 0},
        {0xFFC2, result_e::FirmwareUpdateFailedDueTimeout, 0},
        {0xFFFE, result_e::CommandNotSupported, 1},
        {0xFFEA, result_e::CommandNotSupported, 1},
        {0xFBE7, result_e::FirmwareMemoryAllocationFailed, 0},
        {0xFFBA, result_e::DeviceNotRebooted, 0},
        {0xFBDC, result_e::CommandValueOutOfRange, 1},
        {0x8123, result_e::CommandUnexpectedPacket, 1},
    };
    for (const auto& c : cases) {
        test::ScopedRecordingLogger log;
        EXPECT_EQ(P::check_for_errors(c.code), c.result) << std::hex << c.code;
        EXPECT_EQ(static_cast<int>(log->lines().size()), c.lines) << std::hex << c.code;
    }
}

TEST(ZoltrikProtocol, FramesAndChipsets) {
    auto b = P::make_buffer(0x12, 4, true, {}, zoltrik_module_device);
    EXPECT_EQ(b.bytes[0], 1);
    EXPECT_EQ(b.word_count(), 4);
    EXPECT_EQ(b.module_id(), zoltrik_module_device);
    EXPECT_EQ(P::make_buffer(0x12, 4, false, {}, 0).word_count(), 13);
    EXPECT_EQ(P::make_buffer(0x12, 4, true, {1, 2}, 0).word_count(), 2);
    EXPECT_EQ(P::make_buffer(0x12, 4, false, {1, 2}, 0).word_count(), 13);
    EXPECT_THROW(P::make_buffer(0x12, 0, true, std::vector<std::uint32_t>(14), 0), dci_exception);

    EXPECT_EQ(P::detect_chipset(zoltrik(0x0784)), P::chipset_e::SingleImage);
    EXPECT_EQ(P::detect_chipset(zoltrik(0x02A1)), P::chipset_e::DualPartition);
    EXPECT_EQ(P(zoltrik(0x0980)).get_settle_delay(), 0);
    EXPECT_EQ(P(zoltrik(0x0280)).get_settle_delay(), 1500);
    try {
        P p(zoltrik(0x0400));
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceUnsupported);
        EXPECT_NE(e.message().find("0x400"), std::string::npos);
    }
}

TEST(ZoltrikProtocol, WithoutIoCommandsThrow) {
    P p(zoltrik(0x0280));
    auto b = P::make_buffer(0x10, 0, true, {}, zoltrik_module_device);
    try {
        p.command(b);
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceIsInaccessible);
    }
    ZoltrikSimulator sim;
    p.add_io(sim.open_io());
    p.remove_io();
    try {
        p.command(b);
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceRemoved);
        EXPECT_EQ(e.message(), "[Cxnt] device has been removed");
    }
}

TEST_F(ZoltrikFixture, BusyFramesAndOtherReportIdsAreReadPast) {
    sim.busy_before_reply(3);
    sim.foreign_before_reply(2);
    std::vector<std::uint32_t> words;
    sim.on_command(0x20, [](const ZoltrikSimulator::frame_t& r) {
        auto f = ZoltrikSimulator::reply_to(r);
        f.set_word_count(2);
        f.set_word(0, 0xAABBCCDD);
        f.set_word(1, 7);
        return f;
    });
    ASSERT_EQ(protocol.get_command(0x20, words, 2), result_e::Success);
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0xAABBCCDD, 7}));
    EXPECT_EQ(count_logged(*log, "responded with"), 3);
    const auto sent = sim.requests().back();
    EXPECT_EQ(sent.word_count(), 2);
    EXPECT_EQ(sent.command_id(), 0x20);

    sim.fail_next(0xFFF5);
    EXPECT_EQ(protocol.get_command(0x20, words, 2), result_e::CommandRetry);
}

TEST_F(ZoltrikFixture, ADeviceThatStaysBusyTimesOut) {
    timing->step_each_reading(100ms);
    sim.stay_busy(true);
    std::vector<std::uint32_t> words;
    EXPECT_EQ(protocol.get_command(0x20, words, 1), result_e::IoTimedOut);
    EXPECT_EQ(count_logged(*log, "CxntZoltrikProtocol::command: command 0x20 timed out"), 1);
}

TEST_F(ZoltrikFixture, AStreamOfOtherReportIdsEndsAtTheBusyLimit) {
    timing->step_each_reading(100ms);
    sim.foreign_before_reply(200);
    std::vector<std::uint32_t> words;
    EXPECT_EQ(protocol.get_command(0x20, words, 1), result_e::IoTimedOut);
}

TEST_F(ZoltrikFixture, SetCommandChecksTheEcho) {
    EXPECT_EQ(protocol.set_command(0x30, std::vector<std::uint32_t>(14, 1)), result_e::InvalidParameter);
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_EQ(protocol.set_command(0x30, std::vector<std::uint32_t>(13, 1)), result_e::Success);
    const auto changed = [](const ZoltrikSimulator::frame_t& r) {
        auto f = ZoltrikSimulator::reply_to(r);
        f.set_word(0, 99);
        f.set_word(1, 98);
        return f;
    };
    sim.on_command(0x31, changed);
    sim.on_command(0xE9, changed);
    EXPECT_EQ(protocol.set_command(0x31, {1, 2, 3}), result_e::Success);
    EXPECT_EQ(count_logged(*log, "CxntZoltrikProtocol::set_command: setting failed"), 2);
    EXPECT_EQ(protocol.set_command(0xE9, {1, 2, 3}), result_e::Success);
    EXPECT_EQ(count_logged(*log, "CxntZoltrikProtocol::set_command: setting failed"), 2);
}

TEST_F(ZoltrikFixture, GetCommandRefusesMoreThan13Words) {
    sim.on_command(0x40, [](const ZoltrikSimulator::frame_t& r) {
        auto f = ZoltrikSimulator::reply_to(r);
        f.set_word_count(14);
        return f;
    });
    std::vector<std::uint32_t> words;
    EXPECT_EQ(protocol.get_command(0x40, words, 13), result_e::CommandUnexpectedPacket);
    sim.on_command(0x40, [](const ZoltrikSimulator::frame_t& r) {
        auto f = ZoltrikSimulator::reply_to(r);
        f.set_word_count(13);
        return f;
    });
    EXPECT_EQ(protocol.get_command(0x40, words, 13), result_e::Success);
    EXPECT_EQ(words.size(), 13u);
}

TEST_F(ZoltrikInterruptFixture, AStalledControlReadSwitchesToTheInterruptPipeOnce) {
    std::vector<std::uint32_t> words;
    ASSERT_EQ(protocol.get_command(0x20, words, 1), result_e::Success);
    ASSERT_EQ(protocol.get_command(0x20, words, 1), result_e::Success);
    EXPECT_EQ(count_logged(*log, "CxntZoltrikProtocol::command: fallback using interrupt EP"), 1);
    // 0xAF is not answered on the interrupt pipe: the exchange ends with the write.
    auto b = P::make_buffer(0xAF, 0, true, {}, zoltrik_module_device);
    sim.stay_busy(true);
    EXPECT_EQ(protocol.command(b), result_e::Success);
    sim.stay_busy(false);
}

}  // namespace
}  // namespace ulvor::dci::testing
