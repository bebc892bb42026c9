// The Zoltrik device's settings and queries against a simulated CX31993 device that keeps
// what it is told: the two-step settings, the sidetone scale, the call status, the
// chunked string descriptor, the partition and the version replies.

#include <gtest/gtest.h>

#include "cxnt_chip_simulator.h"
#include "dci/conexant/cxnt_zoltrik_protocol.h"
#include "zoltrik_simulator.h"
#include "../../../common/test/recording_logger.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;
using V = feature_value_e;
using P = CxntZoltrikProtocol;
using frame_t = ZoltrikSimulator::frame_t;

hardware_id_t zoltrik(std::uint16_t product) { return hardware_id_t{0x1395, product, 0x0100, {}, "", "", ""}; }

// Keeps the words of each set command; a get command answers what its set partner kept.
struct SettingsDevice {
    explicit SettingsDevice(std::uint16_t product = 0x0280) : protocol(zoltrik(product), timing) {
        const std::pair<std::uint16_t, std::uint16_t> pairs[] = {{0x1DB, 0xDB}, {0x9A, 0x99}, {0x9E, 0x9D},
                                                                 {0x9C, 0x9B},  {0x1EA, 0xEA}, {0x1EB, 0xEB},
                                                                 {0x1EC, 0xEC}};
        for (auto [get, set] : pairs) {
            sim.on_command(set, [this, set = set](const frame_t& r) {
                kept[set] = {r.word(0)};
                return ZoltrikSimulator::reply_to(r);
            });
            sim.on_command(get, [this, set = set](const frame_t& r) {
                auto f = ZoltrikSimulator::reply_to(r);
                f.set_word_count(1);
                f.set_word(0, kept[set].empty() ? 0 : kept[set][0]);
                return f;
            });
        }
        protocol.add_io(sim.open_io());
    }
    std::vector<std::uint16_t> commands() const {
        std::vector<std::uint16_t> out;
        for (const auto& r : sim.requests()) {
            out.push_back(r.command_id());
        }
        return out;
    }
    std::map<std::uint16_t, std::vector<std::uint32_t>> kept;
    std::shared_ptr<SteppedTiming> timing = std::make_shared<SteppedTiming>();
    ZoltrikSimulator sim;
    P protocol;
};

