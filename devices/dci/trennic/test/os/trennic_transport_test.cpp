// The Trennic transport and command parser against a simulated base station through the
// Linux HID I/O and the real broker: the bytes on the wire, escaped bytes in data and
// CRCs, replies over several reports, reports of another id in the middle, replies to
// other commands and events while a reply is awaited, reply statuses and sizes, the tries
// of the protocol query, removal, and the typed commands with their answer fields.

#include <array>
#include <functional>

#include <gtest/gtest.h>

#include "dci/common/checksum.h"
#include "dci/common/errors.h"
#include "dci/io/device_io_broker.h"
#include "dci/trennic/trennic_pelnarparser.h"
#include "../../../common/test/recording_logger.h"
#include "trennic_base_simulator.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;
using slave_e = ITrennicPelnarparser::slave_e;

struct TrennicTransportFixture : ::testing::Test {
    TrennicTransportFixture() { broker->add_io(sim.open_io()); }
    ~TrennicTransportFixture() override { broker->remove_io(); }

    bool logged(const std::string& text) const {
        for (const auto& l : log->lines()) {
            if (l.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    test::ScopedRecordingLogger log;
    TrennicBaseSimulator sim;
    std::shared_ptr<DeviceIOBroker> broker = std::make_shared<DeviceIOBroker>("trennic_sim");
    std::shared_ptr<TrennicDatagramIO> io = std::make_shared<TrennicDatagramIO>(broker);
    // A short wait per attempt: attempts are counted, not time.
    TrennicPelnarparser parser{io, trennic_base_report_id, 100ms};
};

TEST_F(TrennicTransportFixture, PingGoesOutByteForByte) {
    ASSERT_EQ(parser.Service_Ping(slave_e::base), result_e::Success);
    const auto outputs = sim.device->outputs();
    ASSERT_EQ(outputs.size(), 1u);
    const std::uint8_t c8 = crc8(std::array<std::uint8_t, 2>{0x01, 0x01}.data(), 2);
    const sim_bytes_t datagram = {0xEF, 0xBE, 0x01, 0x00, 0x00, 0x04, 0x05, 0x00, 0x02, 0x00, c8, 0x00, 0x01, 0x01};
    const std::uint16_t c16 = crc16_ccitt(datagram.data(), datagram.size());
    sim_bytes_t expected = {0x48, 0x00, 0x01, 0xEF, 0xBE, 0x10, 0x01, 0x00, 0x00, 0x10, 0x04, 0x05, 0x00, 0x02, 0x00};
    trennic_sim_stuff(expected, c8);
    expected.insert(expected.end(), {0x00, 0x10, 0x01, 0x10, 0x01});
    trennic_sim_stuff(expected, static_cast<std::uint8_t>(c16 & 0xFF));
    trennic_sim_stuff(expected, static_cast<std::uint8_t>(c16 >> 8));
    expected.push_back(0x04);
    expected[1] = static_cast<std::uint8_t>(expected.size() - 2);
    expected.resize(64, 0x00);
    EXPECT_EQ(outputs[0], expected);
}

TEST_F(TrennicTransportFixture, EscapedBytesInDataAndCrcsSurviveBothWays) {
    // A flash key full of the three special bytes: the request and the answer both carry
    // them escaped, over three reports each way.
    std::array<std::uint8_t, trennic_flash_key_size> data{};
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = std::array<std::uint8_t, 3>{0x01, 0x04, 0x10}[i % 3];
    }
    sim_bytes_t fields = {80, 0x00};
    fields.insert(fields.end(), data.begin(), data.end());
    fields.push_back(0x00);
    sim.answer({0xEF, 0xE3, 0x01}, fields);
    sim.answer({0xEF, 0xE3, 0x02}, {0x00});
    std::uint8_t status = 0xFF;
    ASSERT_EQ(parser.Trennic_Flash_SetKey(0x0110, 80, data, status, slave_e::base), result_e::Success);
    EXPECT_EQ(status, 0x00);
    EXPECT_GE(sim.device->outputs().size(), 3u);
    const auto request = sim.requests().back();
    sim_bytes_t sent = {0xEF, 0xE3, 0x02, 0x10, 0x01, 80, 0x00};
    sent.insert(sent.end(), data.begin(), data.end());
    EXPECT_EQ(request.payload(), sent);
    EXPECT_EQ(sim.rejected(), 0u);

    std::uint16_t length = 0;
    std::array<std::uint8_t, trennic_flash_key_size> read{};
    ASSERT_EQ(parser.Trennic_Flash_GetKey(0x0110, length, read, status, slave_e::base), result_e::Success);
    EXPECT_EQ(length, 80);
    EXPECT_EQ(read, data);
}

// Replies the transport must refuse or accept, one row each.
struct reply_case_t {
    const char* name;
    std::function<void(TrennicBaseSimulator&)> script;
    result_e expected;
};

TEST_F(TrennicTransportFixture, RepliesAreCheckedAndMatchedByCommand) {
    const sim_bytes_t ping = {0x01, 0x01};
    const std::vector<reply_case_t> cases = {
        {"plain", [](TrennicBaseSimulator&) {}, result_e::Success},
        {"status 2", [&](TrennicBaseSimulator& s) { s.answer(ping, {}, 2); }, result_e::CommandNotSupported},
        {"status 4", [&](TrennicBaseSimulator& s) { s.answer(ping, {}, 4); }, result_e::CommandFailedDeviceBusy},
        {"status 6", [&](TrennicBaseSimulator& s) { s.answer(ping, {}, 6); }, result_e::CommandIllegal},
        {"status 9", [&](TrennicBaseSimulator& s) { s.answer(ping, {}, 9); }, result_e::CommandIllegal},
        {"size differs from the table", [&](TrennicBaseSimulator& s) { s.answer(ping, {0x00}); },
         result_e::CommandUnexpectedPacket},
        {"reply to another command first",
         [&](TrennicBaseSimulator& s) { s.before_answer(trennic_sim_reply({0x01, 0x03}, {1, 0, 2, 0, 3, 0})); },
         result_e::Success},
        {"an event first", [&](TrennicBaseSimulator& s) { s.before_answer(trennic_sim_event({0xEF, 0xEA, 0x11, 1})); },
         result_e::Success},
        {"only a reply to another command",
         [&](TrennicBaseSimulator& s) {
             s.on_command(ping, [](const trennic_request_t&) {
                 return std::vector<sim_bytes_t>{trennic_sim_reply({0x01, 0x03}, {1, 0, 2, 0, 3, 0})};
             });
         },
         result_e::IoTimedOut},
        {"bad payload CRC",
         [&](TrennicBaseSimulator& s) {
             s.on_command(ping, [](const trennic_request_t&) {
                 sim_bytes_t d = trennic_sim_reply({0x01, 0x01}, {});
                 d[10] ^= 0xFF;
                 return std::vector<sim_bytes_t>{d};
             });
         },
         result_e::IoTimedOut},
        {"bad CRC-16", [](TrennicBaseSimulator& s) { s.wrong_crc16_in_answer(); }, result_e::IoTimedOut},
        {"silent", [](TrennicBaseSimulator& s) { s.set_silent(true); }, result_e::IoTimedOut},
    };
    for (const auto& c : cases) {
        TrennicBaseSimulator s;
        auto b = std::make_shared<DeviceIOBroker>("trennic_case");
        b->add_io(s.open_io());
        TrennicPelnarparser p(std::make_shared<TrennicDatagramIO>(b), trennic_base_report_id, 100ms);
        c.script(s);
        EXPECT_EQ(p.Service_Ping(slave_e::base), c.expected) << c.name;
        EXPECT_EQ(s.requests().size(), 1u) << c.name;
        b->remove_io();
    }
}

TEST_F(TrennicTransportFixture, ThreeReportReplyJoinsButAForeignReportInsideDropsIt) {
    // A key of 80 escaped bytes: a stream of three reports.
    sim_bytes_t fields = {80, 0x00};
    fields.resize(2 + 80, 0x10);
    fields.push_back(0x00);
    sim.answer({0xEF, 0xE3, 0x01}, fields);
    std::uint16_t length = 0;
    std::array<std::uint8_t, trennic_flash_key_size> data{};
    std::uint8_t status = 9;
    ASSERT_EQ(parser.Trennic_Flash_GetKey(7, length, data, status, slave_e::base), result_e::Success);
    EXPECT_EQ(length, 80);
    EXPECT_EQ(data[79], 0x10);
    EXPECT_EQ(status, 0);

    sim.foreign_report_inside_answer(0x50);
    length = 0;
    EXPECT_EQ(parser.Trennic_Flash_GetKey(7, length, data, status, slave_e::base), result_e::IoTimedOut);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(logged("Interleaved multi-page messages: current ID 72, incoming ID 80"));
}

TEST_F(TrennicTransportFixture, ProtocolQueryIsTriedFiveTimesOthersOnce) {
    EXPECT_THROW(parser.get_protocol_version(), std::logic_error);
    ASSERT_EQ(parser.refresh_protocol_version(slave_e::base), result_e::Success);
    EXPECT_EQ(parser.get_protocol_version().to_string(), "1.2.3");
    EXPECT_TRUE(logged("TrennicPelnarparser: refreshed protocol version, DCI xml: 2.3.70, device: 1.2.3"));

    sim.set_silent(true);
    EXPECT_EQ(parser.refresh_protocol_version(slave_e::base), result_e::IoTimedOut);
    EXPECT_EQ(sim.requests().size(), 1u + 5u);
    EXPECT_EQ(parser.get_protocol_version().to_string(), "1.2.3");
    EXPECT_EQ(parser.Service_Ping(slave_e::base), result_e::IoTimedOut);
    EXPECT_EQ(sim.requests().size(), 1u + 5u + 1u);
}

TEST_F(TrennicTransportFixture, SequenceCountsEveryDatagramAndWraps) {
    for (int i = 0; i < 257; ++i) {
        ASSERT_EQ(parser.Service_Ping(slave_e::base), result_e::Success);
    }
    const auto requests = sim.requests();
    EXPECT_EQ(requests[1].sequence(), 1);
    EXPECT_EQ(requests[255].sequence(), 255);
    EXPECT_EQ(requests[256].sequence(), 0);
}

TEST_F(TrennicTransportFixture, UnknownCommandIsSentOnceAndItsKnownLookingReplyRefused) {
    OutByteStream request(2, true, 1, 1);
    request.write_u8(0x7E);
    request.write_u8(0x01);
    sim.answer({0x7E, 0x01}, {});
    InByteStream answer(2, true, 1, 1);
    EXPECT_EQ(io->send_command(request, answer, 5, parser.get_datagram_type()), result_e::CommandUnexpectedPacket);
    EXPECT_TRUE(logged("get_command_info: command not found! 7e 01"));
    // A reply that looks like a known command's is not this command's answer.
    sim.on_command({0x7E, 0x01}, [](const trennic_request_t&) {
        return std::vector<sim_bytes_t>{trennic_sim_reply({0x01, 0x01}, {})};
    });
    const std::size_t before = sim.requests().size();
    EXPECT_EQ(io->send_command(request, answer, 5, parser.get_datagram_type()), result_e::IoTimedOut);
    EXPECT_EQ(sim.requests().size(), before + 1);

    OutByteStream empty;
    EXPECT_EQ(io->send_command(empty, answer, 5, parser.get_datagram_type()), result_e::CommandInvalidPacket);
}

TEST_F(TrennicTransportFixture, EventsReachTheSubscriptionWithTheirHeader) {
    auto events = parser.subscribe_events();
    const sim_bytes_t event = trennic_sim_event({0xEF, 0xEA, 0x11, 0x01});
    sim.push_datagram(trennic_sim_reply({0x01, 0x01}, {}));  // a reply is no event
    sim.push_datagram(event);
    const auto item = events->pop(5s);
    ASSERT_TRUE(item.has_value());
    ASSERT_TRUE(std::holds_alternative<packet_t>(*item));
    EXPECT_EQ(std::get<packet_t>(*item), event);
    broker->unsubscribe(events);
}

TEST_F(TrennicTransportFixture, RemovalDuringACommandThrows) {
    sim.hold_answers(true);
    sim.device->unplug();
    try {
        parser.Service_Ping(slave_e::base);
        FAIL() << "no exception";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceRemoved);
        EXPECT_STREQ(e.what(), "Device was removed while sending PelnarParser command");
    }
}

// One row per command shape: the call, the request payload it must send, the answer
// fields the base gives, and what the call must then have read.
struct command_case_t {
    const char* name;
    sim_bytes_t command;
    sim_bytes_t fields;
    std::function<result_e(TrennicPelnarparser&, std::string&)> call;
    sim_bytes_t sent;
    std::string read;
    result_e expected = result_e::Success;
};

TEST_F(TrennicTransportFixture, CommandsWriteParametersAndReadAnswerFields) {
    const std::vector<command_case_t> cases = {
        {"SetHidUsage", {0xEF, 0xE6, 0xEE, 0xEF, 0x01}, {0x07},
         [](TrennicPelnarparser& p, std::string& out) {
             std::uint8_t s = 0;
             const auto r = p.Trennic_Usb_Device_HID_SetHidUsage(0x000C0001, s, slave_e::dongle);
             out = std::to_string(s);
             return r;
         },
         {0xEF, 0xE6, 0xEE, 0xEF, 0x01, 0x01, 0x00, 0x0C, 0x00}, "7"},
        {"EnablePairing", {0x06, 0x09}, {},
         [](TrennicPelnarparser& p, std::string&) {
             return p.Device_EnablePairing(0x0102, 0x03040506, 0x07, 0x0809, slave_e::dongle);
         },
         {0x06, 0x09, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0x07, 0x09, 0x08}, ""},
        {"BatteryPercent", {0xEF, 0xE9, 0x07}, {0x55, 0x00},
         [](TrennicPelnarparser& p, std::string& out) {
             std::uint8_t pc = 0, s = 9;
             const auto r = p.Trennic_Battery_GetBatteryPercent(pc, s, slave_e::master_headset);
             out = std::to_string(pc) + "/" + std::to_string(s);
             return r;
         },
         {0xEF, 0xE9, 0x07}, "85/0"},
        {"VidPid", {0xEF, 0xE6, 0xEF, 0x05}, {0x7B, 0x04, 0x89, 0x01, 0x00, 0x02},
         [](TrennicPelnarparser& p, std::string& out) {
             std::uint16_t vid = 0, pid = 0;
             std::uint8_t s = 0, mode = 0;
             const auto r = p.Trennic_Usb_Host_VidPid(vid, pid, s, mode, slave_e::host);
             out = fmt::format("{:04x}:{:04x} {} {}", vid, pid, s, mode);
             return r;
         },
         {0xEF, 0xE6, 0xEF, 0x05}, "047b:0189 0 2"},
        {"StringDescriptor ignores oLength",
         {0xEF, 0xE6, 0xEF, 0x07},
         [] {
             sim_bytes_t f = {0x00, 0x02, 'A', 'B', 'C', 0x00};
             f.resize(86 - 4, 0x00);
             return f;
         }(),
         [](TrennicPelnarparser& p, std::string& out) {
             std::uint8_t s = 9, len = 0;
             const auto r = p.Trennic_Usb_Host_GetStringDescriptor(3, 2, s, len, out, slave_e::host);
             out += "/" + std::to_string(len);
             return r;
         },
         {0xEF, 0xE6, 0xEF, 0x07, 0x03, 0x02}, "ABC/2"},
        {"BdAddr", {0x06, 0x14}, {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00},
         [](TrennicPelnarparser& p, std::string& out) {
             std::array<std::uint16_t, 4> a{};
             const auto r = p.Device_GetBdAddr(a, slave_e::dongle);
             out = fmt::format("{}", fmt::join(a, ","));
             return r;
         },
         {0x06, 0x14}, "1,2,3,4"},
        {"DectId", {0xEF, 0xE8, 0x03}, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06},
         [](TrennicPelnarparser& p, std::string& out) {
             std::array<std::uint8_t, 5> id{};
             std::uint8_t s = 9;
             const auto r = p.Trennic_Rf_GetDectId(id, s, slave_e::base);
             out = fmt::format("{} {}", fmt::join(id, ","), s);
             return r;
         },
         {0xEF, 0xE8, 0x03}, "1,2,3,4,5 6"},
        {"SetKey sends the whole key",
         {0xEF, 0xE3, 0x02},
         {0x04},
         [](TrennicPelnarparser& p, std::string& out) {
             std::array<std::uint8_t, trennic_flash_key_size> d{};
             d[0] = 0xA1;
             d[79] = 0xB2;
             std::uint8_t s = 0;
             const auto r = p.Trennic_Flash_SetKey(0x0203, 0x0050, d, s, slave_e::base);
             out = std::to_string(s);
             return r;
         },
         [] {
             sim_bytes_t sent = {0xEF, 0xE3, 0x02, 0x03, 0x02, 0x50, 0x00, 0xA1};
             sent.resize(sent.size() + 78, 0x00);
             sent.push_back(0xB2);
             return sent;
         }(),
         "4"},
        {"GetKey with 3 bytes",
         {0xEF, 0xE3, 0x01},
         [] {
             sim_bytes_t f = {0x03, 0x00, 0xAA, 0xBB, 0xCC, 0x05};
             f.resize(86 - 3, 0x00);
             return f;
         }(),
         [](TrennicPelnarparser& p, std::string& out) {
             std::uint16_t len = 0;
             std::array<std::uint8_t, trennic_flash_key_size> d{};
             d.fill(0x11);
             std::uint8_t s = 0;
             const auto r = p.Trennic_Flash_GetKey(0x0203, len, d, s, slave_e::base);
             out = fmt::format("{} {:02x}{:02x}{:02x}{:02x} {}", len, d[0], d[1], d[2], d[3], s);
             return r;
         },
         {0xEF, 0xE3, 0x01, 0x03, 0x02}, "3 aabbcc11 5"},
        {"GetKey longer than the key",
         {0xEF, 0xE3, 0x01},
         [] {
             sim_bytes_t f = {81, 0x00};
             f.resize(86 - 3, 0x22);
             return f;
         }(),
         [](TrennicPelnarparser& p, std::string& out) {
             std::uint16_t len = 0;
             std::array<std::uint8_t, trennic_flash_key_size> d{};
             std::uint8_t s = 9;
             const auto r = p.Trennic_Flash_GetKey(0x0203, len, d, s, slave_e::base);
             out = fmt::format("{} {:02x} {}", len, d[0], s);
             return r;
         },
         {0xEF, 0xE3, 0x01, 0x03, 0x02}, "81 00 9", result_e::CommandInvalidPacket},
        {"failure leaves outputs",
         {0xEF, 0xEE, 0x04},
         {},
         [](TrennicPelnarparser& p, std::string& out) {
             std::uint8_t v = 0x33, s = 0x44;
             const auto r = p.Trennic_Boot_GetCurrentMode(v, s, slave_e::base);
             out = fmt::format("{:02x}{:02x}", v, s);
             return r;
         },
         {0xEF, 0xEE, 0x04}, "3344", result_e::CommandUnexpectedPacket},
    };
    for (const auto& c : cases) {
        sim.answer(c.command, c.fields);
        std::string read;
        EXPECT_EQ(c.call(parser, read), c.expected) << c.name;
        EXPECT_EQ(sim.requests().back().payload(), c.sent) << c.name;
        EXPECT_EQ(read, c.read) << c.name;
    }
}

TEST_F(TrennicTransportFixture, LoginLinesLeaveOutTheChallenge) {
    sim.answer({0xEF, 0xE3, 0x04}, {0x34, 0x12, 0x00});
    sim.answer({0xEF, 0xE3, 0x05}, {0x00});
    std::uint16_t challenge = 0;
    std::uint8_t status = 9;
    ASSERT_EQ(parser.Trennic_Flash_Login(challenge, status, slave_e::base), result_e::Success);
    EXPECT_EQ(challenge, 0x1234);
    ASSERT_EQ(parser.Trennic_Flash_Challenge(0xBEEF, status, slave_e::base), result_e::Success);
    EXPECT_TRUE(logged("TrennicPelnarparserGenerated::Trennic_Flash_Login: oStatus: 0, slave: 5, result:"));
    EXPECT_TRUE(logged("TrennicPelnarparserGenerated::Trennic_Flash_Challenge: oStatus: 0, slave: 5, result:"));
    EXPECT_FALSE(logged("4660"));
    EXPECT_FALSE(logged("48879"));
}

}  // namespace
}  // namespace ulvor::dci::testing
