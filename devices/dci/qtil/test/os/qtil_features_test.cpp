/*
 * Checks the Qtil feature layer end to end against a simulated headset: what a product and its
 * versions offer, how feature values become device words and back, and which requests are refused.
 * FeatureStack carries a request from QtilFeatures through the parser, the datagram I/O and the
 * broker to the HID simulator, while the test arranges and inspects the same QtilDeviceModel
 * directly, so a result can be checked on both sides. The list and round-trip suites run from
 * tables of cases, the catalogue test reads the capability table without a device, and the rule
 * tests cover limits, locks and pairing. Stacks are built inside the test bodies, so device state
 * does not carry over between tests.
 */
#include <memory>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "dci/io/device_io_broker.h"
#include "dci/io/pdevice_io.h"
#include "dci/qtil/qtil_bluetooth.h"
#include "dci/qtil/qtil_datagram_io.h"
#include "dci/qtil/qtil_feature_operations.h"
#include "dci/qtil/qtil_features.h"
#include "dci/qtil/qtil_pelnar_generated.h"
#include "dci/qtil/qtil_pelnar_parser.h"
#include "listed_features.h"
#include "qtil_simulated_device.h"
#include "recording_logger.h"  // the I/O tests' line recorder

namespace ulvor::dci {
namespace {

using test::QtilDeviceModel;
using test::SimulatedQtilHid;
using F = device_feature_e;
using V = feature_value_e;
using words_t = std::vector<std::uint16_t>;
using version_t = std::array<std::uint16_t, 3>;

// Fields not set here keep the profile's defaults, the vendor id among them. The default protocol
// is the profile's own, so a case names one only when the protocol version matters to it.
QtilDeviceModel::profile_t product(std::uint16_t pid, version_t sw, version_t protocol = {1, 0, 419}) {
    QtilDeviceModel::profile_t p;
    p.product_id = pid;
    p.sw_version = sw;
    p.protocol_version = protocol;
    return p;
}

// A simulated headset over HID with the parser and the feature layer over it, told the
// product and versions the device reports.
class FeatureStack {
public:
    // The initialiser order follows the declarations: model comes before hid_, which is built from
    // it.
    explicit FeatureStack(const QtilDeviceModel::profile_t& profile)
        : model(std::make_shared<QtilDeviceModel>(profile)), hid_(model) {
        broker_ = std::make_shared<DeviceIOBroker>("qtil_features");
        std::error_code e;
        auto handle = hid_.device().open(e);
        // A fatal assertion cannot be used in a constructor, so a failed open is only recorded and
        // the set-up goes on with an empty handle. The failures that follow then stem from this
        // one.
        EXPECT_TRUE(handle) << e.message();
        broker_->add_io(std::make_unique<PDeviceIO>(std::move(handle), false));
        // The datagram I/O gets a wait function that does nothing, so the pauses it asks for
        // through it cost the tests no time.
        parser = std::make_unique<QtilPelnarParser>(std::make_unique<QtilPelnarparserGenerated>(
            std::make_unique<QtilDatagramIO>(broker_, IQtilDatagramIO::pelnarparser_address_t{},
                                             [](std::chrono::milliseconds) {})));
        // Built from a reference to the parser, so parser is declared before features and
        // destroyed after it.
        features = std::make_unique<QtilFeatures>(*parser);
        hardware_id_t id;
        id.vendor_id = profile.vendor_id;
        id.product_id = profile.product_id;
        // The versions are handed over from the profile, not read through the stack. They must be
        // the ones the model was built with, or the feature layer would choose its rows for
        // another firmware than the one answering.
        features->update_device_info(
            id, FirmwareVersion::qtil_sw(profile.sw_version[0], profile.sw_version[1], profile.sw_version[2]),
            FirmwareVersion::qtil_protocol(profile.protocol_version[0], profile.protocol_version[1],
                                           profile.protocol_version[2]));
    }
    // Takes the I/O out of the broker while every member still exists. Members go in reverse
    // order, hid_ before features and parser, and the parser's datagram I/O was given the same
    // broker.
    ~FeatureStack() { broker_->remove_io(); }

