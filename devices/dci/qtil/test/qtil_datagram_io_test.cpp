/*
 * Exercises the sending of commands against a scripted broker instead of a device. Free functions
 * for nested addresses, timing and filters are tested first. The fixture tests then queue broker
 * steps, call send_command and check the result together with the datagrams sent, the recorded
 * sleeps and the log lines. Steps have to be queued before the send that uses them.
 */
#include "dci/qtil/qtil_datagram_io.h"

#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "dci/qtil/qtil_packet.h"
#include "qtil_test_datagrams.h"
#include "recording_logger.h"

namespace ulvor::dci {
namespace {

using test::qtil_datagram;
using test::ScriptedBroker;
using test::words_bytes;
using level = Logger::warning_level_e;
using address_t = IQtilDatagramIO::pelnarparser_address_t;

// Takes raw bytes, so it can build payloads of odd length such as the 51-byte one below, which
// words_request cannot.
OutByteStream request_of(const std::vector<std::uint8_t>& payload) {
    OutByteStream s(payload.size(), true, 1, 2);
    for (const auto b : payload) {
        s.write_u8(b);
    }
    return s;
}

// The stream writes words low byte first: {6, 20} goes out as 06 00 14 00.
OutByteStream words_request(std::initializer_list<std::uint16_t> words) {
    OutByteStream s;
    for (const auto w : words) {
        s.write_u16(w);
    }
    return s;
}

// Each level takes two more bits of the path. Slots 0 and 1 add 1 and 2 at bit 2, turning 0x01
// into 0x05 and 0x09; one level deeper, slot 0 adds 1 at bit 4 and gives 0x15. The parent's path
// becomes the child's first byte and the last number counts the depth.
TEST(QtilAddress, NestedEndpointsTakeTheirPathSlots) {
    const address_t device{};
    EXPECT_EQ(qtil_nested_address(device, 0), (address_t{0x01, 0x05, 0x00, 1}));
    EXPECT_EQ(qtil_nested_address(device, 1), (address_t{0x01, 0x09, 0x00, 1}));
    EXPECT_EQ(qtil_nested_address(*qtil_nested_address(device, 0), 0), (address_t{0x05, 0x15, 0x00, 2}));
    test::ScopedRecordingLogger log;
    // Slot 3 would need the value 4, which does not fit in two bits, and at depth 3 the path 0x55
    // already uses all eight bits. Both are refused with one error line each.
    EXPECT_FALSE(qtil_nested_address(device, 3).has_value());
    EXPECT_FALSE(qtil_nested_address(address_t{0x15, 0x55, 0x00, 3}, 0).has_value());
    EXPECT_EQ(log->count(level::Error), 2u);
}

// The device itself counts as a level: 500 + 2000 = 2500 ms at depth 0, and 120000 + 2 * 2000 =
// 124000 ms at depth 1. Depth does not change the number of attempts.
TEST(QtilTiming, DepthAddsTwoSecondsPerLevel) {
    const command_info_t<std::uint16_t> device_cmd{{0x0006, 0x0014}, 8, "[]"};
    const command_info_t<std::uint16_t> connect{{0x0019, 0x0002}, 8, "[]"};
    EXPECT_EQ(qtil_send_options(device_cmd, 0).timeout.count(), 2500);
    EXPECT_EQ(qtil_send_options(device_cmd, 0).attempts, 3u);
    EXPECT_EQ(qtil_send_options(connect, 1).timeout.count(), 124000);
    EXPECT_EQ(qtil_send_options(connect, 1).attempts, 1u);
}

struct response_case_t {
    const char* name;
    std::vector<std::uint8_t> datagram;
    bool accepted;
};

// The echoed words are compared as far as the answer has them, so the group word alone is enough,
// further data words are ignored and 0xFFFF matches any word. 0x01 marks an event but 0x11 is an
// answer, so the low bits alone do not decide.
TEST(QtilFilters, AnswerRule) {
    const command_info_t<std::uint16_t> cmd{{0x0006, 0x0014}, 8, "[]"};
    const response_case_t cases[] = {
        {"echo", qtil_datagram(0x00, words_bytes({6, 20, 1})), true},
        {"event", qtil_datagram(0x01, words_bytes({6, 20})), false},
        {"status 1 is an answer", qtil_datagram(0x11, words_bytes({6, 20})), true},
        {"group word only", qtil_datagram(0x00, words_bytes({6})), true},
        {"wildcard word", qtil_datagram(0x00, words_bytes({0xFFFF, 20})), true},
        {"other command", qtil_datagram(0x00, words_bytes({6, 21})), false},
        {"bad crc", [] {
             auto d = qtil_datagram(0x00, words_bytes({6, 20}));
             // Byte 11 holds the checksum of the payload, so flipping one bit makes it disagree
             // with the unchanged payload.
             d[11] ^= 1;
             return d;
         }(),
         false},
    };
    const auto filter = get_qtil_response_filter(cmd);
    test::ScopedRecordingLogger log;
    for (const auto& c : cases) {
        EXPECT_EQ(filter(c.datagram), c.accepted) << c.name;
    }
    bool logged_other = false;
    for (const auto& l : log->lines()) {
        // rfind with position 0 is a starts-with test. The rest of the dumped datagram is left out
        // of the comparison; only its first bytes and the expected command are checked.
        logged_other |= l.text.rfind("[]: get_qtil_response_filter: Received unexpected command (01 eb fe", 0) == 0 &&
                        l.text.find("Expected: ([] 0006:0014)") != std::string::npos;
    }
    EXPECT_TRUE(logged_other);
}

// Paths 0x00 and 0x01 both count as the device, and 0x04 matches the nested endpoint whose path is
// 0x05. An answer type is refused even when the path fits.
TEST(QtilFilters, EventRuleIgnoresBitZeroOfThePath) {
    const auto device = get_qtil_events_filter(address_t{});
    const auto nested = get_qtil_events_filter(address_t{0x01, 0x05, 0x00, 1});
    EXPECT_TRUE(device(qtil_datagram(0x01, words_bytes({6, 1}), 0x00)));
    EXPECT_TRUE(device(qtil_datagram(0x01, words_bytes({6, 1}), 0x01)));
    EXPECT_FALSE(device(qtil_datagram(0x01, words_bytes({6, 1}), 0x04)));
    EXPECT_TRUE(nested(qtil_datagram(0x01, words_bytes({6, 1}), 0x04)));
    EXPECT_FALSE(device(qtil_datagram(0x01, words_bytes({6, 1}), 0x01, 0, 0x02)));
    EXPECT_FALSE(device(qtil_datagram(0x00, words_bytes({6, 1}), 0x01)));
}

// Members are initialised in declaration order, so broker must stay above io, which receives it in
// its initialiser. The test and io share the broker, which is how the sent datagrams become
// visible here.
class QtilDatagramIOTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedBroker> broker = std::make_shared<ScriptedBroker>();
    std::vector<std::chrono::milliseconds> sleeps;
    // The injected sleep records the delay instead of waiting, so retry tests finish at once and
    // can still check the intervals.
    QtilDatagramIO io{broker, address_t{}, [this](std::chrono::milliseconds d) { sleeps.push_back(d); }};
    test::ScopedRecordingLogger log;

