// The RTX module command set against a simulated module: parameter reads and writes and
// their answer checks, identity texts, versions in both dialects and their retries, the
// headset's model, addresses, connection wait and service connection, and the senders
// of the firmware-update messages with their queue. Pauses are counted on a stepped clock.

#include <map>

#include <gtest/gtest.h>

#include "../../../common/test/recording_logger.h"
#include "dci/common/errors.h"
#include "dci/io/device_io_broker.h"
#include "dci/rtx/rtx_protocol.h"
#include "rtx_module_simulator.h"
#include "rtx_test_timing.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;
using bytes_t = std::vector<std::uint8_t>;

// True when one recorded line has exactly this level and holds the text anywhere in it, so a
// fragment is enough and any wording around it is not compared. The same text logged at another
// level does not count.
bool logged(const test::RecordingLogger& log, Logger::warning_level_e level, const std::string& text) {
    for (const auto& l : log.lines()) {
        if (l.level == level && l.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A protocol object on a simulated module, with `P` as the version dialect. Requests leave through
// the broker and come back to the handlers set here, so a test scripts an answer first, then calls
// the protocol and looks at the recorded requests.
template <typename P>
struct ProtocolFixture {
    ProtocolFixture() {
        broker->add_io(sim.open_io());
        // Parameter sub-command: the answer data scripted per code; the write codes echo 1.
        sim.on_hw_test(rtx_subcommand::parameter, [this](const rtx_frame_t& r) {
            // The simulator runs handlers without its own lock held, so the lookup in the map
            // takes this one.
            std::lock_guard lock(mutex);
            const auto d = r.data();
            const std::uint8_t code = d.empty() ? 0 : d[0];
            const auto it = parameters.find(code);
            // A code without an entry gets the single byte 0x01, so a write such as
            // set_boost_mode_lock needs no script. A read of an unscripted code would see that 1
            // as its value.
            const bytes_t answer = it != parameters.end() ? it->second : bytes_t{0x01};
            return std::vector<bytes_t>{rtx_hw_test_confirm(rtx_subcommand::parameter, answer)};
        });
    }
    ~ProtocolFixture() { broker->remove_io(); }

    // Scripts the answers of one sub-command in order; the last one is repeated for all later
    // requests. With {00 00}, {00 00}, {05 01} the third request and those after it get 05 01. The
    // list must hold at least one answer, as back() on an empty vector is undefined. A new call
    // replaces the old script.
    void answer(std::uint8_t function, std::vector<bytes_t> answers) {
        // The simulator copies the handler out of its map for each request. The shared pointer
        // lets those copies use up one list; a list held by value would start over at every
        // request.
        auto left = std::make_shared<std::vector<bytes_t>>(std::move(answers));
        sim.on_hw_test(function, [function, left](const rtx_frame_t&) {
            bytes_t a = left->size() > 1 ? left->front() : left->back();
            if (left->size() > 1) {
                left->erase(left->begin());
            }
            return std::vector<bytes_t>{rtx_hw_test_confirm(function, a)};
        });
    }
    // Counts over the whole life of the simulator, as its record is not cleared, so later
    // expectations in a test add to earlier ones. Requests that went unanswered count too, since
    // they are recorded before the silent check.
    std::size_t sent(std::uint8_t subcommand) const {
        std::size_t n = 0;
        for (const auto& r : sim.requests()) {
            // The comparison adds 1 or 0.
            n += r.primitive() == rtx_hw_test_req && r.subcommand() == subcommand;
        }
        return n;
    }

    // The order of the members matters: `protocol` is built from `broker` and `timing` and so
    // comes after them, and `sim` comes first so that it is destroyed last, after all that uses
    // its device.
    RtxModuleSimulator sim;
    std::mutex mutex;
    std::map<std::uint8_t, bytes_t> parameters;
    std::shared_ptr<DeviceIOBroker> broker = std::make_shared<DeviceIOBroker>("rtx_protocol_sim");
    std::shared_ptr<SteppedRtxTiming> timing = std::make_shared<SteppedRtxTiming>();
    RtxProtocol<P> protocol{std::make_shared<RtxDatagramIo>(broker, 200ms), timing};
};

// One fixture for both dialects; what differs is how version bytes are parsed, two bytes for Rtx
// and six for Trennic.
struct RtxProtocolTest : ::testing::Test, ProtocolFixture<protocol::Rtx> {};
struct TrennicProtocolTest : ::testing::Test, ProtocolFixture<protocol::Trennic> {};

TEST_F(RtxProtocolTest, ParameterReadsAndTheirRequests) {
    // The flags are read as 1, 0 and 2, so each read has to change `flag` to pass. The 2 shows
    // that a connect status need not be exactly 1 to mean connected.
    parameters = {{rtx_parameter::get_boost_lock, {0x01}},
                  {rtx_parameter::get_ehs_mode_lock, {0x00}},
                  {rtx_parameter::get_call_status_new, {0x03, 0x07}},
                  {rtx_parameter::get_connect_status, {0x02}},
                  {rtx_parameter::get_dip_switch_status, {1, 2, 3, 4, 5, 6, 7, 8}}};
    bool flag = false;
    EXPECT_EQ(protocol.get_boost_lock(flag), result_e::Success);
    EXPECT_TRUE(flag);
    EXPECT_EQ(protocol.get_ehs_mode_lock(flag), result_e::Success);
    EXPECT_FALSE(flag);
    EXPECT_EQ(protocol.get_master_headset_connect_status(flag), result_e::Success);
    EXPECT_TRUE(flag);
    int status = 0;
    EXPECT_EQ(protocol.get_call_status_new(status), result_e::Success);
    // The answer is 03 07 and the status is its first byte alone.
    EXPECT_EQ(status, 3);
    bytes_t dip;
    EXPECT_EQ(protocol.get_dip_switch_status(dip), result_e::Success);
    EXPECT_EQ(dip, (bytes_t{1, 2, 3, 4, 5, 6, 7, 8}));
    parameters[rtx_parameter::get_dip_switch_status] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(protocol.get_dip_switch_status(dip), result_e::UnrecognizedResponse);
    // Six bytes are refused before the output is touched: it still holds the eight from the read
    // before.
    EXPECT_EQ(dip.size(), 8u);

    const auto requests = sim.requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].test_id(), rtx_subcommand_test_id);
    EXPECT_EQ(requests[0].subcommand(), rtx_subcommand::parameter);
    // A read sends its code and a zero byte, in the place where a write carries its value.
    EXPECT_EQ(requests[0].data(), (bytes_t{rtx_parameter::get_boost_lock, 0x00}));
}

TEST_F(RtxProtocolTest, BatteryLevelAndAccuracy) {
    parameters[rtx_parameter::get_battery_level] = {0x64};
    std::uint8_t level = 0;
    // The two optional values are filled only if the answer has bytes after the level: 64 alone
    // gives level 100 and leaves both empty, 64 01 02 gives 1 and 2.
    std::optional<std::uint8_t> a, b;
    EXPECT_EQ(protocol.get_battery_level(level, a, b), result_e::Success);
    EXPECT_EQ(level, 100);
    EXPECT_FALSE(a.has_value());
    EXPECT_FALSE(b.has_value());
    parameters[rtx_parameter::get_battery_level] = {0x64, 0x01, 0x02};
    EXPECT_EQ(protocol.get_battery_level(level, a, b), result_e::Success);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    const auto before = sim.requests().size();
    // The accuracy is a constant of the protocol; the unchanged request count shows that the
    // module is not asked.
    EXPECT_EQ(protocol.get_battery_accuracy(), 5);
    EXPECT_EQ(sim.requests().size(), before);
}

TEST_F(RtxProtocolTest, WritesAndTheirAnswerChecks) {
    // Both writes want a first byte of 1 but differ in length: the mask write takes one or two
    // bytes, set_ehs_mode exactly two. So 01 passes only the first, 01 00 passes both, and 01 00
    // 00 and 00 00 pass neither.
    struct {
        bytes_t answer;
        result_e dip, ehs;
    } cases[] = {
        {{0x01}, result_e::Success, result_e::UnrecognizedResponse},
        {{0x01, 0x00}, result_e::Success, result_e::Success},
        {{0x01, 0x00, 0x00}, result_e::UnrecognizedResponse, result_e::UnrecognizedResponse},
        {{0x00, 0x00}, result_e::UnrecognizedResponse, result_e::UnrecognizedResponse},
    };
    for (const auto& c : cases) {
        answer(rtx_subcommand::dip_switch_mask_and_setting, {c.answer});
        // set_ehs_mode travels as a parameter code, so its answer goes into the map, while the
        // mask write has a sub-command of its own.
        parameters[rtx_parameter::set_ehs_mode] = c.answer;
        EXPECT_EQ(protocol.set_dip_switch_mask_and_setting(0x0F, 0x05), c.dip);
        EXPECT_EQ(protocol.set_ehs_mode(1), c.ehs);
    }
    const auto dip_request = sim.requests()[0];
    EXPECT_EQ(dip_request.subcommand(), rtx_subcommand::dip_switch_mask_and_setting);
    EXPECT_EQ(dip_request.data(), (bytes_t{0x0F, 0x05}));

    // Writes whose answer is not examined, and the one sent without waiting.
    sim.set_silent(true);
    // With the module silent, the first write succeeds because it does not need an answer, and the
    // second fails because it waits for one.
    EXPECT_EQ(protocol.set_usb_hid_enable(1), result_e::Success);
    EXPECT_EQ(protocol.set_hid_mode_lock(1), result_e::CommandTimedOut);
    sim.set_silent(false);
    EXPECT_EQ(protocol.set_boost_mode_lock(1), result_e::Success);
    EXPECT_EQ(protocol.set_charge_boost_mode(), result_e::Success);
    // Indexed from the end, newest first. The four writes stand next to each other, so the one
    // that timed out was sent only once.
    const auto all = sim.requests();
    EXPECT_EQ(all[all.size() - 1].data(), (bytes_t{rtx_parameter::set_charge_boost_mode, 0x00}));
    EXPECT_EQ(all[all.size() - 2].data(), (bytes_t{rtx_parameter::set_boost_mode_lock, 0x01}));
    EXPECT_EQ(all[all.size() - 3].data(), (bytes_t{rtx_parameter::set_hid_mode_lock, 0x01}));
    EXPECT_EQ(all[all.size() - 4].data(), (bytes_t{rtx_parameter::set_usb_hid_enable, 0x01}));
}

TEST_F(RtxProtocolTest, ADataLessConfirmIsAnUnexpectedPacket) {
    // The confirm carries function and length but no data. The 4 bytes in the log text are those
    // two fields of two bytes each, without the primitive.
    answer(rtx_subcommand::dip_switch_override, {bytes_t{}});
    std::uint8_t mask = 7, setting = 7;
    test::ScopedRecordingLogger log;
    EXPECT_EQ(protocol.get_dip_switch_override(mask, setting), result_e::CommandUnexpectedPacket);
    EXPECT_TRUE(logged(*log, Logger::warning_level_e::Error,
                       "RtxProtocol::send got too few bytes in hw test response buffer (got 4 bytes)"));
    // One byte is data, so the confirm itself is accepted, but the command needs mask and setting.
    // Hence a different error from the one above.
    answer(rtx_subcommand::dip_switch_override, {bytes_t{0x03}});
    EXPECT_EQ(protocol.get_dip_switch_override(mask, setting), result_e::UnrecognizedResponse);
    answer(rtx_subcommand::dip_switch_override, {bytes_t{0x03, 0x01}});
    EXPECT_EQ(protocol.get_dip_switch_override(mask, setting), result_e::Success);
    EXPECT_EQ(mask, 3);
    EXPECT_EQ(setting, 1);
}

TEST_F(RtxProtocolTest, IdentityTexts) {
    // The text is made from the second byte of each pair. 0x0A gives A in the first place, 1 to 4
    // give digits, and 0xFF gives F in the third place. 0xFF in the first place, 0x0B in the
    // second or a full stop refuse the whole identity, and the caller's string stays as it was.
    struct {
        bytes_t page0;
        result_e result;
        const char* text;
    } cases[] = {
        {{0x00, 0x0A, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04}, result_e::Success, "A1234"},
        {{0x00, 0x41, 0x00, 0x42, 0x00, 0xFF, 0x00, 0x31}, result_e::Success, "ABF1"},
        {{0x00, 0xFF, 0x00, 0x41}, result_e::UnrecognizedResponse, "old"},
        {{0x00, 0x41, 0x00, 0x2E}, result_e::UnrecognizedResponse, "old"},
        {{0x00, 0x0A, 0x00, 0x0B}, result_e::UnrecognizedResponse, "old"},
    };
    for (const auto& c : cases) {
        sim.on_hw_test(rtx_subcommand::parameter, [&](const rtx_frame_t& r) {
            // The second data byte is the page. Pages after the first answer a lone zero byte,
            // which adds nothing to the text.
            const bytes_t answer = r.data()[1] == 0 ? c.page0 : bytes_t{0x00};
            return std::vector<bytes_t>{rtx_hw_test_confirm(rtx_subcommand::parameter, answer)};
        });
        std::string id = "old";
        EXPECT_EQ(protocol.get_base_device_id(id), c.result) << c.text;
        EXPECT_EQ(id, c.text);
    }
    // Four pages, each asked for by code and page.
    const auto requests = sim.requests();
    EXPECT_EQ(requests[3].data(), (bytes_t{rtx_parameter::base_device_id, 0x03}));

    // The headset's identity starts one pair later.
    sim.on_hw_test(rtx_subcommand::headset_info, [](const rtx_frame_t& r) {
        // Only the request with 2 as its second byte gets text. Its pairs are 39, 31, 32; the
        // first is skipped, so 9 is dropped and "12" remains.
        const bytes_t answer = r.data()[1] == 2 ? bytes_t{0x00, 0x39, 0x00, 0x31, 0x00, 0x32} : bytes_t{0x00};
        return std::vector<bytes_t>{rtx_hw_test_confirm(rtx_subcommand::headset_info, answer)};
    });
    std::string id;
    EXPECT_EQ(protocol.get_master_headset_id(id), result_e::Success);
    EXPECT_EQ(id, "12");
}

TEST(RtxProtocolTraits, ParseVersion) {
    test::ScopedRecordingLogger log;
    // The low byte comes first: 05 01 is 0x0105, printed as hex digits. The log has to be checked
    // for emptiness here, before the next calls add lines to it.
    EXPECT_EQ(protocol::Rtx::parse_version({0x05, 0x01}).to_string(), "105");
    EXPECT_TRUE(log->lines().empty());
    EXPECT_EQ(protocol::Rtx::parse_version({0x05, 0x01, 0x09}).to_string(), "105");
    EXPECT_TRUE(logged(*log, Logger::warning_level_e::Debug,
                       "protocol::Rtx::parse_version: Ignoring extra version bytes, got \"05, 01, 09\""));
    EXPECT_FALSE(protocol::Rtx::parse_version({0x00, 0x00}).is_valid());
    EXPECT_TRUE(logged(*log, Logger::warning_level_e::Error, "protocol::Rtx::parse_version: Got zero version"));
    EXPECT_FALSE(protocol::Rtx::parse_version({0x05}).is_valid());
    // Three words, low byte first: 2, 1 and 0x4B, the last printed in hex. Five bytes are one
    // short and give an invalid version.
    EXPECT_EQ(protocol::Trennic::parse_version({0x02, 0x00, 0x01, 0x00, 0x4B, 0x00}).to_string(), "2.1.4b");
    EXPECT_FALSE(protocol::Trennic::parse_version({0x02, 0x00, 0x01, 0x00, 0x4B}).is_valid());
}

TEST_F(RtxProtocolTest, DeviceVersionAfterInvalidAnswers) {
    answer(rtx_subcommand::firmware_version, {{0x00, 0x00}, {0x00, 0x00}, {0x05, 0x01}});
    FirmwareVersion v;
    EXPECT_EQ(protocol.get_device_firmware_version(v), result_e::Success);
    EXPECT_EQ(v.to_string(), "105");
    EXPECT_EQ(sent(rtx_subcommand::firmware_version), 3u);
    // Two zero versions, each followed by a pause, then the good one without.
    EXPECT_EQ(timing->slept(), 2 * rtx_version_pause);

    // Nine zero versions: the empty version is stored.
    answer(rtx_subcommand::firmware_version, {{0x00, 0x00}});
    EXPECT_EQ(protocol.get_device_firmware_version(v), result_e::CommandUnexpectedPacket);
    EXPECT_FALSE(v.is_valid());
    EXPECT_EQ(sent(rtx_subcommand::firmware_version), 12u);
    // Both totals include the first part: 3 + 9 sends, 2 + 9 pauses. The ninth zero version is
    // thus followed by a pause too, though no send comes after it.
    EXPECT_EQ(timing->slept(), 11 * rtx_version_pause);
}

TEST_F(TrennicProtocolTest, DeviceVersionInTheTrennicDialect) {
    answer(rtx_subcommand::firmware_version, {{0x02, 0x00, 0x01, 0x00, 0x4B, 0x00}});
    FirmwareVersion v;
    EXPECT_EQ(protocol.get_device_firmware_version(v), result_e::Success);
    EXPECT_EQ(v.to_string(), "2.1.4b");
    sim.set_silent(true);
    EXPECT_EQ(protocol.get_device_firmware_version(v), result_e::CommandTimedOut);
    // A timeout leaves the caller's version alone, unlike a run of zero versions, which overwrites
    // it with the empty one.
    EXPECT_EQ(v.to_string(), "2.1.4b");
    // Retries 1: two sends of the silent attempt.
    EXPECT_EQ(sent(rtx_subcommand::firmware_version), 3u);
}

TEST_F(RtxProtocolTest, HeadsetVersionsAndModel) {
    parameters[rtx_parameter::get_connect_status] = {0x01};
    // The headset sends its version high byte first, 01 05 for 0x105, the reverse of the order in
    // the device's own version.
    answer(rtx_subcommand::headset_firmware_version, {{0x01, 0x05}});
    FirmwareVersion v;
    EXPECT_EQ(protocol.get_rtx_master_headset_firmware_version(v), result_e::Success);
    EXPECT_EQ(v.to_string(), "105");
    EXPECT_TRUE(protocol.is_headset_version_above_or_equal(FirmwareVersion::make_rtx(0x105)));
    EXPECT_FALSE(protocol.is_headset_version_above_or_equal(FirmwareVersion::make_rtx(0x106)));

    test::ScopedRecordingLogger log;
    answer(rtx_subcommand::headset_firmware_version, {{0x00, 0xFF}});
    // 0x00FF lies just below the lowest accepted version, 0x100; the output keeps 105.
    EXPECT_EQ(protocol.get_rtx_master_headset_firmware_version(v), result_e::GenericFailure);
    EXPECT_EQ(v.to_string(), "105");
    EXPECT_TRUE(logged(*log, Logger::warning_level_e::Warning, "0x00ff is invalid min fw version is 0x100"));
    answer(rtx_subcommand::headset_firmware_version, {{0x01, 0x05, 0x00}});
    EXPECT_EQ(protocol.get_rtx_master_headset_firmware_version(v), result_e::UnrecognizedResponse);
    // The headset's Trennic version is four bytes, not six: 2 and 1 take one byte each and 0x4B
    // two.
    answer(rtx_subcommand::headset_firmware_version, {{0x02, 0x01, 0x4B, 0x00}});
    EXPECT_EQ(protocol.get_trennic_master_headset_firmware_version(v), result_e::Success);
    EXPECT_EQ(v.to_string(), "2.1.4b");
    EXPECT_EQ(timing->slept(), 0ms);  // the headset was connected at once

    std::optional<rtx_headset_model_t> model;
    // All zeros mean that no model is known: the read succeeds with an empty value. Otherwise
    // bytes 2 and 3 are the first number, low byte first (34 12 is 0x1234), and byte 4 is the
    // second, so four bytes are too few.
    answer(rtx_subcommand::headset_info, {{0, 0, 0, 0, 0}});
    EXPECT_EQ(protocol.get_master_headset_model(model), result_e::Success);
    EXPECT_FALSE(model.has_value());
    answer(rtx_subcommand::headset_info, {{0x00, 0x00, 0x34, 0x12, 0x2A}});
    EXPECT_EQ(protocol.get_master_headset_model(model), result_e::Success);
    EXPECT_EQ(model, (rtx_headset_model_t{0x1234, 0x2A}));
    answer(rtx_subcommand::headset_info, {{0x00, 0x00, 0x34, 0x12}});
    EXPECT_EQ(protocol.get_master_headset_model(model), result_e::UnrecognizedResponse);
}

TEST_F(RtxProtocolTest, HeadsetConnectionWait) {
    parameters[rtx_parameter::get_connect_status] = {0x00};
    EXPECT_EQ(protocol.wait_for_master_headset_connection(), result_e::CommandTimedOut);
    EXPECT_EQ(sim.requests().size(), 76u);
    // Each of the 76 polls is followed by a pause, the last one included.
    EXPECT_EQ(timing->slept(), 76 * rtx_headset_connection_pause);

    // The version read waits for the headset, then asks all the same.
    answer(rtx_subcommand::headset_firmware_version, {{0x01, 0x05}});
    FirmwareVersion v;
    EXPECT_EQ(protocol.get_rtx_master_headset_firmware_version(v), result_e::Success);
    EXPECT_EQ(sim.requests().size(), 76u + 76u + 1u);
}

TEST_F(RtxProtocolTest, WirelessAddresses) {
    // Six bytes are refused and the request is sent again; the five of the second answer are
    // taken.
    answer(rtx_subcommand::wireless_address, {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5}});
    rtx_address_t address{};
    EXPECT_EQ(protocol.get_device_wireless_address(address), result_e::Success);
    EXPECT_EQ(address, (rtx_address_t{1, 2, 3, 4, 5}));

    test::ScopedRecordingLogger log;
    answer(rtx_subcommand::wireless_address, {{9, 9, 9, 9, 9, 9}});
    EXPECT_EQ(protocol.get_device_wireless_address(address), result_e::CommandUnexpectedPacket);
    // Four refused answers use up the tries, and the address from the earlier read stays.
    EXPECT_EQ(address, (rtx_address_t{1, 2, 3, 4, 5}));
    EXPECT_EQ(sent(rtx_subcommand::wireless_address), 2u + 4u);
    EXPECT_TRUE(logged(*log, Logger::warning_level_e::Error,
                       "RtxProtocol::get_device_wireless_address: Max retry count exceeded"));
    // A pause follows each refused answer: one in the first read, four in the second.
    EXPECT_EQ(timing->slept(), rtx_address_pause * (1 + 4));

    // The headset's address: test id 0x3C with its fixed data, confirmed by the test id.
    sim.on_hw_test(rtx_headset_address_test_id, [](const rtx_frame_t& r) {
        EXPECT_EQ(r.data(), rtx_headset_address_data);
        return std::vector<bytes_t>{rtx_hw_test_confirm(rtx_headset_address_test_id, {5, 4, 3, 2, 1})};
    });
    EXPECT_EQ(protocol.get_master_headset_wireless_address(address), result_e::Success);
    EXPECT_EQ(address, (rtx_address_t{5, 4, 3, 2, 1}));
}