TEST(ZoltrikSettings, AudioLimiterInOneOrTwoSteps) {
    SettingsDevice d;
    device_setting_t s{device_feature_e::AudioLimiter, V::Undefined};
    ASSERT_EQ(d.protocol.get_audio_limiter(s), result_e::Success);
    EXPECT_EQ(std::get<V>(s.value), V::AudioLimiterDisabled);
    EXPECT_EQ(d.commands(), (std::vector<std::uint16_t>{0x1DB}));

    ASSERT_EQ(d.protocol.set_audio_limiter({device_feature_e::AudioLimiter, V::AudioLimiterAU}), result_e::Success);
    EXPECT_EQ(d.kept[0x99], (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(d.kept[0xDB], (std::vector<std::uint32_t>{1}));
    EXPECT_GE(d.timing->slept(), 1500ms);
    ASSERT_EQ(d.protocol.get_audio_limiter(s), result_e::Success);
    EXPECT_EQ(std::get<V>(s.value), V::AudioLimiterAU);

    // A refused first step sends no second one.
    d.sim.fail_next(0xFF38);
    const auto before = d.sim.requests().size();
    EXPECT_EQ(d.protocol.set_audio_limiter({device_feature_e::AudioLimiter, V::AudioLimiterEU}), result_e::CommandFailed);
    EXPECT_EQ(d.sim.requests().size(), before + 1);
    EXPECT_EQ(d.protocol.set_audio_limiter({device_feature_e::AudioLimiter, V::LEDColorRed}), result_e::InvalidParameter);
}

TEST(ZoltrikSettings, TogglesBothWays) {
    SettingsDevice d;
    struct {
        std::function<result_e(const device_setting_t&)> set;
        std::function<result_e(device_setting_t&)> get;
        V value;
        std::uint16_t command;
        std::uint32_t word;
    } cases[] = {
        {[&](auto& s) { return d.protocol.set_convenient_call(s); }, [&](auto& s) { return d.protocol.get_convenient_call(s); },
         V::ConvenientCallEnabled, 0x9D, 1},
        {[&](auto& s) { return d.protocol.set_led_button_status(s); },
         [&](auto& s) { return d.protocol.get_led_button_status(s); }, V::LEDAndButtonDisabled, 0x9B, 1},
        {[&](auto& s) { return d.protocol.set_led_button_status(s); },
         [&](auto& s) { return d.protocol.get_led_button_status(s); }, V::LEDAndButtonEnabled, 0x9B, 0},
        {[&](auto& s) { return d.protocol.set_boom_arm_answer_call(s); },
         [&](auto& s) { return d.protocol.get_boom_arm_answer_call(s); }, V::BoomArmAnswerCallEnabled, 0xEB, 1},
        {[&](auto& s) { return d.protocol.set_extended_busylight_state(s); },
         [&](auto& s) { return d.protocol.get_extended_busylight_state(s); }, V::BusylightStateFree, 0xEC, 0},
        {[&](auto& s) { return d.protocol.set_extended_busylight_state(s); },
         [&](auto& s) { return d.protocol.get_extended_busylight_state(s); }, V::BusylightStateAuto, 0xEC, 1},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.set({device_feature_e::Undefined, c.value}), result_e::Success);
        EXPECT_EQ(d.kept[c.command], (std::vector<std::uint32_t>{c.word}));
        device_setting_t back{device_feature_e::Undefined, V::Undefined};
        ASSERT_EQ(c.get(back), result_e::Success);
        EXPECT_EQ(std::get<V>(back.value), c.value);
    }
    d.kept[0xEA] = {7};
    d.kept[0xEC] = {1};
    device_setting_t s;
    ASSERT_EQ(d.protocol.get_extended_busylight_state(s), result_e::Success);
    EXPECT_EQ(std::get<V>(s.value), V::BusylightStateAuto);
    d.kept[0xEA] = {1};
    d.kept[0xEC] = {2};
    EXPECT_EQ(d.protocol.get_extended_busylight_state(s), result_e::CommandUnexpectedPacket);
    d.kept[0x9D] = {5};
    EXPECT_EQ(d.protocol.get_convenient_call(s), result_e::CommandUnexpectedPacket);
}

TEST(ZoltrikSettings, SidetoneScale) {
    SettingsDevice d;
    std::vector<std::uint32_t> reply;
    d.sim.on_command(0x1E9, [&](const frame_t& r) {
        auto f = ZoltrikSimulator::reply_to(r);
        f.set_word_count(static_cast<std::uint16_t>(reply.size()));
        for (std::size_t i = 0; i < reply.size(); ++i) {
            f.set_word(i, reply[i]);
        }
        return f;
    });
    std::vector<std::vector<std::uint32_t>> sent;
    d.sim.on_command(0xE9, [&](const frame_t& r) {
        sent.push_back({r.word(0), r.word(1)});
        auto f = ZoltrikSimulator::reply_to(r);
        f.set_word(1, 0x1234);  // no echo check on this command
        return f;
    });
    struct {
        std::vector<std::uint32_t> words;
        result_e result;
        std::int32_t level;
        std::uint8_t muted;
    } reads[] = {{{1, 0}, result_e::Success, 69, 1},
                 {{0, 0xBB}, result_e::Success, 0, 0},
                 {{0, 0xFF}, result_e::Success, 68, 0},
                 {{2, 0}, result_e::CommandUnexpectedPacket, 0, 0},
                 {{1}, result_e::CommandUnexpectedPacket, 0, 0}};
    for (const auto& c : reads) {
        reply = c.words;
        device_setting_t s{device_feature_e::Sidetone, V::Undefined};
        ASSERT_EQ(d.protocol.get_sidetone(s), c.result);
        if (c.result == result_e::Success) {
            const auto v = std::get<volume_level_t>(s.value);
            EXPECT_EQ(v.level, c.level);
            EXPECT_EQ(v.max_level, 69);
            EXPECT_EQ(v.muted, c.muted);
        }
    }
    auto level = [](std::int32_t l, std::int32_t max, std::uint8_t has_mute) {
        volume_level_t v;
        v.flag = 1;
        v.has_mute = has_mute;
        v.level = l;
        v.max_level = max;
        return device_setting_t{device_feature_e::Sidetone, v};
    };
    ASSERT_EQ(d.protocol.set_sidetone(level(50, 100, 1)), result_e::Success);
    EXPECT_EQ(sent, (std::vector<std::vector<std::uint32_t>>{{0, 0}, {1, 0xDE}}));
    sent.clear();
    ASSERT_EQ(d.protocol.set_sidetone(level(100, 100, 0)), result_e::Success);
    EXPECT_EQ(sent, (std::vector<std::vector<std::uint32_t>>{{1, 0}}));
    sent.clear();
    EXPECT_EQ(d.protocol.set_sidetone(level(5, 0, 0)), result_e::InvalidParameter);
    EXPECT_TRUE(sent.empty());
}

TEST(ZoltrikSettings, CallStatusForms) {
    SettingsDevice d;
    d.sim.on_command(0x96, [](const frame_t& r) {
        auto f = ZoltrikSimulator::reply_to(r);
        f.set_word_count(2);
        f.set_word(0, 1);
        f.set_word(1, 0);
        return f;
    });
    std::uint32_t status = 0;
    ASSERT_EQ(d.protocol.get_device_status_old(status), result_e::Success);
    EXPECT_EQ(status, 3u);
    d.sim.on_command(0x1E8, [](const frame_t& r) {
        auto f = ZoltrikSimulator::reply_to(r);
        f.set_word_count(1);
        f.set_word(0, 4);
        return f;
    });
    ASSERT_EQ(d.protocol.get_device_status_new(status), result_e::Success);
    EXPECT_EQ(status, 4u);
}

TEST(ZoltrikSettings, StringDescriptorInChunks) {
    SettingsDevice d;
    std::string text(60, 'a');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>('A' + i % 26);
    }
    std::vector<std::uint32_t> offsets;
    d.sim.on_command(0x13A, [&](const frame_t& r) {
        auto f = ZoltrikSimulator::reply_to(r);
        const std::uint32_t offset = r.word(1);
        offsets.push_back(offset);
        f.bytes[10] = static_cast<std::uint8_t>(2 + 2 * text.size());
        f.bytes[11] = 3;
        for (std::size_t i = 0; i < 25 && offset / 2 + i < text.size(); ++i) {
            f.bytes[12 + 2 * i] = static_cast<std::uint8_t>(text[offset / 2 + i]);
            f.bytes[13 + 2 * i] = 0;
        }
        return f;
    });
    std::string out;
    ASSERT_EQ(d.protocol.get_string_descriptor(3, out), result_e::Success);
    EXPECT_EQ(out, text);
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 0, 50, 100}));
    text.clear();
    offsets.clear();
    ASSERT_EQ(d.protocol.get_string_descriptor(3, out), result_e::Success);
    EXPECT_EQ(out, "");
    EXPECT_EQ(offsets.size(), 1u);
}

