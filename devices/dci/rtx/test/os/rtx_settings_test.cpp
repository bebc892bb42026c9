// The RTX settings against a simulated base: DIP-held settings read from the DIP byte,
// the module parameters, software DIP values and their locks in the override mask, the
// restore of locked settings and its event, call control switched inside a reboot scope,
// the configuration loop that locks hw_switch settings first, and the features offered by
// firmware. Pauses are counted on the stepped clock.

#include <gtest/gtest.h>

#include "../../../common/test/recording_logger.h"
#include "dci/rtx/rtx_product_support.h"
#include "dci/rtx/rtx_settings.h"
#include "listed_features.h"
#include "rtx_simulated_device.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;
using F = device_feature_e;
using V = feature_value_e;

// The two ids differ in the setting held by bits 0x06 of the DIP byte: PSTN on the first, Ringtone
// on the second. A test that needs one of them has to start from the matching id.
constexpr std::uint16_t row1_base = 0x0077;  // with desk-phone interface
constexpr std::uint16_t row2_base = 0x00A3;  // without

// One simulated base, the device object over it and its settings interface. A fresh one starts
// with no recorded writes and an unmoved clock, which is what lets the tests assert exact write
// and pause counts.
struct Settings {
    explicit Settings(std::uint16_t product, std::uint16_t version = 0x0170) {
        // The version goes both into the simulator's state and into the device's own details,
        // before the settings interface is created. The offered features depend on it: on
        // row1_base 0x0163 lacks MuteTone and 0x0164 has it, so the default 0x0170 includes it.
        sim.change([&](auto& s) { s.version = version; });
        device = std::make_shared<SimBase>(sim, product);
        device->details().set_firmware_version(FirmwareVersion::make_rtx(version));
        settings = device->create_settings_interface();
    }
    result_e get(F feature, V& value) {
        device_setting_t s;
        s.feature = feature;
        const result_e r = settings->get_setting(s);
        // The value is copied out whatever the result code, because a failed read can still carry
        // one. If the variant holds another type, the caller's variable keeps what it had, so
        // tests preset it to Undefined.
        if (std::holds_alternative<V>(s.value)) {
            value = std::get<V>(s.value);
        }
        return r;
    }
    result_e set(F feature, V value) { return settings->set_setting(device_setting_t{feature, value}); }
    std::chrono::milliseconds paused() const { return device->stepped->slept(); }

    // The order matters: members are destroyed in reverse, so the settings go first, then the
    // device, and the simulator that the device holds by reference goes last.
    RtxBaseSimulator sim;
    std::shared_ptr<SimBase> device;
    std::unique_ptr<DeviceSettings> settings;
};

TEST(RtxSettings, ReadsFromTheDipByteAndTheModuleParameters) {
    Settings base(row1_base);
    base.sim.change([](auto& s) {
        // 0x16 is binary 0001 0110. Bits 0x06 are both set, which reads as PSTNFastLink; 0x08 is
        // clear for long range, 0x01 clear for wide band and 0x20 clear for the standard volume
        // limiter.
        s.dip_hw = 0x16;
        s.dip_status = {0x00, 0x00, 0x00, 0x09, 0x01, 0x00, 0x00};
    });
    const std::pair<F, V> dip_cases[] = {{F::PSTN, V::PSTNFastLink},
                                         {F::RadioRange, V::RadioRangeLongRange},
                                         {F::AutoLink, V::AutoLinkON},
                                         {F::AudioTransmission, V::AudioTransmissionWideBand},
                                         {F::VolumeLimiter, V::VolumeLimiterStandard},
                                         {F::USBAutoAudio, V::USBAutoAudioOFF},
                                         {F::DisableCallControl, V::DisableCallControlON},
                                         {F::BoostCharge, V::BoostChargeON}};
    for (const auto& [feature, expected] : dip_cases) {
        V value = V::Undefined;
        EXPECT_EQ(base.get(feature, value), result_e::Success) << fmt::format("{}", feature);
        EXPECT_EQ(value, expected) << fmt::format("{}", feature);
    }
    V value = V::Undefined;
    // Byte 3 of the status holds the EHS mode. The 0x09 set above matches no mode, so the read
    // reports UnrecognizedResponse yet still delivers EHSModeStandardDHSG; the value was Undefined
    // before, so it comes from the call.
    EXPECT_EQ(base.get(F::EHSMode, value), result_e::UnrecognizedResponse);
    EXPECT_EQ(value, V::EHSModeStandardDHSG);
    base.sim.change([](auto& s) { s.dip_status[3] = 2; });
    EXPECT_EQ(base.get(F::EHSMode, value), result_e::Success);
    EXPECT_EQ(value, V::EHSModePanasonicEHS);
    // Not offered by this base's row.
    EXPECT_EQ(base.get(F::Ringtone, value), result_e::FeatureUnsupported);
    // The clock has not moved after all these reads: the pause belongs to changes, not to queries.
    EXPECT_EQ(base.paused(), 0ms);
}

