/*
 * Checks which settings an RTX product offers and from which firmware on. The look-ups take a
 * product id and a predicate that says whether a minimum version is met, so a test can play any
 * firmware without a device. The exact lists and counts below have to follow each change of the
 * feature records or product rows.
 */
#include "dci/rtx/rtx_product_support.h"

#include <vector>

#include <gtest/gtest.h>

namespace ulvor::dci {
namespace {

using F = device_feature_e;

// Plays a device running `version`. The value is captured by copy, so the returned predicate
// outlives the call.
rtx_firmware_test_t firmware(std::uint16_t version) {
    return [version](const FirmwareVersion& minimum) { return FirmwareVersion::make_rtx(version) >= minimum; };
}

TEST(RtxProductSupport, HoldsEveryRecordAndRow) {
    EXPECT_EQ(rtx_feature_records().size(), 17u);
    ASSERT_EQ(rtx_product_support_table().size(), 3u);
    EXPECT_EQ(rtx_product_support_table()[0].product_ids.size(), 12u);
    EXPECT_EQ(rtx_product_support_table()[0].features.size(), 11u);
    EXPECT_EQ(rtx_product_support_table()[1].product_ids.size(), 7u);
    EXPECT_EQ(rtx_product_support_table()[1].features.size(), 10u);
    EXPECT_EQ(rtx_product_support_table()[2].features.size(), 5u);
    std::vector<std::string> minimums;
    for (const auto& record : rtx_feature_records()) {
        // Ends the test before a record without a minimum is dereferenced.
        ASSERT_NE(record.min_firmware, nullptr);
        minimums.push_back(record.min_firmware->to_string());
    }
    EXPECT_EQ(minimums[0], "152");
    EXPECT_EQ(minimums[3], "022");
    EXPECT_EQ(minimums[13], "164");
    EXPECT_EQ(minimums[14], "068");
}

// Each limit is inclusive: 0x0022 already gives four features and 0x0021 none, while 0x0068 adds
// the last one.
TEST(RtxProductSupport, DongleFeaturesByFirmware) {
    EXPECT_EQ(rtx_list_of_features(0x009C, firmware(0x0022)),
              (std::vector<F>{F::RadioRange, F::AudioLimiter, F::USBAutoAudio, F::AudioTransmission}));
    EXPECT_EQ(rtx_list_of_features(0x009C, firmware(0x0068)).back(), F::AlwaysOpenAudioLink);
    EXPECT_TRUE(rtx_list_of_features(0x009C, firmware(0x0021)).empty());
}

TEST(RtxProductSupport, BaseFeaturesByFirmware) {
    const auto at_160 = rtx_list_of_features(0x0077, firmware(0x0160));
    EXPECT_EQ(at_160, (std::vector<F>{F::PSTN, F::EHSMode, F::RadioRange, F::AutoLink, F::AudioTransmission,
                                      F::VolumeLimiter, F::USBAutoAudio, F::DisableCallControl, F::BoostCharge,
                                      F::RestoreLockedSettings}));
    // From 0x0160 to 0x0164 the list grows from ten to eleven, as one feature has the minimum
    // "164".
    EXPECT_EQ(rtx_list_of_features(0x0077, firmware(0x0164)).size(), 11u);
    EXPECT_TRUE(rtx_list_of_features(0x0077, [](const FirmwareVersion&) { return false; }).empty());
}

// The unlisted product 0x0081 gets an unsupported result and empty lists rather than an exception,
// however new its firmware.
TEST(RtxProductSupport, PropertiesValuesAndSupport) {
    EXPECT_FALSE(rtx_supports_settings(0x0081));
    EXPECT_TRUE(rtx_supports_settings(0x00A9));
    EXPECT_EQ(rtx_feature_properties(0x0081, F::PSTN).result, result_e::FeatureUnsupported);
    EXPECT_TRUE(rtx_list_of_values(0x0081, F::PSTN).empty());
    EXPECT_TRUE(rtx_list_of_features(0x0081, firmware(0x0999)).empty());
    const auto pstn = rtx_feature_properties(0x0077, F::PSTN);
    // The record is read only after the result is known to be a success.
    ASSERT_EQ(pstn.result, result_e::Success);
    EXPECT_EQ(pstn.record->description.properties.lock_mode, 1);
    EXPECT_EQ(rtx_feature_properties(0x0077, F::Ringtone).result, result_e::FeatureUnsupported);
    EXPECT_EQ(rtx_list_of_values(0x00A3, F::Ringtone).size(), 4u);
    EXPECT_EQ(rtx_feature_properties(0x009C, F::RadioRange).record->description.properties.lock_mode, 0);
    EXPECT_EQ(rtx_feature_properties(0x0077, F::DisableCallControl).record->description.properties.reboot_mode, 0);
    EXPECT_EQ(rtx_feature_properties(0x0077, F::BoostCharge).record->description.properties.flag_bytes,
              flag_patterns::action);
}

}  // namespace
}  // namespace ulvor::dci