    // Queues one datagram that arrives successfully at transport level; type_status carries the
    // device's own verdict. Queue one answer for each attempt a test expects.
    void answer(std::uint8_t type_status, const std::vector<std::uint8_t>& payload) {
        broker->steps.push_back({result_e::Success, {qtil_datagram(type_status, payload, 0x01, 64)}});
    }
    // Counts lines of exactly this level. The "[]: " tag is added here, so callers pass the text
    // that follows it.
    std::size_t lines_starting(const std::string& prefix, level l) const {
        std::size_t n = 0;
        for (const auto& line : log->lines()) {
            n += line.level == l && line.text.rfind("[]: " + prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }
};

TEST_F(QtilDatagramIOTest, SendsAPaddedRequestAndReturnsTheAnswerPayload) {
    answer(0x00, words_bytes({6, 20, 0x1122, 0x3344, 0x5566}));
    InByteStream answer_stream(10, false, 1, 2);
    ASSERT_EQ(io.send_command(words_request({6, 20}), answer_stream, false), result_e::Success);
    ASSERT_EQ(broker->sent.size(), 1u);
    EXPECT_EQ(broker->sent[0].size(), 64u);
    // The 17 bytes compared are a 13-byte header and the 4-byte payload; the header carries the
    // payload length (04 00) and its checksum. The remainder of the 64-byte report is padding.
    EXPECT_EQ(std::vector<std::uint8_t>(broker->sent[0].begin(), broker->sent[0].begin() + 17),
              (std::vector<std::uint8_t>{0x01, 0xEB, 0xFE, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00,
                                         crc8(words_bytes({6, 20}).data(), 4), 0x00, 0x06, 0x00, 0x14, 0x00}));
    EXPECT_EQ(broker->options[0].timeout.count(), 2500);
    EXPECT_EQ(answer_stream.size(), 10u);
    EXPECT_EQ(answer_stream.read_u16(), 6);
    // The answer payload starts with the echoed command words, so data begins at byte 4, after the
    // 6 and the skipped 20.
    answer_stream.skip(2);
    EXPECT_EQ(answer_stream.read_u16(), 0x1122);
}

// A 64-byte report leaves 64 - 13 = 51 bytes for payload. A 52-byte response buffer could never be
// filled and is refused before anything is sent, while a 51-byte buffer is accepted even though
// this answer holds just 4 bytes.
TEST_F(QtilDatagramIOTest, AnswerLargerThanAnInputReportIsRefusedUnsent) {
    InByteStream fits(64 - 13, false, 1, 2);
    InByteStream too_big(64 - 13 + 1, false, 1, 2);
    EXPECT_EQ(io.send_command(words_request({6, 20}), too_big, false), result_e::InvalidParameter);
    EXPECT_TRUE(broker->sent.empty());
    EXPECT_EQ(lines_starting("QtilDatagramIO::validate_message_buffer_sizes: response buffer [52] longer than payload [51]",
                             level::Critical),
              1u);
    answer(0x00, words_bytes({6, 20}));
    EXPECT_EQ(io.send_command(words_request({6, 20}), fits, false), result_e::Success);
}

TEST_F(QtilDatagramIOTest, RequestLongerThanAnOutputReportIsRefusedUnsent) {
    std::vector<std::uint8_t> payload = words_bytes({0x0011, 0x0002});  // Flash_SetPSKey
    // The filler lengthens the payload to 52 bytes behind valid command words, so the length is
    // the reason for the refusal and not an unknown command. After pop_back, 51 bytes plus the
    // header fill the report exactly.
    payload.resize(64 - 13 + 1, 0x41);
    InByteStream answer_stream(4, false, 1, 2);
    EXPECT_EQ(io.send_command(request_of(payload), answer_stream, false), result_e::InvalidParameter);
    EXPECT_TRUE(broker->sent.empty());
    payload.pop_back();
    answer(0x00, words_bytes({0x0011, 0x0002}));
    EXPECT_EQ(io.send_command(request_of(payload), answer_stream, false), result_e::Success);
    EXPECT_EQ(broker->sent.at(0).size(), 64u);
}

// A command must have a table row, since its timing and log text come from there. Two critical
// lines appear: the lookup prints 16-bit words (0099 0001) and the sender prints bytes in wire
// order (99 00 01 00).
TEST_F(QtilDatagramIOTest, UnknownCommandIsNeverSent) {
    InByteStream answer_stream(4, false, 1, 2);
    EXPECT_EQ(io.send_command(words_request({0x0099, 1}), answer_stream, false), result_e::InvalidParameter);
    EXPECT_TRUE(broker->sent.empty());
    EXPECT_EQ(lines_starting("get_command_info: command not found! 0099 0001", level::Critical), 1u);
    EXPECT_EQ(lines_starting("QtilDatagramIO::send_command: Attempted to send an unknown command [99 00 01 00]",
                             level::Critical),
              1u);
}

// The first send plus ten retries makes eleven. There are ten waits of 100 ms because nothing is
// slept after the final failure, and the result is qtil_retries_exhausted rather than the device's
// retry status.
TEST_F(QtilDatagramIOTest, RetryStatusElevenTimesGivesUp) {
    for (int i = 0; i < 11; ++i) {
        answer(0x80, words_bytes({6, 20}));
    }
    InByteStream answer_stream(4, false, 1, 2);
    EXPECT_EQ(io.send_command(words_request({6, 20}), answer_stream, false), qtil_retries_exhausted);
    EXPECT_EQ(broker->sent.size(), 11u);
    EXPECT_EQ(lines_starting("Retrying KOVR_S_RETRY failed with CommandRetry, retrying [", level::Information), 10u);
    EXPECT_EQ(lines_starting("QtilDatagramIO::send_command: command failed after maximum retries [[] 0006:0014]",
                             level::Error),
              1u);
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(10, std::chrono::milliseconds(100)));
}

// An earlier retry status leaves no trace in the result; the last answer decides.
TEST_F(QtilDatagramIOTest, RetryStatusThenSuccessSucceeds) {
    answer(0x80, words_bytes({6, 20}));
    answer(0x00, words_bytes({6, 20, 7}));
    InByteStream answer_stream(6, false, 1, 2);
    EXPECT_EQ(io.send_command(words_request({6, 20}), answer_stream, false), result_e::Success);
    EXPECT_EQ(broker->sent.size(), 2u);
}

// A stalled pipe has its own budget: one send and three retries, 500 ms apart. Unlike an exhausted
// retry status, the original IoPipeStalled is handed back.
TEST_F(QtilDatagramIOTest, PipeStalledFourTimesGivesFourOuterAttempts) {
    for (int i = 0; i < 4; ++i) {
        broker->steps.push_back({result_e::IoPipeStalled, {}});
    }
    InByteStream answer_stream(4, false, 1, 2);
    EXPECT_EQ(io.send_command(words_request({6, 20}), answer_stream, false), result_e::IoPipeStalled);
    EXPECT_EQ(broker->sent.size(), 4u);
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(500)));
    EXPECT_EQ(lines_starting("Retrying IoPipeStalled failed with IoPipeStalled, retrying [1/3] after 500ms",
                             level::Information),
              1u);
}