TEST(ZoltrikSettings, PartitionAndVersions) {
    SettingsDevice single(0x0784);
    P::fw_partition_e p = P::fw_partition_e::Invalid;
    ASSERT_EQ(single.protocol.get_active_partition(p), result_e::Success);
    EXPECT_EQ(p, P::fw_partition_e::Single);
    EXPECT_TRUE(single.sim.requests().empty());
    auto three_words = [](const frame_t& r) {
        auto f = ZoltrikSimulator::reply_to(r);
        f.set_word_count(3);
        f.set_word(0, 0x10001);
        f.set_word(1, 2);
        f.set_word(2, 3);
        f.set_word(3, 4);
        return f;
    };
    single.sim.on_command(0x103, three_words);
    std::uint16_t a = 0, b = 0, c = 0, e = 0;
    EXPECT_EQ(single.protocol.get_firmware_version(a, b, c, e), result_e::CommandRetry);

    SettingsDevice dual;
    dual.sim.on_command(0x103, three_words);
    ASSERT_EQ(dual.protocol.get_firmware_version(a, b, c, e), result_e::Success);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(e, 4);
    dual.sim.on_command(0x1CF, [](const frame_t& r) {
        auto f = ZoltrikSimulator::reply_to(r);
        f.set_word(0, 3);
        return f;
    });
    ASSERT_EQ(dual.protocol.get_active_partition(p), result_e::Success);
    EXPECT_EQ(p, P::fw_partition_e::Invalid);

    ASSERT_EQ(dual.protocol.reset_dsp(5, 0), result_e::Success);
    EXPECT_EQ(dual.sim.requests().back().word_count(), 1);
    std::vector<std::uint8_t> big(53);
    EXPECT_EQ(dual.protocol.send_firmware_packet(0xC9, big.data(), 53), result_e::InvalidParameter);
    ASSERT_EQ(dual.protocol.send_firmware_packet(0xC9, big.data(), 10), result_e::Success);
    EXPECT_EQ(dual.sim.requests().back().word_count(), 3);
}

}  // namespace
}  // namespace ulvor::dci::testing
