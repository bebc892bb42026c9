#include <gtest/gtest.h>

#include "dci/common/version_text.h"

namespace ulvor::dci {
namespace {

using numbers = std::vector<std::uint16_t>;

TEST(VersionText, ParsesDottedPieces) {
    struct case_t {
        const char* text;
        bool hex;
        numbers expected;
    };
    const case_t cases[] = {
        {"1.2.3", false, {1, 2, 3}}, {"1.A", true, {1, 10}},       {"...", false, {}},
        {".1..2.", false, {1, 2}},   {"70000", false, {4464}},     {"3-beta.4", false, {3, 4}},
        {" 7.0x1f", true, {7, 31}},  {"-1", false, {65535}},
    };
    for (const auto& c : cases) {
        numbers out{99};
        parse_version_numbers(c.text, out, c.hex);
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

TEST(VersionText, BadPieceThrowsAfterKeepingEarlierNumbers) {
    numbers out;
    EXPECT_THROW(parse_version_numbers("1.x.3", out, false), std::invalid_argument);
    EXPECT_EQ(out, numbers{1});
    EXPECT_THROW(parse_version_numbers("1.99999999999999999999999", out, false), std::out_of_range);
}

TEST(VersionText, ComparesNumberByNumber) {
    struct case_t {
        const char* a;
        const char* b;
        int sign;
    };
    const case_t cases[] = {
        {"2.0", "10.0", -1}, {"1.0.0", "1", 0}, {"1.0", "1.0.1", -1}, {"1.2", "1.2.0", 0},
        {"1.10", "1.9", 1},  {"1.a", "1.9", 1}, {"3.1", "3.0.9", 1},
    };
    for (const auto& c : cases) {
        const int r = compare_version_texts(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    EXPECT_EQ(compare_version_texts("1.0", "1.0.1"), -1);
}

TEST(VersionText, CharacterTests) {
    EXPECT_TRUE(is_printable_text(""));
    EXPECT_TRUE(is_printable_text("SN-12 34\xC3\xA9"));
    EXPECT_FALSE(is_printable_text("SN\x01"));
    EXPECT_FALSE(is_printable_text("SN\x7F"));
    EXPECT_FALSE(is_printable_text("\xC2\x85"));  // C1 control
    EXPECT_FALSE(is_printable_text("\xFF"));
    EXPECT_TRUE(is_alnum('a'));
    EXPECT_TRUE(is_alnum(0x100 + '7'));
    EXPECT_FALSE(is_alnum('-'));
    EXPECT_FALSE(is_alnum(0xE9));
    EXPECT_TRUE(is_alnum_wide('Z'));
    EXPECT_FALSE(is_alnum_wide(0x100 + 'Z'));
}

}  // namespace
}  // namespace ulvor::dci