// A timeout ends the command after a single send, with no further attempt as for a stalled pipe.
TEST_F(QtilDatagramIOTest, TimeoutIsNotRetriedByTheEngine) {
    broker->steps.push_back({result_e::IoTimedOut, {}});
    InByteStream answer_stream(4, false, 1, 2);
    EXPECT_EQ(io.send_command(words_request({6, 20}), answer_stream, false), result_e::IoTimedOut);
    EXPECT_EQ(broker->sent.size(), 1u);
}

struct status_case_t {
    std::initializer_list<std::uint16_t> words;
    std::uint8_t type_status;
    result_e result;
    level logged;
};

// The result follows from the status, but the log level also depends on the command: 0x20 gives
// CommandNotSupported for both 0006:0014 and 0006:0026, logged as a warning for the first and as
// an error for the second.
TEST_F(QtilDatagramIOTest, StatusesAndTheirLogLevels) {
    const status_case_t cases[] = {
        {{0x0006, 0x0014}, 0x20, result_e::CommandNotSupported, level::Warning},   // Device_GetBdAddr, optional
        {{0x0006, 0x0026}, 0x20, result_e::CommandNotSupported, level::Error},     // Device_SetBtLocalName
        {{0x0012, 0x000F, 0x0001}, 0x10, result_e::CommandUnknown, level::Warning},  // Battery_Events_Control
        {{0x0006, 0x0014}, 0x7F, result_e::CommandLimitedFunctionality, level::Trace},
        {{0x0006, 0x0014}, 0x40, result_e::CommandFailedDeviceBusy, level::Error},
        {{0x0006, 0x0014}, 0x90, result_e::CommandIllegal, level::Error},
    };
    for (const auto& c : cases) {
        // All cases share the fixture's log, so without clearing it lines from earlier cases would
        // be counted again.
        log->clear();
        std::vector<std::uint16_t> w(c.words);
        std::vector<std::uint8_t> echo;
        for (const auto x : w) {
            // Words are split low byte first. The same bytes serve as request and as answer
            // payload, so the answer echoes its command and passes the response filter.
            echo.push_back(static_cast<std::uint8_t>(x & 0xFF));
            echo.push_back(static_cast<std::uint8_t>(x >> 8));
        }
        answer(c.type_status, echo);
        InByteStream answer_stream(echo.size(), false, 1, 2);
        OutByteStream request;
        request.assign(echo.data(), echo.size());
        EXPECT_EQ(io.send_command(request, answer_stream, false), c.result) << int(c.type_status);
        EXPECT_EQ(log->count(c.logged), 1u) << int(c.type_status) << " " << w[1];
    }
}