    // The value goes in as well as out: the caller's value seeds the request, and what the layer
    // leaves there is copied back on failure too. Tests of failed reads depend on this to see
    // whether a held value was kept or replaced.
    result_e get(F feature, setting_value_t& value) {
        device_setting_t s{feature, value};
        const auto r = features->get_setting(s);
        value = s.value;
        return r;
    }
    result_e set(F feature, setting_value_t value) { return features->set_setting({feature, std::move(value)}); }

    // Public so that tests can change a setting behind the feature layer's back or check what a
    // write really left in the device.
    std::shared_ptr<QtilDeviceModel> model;
    std::unique_ptr<QtilPelnarParser> parser;
    std::unique_ptr<QtilFeatures> features;

private:
    SimulatedQtilHid hid_;
    std::shared_ptr<DeviceIOBroker> broker_;
};

// Returns a value, so it cannot use a fatal assertion; when listing fails, the comparison in the
// caller still runs on whatever was filled in.
std::vector<F> listed(FeatureStack& stack) {
    std::vector<F> features;
    EXPECT_EQ(stack.features->get_list_of_features(features), result_e::Success);
    return features;
}

// The expected features are compared as a vector, so their order counts as well as their presence.
struct list_case_t {
    const char* name;
    QtilDeviceModel::profile_t profile;
    std::vector<F> expected;
};

// GoogleTest finds this by argument lookup and shows the case's name in its messages instead of
// the bytes of the struct.
void PrintTo(const list_case_t& c, std::ostream* os) { *os << c.name; }

class QtilFeatureList : public ::testing::TestWithParam<list_case_t> {};

// A product with an empty expected list must also report that it has no supported products, so the
// two answers cannot drift apart.
TEST_P(QtilFeatureList, OffersWhatTheTableGivesAndTheDeviceAnswers) {
    FeatureStack stack(GetParam().profile);
    EXPECT_EQ(listed(stack), GetParam().expected);
    EXPECT_EQ(stack.features->has_supported_products(), !GetParam().expected.empty());
}

// Takes the profile by value and returns the changed copy. The command is given by its words, {10,
// 12} for the sidetone getter, and the model answers it as one its firmware does not know.
QtilDeviceModel::profile_t without(QtilDeviceModel::profile_t p, words_t command) {
    p.unknown.insert(std::move(command));
    return p;
}

// Cases differ in as little as possible to pin a limit. Product 0x002D gains UsageMode and
// PCSoundPriority between software 2.3.0 with protocol 1.0.100 and 2.16.7 with 1.0.216; product
// 0x0382 at 2.16.6 still lacks PCSoundPriority though its protocol, 1.0.242, is newer than that.
// No name generator is passed, so the case names show only through PrintTo.
INSTANTIATE_TEST_SUITE_P(
    Products, QtilFeatureList,
    ::testing::Values(
        // Rows 4 and 5 need a newer protocol, row 5 a newer headset firmware too.
        list_case_t{"OlderHeadset", product(0x002D, {2, 3, 0}, {1, 0, 100}),
                    {F::AudioMode, F::DictationMode, F::EnterPairingMode, F::ClearPairingList}},
        list_case_t{"OlderHeadsetUpdated", product(0x002D, {2, 16, 7}, {1, 0, 216}),
                    {F::AudioMode, F::DictationMode, F::EnterPairingMode, F::ClearPairingList, F::UsageMode,
                     F::PCSoundPriority}},
        list_case_t{"DeskHeadsetBeforeSoundPriority", product(0x0382, {2, 16, 6}, {1, 0, 242}),
                    {F::AudioMode, F::DictationMode, F::EnterPairingMode, F::ClearPairingList, F::UsageMode}},
        list_case_t{"DongleProtocolTooOld", product(0x0189, {1, 0, 0}, {1, 0, 285}), {F::PCSoundPriority}},
        // A getter the firmware does not know drops its feature.
        list_case_t{"SpeakerphoneWithoutSidetone", without(product(0x00C8, {1, 4, 18}, {1, 0, 217}), {10, 12}),
                    {F::BluetoothMultipoint, F::CurrentLanguage, F::FactoryReset}},
        list_case_t{"NoRowNamesTheProduct", product(0x4001, {1, 2, 3}), {}}));

// One feature written through the feature layer, then read back, with what the device holds.
struct round_trip_t {
    const char* name;
    std::uint16_t product_id;
    F feature;
    V value;
    // The command words of the setting's getter, which are the key under which the model looks the
    // setting up.
    words_t get_words;
    // The raw number the device must hold after the write, checked apart from the read so that a
    // wrong mapping applied in both directions is still caught.
    std::uint16_t device_value;
};

void PrintTo(const round_trip_t& c, std::ostream* os) { *os << c.name; }

class QtilFeatureRoundTrip : public ::testing::TestWithParam<round_trip_t> {};

TEST_P(QtilFeatureRoundTrip, WritesTheDeviceAndReadsItBack) {
    const auto& c = GetParam();
    // Software 9.9.9 with the default protocol keeps a firmware minimum from turning the write
    // into SettingRequiresFwUpdate.
    FeatureStack stack(product(c.product_id, {9, 9, 9}));
    ASSERT_EQ(stack.set(c.feature, c.value), result_e::Success);
    EXPECT_EQ(stack.model->setting(c.get_words), c.device_value);
    // Starts as Undefined, so a read that reports success without filling in the value fails the
    // comparison.
    setting_value_t read = V::Undefined;
    ASSERT_EQ(stack.get(c.feature, read), result_e::Success);
    EXPECT_EQ(std::get<V>(read), c.value);
}

// The same feature value can map to different commands and numbers by product: speakerphone mode
// is 7 behind {19, 1} on 0x002D but 2 behind {19, 10} on 0x0189. Auto power off even uses two
// settings on one product: two hours is read as 120 from {1, 34}, while disabled is checked as 0
// in {1, 32}.
INSTANTIATE_TEST_SUITE_P(
    Settings, QtilFeatureRoundTrip,
    ::testing::Values(round_trip_t{"BootModeSpeakerphone", 0x002D, F::AudioMode, V::AudioModeSpeakerphone, {19, 1}, 7},
                      round_trip_t{"DongleModeSpeakerphone", 0x0189, F::AudioMode, V::AudioModeSpeakerphone, {19, 10}, 2},
                      round_trip_t{"SoundPriorityLow", 0x0382, F::PCSoundPriority, V::PCSoundPriorityLow, {10, 27}, 0},
                      round_trip_t{"LimiterAU", 0x0190, F::AudioLimiter, V::AudioLimiterAU, {10, 21}, 2},
                      round_trip_t{"VoicePromptsOff", 0x0040, F::VoicePrompts, V::VoicePromptsDisabled, {7, 5}, 2},
                      round_trip_t{"TonesOnly", 0x0190, F::AudioNotifications, V::AudioNotificationsTones, {7, 5}, 2},
                      round_trip_t{"KoreanOfSeven", 0x0389, F::CurrentLanguage, V::KoreanLanguage, {7, 3}, 7},
                      round_trip_t{"PowerOffAfterTwoHours", 0x0190, F::AutoPowerOff, V::AutoPowerOff2h, {1, 34}, 120},
                      round_trip_t{"PowerOffNever", 0x0190, F::AutoPowerOff, V::AutoPowerOffDisabled, {1, 32}, 0},
                      round_trip_t{"BusylightFree", 0x0190, F::BusylightState, V::BusylightStateFree, {20, 7}, 2},
                      round_trip_t{"BoomArmRight", 0x0190, F::BoomArmPlacement, V::BoomArmPlacementRight, {16, 46}, 0},
                      round_trip_t{"AncStateOn", 0x0182, F::ANCState, V::ANCStateOn, {23, 4}, 1},
                      round_trip_t{"UsageShared", 0x0881, F::UsageMode, V::UsageModeShared, {6, 36}, 1},
                      round_trip_t{"AutoPauseOn", 0x019C, F::AutoPausePCMusic, V::AutoPausePCMusicEnable, {1, 48}, 1},
                      round_trip_t{"AutoPauseOff", 0x019C, F::AutoPausePCMusic, V::AutoPausePCMusicDisable, {1, 48},
                                   0}));

// Every feature a row of the capability table lists has the family's getter and setter in
// its record: a record without one answers InvalidParameter for want of it.
TEST(QtilFeatureCatalogue, EveryListedFeatureHasItsOperations) {
    using test::feature_operation_e;
    const QtilFeatureOperations operations;
    const auto table = bind_qtil_capability_table(operations);
    std::vector<test::listed_row_t> rows;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Only the first USB id labels the row; a row without ids is shown as product 0.
        const std::uint16_t product = table[i].usb_ids.empty() ? 0 : table[i].usb_ids.front().product_id;
        // The row keeps its index in the table, by which the check below finds the record again.
        test::listed_row_t row{fmt::format("row {} (product {:#06x})", i, product), i, product, {}};
        for (const auto& record : table[i].features) {
            row.features.push_back(record.description.feature);
        }
        rows.push_back(std::move(row));
    }
    const char* const slider = "a slider: the feature layer reads and writes its level itself";
    // The listed exceptions are by feature and operation, so a slider needs one entry for its
    // getter and one for its setter.
    const std::vector<test::without_operation_t> exceptions{
        {F::AdjustableANCLevel, feature_operation_e::get, slider},
        {F::AdjustableANCLevel, feature_operation_e::set, slider},
        {F::AdjustableTalkThroughLevel, feature_operation_e::get, slider},
        {F::AdjustableTalkThroughLevel, feature_operation_e::set, slider},
    };
    test::expect_listed_features_answer(rows, exceptions, [&table](const test::listed_row_t& row, F feature,
                                                                   feature_operation_e operation) {
        // The pointer is used without a null check because the feature was collected from this
        // same row.
        const auto* record = table[row.table_row].find(feature);
        const bool bound = operation == feature_operation_e::get ? static_cast<bool>(record->getter)
                                                                 : static_cast<bool>(record->setter);
        // Nothing is called or sent: whether the operation is bound is turned into the result a
        // real call would give for want of it.
        return bound ? result_e::Success : result_e::InvalidParameter;
    });
}

class QtilFeatureRules : public ::testing::Test {
protected:
    // A member of the fixture, so it exists before the stack a test builds in its body and
    // outlives it.
    testing::RecordingLogger log;

