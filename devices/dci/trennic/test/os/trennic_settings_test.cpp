// Trennic settings against the simulated base and its flash: the keystore login with the
// constants the program hands to the device, the key codecs both ways, the lock bitmap, restoring
// the DIP-held settings, the row and Teams rules, a setting that restarts the base, the
// busylight and the battery of a headset.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>


#include "dci/common/errors.h"
#include "dci/io/device_io_broker.h"
#include "dci/trennic/trennic_base_station_device.h"
#include "dci/trennic/trennic_base_tables.h"
#include "dci/trennic/trennic_headset_device.h"
#include "dci/trennic/trennic_keystore.h"
#include "dci/trennic/trennic_settings.h"
#include "../../../common/test/recording_logger.h"
#include "../../../rtx/test/os/rtx_simulated_device.h"
#include "listed_features.h"
#include "trennic_base_simulator.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;
using F = device_feature_e;
using V = feature_value_e;

// The login constants of the simulated base, and the same as the agent's setting.
// The units' own constants (the login's default).
const TrennicSimFlash::rule_t kRule{0x5A17, 0x0C3E, 0x0101, 0x2203, 0xFA11};
const char* const kRuleText = "0x5A17, 0x0C3E, 257, 0x2203, 0xFA11";

hardware_id_t hw_id(std::uint16_t vid, std::uint16_t pid) {
    hardware_id_t id;
    id.vendor_id = vid;
    id.product_id = pid;
    return id;
}

class SettingsBase : public TrennicBaseStationDevice {
public:
    SettingsBase(std::shared_ptr<EnumerationDeviceInterface> enumerator, TrennicBaseSimulator& sim,
                 std::uint16_t product_id)
        : TrennicBaseStationDevice(enumerator, internal_device_details_t(hw_id(0x047B, product_id)), true, 100ms, 50ms),
          sim(sim) {}

    // The base comes back at once after a restart.
    bool wait_for_return_after_update(const std::chrono::milliseconds& timeout) override {
        return_waits.push_back(timeout);
        return true;
    }
    std::vector<std::chrono::milliseconds> return_waits;

protected:
    std::unique_ptr<RawDeviceIO> create_protocol_io() override { return sim.open_io(); }

private:
    TrennicBaseSimulator& sim;
};

sim_bytes_t version_fields(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return {static_cast<std::uint8_t>(a), 0, static_cast<std::uint8_t>(b), 0, static_cast<std::uint8_t>(c), 0};
}

struct TrennicSettingsFixture : ::testing::Test {
    void TearDown() override { base->get_io_broker()->remove_io(); }