// A success status without echoed command words is treated as a refusal, so the caller does not
// get Success with a buffer that was never filled.
TEST_F(QtilDatagramIOTest, SuccessWithAnEmptyPayloadIsNotSupported) {
    answer(0x00, {});
    InByteStream answer_stream(4, false, 1, 2);
    EXPECT_EQ(io.send_command(words_request({6, 20}), answer_stream, false), result_e::CommandNotSupported);
    EXPECT_EQ(answer_stream.size(), 4u);  // untouched
}

// The last argument tells send_command whether removal is expected. With true, DeviceRemoved is an
// ordinary result; with false, the same broker step raises dci_exception.
TEST_F(QtilDatagramIOTest, RemovalIsTheResultOnlyWhenExpected) {
    broker->steps.push_back({result_e::DeviceRemoved, {}});
    InByteStream answer_stream(4, false, 1, 2);
    EXPECT_EQ(io.send_command(words_request({0x0013, 0x0003}), answer_stream, true), result_e::DeviceRemoved);
    broker->steps.push_back({result_e::DeviceRemoved, {}});
    try {
        io.send_command(words_request({6, 20}), answer_stream, false);
        // Reached only if nothing was thrown, which would otherwise let the test pass without
        // checking the exception.
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceRemoved);
        EXPECT_EQ(e.message(), "Device was removed while sending PelnarParser command");
    }
}