    bool logged(const std::string& text) const { return log->count(text) > 0; }
    int errors() const { return log->count("", testing::LineRecorder::level_t::Error); }
};

TEST_F(QtilFeatureRules, SoundPriorityUnknownToTheDeviceReadsNormalAndStaysListed) {
    FeatureStack stack(product(0x0382, {2, 16, 7}, {1, 0, 242}));
    // Written straight into the model, as the feature layer offers no value that maps to 255.
    stack.model->set_setting({10, 27}, 255);
    EXPECT_EQ(stack.features->is_feature_supported(F::PCSoundPriority), result_e::Success);
    setting_value_t value = V::Undefined;
    // The result is a failure, yet the value is still set to Normal, so a caller that shows the
    // value regardless gets a usable one.
    EXPECT_EQ(stack.get(F::PCSoundPriority, value), result_e::FeatureUnavailable);
    EXPECT_EQ(std::get<V>(value), V::PCSoundPriorityNormal);
    EXPECT_EQ(errors(), 0);
}

TEST_F(QtilFeatureRules, SidetoneIsRescaledToTheDeviceGain) {
    FeatureStack stack(product(0x0190, {1, 0, 0}));
    // Level 50 of 100 on a gain that runs to 255 is 50 * 255 / 100 = 127.5, which is rounded up to
    // 128.
    EXPECT_EQ(stack.set(F::Sidetone, volume_level_t{channel_number_e::master, 1, 0, 0, 50, 100}), result_e::Success);
    EXPECT_EQ(stack.model->setting({10, 12}), 128);
    setting_value_t value = V::Undefined;
    ASSERT_EQ(stack.get(F::Sidetone, value), result_e::Success);
    // The read keeps the device's scale, 128 of 255, and does not return to the 50 of 100 that was
    // written.
    EXPECT_EQ(std::get<volume_level_t>(value), (volume_level_t{channel_number_e::master, 1, 0, 0, 128, 255}));

    // Out of the gain's range, and a maximum that gives no scale: refused, nothing written.
    EXPECT_EQ(stack.set(F::Sidetone, volume_level_t{channel_number_e::master, 1, 0, 0, 300, 255}),
              result_e::InvalidParameter);
    EXPECT_EQ(stack.set(F::Sidetone, volume_level_t{channel_number_e::master, 1, 0, 0, 10, 0}),
              result_e::InvalidParameter);
    EXPECT_EQ(stack.set(F::Sidetone, volume_level_t{channel_number_e::master, 1, 0, 0, 10, -4}),
              result_e::InvalidParameter);
    EXPECT_EQ(stack.model->setting({10, 12}), 128);
}

TEST_F(QtilFeatureRules, SliderLevelsTakeTheirRangeFromTheDevice) {
    FeatureStack stack(product(0x0186, {1, 0, 0}));
    feature_description_t description;
    ASSERT_EQ(stack.features->get_feature_properties(F::AdjustableANCLevel, description), result_e::Success);
    // Two sliders of one product have different maximums, 10 here and 5 below, so a fixed range
    // shared by both would fail.
    EXPECT_EQ(description.properties.range, (value_range_t{0, 10, 1, 10, false}));
    ASSERT_EQ(stack.features->get_feature_properties(F::AdjustableTalkThroughLevel, description), result_e::Success);
    EXPECT_EQ(description.properties.range, (value_range_t{0, 5, 1, 5, false}));

    EXPECT_EQ(stack.set(F::AdjustableANCLevel, adjustable_slider_value_t{7}), result_e::Success);
    EXPECT_EQ(stack.model->setting({23, 26}), 7);
    EXPECT_EQ(stack.set(F::AdjustableANCLevel, adjustable_slider_value_t{11}), result_e::InvalidParameter);
    EXPECT_TRUE(logged("Slider value 11 is not in the minimum 0 and maximum 10 range"));
    // Still the 7 written before: the range check comes ahead of the write, and the level is
    // refused, not clamped to 10.
    EXPECT_EQ(stack.model->setting({23, 26}), 7);
    setting_value_t value = V::Undefined;
    ASSERT_EQ(stack.get(F::AdjustableTalkThroughLevel, value), result_e::Success);
    // This test never writes the talk-through level, so 2 is what the device itself holds.
    EXPECT_EQ(std::get<adjustable_slider_value_t>(value).value, 2);
}

TEST_F(QtilFeatureRules, FirmwareTooOldForARowAsksForAnUpdate) {
    FeatureStack stack(product(0x0382, {2, 16, 6}, {1, 0, 242}));
    setting_value_t value = V::Undefined;
    // Reading and writing say that an update would help, while is_feature_supported below answers
    // plainly FeatureUnsupported. Callers that want to tell the two cases apart must look at the
    // get or set result.
    EXPECT_EQ(stack.get(F::PCSoundPriority, value), result_e::SettingRequiresFwUpdate);
    EXPECT_EQ(stack.set(F::PCSoundPriority, V::PCSoundPriorityLow), result_e::SettingRequiresFwUpdate);
    EXPECT_EQ(stack.features->is_feature_supported(F::PCSoundPriority), result_e::FeatureUnsupported);
    // Low priority is 0 on the device, so the 1 still there shows that the refused write was not
    // sent.
    EXPECT_EQ(stack.model->setting({10, 27}), 1);
}

TEST_F(QtilFeatureRules, DictationKeyOfTheWrongLengthIsNotRewritten) {
    FeatureStack stack(product(0x002D, {2, 3, 0}));
    ASSERT_EQ(stack.set(F::DictationMode, V::DictationModeDisabled), result_e::Success);
    // The mode lives in PS key 26, which has three words here; disabling it clears all three.
    EXPECT_EQ(stack.model->pskey(26), (words_t{0x0000, 0x0000, 0x0000}));
    stack.model->set_pskey(26, {0x0001});
    // With a key of one word the layer refuses to write, and the key below keeps its single word.
    EXPECT_EQ(stack.set(F::DictationMode, V::DictationModeEnabled), result_e::SettingRequiresFwUpdate);
    EXPECT_EQ(stack.model->pskey(26), (words_t{0x0001}));
    // Seeded with a real mode, because this failed read must replace it with Undefined, unlike the
    // boom arm and auto pause reads, which keep the value held.
    setting_value_t value = V::DictationModeEnabled;
    EXPECT_EQ(stack.get(F::DictationMode, value), result_e::UnrecognizedResponse);
    EXPECT_EQ(std::get<V>(value), V::Undefined);
}

TEST_F(QtilFeatureRules, ValuesOutsideAMappingAreRefusedUnsent) {
    FeatureStack stack(product(0x0190, {1, 0, 0}));
    // SoundPreset_0 belongs to another feature but has the same C++ type, so only the mapping can
    // refuse it.
    EXPECT_EQ(stack.set(F::BusylightState, V::SoundPreset_0), result_e::InvalidParameter);
    EXPECT_TRUE(logged("Qtil busylight_state: Received invalid busylight state"));
    // Free would have been written as 2; the 0 shows the device was left alone.
    EXPECT_EQ(stack.model->setting({20, 7}), 0);
    // The limiter logs nothing for it.
    const int before = errors();
    // Errors are counted from before this call, since the busylight refusal above has already
    // logged.
    EXPECT_EQ(stack.set(F::AudioLimiter, V::SoundPreset_0), result_e::InvalidParameter);
    EXPECT_EQ(errors(), before);
    // A device value outside the mapping keeps the value held.
    stack.model->set_setting({16, 46}, 2);
    setting_value_t value = V::BoomArmPlacementLeft;
    EXPECT_EQ(stack.get(F::BoomArmPlacement, value), result_e::CommandUnexpectedPacket);
    EXPECT_EQ(std::get<V>(value), V::BoomArmPlacementLeft);
    // A value of another kind never reaches the device.
    EXPECT_THROW(stack.set(F::BoomArmPlacement, volume_level_t{}), std::bad_variant_access);
    // The exception passes through set_setting to the caller, so the kind of value must match the
    // feature; the model still holds the 2 set above.
    EXPECT_EQ(stack.model->setting({16, 46}), 2);
}

TEST_F(QtilFeatureRules, AutoPauseTakesTheDevicesTwoAnswersAndTheToggleOnly) {
    FeatureStack stack(product(0x019C, {1, 2, 45}));
    // An answer other than 0 or 1 is refused and the value held is kept.
    stack.model->set_setting({1, 48}, 5);
    // Seeded with a valid state so that the check after the failed read can tell a kept value from
    // an overwritten one.
    setting_value_t value = V::AutoPausePCMusicDisable;
    EXPECT_EQ(stack.get(F::AutoPausePCMusic, value), result_e::CommandUnexpectedPacket);
    EXPECT_EQ(std::get<V>(value), V::AutoPausePCMusicDisable);
    EXPECT_TRUE(logged("QtilPelnarParser::get_auto_pause_pcmusic_on_pccall: received unexpected auto pause state 5"));
    // A value of another feature is said and never sent.
    EXPECT_EQ(stack.set(F::AutoPausePCMusic, V::SoundPreset_0), result_e::InvalidParameter);
    EXPECT_TRUE(logged("Qtil auto_pause_pc_music: Received invalid value of auto pause music state"));
    // The unusual 5 arranged at the start doubles as a marker: a write of either state would have
    // replaced it by 0 or 1.
    EXPECT_EQ(stack.model->setting({1, 48}), 5);
}

TEST_F(QtilFeatureRules, UsageModeLocksThroughItsButton) {
    FeatureStack stack(product(0x0382, {1, 0, 0}));
    bool locked = true;
    // Starts true so that the first answer, not locked, has to be written by the call.
    ASSERT_EQ(stack.features->is_feature_locked(F::UsageMode, locked), result_e::Success);
    EXPECT_FALSE(locked);
    ASSERT_EQ(stack.features->lock_feature(F::UsageMode), result_e::Success);
    ASSERT_EQ(stack.features->is_feature_locked(F::UsageMode, locked), result_e::Success);
    EXPECT_TRUE(locked);
    // The record locks by button: a write unlocks first.
    ASSERT_EQ(stack.set(F::UsageMode, V::UsageModePersonal), result_e::Success);
    // The write above succeeded on a locked feature and left it unlocked; it does not lock it
    // again afterwards.
    ASSERT_EQ(stack.features->is_feature_locked(F::UsageMode, locked), result_e::Success);
    EXPECT_FALSE(locked);
    EXPECT_EQ(stack.features->lock_feature(F::AudioMode), result_e::InvalidParameter);
    EXPECT_TRUE(logged("QtilFeatures:lock_feature: unknown feature [AudioMode]"));
}

// The upper address parts are fixed, so entries differ by lap alone and a test can rebuild an
// address from lap, 0x11 and 0x2233.
QtilDeviceModel::paired_t paired(const char* name, std::uint32_t lap, bool locked) {
    return {name, lap, 0x11, 0x2233, locked};
}

TEST_F(QtilFeatureRules, PairingListReadLockedAndCleared) {
    FeatureStack stack(product(0x006D, {1, 0, 0}));
    stack.model->set_pairing_list({paired("Phone", 0x000001, false), paired("Laptop", 0x000002, true),
                                   paired("Tablet", 0x000003, false)});
    setting_value_t value = V::Undefined;
    ASSERT_EQ(stack.get(F::PairingList, value), result_e::Success);
    // A reference into value, so value must not be assigned again while list is in use; the writes
    // below pass copies.
    const auto& list = std::get<pairing_list_t>(value);
    ASSERT_EQ(list.devices.size(), 3u);
    EXPECT_EQ(list.devices[1].name, "Laptop");
    EXPECT_TRUE(list.devices[1].locked);
    EXPECT_TRUE(list.locking_supported);
    // The list can be read but not written as a whole; changes go through the lock, unlock and
    // clear features.
    EXPECT_EQ(stack.set(F::PairingList, list), result_e::FeatureUnsupported);

    ASSERT_EQ(stack.set(F::LockPairedDevice, list.devices[2].address), result_e::Success);
    EXPECT_TRUE(stack.model->pairing_list()[2].locked);
    // Unlocked again so that the clearing below takes the tablet too; left locked, it would stay
    // beside the laptop and the count would be 2.
    ASSERT_EQ(stack.set(F::UnlockPairedDevice, list.devices[2].address), result_e::Success);

    // Clearing the unlocked entries deletes the first and the third one by one.
    ASSERT_EQ(stack.set(F::ClearPairingList, V::Undefined), result_e::Success);
    ASSERT_EQ(stack.model->pairing_list().size(), 1u);
    EXPECT_EQ(stack.model->pairing_list()[0].name, "Laptop");
}

TEST_F(QtilFeatureRules, LockingNeedsTheSharedUsageMode) {
    FeatureStack stack(product(0x006D, {1, 0, 0}));
    stack.model->set_pairing_list({paired("Phone", 0x000001, false)});
    // The shared mode is 1 in {6, 36}, so 0 puts the device in another usage mode, where locking
    // is not offered.
    stack.model->set_setting({6, 36}, 0);
    // Built straight on the parser, past the feature layer; the flag says whether the pairing list
    // is managed.
    QtilBluetooth bluetooth(*stack.parser, true);
    const bdaddr_t address = lap_uap_nap_to_bdaddr(0x000001, 0x11, 0x2233);
    EXPECT_EQ(bluetooth.lock_device(address), result_e::FeatureUnsupported);
    EXPECT_FALSE(stack.model->pairing_list()[0].locked);

    // Without pairing-list management the list is not offered and clearing takes every link key.
    QtilBluetooth plain(*stack.parser, false);
    pairing_list_t list;
    EXPECT_EQ(plain.get_pairing_list(list), result_e::FeatureUnsupported);
    EXPECT_EQ(plain.clear_pairing_list(false), result_e::Success);
    // Everything goes at once here, where the managed clearing in the test above spares locked
    // entries.
    EXPECT_TRUE(stack.model->pairing_list().empty());
}

TEST_F(QtilFeatureRules, LockingUnknownToTheDeviceIsUnsupportedNotAnError) {
    auto profile = product(0x006D, {1, 0, 0});
    // Must be added before the stack is built, because the model takes its own copy of the
    // profile.
    profile.unknown.insert({6, 36});
    FeatureStack stack(profile);
    QtilBluetooth bluetooth(*stack.parser, true);
    bool supported = true;
    // A device that does not know the usage-mode getter gives a successful answer of "not
    // supported", so a caller does not treat older firmware as a failed exchange.
    EXPECT_EQ(bluetooth.is_locking_supported(supported), result_e::Success);
    EXPECT_FALSE(supported);
    setting_value_t value = V::Undefined;
    // The pairing list itself stays readable; only its locking_supported flag changes.
    ASSERT_EQ(stack.get(F::PairingList, value), result_e::Success);
    EXPECT_FALSE(std::get<pairing_list_t>(value).locking_supported);
}

}  // namespace
}  // namespace ulvor::dci