    // A base of this product and firmware, started normally with this protocol version.
    void start(std::uint16_t product_id = 0x0054, FirmwareVersion firmware = FirmwareVersion::make_rtx_fw(2, 3, 30),
               sim_bytes_t protocol = version_fields(2, 3, 70)) {
        base = std::make_shared<SettingsBase>(enumerator, sim, product_id);
        base->set_keystore_login(kRuleText);
        base->details().set_firmware_version(firmware);
        sim.answer({0x01, 0x04}, protocol);
        sim.answer({0xEF, 0xEE, 0x04}, {0x01, 0x00});
        sim.serve_flash(kRule);
        base->initialize_io();
        settings = base->create_settings_interface();
    }
    void store(std::uint8_t address, std::uint16_t key, sim_bytes_t bytes) {
        sim.with_flash([&](TrennicSimFlash& f) { f.keys[{address, key}] = std::move(bytes); });
    }
    sim_bytes_t stored(std::uint8_t address, std::uint16_t key) {
        return sim.with_flash([&](TrennicSimFlash& f) { return f.keys[{address, key}]; });
    }
    std::size_t count(const sim_bytes_t& command) {
        std::size_t n = 0;
        for (const auto& r : sim.requests()) {
            n += r.starts_with(command) ? 1 : 0;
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
    result_e read(F feature, V& value) {
        device_setting_t s;
        s.feature = feature;
        const result_e r = settings->get_setting(s);
        value = std::holds_alternative<feature_value_e>(s.value) ? std::get<feature_value_e>(s.value) : V::Undefined;
        return r;
    }
    result_e write(F feature, V value) {
        device_setting_t s;
        s.feature = feature;
        s.value = value;
        return settings->set_setting(s);
    }

    test::ScopedRecordingLogger log;
    TrennicBaseSimulator sim;
    std::shared_ptr<RecordingEnumerator> enumerator = std::make_shared<RecordingEnumerator>();
    std::shared_ptr<SettingsBase> base = std::make_shared<SettingsBase>(enumerator, sim, 0x0054);
    std::unique_ptr<DeviceSettings> settings;
};

TEST(TrennicKeystoreRule, ParsesFiveWordsAndAnswersChallenges) {
    const auto rule = parse_trennic_login_rule(kRuleText);
    ASSERT_TRUE(rule);
    TrennicSimFlash flash;
    flash.rule = kRule;
    for (const std::uint16_t challenge : {0x0000, 0x3A5C, 0xFFFF, 0x1234, 0x8001}) {
        EXPECT_EQ(trennic_login_answer(*rule, challenge), flash.expected(challenge)) << challenge;
        EXPECT_LE(trennic_login_answer(*rule, challenge), kRule.modulus);
    }
    for (const char* bad : {"", "1,2,3,4", "1,2,3,4,5,6", "1,2,3,4,0", "0x10000,1,2,3,4", "1,2,x,4,5", "1,,3,4,5"}) {
        EXPECT_FALSE(parse_trennic_login_rule(bad)) << bad;
    }
}

TEST_F(TrennicSettingsFixture, LoginOnceWithTheConfiguredRule) {
    start();
    store(0x05, 0x21, {0x02});
    V value{};
    EXPECT_EQ(read(F::RadioRange, value), result_e::Success);
    EXPECT_EQ(value, V::RadioRangeShortRange);
    EXPECT_EQ(read(F::RadioRange, value), result_e::Success);
    EXPECT_EQ(sim.with_flash([](TrennicSimFlash& f) { return f.logins; }), 1);
    EXPECT_EQ(count({0xEF, 0xE3, 0x04}), 1u);
    // The challenge and its answer stay out of the log.
    EXPECT_FALSE(logged("0x3a5c"));
    EXPECT_FALSE(logged(std::to_string(0x3A5C)));
}

// Two settings objects of one unit reading at once (a caller may make one per read): each
// logs in and reads; neither answers the other's challenge.
TEST_F(TrennicSettingsFixture, TwoSettingsObjectsOfOneUnitLogInOneAtATime) {
    start();
    store(0x05, 0x21, {0x02});
    constexpr int kRounds = 50;
    std::atomic<int> failures{0};
    auto reader = [&] {
        for (int i = 0; i < kRounds; ++i) {
            auto own = base->create_settings_interface();
            device_setting_t s;
            s.feature = F::RadioRange;
            if (own->get_setting(s) != result_e::Success || !std::holds_alternative<feature_value_e>(s.value) ||
                std::get<feature_value_e>(s.value) != V::RadioRangeShortRange) {
                ++failures;
            }
        }
    };
    std::thread other(reader);
    reader();
    other.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(TrennicSettingsFixture, LoginNeedsTheUnitsOwnConstants) {
    struct row_t {
        std::string login;
        result_e expected;
        std::size_t logins_sent;
        int logins_accepted;
    };
    const std::vector<row_t> rows = {
        {"", result_e::Success, 1, 1},
        {"1,2,3", result_e::GenericFailure, 0, 0},
        {"0x5A17,0x0C3E,0x0101,0x2204,0xFA11", result_e::CommandFailed, 1, 0},
    };
    for (const auto& row : rows) {
        TrennicBaseSimulator other;
        sim.set_silent(false);
        auto unit = std::make_shared<SettingsBase>(enumerator, other, 0x0054);
        unit->set_keystore_login(row.login);
        other.answer({0xEF, 0xEE, 0x04}, {0x01, 0x00});
        other.serve_flash(kRule);
        other.with_flash([](TrennicSimFlash& f) { f.keys[{0x05, 0x21}] = {0x02}; });
        unit->initialize_io();
        auto s = unit->create_settings_interface();
        device_setting_t setting;
        setting.feature = F::RadioRange;
        EXPECT_EQ(s->get_setting(setting), row.expected);
        std::size_t sent = 0;
        for (const auto& r : other.requests()) {
            sent += r.starts_with({0xEF, 0xE3, 0x04}) ? 1 : 0;
        }
        EXPECT_EQ(sent, row.logins_sent);
        EXPECT_EQ(other.with_flash([](TrennicSimFlash& f) { return f.logins; }), row.logins_accepted);
        unit->get_io_broker()->remove_io();
    }
    EXPECT_TRUE(logged("TrennicSettings::keystore_logon: Unable to login to Trennic, result: "));
    EXPECT_FALSE(logged("0x5A17"));
}

TEST_F(TrennicSettingsFixture, KeyValuesDecode) {
    struct row_t {
        F feature;
        std::uint16_t key;
        sim_bytes_t bytes;
        result_e result;
        V value;
    };
    const std::vector<row_t> rows = {
        {F::RadioRange, 0x21, {0x01}, result_e::Success, V::RadioRangeMediumRange},
        {F::DeskPhoneMode, 0x20, {0x07}, result_e::Success, V::MSHMode},
        {F::DeskPhoneMode, 0x20, {0x03}, result_e::Success, V::Undefined},
        {F::USBAutoAudio, 0x28, {0x05}, result_e::Success, V::USBAutoAudioOFF},
        {F::NarrowBand, 0x27, {0x01, 0x99}, result_e::Success, V::NarrowbandEnabled},
        {F::RingtoneVolume, 0x25, {}, result_e::UnrecognizedResponse, V::Undefined},
    };
    start();
    for (const auto& row : rows) {
        store(0x05, row.key, row.bytes);
        V value{};
        EXPECT_EQ(read(row.feature, value), row.result) << static_cast<int>(row.feature);
        EXPECT_EQ(value, row.value) << static_cast<int>(row.feature);
    }
    EXPECT_TRUE(logged("Wrong size received for Trennic_Flash_GetKey on feature"));
    // A key the base does not have answers status 1: an unrecognised response.
    V value{};
    EXPECT_EQ(read(F::CallMerging, value), result_e::UnrecognizedResponse);
    EXPECT_TRUE(logged("device sent an unrecognized response for Trennic_Flash_GetKey on feature"));
}

TEST_F(TrennicSettingsFixture, ValuesEncodeIntoTheirKeys) {
    start();
    EXPECT_EQ(write(F::RadioRange, V::RadioRangeShortRange), result_e::Success);
    EXPECT_EQ(stored(0x05, 0x21), (sim_bytes_t{0x02}));
    EXPECT_EQ(write(F::MultipleHSConferencing, V::MultipleHeadsetConfDisabled), result_e::Success);
    EXPECT_EQ(stored(0x05, 0x2D), (sim_bytes_t{0x01}));
    EXPECT_EQ(write(F::RadioRange, V::AutoHook), result_e::InvalidParameter);
    EXPECT_EQ(write(F::TeamsEnabled, V::TeamsLegacyMode), result_e::InvalidParameter);
    // The key's own length goes out, with the whole buffer behind it.
    const auto last = sim.requests().back();
    EXPECT_TRUE(last.starts_with({0xEF, 0xE3, 0x02, 0x2D, 0x00, 0x01, 0x00, 0x01}));
    EXPECT_EQ(last.payload().size(), 3u + 4u + 80u);
}

TEST_F(TrennicSettingsFixture, LocksLiveInTheLockBitmap) {
    start();
    store(0x05, trennic_key_lock, sim_bytes_t(8, 0x00));
    ASSERT_EQ(settings->lock_feature(F::RadioRange), result_e::Success);
    EXPECT_EQ(stored(0x05, trennic_key_lock)[4], 0x02);  // key 0x21: byte 4, bit 1
    bool locked = false;
    EXPECT_EQ(settings->is_feature_locked(F::RadioRange, locked), result_e::Success);
    EXPECT_TRUE(locked);
    EXPECT_EQ(settings->is_feature_locked(F::AudioLimiter, locked), result_e::Success);
    EXPECT_FALSE(locked);
    EXPECT_EQ(settings->unlock_feature(F::RadioRange), result_e::Success);
    EXPECT_EQ(stored(0x05, trennic_key_lock), sim_bytes_t(8, 0x00));
    // A feature without a key cannot be locked.
    EXPECT_EQ(settings->lock_feature(F::BusylightPattern), result_e::InvalidParameter);
    store(0x05, trennic_key_lock, {});
    EXPECT_EQ(settings->lock_feature(F::RadioRange), result_e::UnrecognizedResponse);
}

TEST_F(TrennicSettingsFixture, RestoringLockedSettingsClearsTheDipBitsAndReportsTheirValues) {
    start();
    // Keys 0x20..0x26 are bits 0..6 of byte 4; 0x27 (bit 7) and 0x3C's neighbours stay.
    store(0x05, trennic_key_lock, {0x00, 0x00, 0x00, 0x00, 0xFF, 0x10, 0x00, 0x00});
    for (std::uint16_t key = 0x20; key <= 0x26; ++key) {
        store(0x05, key, {0x00});
    }
    EXPECT_EQ(write(F::RestoreLockedSettings, V::Undefined), result_e::Success);
    EXPECT_EQ(stored(0x05, trennic_key_lock), (sim_bytes_t{0x00, 0x00, 0x00, 0x00, 0x80, 0x10, 0x00, 0x00}));
    const auto sent = enumerator->sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto& list = std::get<std::list<device_setting_t>>(sent[0].event.payload);
    EXPECT_EQ(list.size(), 7u);
    EXPECT_TRUE(logged("Trennic KEY_LOCK successfully unlocked all dip switches"));
}

TEST_F(TrennicSettingsFixture, ARestartingSettingLocksItselfAndFailsWhenTheBaseDoesNotRestart) {
    start();
    store(0x05, trennic_key_lock, sim_bytes_t(8, 0x00));
    sim.with_flash([](TrennicSimFlash& f) { f.reboot_status = 1; });
    EXPECT_EQ(write(F::AudioQuality, V::Narrowband), result_e::DeviceNotRebooted);
    EXPECT_EQ(stored(0x05, 0x23), (sim_bytes_t{0x02}));
    EXPECT_EQ(stored(0x05, trennic_key_lock)[4], 0x08);  // key 0x23
    EXPECT_TRUE(logged("Implicitly locking setting"));
    EXPECT_FALSE(base->is_reboot_requested());
}

TEST_F(TrennicSettingsFixture, ARestartingSettingWaitsForTheBaseAndLogsInAgain) {
    start();
    store(0x05, trennic_key_lock, sim_bytes_t(8, 0x00));
    EXPECT_EQ(write(F::AudioQuality, V::Narrowband), result_e::Success);
    EXPECT_EQ(sim.with_flash([](TrennicSimFlash& f) { return f.reboots; }), 1);
    EXPECT_EQ(base->return_waits, (std::vector<std::chrono::milliseconds>{20000ms}));
    EXPECT_EQ(stored(0x05, trennic_key_lock)[4], 0x08);
    // The restart ended the login; the next read logs in again.
    V value{};
    EXPECT_EQ(read(F::AudioQuality, value), result_e::Success);
    EXPECT_EQ(value, V::Narrowband);
    EXPECT_EQ(sim.with_flash([](TrennicSimFlash& f) { return f.logins; }), 2);
    // A setting that needs no restart does not restart the base.
    EXPECT_EQ(write(F::Ringtone, V::RingtoneRingtone3), result_e::Success);
    EXPECT_EQ(sim.with_flash([](TrennicSimFlash& f) { return f.reboots; }), 1);
}

TEST_F(TrennicSettingsFixture, AWriteTheUnitRefusesFailsWithoutLockOrRestart) {
    start();
    store(0x05, trennic_key_lock, sim_bytes_t(8, 0x00));
    store(0x05, 0x23, {0x01});
    store(0x05, 0x26, {0x00});
    sim.with_flash([](TrennicSimFlash& f) { f.refused = {0x23, 0x26}; });
    // A restarting setting: not locked, and the base is not restarted.
    EXPECT_EQ(write(F::AudioQuality, V::Narrowband), result_e::CommandFailed);
    EXPECT_EQ(stored(0x05, 0x23), (sim_bytes_t{0x01}));
    EXPECT_EQ(stored(0x05, trennic_key_lock)[4], 0x00);
    EXPECT_EQ(sim.with_flash([](TrennicSimFlash& f) { return f.reboots; }), 0);
    EXPECT_TRUE(base->return_waits.empty());
    EXPECT_FALSE(base->is_reboot_requested());
    // A plain one.
    EXPECT_EQ(write(F::Ringtone, V::RingtoneRingtone3), result_e::CommandFailed);
    EXPECT_EQ(stored(0x05, 0x26), (sim_bytes_t{0x00}));
}

TEST_F(TrennicSettingsFixture, ConfigurationLocksDipSettingsBeforeWriting) {
    start();
    store(0x05, trennic_key_lock, sim_bytes_t(8, 0x00));
    const std::list<device_setting_t> configuration{{F::RadioRange, V::RadioRangeLongRange},
                                                    {F::CallMerging, V::CallMergingEnabled}};
    EXPECT_EQ(settings->set_configuration(configuration), result_e::Success);
    EXPECT_EQ(stored(0x05, 0x21), (sim_bytes_t{0x00}));
    EXPECT_EQ(stored(0x05, 0x3E), (sim_bytes_t{0x01}));
    // RadioRange is a DIP setting (lock word 1): locked; CallMerging is not.
    EXPECT_EQ(stored(0x05, trennic_key_lock)[4], 0x02);
    EXPECT_EQ(stored(0x05, trennic_key_lock)[7], 0x00);
    std::list<device_setting_t> read{{F::RadioRange, V::Undefined}, {F::CallMerging, V::Undefined}};
    EXPECT_EQ(settings->get_configuration(read), result_e::Success);
    EXPECT_EQ(std::get<feature_value_e>(read.front().value), V::RadioRangeLongRange);
    EXPECT_EQ(std::get<feature_value_e>(read.back().value), V::CallMergingEnabled);
}

TEST_F(TrennicSettingsFixture, RowsFollowProductAndVersions) {
    struct row_t {
        std::uint16_t product_id;
        FirmwareVersion firmware;
        F feature;
        result_e expected;
    };
    const std::vector<row_t> rows = {
        {0x0054, FirmwareVersion::make_rtx_fw(2, 2, 30), F::DeskPhoneMode, result_e::SettingRequiresFwUpdate},
        {0x0054, FirmwareVersion::make_rtx_fw(2, 2, 31), F::DeskPhoneMode, result_e::Success},
        {0x0054, FirmwareVersion::make_rtx_fw(1, 9, 50), F::CallHandleOnDock, result_e::SettingRequiresFwUpdate},
        {0x0099, FirmwareVersion::make_rtx_fw(2, 3, 30), F::RadioRange, result_e::FeatureUnsupported},
        {0x00B7, FirmwareVersion::make_rtx_fw(1, 9, 0), F::MusicStreamIndication, result_e::FeatureUnsupported},
        {0x0052, FirmwareVersion::make_rtx_fw(1, 9, 0), F::MusicStreamIndication, result_e::Success},
        {0x0054, FirmwareVersion::make_rtx_fw(2, 3, 30), F::Sidetone, result_e::FeatureUnsupported},
    };
    for (const auto& row : rows) {
        start(row.product_id, row.firmware);
        EXPECT_EQ(settings->is_feature_supported(row.feature), row.expected)
            << row.product_id << " " << row.firmware.to_string() << " " << static_cast<int>(row.feature);
        base->get_io_broker()->remove_io();
    }
}

TEST_F(TrennicSettingsFixture, TeamsModeDecidesMusicStreamAndTheMmiMode) {
    struct row_t {
        std::uint8_t teams, mmi;
        bool music_stream, mmi_listed;
    };
    const std::vector<row_t> rows = {
        {0, 0, true, false},
        {1, 0, false, false},
        {2, 0, true, true},
        {2, 1, false, true},
        {2, 2, true, true},
    };
    for (const auto& row : rows) {
        start(0x0054, FirmwareVersion::make_rtx_fw(2, 0, 35));
        store(0x05, 0x47, {row.teams});
        store(0x05, 0x48, {row.mmi});
        std::vector<F> features;
        ASSERT_EQ(settings->get_list_of_features(features), result_e::Success);
        const auto has = [&](F f) { return std::find(features.begin(), features.end(), f) != features.end(); };
        EXPECT_EQ(has(F::MusicStreamIndication), row.music_stream) << int(row.teams) << "/" << int(row.mmi);
        EXPECT_EQ(has(F::TeamsMMIMode), row.mmi_listed) << int(row.teams) << "/" << int(row.mmi);
        EXPECT_TRUE(has(F::TeamsEnabled));
        EXPECT_FALSE(has(F::DeskPhoneMode));  // firmware below 2.2.31
        base->get_io_broker()->remove_io();
    }
}

TEST_F(TrennicSettingsFixture, BusylightCommandsGoToTheHostSide) {
    start();
    sim.answer({0xEF, 0xE0, 0x01}, {0x00});
    sim.answer({0xEF, 0xE0, 0x02}, {0x02});
    EXPECT_EQ(write(F::BusylightPattern, V::BusylightAvailable), result_e::Success);
    EXPECT_EQ(sim.requests().back().payload(), (sim_bytes_t{0xEF, 0xE0, 0x01, 0x00}));
    EXPECT_EQ(sim.requests().back().address(), 0x01);
    const auto before = sim.requests().size();
    EXPECT_EQ(write(F::BusylightEvent, V::BusylightAvailable), result_e::InvalidParameter);
    EXPECT_EQ(sim.requests().size(), before);
    EXPECT_EQ(write(F::BusylightEvent, V::BusylightOutlookReminder), result_e::FeatureUnsupported);
    EXPECT_EQ(sim.requests().back().payload(), (sim_bytes_t{0xEF, 0xE0, 0x02, 0x01}));
}

TEST_F(TrennicSettingsFixture, HeadsetBatteryAndBoomArm) {
    start(0x0054, FirmwareVersion::make_rtx_fw(2, 3, 30), version_fields(2, 3, 69));
    hardware_id_t id = hw_id(0x047B, 0x00CF);
    auto headset = std::make_shared<TrennicHeadsetDevice>(enumerator, base, id, FirmwareVersion::make_rtx_fw(2, 1, 0),
                                                          ITrennicPelnarparser::slave_e::master_headset);
    auto hs = headset->create_settings_interface();
    std::vector<F> features;
    ASSERT_EQ(hs->get_list_of_features(features), result_e::Success);
    EXPECT_EQ(features, (std::vector<F>{F::AutoAnswer, F::VoicePrompts, F::AutoPowerOff, F::BoomArmPlacement,
                                        F::Sidetone, F::BatteryStatus}));
    // Without an audio endpoint at the base the sidetone cannot be read.
    device_setting_t sidetone;
    sidetone.feature = F::Sidetone;
    EXPECT_EQ(hs->get_setting(sidetone), result_e::GenericFailure);

    struct battery_row_t {
        std::uint8_t percent, charging;
        result_e result;
        battery_status_t::state_e state;
    };
    const std::vector<battery_row_t> rows = {
        {20, 0, result_e::Success, battery_status_t::state_e::Discharging},
        {80, 3, result_e::Success, battery_status_t::state_e::Charging},
        {100, 5, result_e::Success, battery_status_t::state_e::FullyCharged},
        {50, 7, result_e::Success, battery_status_t::state_e::Unknown},
        {50, 9, result_e::CommandUnexpectedPacket, battery_status_t::state_e::Unknown},
        {101, 0, result_e::UnrecognizedResponse, battery_status_t::state_e::Unknown},
    };
    for (const auto& row : rows) {
        sim.answer({0xEF, 0xE9, 0x07}, {row.percent, 0x00});
        sim.answer({0xEF, 0xE9, 0x08}, {row.charging, 0x00});
        device_setting_t battery;
        battery.feature = F::BatteryStatus;
        ASSERT_EQ(hs->get_setting(battery), row.result) << int(row.percent) << "/" << int(row.charging);
        if (row.result == result_e::Success) {
            const auto& status = std::get<std::vector<battery_status_t>>(battery.value).at(0);
            EXPECT_EQ(status.state, row.state);
            EXPECT_EQ(status.percent, row.percent);
            EXPECT_EQ(status.accuracy, 5);
            if (row.charging == 0) {
                EXPECT_EQ(std::get<battery_status_t::discharging_info_e>(status.detail),
                          battery_status_t::discharging_info_e::LowPower);
            }
        }
        EXPECT_EQ(sim.requests().back().address(), 0x15);
    }

    // The boom arm keeps the other bits of the headset's word.
    store(0x15, 0x11, {0xF7, 0x12});
    device_setting_t arm;
    arm.feature = F::BoomArmPlacement;
    arm.value = V::BoomArmPlacementRight;
    EXPECT_EQ(hs->set_setting(arm), result_e::Success);
    EXPECT_EQ(stored(0x15, 0x11), (sim_bytes_t{0xF6, 0x12}));
    EXPECT_EQ(hs->get_setting(arm), result_e::Success);
    EXPECT_EQ(std::get<feature_value_e>(arm.value), V::BoomArmPlacementRight);
    store(0x15, 0x41, {0x84, 0x03, 0x00, 0x00});  // 900 s
    device_setting_t off;
    off.feature = F::AutoPowerOff;
    EXPECT_EQ(hs->get_setting(off), result_e::Success);
    EXPECT_EQ(std::get<feature_value_e>(off.value), V::Undefined);
    off.value = V::AutoPowerOffEnabled;
    EXPECT_EQ(hs->set_setting(off), result_e::InvalidParameter);
}

// Every feature a row of the model table lists, on every product the row names, is written
// and read through its flash key or its command: the bases with the firmware every row asks
// for and the Teams mode under which every Teams row offers its features, the DECT headsets
// through the base.
TEST_F(TrennicSettingsFixture, EveryListedFeatureAnswersThroughItsKeyOrCommand) {
    using test::feature_operation_e;
    const auto rows = test::listed_rows(trennic_base_feature_table());
    const std::vector<test::without_operation_t> exceptions{
        {F::TeamsEnabled, feature_operation_e::set, "the base decides its Teams mode itself: read only",
         result_e::InvalidParameter},
        {F::BusylightPattern, feature_operation_e::get, "a command to the busylight: nothing to read",
         result_e::FeatureUnsupported},
        {F::BusylightEvent, feature_operation_e::get, "a command to the busylight: nothing to read",
         result_e::FeatureUnsupported},
        {F::RestoreLockedSettings, feature_operation_e::get, "an action: nothing to read",
         result_e::FeatureUnsupported},
        {F::BatteryStatus, feature_operation_e::set, "the headset's battery state: nothing to write",
         result_e::InvalidParameter},
        {F::Sidetone, feature_operation_e::get, "the base's audio endpoint serves it; this base has none",
         result_e::GenericFailure},
        {F::Sidetone, feature_operation_e::set, "the base's audio endpoint serves it; this base has none",
         result_e::GenericFailure},
    };
    const std::vector<std::uint16_t> headsets{0x00CE, 0x00CF, 0x00D0};
    test::expect_listed_features_answer(rows, exceptions, [&](const test::listed_row_t& row, F feature,
                                                              feature_operation_e operation) {
        base->get_io_broker()->remove_io();
        const bool headset = std::find(headsets.begin(), headsets.end(), row.product_id) != headsets.end();
        start(headset ? 0x0054 : row.product_id);
        const std::uint8_t unit = headset ? 0x15 : 0x05;
        sim.with_flash([](TrennicSimFlash& f) { f.keys.clear(); });
        for (const auto& access : trennic_setting_access_table()) {
            store(unit, access.key, sim_bytes_t(access.size, 0x00));
        }
        store(0x05, trennic_key_lock, sim_bytes_t(16, 0x00));
        store(0x05, 0x47, {0x02});  // Teams mode detected automatically,
        store(0x05, 0x48, {0x00});  // the buttons in the legacy mode
        sim.answer({0xEF, 0xE0, 0x01}, {0x00});
        sim.answer({0xEF, 0xE0, 0x02}, {0x00});
        sim.answer({0xEF, 0xE9, 0x07}, {80, 0x00});
        sim.answer({0xEF, 0xE9, 0x08}, {0x02, 0x00});
        std::shared_ptr<TrennicHeadsetDevice> unit_device;
        std::unique_ptr<DeviceSettings> unit_settings;
        if (headset) {
            unit_device = std::make_shared<TrennicHeadsetDevice>(enumerator, base, hw_id(0x047B, row.product_id),
                                                                 FirmwareVersion::make_rtx_fw(2, 1, 0),
                                                                 ITrennicPelnarparser::slave_e::master_headset);
            unit_settings = unit_device->create_settings_interface();
        }
        DeviceSettings& of_unit = headset ? *unit_settings : *settings;
        return test::read_or_write(of_unit, feature, operation);
    });
}

}  // namespace
}  // namespace ulvor::dci::testing
