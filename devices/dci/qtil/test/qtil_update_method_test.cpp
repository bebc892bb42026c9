/*
 * Runs the update-method choices through tables of cases and compares each result, or each thrown
 * refusal, with the row. The first table covers the initial choice from support, connection, voice
 * prompts and options; the second covers the change a compatibility answer asks for. The smaller
 * tests pin the query codes, the marker that tells an unencrypted image, and the order of voice
 * prompt types. The cases are plain values, so no device or I/O is involved.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "dci/qtil/qtil_update_method.h"

namespace ulvor::dci {
namespace {

constexpr std::uint32_t Y = supported;
constexpr std::uint32_t N = not_supported;
using V = fw_update_value_e;
using M = update_method_e;

// One row of the choice table. The last support field is not named in the note beside it; the rows
// fill five values, or none, as in the row where nothing is known.
struct choice_case_t {
    const char* name;
    update_support_t support;  // legacy, hid, application, otau
    bool usb;
    bool need_vp;
    V background;
    std::optional<M> method;  // empty: refused with InvalidFirmwareUpdateMethod
};

// With every method supported on USB and no option, HIDDFU wins; without it Application comes
// before LegacyDFU. A background request or needed voice prompts lead to OTAU alone, and if OTAU
// is missing the choice is refused instead of falling back to a supported method.
TEST(QtilUpdateMethod, ChoiceOverConnectionSupportOptionsAndVoicePrompts) {
    const choice_case_t cases[] = {
        {"all on USB, no option", {Y, Y, Y, Y, Y}, true, false, V::Undefined, M::HIDDFU},
        {"all on USB, automatic", {Y, Y, Y, Y, Y}, true, false, V::AutomaticBackgroundUpdate, M::HIDDFU},
        {"all on USB, background asked", {Y, Y, Y, Y, Y}, true, false, V::PerformBackgroundUpdate, M::OTAU},
        {"all on USB, regular asked", {Y, Y, Y, Y, Y}, true, false, V::PerformRegularUpdate, M::HIDDFU},
        {"application before legacy", {Y, N, Y, N, Y}, true, false, V::Undefined, M::Application},
        {"legacy alone", {Y, N, N, N, N}, true, false, V::Undefined, M::LegacyDFU},
        {"voice prompts force OTAU on USB", {Y, Y, Y, Y, Y}, true, true, V::Undefined, M::OTAU},
        {"voice prompts without OTAU", {Y, Y, Y, N, Y}, true, true, V::Undefined, std::nullopt},
        {"wireless takes OTAU", {N, N, N, Y, Y}, false, false, V::Undefined, M::OTAU},
        {"only OTAU, regular asked", {N, N, N, Y, N}, true, false, V::PerformRegularUpdate, std::nullopt},
        {"background asked without OTAU", {Y, Y, Y, N, Y}, true, false, V::PerformBackgroundUpdate, std::nullopt},
        {"nothing known", {}, true, false, V::Undefined, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A row with a method expects a normal return. An unexpected throw here leaves the test
        // body, so the later rows do not run.
        if (c.method) {
            EXPECT_EQ(choose_update_method(c.support, c.usb, c.need_vp, c.background), *c.method);
        } else {
            // Caught by hand because the code and the text are both compared, which a check of the
            // exception type alone would not do.
            try {
                choose_update_method(c.support, c.usb, c.need_vp, c.background);
                ADD_FAILURE() << "no refusal";
            } catch (const dci_exception& e) {
                EXPECT_EQ(e.code(), result_e::InvalidFirmwareUpdateMethod);
                EXPECT_EQ(e.message(), "Selected firmware update method is not supported by device right now");
            }
        }
    }
}

// One row of the switch table. When a method is given, code and text are not read; when it is
// empty, both must match the thrown exception.
struct adjust_case_t {
    update_support_t support;
    bool usb;
    std::uint16_t required;
    std::optional<M> method;
    result_e code;
    std::string text;
};

// Over USB an answer of 4 leads to OTAU and 3 to Application. Without USB, 3 is refused with a
// request to plug in, a different code from the one for an unsupported method. Answers 0 and 1 are
// refused even when everything is supported.
TEST(QtilUpdateMethod, SwitchAskedByTheCompatibilityAnswer) {
    const adjust_case_t cases[] = {
        {{Y, Y, Y, Y, Y}, true, 4, M::OTAU, result_e::Success, ""},
        {{Y, Y, Y, Y, Y}, true, 3, M::Application, result_e::Success, ""},
        // The application upgrade lowered for a missing interface still counts as reported.
        {{Y, Y, N, Y, Y}, true, 3, M::Application, result_e::Success, ""},
        {{N, N, N, Y, Y}, false, 3, std::nullopt, result_e::FirmwareUpdateRequiresPlugIn,
         "Firmware update requires USB connection"},
        {{Y, Y, Y, N, Y}, true, 4, std::nullopt, result_e::InvalidFirmwareUpdateMethod,
         "QtilFirmwareUpdate::adjust_update_method: firmware requires 4 but it is not supported"},
        {{Y, Y, Y, Y, Y}, true, 1, std::nullopt, result_e::InvalidFirmwareUpdateMethod,
         "QtilFirmwareUpdate::adjust_update_method: firmware requires 1 but it is not supported"},
        {{Y, Y, Y, Y, Y}, true, 0, std::nullopt, result_e::InvalidFirmwareUpdateMethod,
         "QtilFirmwareUpdate::adjust_update_method: firmware requires 0 but it is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.required);
        if (c.method) {
            EXPECT_EQ(adjust_update_method(c.support, c.usb, c.required), *c.method);
            continue;
        }
        try {
            adjust_update_method(c.support, c.usb, c.required);
            ADD_FAILURE() << "no refusal";
        } catch (const dci_exception& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.message(), c.text);
        }
    }
}

// These numbers are not read like those in the answer: Application is sent as 2, while an answer
// of 3 selects it.
TEST(QtilUpdateMethod, CodesSentInTheCompatibilityQuery) {
    EXPECT_EQ(compatibility_method_code(M::HIDDFU), 3);
    EXPECT_EQ(compatibility_method_code(M::Application), 2);
    EXPECT_EQ(compatibility_method_code(M::LegacyDFU), 1);
    EXPECT_EQ(compatibility_method_code(M::OTAU), 4);
    EXPECT_EQ(compatibility_method_code(M::Undefined), 0);
}

TEST(QtilUpdateMethod, ImageNamingItselfAtByte96IsUnencrypted) {
    // 100 bytes is the shortest image that holds all four marker bytes, at 96 to 99. All zeros
    // counts as encrypted, and so does a marker whose last byte alone differs.
    std::vector<std::uint8_t> image(100, 0);
    EXPECT_TRUE(image_is_encrypted(image));
    image[96] = 'I';
    image[97] = 'm';
    image[98] = 'a';
    image[99] = 'g';
    EXPECT_FALSE(image_is_encrypted(image));
    image[99] = 'e';
    EXPECT_TRUE(image_is_encrypted(image));
}

TEST(QtilUpdateMethod, VoicePromptTypesInSearchOrder) {
    std::vector<int> numbers;
    for (const auto t : voice_prompt_types) {
        numbers.push_back(static_cast<int>(t));
    }
    // The vector comparison fixes the order as well as the contents, so moving a type within the
    // list fails here. Each number from 300 to 307 appears once.
    EXPECT_EQ(numbers, (std::vector<int>{304, 300, 302, 301, 305, 307, 306, 303}));
    EXPECT_TRUE(is_voice_prompt_type(component_type_e::VP_Korean));
    EXPECT_FALSE(is_voice_prompt_type(component_type_e::Firmware));
}

}  // namespace
}  // namespace ulvor::dci