TEST(RtxSettings, DongleAudioLimiterAndAnInvalidPattern) {
    // The object is still a SimBase; the product id is what selects the dongle's features.
    Settings dongle_like(rtx_dongle_product_id);
    const std::pair<std::uint8_t, V> cases[] = {
        {0x00, V::AudioLimiterDisabled}, {0x20, V::AudioLimiterEU}, {0x40, V::AudioLimiterAU}};
    for (const auto& [bits, expected] : cases) {
        // Bits 0x60 carry the limiter and bit 0x80 the always-open link. With 0x20 the byte
        // becomes 0xA0, which must read as AudioLimiterEU with the link on, so neither setting may
        // look at the other's bits.
        dongle_like.sim.change([&](auto& s) { s.dip_hw = static_cast<std::uint8_t>(bits | 0x80); });
        V value = V::Undefined;
        EXPECT_EQ(dongle_like.get(F::AudioLimiter, value), result_e::Success);
        EXPECT_EQ(value, expected);
        EXPECT_EQ(dongle_like.get(F::AlwaysOpenAudioLink, value), result_e::Success);
        EXPECT_EQ(value, V::AlwaysOpenAudioLinkON);
    }
    // Both limiter bits together match none of the three patterns, so the read has to fail and
    // name the value instead of picking a neighbour.
    dongle_like.sim.change([](auto& s) { s.dip_hw = 0x60; });
    // Installed before the read, so that the line logged by the read is captured.
    test::ScopedRecordingLogger log;
    V value = V::Undefined;
    EXPECT_EQ(dongle_like.get(F::AudioLimiter, value), result_e::InvalidParameter);
    bool logged = false;
    for (const auto& l : log->lines()) {
        logged |= l.text.find("AudioLimiter setting not valid current value is 0x60 allowed values are 0x00, 0x20, "
                              "0x40") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

TEST(RtxSettings, DipWritesKeepTheMaskAndPause) {
    struct {
        std::uint8_t mask, setting;
        F feature;
        V value;
        std::uint8_t written_setting;
    } cases[] = {
        {0x08, 0x00, F::RadioRange, V::RadioRangeShortRange, 0x08},
        {0x00, 0x00, F::RadioRange, V::RadioRangeShortRange, 0x08},
        {0x1E, 0x17, F::PSTN, V::PSTNStandardMSH, 0x15},
        {0x00, 0xFF, F::AudioTransmission, V::AudioTransmissionWideBand, 0xFE},
        {0x20, 0x00, F::VolumeLimiter, V::VolumeLimiterLimiter, 0x20},
    };
    // The expected pair is mask, then setting. For PSTN, 0x17 loses bits 0x06 to become 0x11 and
    // gains 0x04, giving 0x15; bits 0x01 and 0x10 belong to other settings and survive. The second
    // case shows that writing a value under an empty mask does not lock it.
    for (const auto& c : cases) {
        Settings base(row1_base);
        base.sim.change([&](auto& s) {
            s.dip_mask = c.mask;
            s.dip_setting = c.setting;
        });
        EXPECT_EQ(base.set(c.feature, c.value), result_e::Success) << fmt::format("{}", c.feature);
        const auto writes = base.sim.state().override_writes;
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0], std::make_pair(c.mask, c.written_setting)) << fmt::format("{}", c.feature);
        EXPECT_EQ(base.paused(), rtx_setting_pause);
    }
    // A value the feature does not take is refused at once.
    Settings base(row1_base);
    EXPECT_EQ(base.set(F::RadioRange, V::AutoLinkON), result_e::InvalidParameter);
    EXPECT_TRUE(base.sim.state().override_writes.empty());
    EXPECT_EQ(base.paused(), 0ms);
}

