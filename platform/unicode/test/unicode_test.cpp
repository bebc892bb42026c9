#include "platform/unicode/unicode.h"

#include <gtest/gtest.h>

namespace ulvor::platform::unicode {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf8, SequencesAreWellFormedOrNone) {
    struct {
        std::string bytes;
        char32_t code_point;
        std::size_t length;
    } const cases[] = {
        {"a", 'a', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x8E\xA7", 0x1F3A7, 4},
        {"\xC0\x80", 0, 0},          // overlong NUL
        {"\xE0\x80\xAF", 0, 0},      // overlong '/'
        {"\xED\xA0\x80", 0, 0},      // a surrogate
        {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
        {"\xE2\x82", 0, 0},          // cut short
        {"\x80", 0, 0},              // a stray continuation byte
        {"\xFF", 0, 0},
    };
    for (const auto& c : cases) {
        const auto s = utf8_sequence_at(c.bytes, 0);
        EXPECT_EQ(s.length, c.length) << c.bytes;
        if (c.length != 0) {
            EXPECT_EQ(s.code_point, c.code_point) << c.bytes;
        }
        EXPECT_EQ(is_valid_utf8(c.bytes), c.length != 0) << c.bytes;
    }
    EXPECT_EQ(utf8_sequence_at("a", 1).length, 0u);
    EXPECT_TRUE(is_valid_utf8(""));
}

TEST(Utf16, DecodesPairsAndFollowsTheCallersRuleForLoneSurrogates) {
    const std::uint16_t pair[] = {'h', 0xD83C, 0xDFA7, 'i'};
    EXPECT_EQ(utf8_from_utf16(pair, 4, malformed_e::refuse), "h\xF0\x9F\x8E\xA7i");
    const std::uint16_t lone[] = {'a', 0xDC00, 'b', 0xD800};
    EXPECT_EQ(utf8_from_utf16(lone, 4, malformed_e::replace), "a" + fffd + "b" + fffd);
    EXPECT_EQ(utf8_from_utf16(lone, 4, malformed_e::refuse), std::nullopt);
    const std::uint16_t stops[] = {'o', 'k', 0, 'x'};
    EXPECT_EQ(utf8_from_utf16(stops, 4, malformed_e::refuse), "ok");
    const std::uint8_t le[] = {'a', 0, 0xAC, 0x20, 'z'};  // odd trailing byte ignored
    EXPECT_EQ(utf8_from_utf16le(le, sizeof le, malformed_e::refuse), "a\xE2\x82\xAC");
}

TEST(Utf16, EncodesWithPairsAndFollowsTheCallersRuleForMalformedBytes) {
    EXPECT_EQ(utf16_from_utf8("a\xF0\x9F\x8E\xA7", malformed_e::refuse),
              (std::vector<std::uint16_t>{'a', 0xD83C, 0xDFA7}));
    EXPECT_EQ(utf16_from_utf8("\xFF" "b", malformed_e::replace), (std::vector<std::uint16_t>{0xFFFD, 'b'}));
    EXPECT_EQ(utf16_from_utf8("\xFF" "b", malformed_e::refuse), std::nullopt);
    const std::string round = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x8E\xA7";
    const auto units = utf16_from_utf8(round, malformed_e::refuse);
    ASSERT_TRUE(units);
    EXPECT_EQ(utf8_from_utf16(units->data(), units->size(), malformed_e::refuse), round);
}

TEST(AsciiCase, OnlyAsciiLettersChange) {
    EXPECT_EQ(ascii_lower("USB:Headset-\xC3\x89Z09"), "usb:headset-\xC3\x89z09");
    EXPECT_TRUE(ascii_iequals("Sink:ABC", "sink:abc"));
    EXPECT_FALSE(ascii_iequals("abc", "abcd"));
    EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));
}

}  // namespace
}  // namespace ulvor::platform::unicode