// Calls the lower-level function directly because the filter used by send_command would already
// drop a datagram with a bad checksum. The packet is therefore validated again after the filter.
TEST_F(QtilDatagramIOTest, InvalidAnswerIsAnInvalidPacket) {
    // A filter that lets anything through, as a misbehaving peer would need.
    auto bad = qtil_datagram(0x00, words_bytes({6, 20}), 0x01, 64);
    bad[11] ^= 0xFF;
    packet_t received;
    broker->steps.push_back({result_e::Success, {bad}});
    const command_info_t<std::uint16_t> cmd{{6, 20}, 8, "[]"};
    EXPECT_EQ(io.send_buffer_receive_packet(packet_t(64), [](const packet_t&) { return true; }, {}, received, cmd),
              result_e::CommandInvalidPacket);
    EXPECT_EQ(lines_starting("QtilDatagramIO::send_buffer_receive_packet: Received invalid packet from device",
                             level::Error),
              1u);
}

// The broker keeps the filter it was given, so the test can call it directly: an event from the
// device passes and an answer with the same payload does not.
TEST_F(QtilDatagramIOTest, EventsAreSubscribedForTheEndpoint) {
    ASSERT_NE(io.subscribe_events(), nullptr);
    ASSERT_EQ(broker->subscriptions.size(), 1u);
    EXPECT_TRUE(broker->subscriptions[0](qtil_datagram(0x01, words_bytes({6, 1}))));
    EXPECT_FALSE(broker->subscriptions[0](qtil_datagram(0x00, words_bytes({6, 1}))));
}

}  // namespace
}  // namespace ulvor::dci