TEST_F(RtxProtocolTest, ServiceConnectionAndReboot) {
    // With no active connection there is nothing to release, so the close succeeds without sending
    // the release.
    answer(rtx_subcommand::service_connection_active, {{0x00}});
    EXPECT_EQ(protocol.close_service_connection(), result_e::Success);
    EXPECT_EQ(sent(rtx_subcommand::release_service_connection), 0u);
    answer(rtx_subcommand::service_connection_active, {{0x01}});
    answer(rtx_subcommand::release_service_connection, {{0x00}});
    EXPECT_EQ(protocol.close_service_connection(), result_e::UnrecognizedResponse);
    EXPECT_EQ(sent(rtx_subcommand::release_service_connection), 1u);

    // The reboot has no scripted answer, so the module says nothing, and the call succeeds all the
    // same.
    EXPECT_EQ(protocol.reboot(), result_e::Success);
    EXPECT_EQ(sim.requests().back().subcommand(), rtx_subcommand::reboot);
    EXPECT_TRUE(sim.requests().back().data().empty());
}

TEST_F(TrennicProtocolTest, UpdateSendersAndTheirQueue) {
    // Opened before the first send, so that the confirm has a queue to arrive in.
    auto queue = protocol.open_fwu_queue();
    sim.on_primitive(fwu_primitive::enable_req, [](const rtx_frame_t&) {
        return std::vector<bytes_t>{rtx_module_frame({0x01, 0x4F, 0x00}, rtx_service_fwu)};
    });
    // Success here means sent. The confirm, primitive 0x4F01 with its low byte first, is taken
    // from the queue afterwards.
    EXPECT_EQ(protocol.fwu_enable(1, 3), result_e::Success);
    const auto item = queue->pop(60s);
    ASSERT_TRUE(item.has_value());
    const RtxCfm confirm(std::get<packet_t>(*item));
    EXPECT_EQ(confirm.opcode(), fwu_primitive::enable_cfm);

    // Neither this primitive nor the next has a handler: the senders return without waiting for
    // the module.
    EXPECT_EQ(protocol.fwu_update_request(0x0102, 1), result_e::Success);
    const std::uint8_t date[5] = {0x23, 1, 2, 3, 4};
    EXPECT_EQ(protocol.fwu_update_response(1, date, 7, {{0x10, 0x20}}), result_e::Success);
    const auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].service, rtx_service_fwu);
    EXPECT_EQ(requests[0].payload, (bytes_t{0x00, 0x4F, 0x01, 0x03}));
    // The first argument goes out low byte first, 0x0102 as 02 01.
    EXPECT_EQ(requests[1].payload, (bytes_t{0x03, 0x4F, 0x02, 0x01, 0x01}));
    // Only the length is checked, 25 bytes, with two for the primitive, five for the date and
    // eight for the one pair.
    EXPECT_EQ(requests[2].payload.size(), 2u + 2u + 5u + 4u + 4u + 8u);
    protocol.close_fwu_queue(queue);
}

}  // namespace
}  // namespace ulvor::dci::testing