TEST(RtxSettings, ParameterWrites) {
    Settings base(row1_base);
    EXPECT_EQ(base.set(F::EHSMode, V::EHSModeSiemensOptipointEHS), result_e::Success);
    EXPECT_EQ(base.set(F::USBAutoAudio, V::USBAutoAudioON), result_e::Success);
    EXPECT_EQ(base.set(F::MuteTone, V::MuteToneON), result_e::Success);
    // Undefined is not refused for this feature: it succeeds and goes out as 0, the fourth write
    // below.
    EXPECT_EQ(base.settings->set_setting(device_setting_t{F::BoostCharge, V::Undefined}), result_e::Success);
    const auto writes = base.sim.state().writes;
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0], std::make_pair(rtx_parameter::set_ehs_mode, std::uint8_t{1}));
    // On is 3 for this parameter, not 1 as for the mute tone, so the byte has to come from the
    // feature's own mapping and not from a plain boolean.
    EXPECT_EQ(writes[1], std::make_pair(rtx_parameter::set_usb_auto_link_mode, std::uint8_t{3}));
    EXPECT_EQ(writes[2], std::make_pair(rtx_parameter::set_periodically_mute_tone, std::uint8_t{1}));
    EXPECT_EQ(writes[3], std::make_pair(rtx_parameter::set_charge_boost_mode, std::uint8_t{0}));
    EXPECT_EQ(base.paused(), 4 * rtx_setting_pause);
    V value = V::Undefined;
    // The written value comes back on a read. Neither this read nor the refused EHS value after it
    // adds to the four pauses.
    EXPECT_EQ(base.get(F::MuteTone, value), result_e::Success);
    EXPECT_EQ(value, V::MuteToneON);
    EXPECT_EQ(base.set(F::EHSMode, V::MuteToneON), result_e::InvalidParameter);
    EXPECT_EQ(base.paused(), 4 * rtx_setting_pause);
}

TEST(RtxSettings, LocksInTheOverrideMask) {
    struct {
        std::uint16_t product;
        std::uint8_t mask;
        bool lock;
        F feature;
        std::uint8_t written_mask;
    } cases[] = {
        {row2_base, 0x10, true, F::Ringtone, 0x16},
        {row1_base, 0x1E, false, F::PSTN, 0x18},
        {row1_base, 0x00, true, F::RadioRange, 0x08},
        {row1_base, 0xFF, false, F::AudioTransmission, 0xFE},
    };
    for (const auto& c : cases) {
        Settings base(c.product);
        base.sim.change([&](auto& s) {
            s.dip_mask = c.mask;
            s.dip_setting = 0x5A;
        });
        // Locking adds the feature's bits to the mask and unlocking clears them: 0x10 with 0x06
        // gives 0x16, 0x1E without 0x06 gives 0x18, and 0xFF without 0x01 gives 0xFE. Mask and
        // setting travel in one write, so 0x5A must go back unchanged or a lock would alter
        // values.
        EXPECT_EQ(c.lock ? base.settings->lock_feature(c.feature) : base.settings->unlock_feature(c.feature),
                  result_e::Success);
        const auto writes = base.sim.state().override_writes;
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0], std::make_pair(c.written_mask, std::uint8_t{0x5A})) << fmt::format("{}", c.feature);
        // Starts as the opposite of the expected answer, so a query that succeeds without filling
        // it in fails the test.
        bool locked = !c.lock;
        EXPECT_EQ(base.settings->is_feature_locked(c.feature, locked), result_e::Success);
        EXPECT_EQ(locked, c.lock) << fmt::format("{}", c.feature);
        // One pause for the lock change; asking for the lock state adds none.
        EXPECT_EQ(base.paused(), rtx_setting_pause);
    }
    // Locks held by module parameters.
    Settings base(row1_base);
    EXPECT_EQ(base.settings->lock_feature(F::EHSMode), result_e::Success);
    bool locked = false;
    EXPECT_EQ(base.settings->is_feature_locked(F::EHSMode, locked), result_e::Success);
    EXPECT_TRUE(locked);
    EXPECT_EQ(base.sim.state().writes.back(), std::make_pair(rtx_parameter::set_ehs_mode_lock, std::uint8_t{1}));
    // A feature without a lock still pauses, and its answer is not mapped.
    EXPECT_EQ(base.settings->lock_feature(F::MuteTone), result_e::CommandNotSupported);
    // One pause for the EHS lock and one for the refused MuteTone lock; the query between them
    // adds none.
    EXPECT_EQ(base.paused(), 2 * rtx_setting_pause);
}

