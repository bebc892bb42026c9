/*
 * Checks the fixed value lists and the functions that search them: optional commands, audio
 * notifications, voice prompt languages, upgrade errors and upgrade capabilities. Sizes and
 * uniqueness guard the tables as data, while sample lookups fix what a match, a miss and a failed
 * conversion return. The optional commands are also looked up in the command table, so the two
 * lists must agree.
 */
#include "dci/qtil/qtil_value_lists.h"

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "dci/qtil/qtil_command_table.h"

namespace ulvor::dci {
namespace {

using V = feature_value_e;

// Adding or dropping an entry fails here, so a deliberate change of a list has to change its count
// too.
TEST(QtilValueLists, HoldEveryEntry) {
    EXPECT_EQ(qtil_optional_commands().size(), 28u);
    EXPECT_EQ(audio_notification_codes().size(), 5u);
    EXPECT_EQ(voice_prompt_languages_8().size(), 8u);
    EXPECT_EQ(voice_prompt_languages_7().size(), 7u);
    EXPECT_EQ(voice_prompt_languages_3().size(), 3u);
    EXPECT_EQ(qtil_upgrade_errors().size(), 55u);
    EXPECT_EQ(upgrade_capability_candidates().size(), 4u);
}

// Every optional command is a command the library may send.
TEST(QtilValueLists, OptionalCommandsAreTableCommands) {
    for (const auto& words : qtil_optional_commands()) {
        const auto row = get_command_info<std::uint16_t>(words, qtil_command_table());
        EXPECT_EQ(row.words, words);
    }
}

// A match needs the same words and the same length. The first two battery words are refused
// although the three-word command is listed, and a listed command with an extra 0x0000 is refused
// as well.
TEST(QtilValueLists, OptionalCommandsMatchWholeSequences) {
    const std::vector<std::uint16_t> optional{0x0006, 0x0024};
    const std::vector<std::uint16_t> other{0x0006, 0x0025};
    const std::vector<std::uint16_t> short_battery{0x0012, 0x000F};
    const std::vector<std::uint16_t> battery{0x0012, 0x000F, 0x0001};
    const std::vector<std::uint16_t> longer{0x0006, 0x0024, 0x0000};
    EXPECT_TRUE(is_qtil_optional_command(optional));
    EXPECT_FALSE(is_qtil_optional_command(other));
    EXPECT_FALSE(is_qtil_optional_command(short_battery));
    EXPECT_TRUE(is_qtil_optional_command(battery));
    EXPECT_FALSE(is_qtil_optional_command(longer));
}

TEST(QtilValueLists, AudioNotificationsBothWays) {
    feature_value_e value = V::Undefined;
    // Code 3 is refused, and so is 4 with list a although list b accepts it: the result depends on
    // the values passed in. A refused code leaves the output as it was.
    EXPECT_EQ(decode_audio_notification(3, audio_notification_values_a(), value), result_e::CommandUnexpectedPacket);
    EXPECT_EQ(decode_audio_notification(4, audio_notification_values_a(), value), result_e::CommandUnexpectedPacket);
    EXPECT_EQ(value, V::Undefined);
    EXPECT_EQ(decode_audio_notification(4, audio_notification_values_b(), value), result_e::Success);
    EXPECT_EQ(value, V::AudioNotificationsTonesAndVoicePrompts);
    EXPECT_EQ(decode_audio_notification(2, audio_notification_values_a(), value), result_e::Success);
    EXPECT_EQ(value, V::AudioNotificationsTones);

    std::int32_t code = -1;
    EXPECT_EQ(encode_audio_notification(V::AudioNotificationsDoNotDisturb, audio_notification_values_b(), code),
              result_e::Success);
    EXPECT_EQ(code, 5);
    // Reset so that the last check of this test can show that neither refused encoding wrote to
    // the output.
    code = -1;
    EXPECT_EQ(encode_audio_notification(V::AudioNotificationsDoNotDisturb, audio_notification_values_a(), code),
              result_e::InvalidParameter);
    // Being in the allowed list is not enough: this value has no notification code, so encoding
    // still fails.
    const std::vector<feature_value_e> odd{V::AudioLimiterEU};
    EXPECT_EQ(encode_audio_notification(V::AudioLimiterEU, odd, code), result_e::InvalidParameter);
    EXPECT_EQ(code, -1);
}

TEST(QtilValueLists, LanguagesKeepTheirDeviceCodes) {
    EXPECT_EQ(voice_prompt_languages_7().back().value, V::KoreanLanguage);
    // The last of seven entries sits at index 6 but has code 7, so a code must be read from its
    // entry and not taken from the position.
    EXPECT_EQ(voice_prompt_languages_7().back().code, 7);
    for (const auto& pair : voice_prompt_languages_8()) {
        // The code is the distance of the enum value from 0x0301, so renumbering the language
        // values would break this relation.
        EXPECT_EQ(pair.code, static_cast<std::int32_t>(pair.value) - 0x0301);
    }
}

// Several codes share one result, and 0x0000 is the sole row that gives Success. The rows with
// GenericFailure include 0x0026, right after the erase failure at 0x0025.
TEST(QtilValueLists, UpgradeErrorCodes) {
    struct row_t {
        std::uint16_t code;
        result_e result;
    };
    const row_t rows[] = {
        {0x0000, result_e::Success},
        {0x0001, result_e::GenericFailure},
        {0x0015, result_e::DeviceRejectedFirmware},
        {0x0058, result_e::DeviceRejectedFirmware},
        {0x0059, result_e::DeviceRejectedFirmware},
        {0x0021, result_e::FirmwareFailedBatteryLow},
        {0x0025, result_e::FirmwareEraseFailed},
        {0x001E, result_e::KnownFirmwareIssue},
        {0x0026, result_e::GenericFailure},
        {0x0081, result_e::GenericFailure},
        {0xFF81, result_e::GenericFailure},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(convert_app_error_to_dci(r.code), r.result) << std::hex << r.code;
    }
    std::set<std::int32_t> codes;
    for (const auto& error : qtil_upgrade_errors()) {
        // insert reports false for a code already in the set, so a duplicate entry fails here.
        EXPECT_TRUE(codes.insert(error.code).second);
        EXPECT_FALSE(error.text.empty());
    }
}

// The result pairs the chosen capability with the number asked for. With 1 and 2 on offer, 400
// gives 2 but 500 gives nothing; once 3 is offered too, 600 gives 3. 700 is refused even with all
// four, and an empty offer gives nothing even for 10.
TEST(QtilValueLists, UpgradeCapabilityChoice) {
    const std::vector<std::int32_t> one_and_two{1, 2};
    const std::vector<std::int32_t> all{0, 1, 2, 3};
    EXPECT_EQ(pick_upgrade_capability(one_and_two, 500), std::nullopt);
    EXPECT_EQ(pick_upgrade_capability(one_and_two, 400), (std::pair<std::int32_t, std::uint16_t>{2, 400}));
    EXPECT_EQ(pick_upgrade_capability(all, 600), (std::pair<std::int32_t, std::uint16_t>{3, 600}));
    EXPECT_EQ(pick_upgrade_capability(all, 700), std::nullopt);
    EXPECT_EQ(pick_upgrade_capability({}, 10), std::nullopt);
}

}  // namespace
}  // namespace ulvor::dci