TEST(RtxSettings, RestoreLockedSettingsEndsTheOverridesAndReportsOnce) {
    for (const std::uint16_t product : {row1_base, row2_base}) {
        Settings base(product);
        base.sim.change([](auto& s) {
            s.dip_mask = 0xFF;
            s.dip_setting = 0x5A;
        });
        // The feature is an action, so the value is left Undefined and does not matter to the
        // outcome.
        EXPECT_EQ(base.settings->set_setting(device_setting_t{F::RestoreLockedSettings, V::Undefined}),
                  result_e::Success);
        const auto writes = base.sim.state().override_writes;
        ASSERT_EQ(writes.size(), 1u);
        // 0xFF becomes 0xC0: the six low bits, 0x3F, are cleared while 0x40 and 0x80 survive. The
        // setting byte stays 0x5A, so ending the overrides does not rewrite the software values.
        EXPECT_EQ(writes[0], std::make_pair(std::uint8_t{0xC0}, std::uint8_t{0x5A}));
        const auto events = base.device->events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, enumerator_event_t::event_e::SettingsChanged);
        // One event carries the whole list of settings, not one event per setting.
        const auto& read = std::get<std::list<device_setting_t>>(events[0].payload);
        EXPECT_EQ(read.size(), 5u);  // each row lacks one of PSTN and Ringtone
        EXPECT_EQ(base.paused(), rtx_setting_pause);
    }
    // A failed override read answers at once.
    Settings base(row1_base);
    // The confirm carries the lone byte 0x01, not a mask and setting pair to build the new mask
    // from, so the restore ends before its pause and its event.
    base.sim.module().on_hw_test(rtx_subcommand::dip_switch_override, [](const rtx_frame_t&) {
        return std::vector<std::vector<std::uint8_t>>{rtx_hw_test_confirm(rtx_subcommand::dip_switch_override, {0x01})};
    });
    EXPECT_EQ(base.settings->set_setting(device_setting_t{F::RestoreLockedSettings, V::Undefined}),
              result_e::UnrecognizedResponse);
    EXPECT_EQ(base.paused(), 0ms);
    EXPECT_TRUE(base.device->events().empty());
}

TEST(RtxSettings, DisableCallControlRestartsTheBaseInsideItsScope) {
    Settings base(row1_base);
    // The parameter has the opposite sense to the feature: HID enabled, 1, means call control is
    // not disabled. DisableCallControlOFF therefore already holds here, and DisableCallControlON
    // is written as 0 below.
    base.sim.change([](auto& s) { s.parameters[rtx_parameter::get_usb_hid_enable] = {0x01}; });
    // Already as requested: no restart and no pause.
    EXPECT_EQ(base.set(F::DisableCallControl, V::DisableCallControlOFF), result_e::Success);
    EXPECT_TRUE(base.device->return_waits().empty());
    EXPECT_EQ(base.paused(), 0ms);

    EXPECT_EQ(base.set(F::DisableCallControl, V::DisableCallControlON), result_e::Success);
    // The simulated device records the timeout and answers true at once, so one entry proves a
    // single restart without spending the wait.
    EXPECT_EQ(base.device->return_waits(), (std::vector<std::chrono::milliseconds>{rtx_call_control_return_wait}));
    EXPECT_EQ(base.sim.state().writes.back(), std::make_pair(rtx_parameter::set_usb_hid_enable, std::uint8_t{0}));
    // One setting pause. The base is asked for its details again after the restart, and
    // those queries pause before a retry when an answer comes late (a loaded machine), so
    // only the setting's pauses are counted.
    EXPECT_EQ(base.device->stepped->sleeps_of(rtx_setting_pause), 1);
}

TEST(RtxSettings, ConfigurationLocksHwSwitchSettingsBeforeWriting) {
    Settings base(row1_base);
    const std::list<device_setting_t> configuration{{F::RadioRange, V::RadioRangeShortRange},
                                                    {F::EHSMode, V::EHSModePanasonicEHS},
                                                    {F::USBAutoAudio, V::USBAutoAudioOFF}};
    EXPECT_EQ(base.settings->set_configuration(configuration), result_e::Success);
    const auto writes = base.sim.state().override_writes;
    // Only RadioRange reaches the override command. Its lock turns the mask from 0x00 to 0x08 with
    // the setting still 0x00, then short range sets 0x08 in the setting under that mask. The other
    // two settings are module parameters and add no entry here.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], std::make_pair(std::uint8_t{0x08}, std::uint8_t{0x00}));  // locked first
    EXPECT_EQ(writes[1], std::make_pair(std::uint8_t{0x08}, std::uint8_t{0x08}));
    // One lock and three writes make four pauses; the check is a lower bound, so further pauses on
    // the same clock do not break it.
    EXPECT_GE(base.paused(), 4 * rtx_setting_pause);
}

TEST(RtxSettings, FeaturesByFirmware) {
    // 0x0163 is the last version without MuteTone and 0x0164 the first with it, so the pair pins
    // both sides of the boundary.
    Settings old(row1_base, 0x0163);
    std::vector<F> features;
    EXPECT_EQ(old.settings->get_list_of_features(features), result_e::Success);
    EXPECT_EQ(std::count(features.begin(), features.end(), F::MuteTone), 0);
    EXPECT_EQ(features.size(), 10u);
    EXPECT_EQ(old.settings->is_feature_supported(F::MuteTone), result_e::FeatureUnsupported);

    Settings current(row1_base, 0x0164);
    EXPECT_EQ(current.settings->is_feature_supported(F::MuteTone), result_e::Success);
    feature_description_t description;
    EXPECT_EQ(current.settings->get_feature_properties(F::DisableCallControl, description), result_e::Success);
    // The reported mode is 0 even though changing this setting restarts the base, because the set
    // call carries out the restart and the wait for the return itself.
    EXPECT_EQ(description.properties.reboot_mode, 0);
    std::vector<V> values;
    EXPECT_EQ(current.settings->get_list_of_values(F::RadioRange, values), result_e::Success);
    EXPECT_EQ(values, (std::vector<V>{V::RadioRangeShortRange, V::RadioRangeLongRange}));
    // The same simulated base under another product id offers no settings: support follows the
    // product.
    EXPECT_FALSE(std::make_shared<SimBase>(current.sim, 0x740A)->supports_settings());
    EXPECT_TRUE(current.device->supports_settings());
}

// Every feature a row of the product-support table lists, on every product the row names,
// is written and read through the base's commands.
TEST(RtxSettings, EveryListedFeatureAnswersThroughItsCommands) {
    using test::feature_operation_e;
    const auto rows = test::listed_rows(rtx_product_support_table());
    const std::vector<test::without_operation_t> exceptions{
        {F::RestoreLockedSettings, feature_operation_e::get, "an action: there is nothing to read",
         result_e::InvalidParameter},
    };
    test::expect_listed_features_answer(rows, exceptions, [](const test::listed_row_t& row, F feature,
                                                             feature_operation_e operation) {
        // A fresh base for each operation keeps a value written for one feature from affecting the
        // next.
        Settings base(row.product_id);
        device_setting_t setting;
        setting.feature = feature;
        if (operation == feature_operation_e::get) {
            return base.settings->get_setting(setting);
        }
        // Read first, because the value to write is chosen from the feature's list together with
        // the current value. The result is ignored on purpose: RestoreLockedSettings cannot be
        // read but must still be written.
        base.settings->get_setting(setting);
        setting.value = test::value_to_write(rtx_list_of_values(row.product_id, feature), setting.value);
        return base.settings->set_setting(setting);
    });
}

}  // namespace
}  // namespace ulvor::dci::testing
