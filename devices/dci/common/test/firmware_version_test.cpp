/*
 * Checks how FirmwareVersion values are built, shown as text, ordered and read from text. A
 * factory picks a family, and that family decides the text form; the comparisons then work on the
 * stored numbers and refuse to mix two valid families. Default-constructed versions form the empty
 * family, which the tests use as the lowest value and as the result of failed parsing. The parsing
 * test reads the recording logger as well, because a bad text is reported there and not by an
 * exception.
 */
#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "dci/common/firmware_version.h"
#include "recording_logger.h"

namespace ulvor::dci {
namespace {

using family_e = FirmwareVersion::family_e;

TEST(FirmwareVersion, FactoriesShowTheirFamilyText) {
    struct case_t {
        FirmwareVersion version;
        const char* text;
        family_e family;
    };
    // Arguments are chosen so that a wrong base shows. The third cxnt number prints as upper-case
    // hex and the fourth as lower-case, both two digits wide, while make_rtx_fw takes decimal 34
    // and parse_rtx_fw takes 0x10, which prints as 10 and not 16.
    const case_t cases[] = {
        {FirmwareVersion::quelb(1, 2, 3), "1.2.3", family_e::quelb},
        {FirmwareVersion::cxnt(1, 2, 0x1A, 0x2B), "01.02.1A.2b", family_e::cxnt},
        {FirmwareVersion::cxnt31993(7, 1, 3, 0x1F), "7.1.3.1f", family_e::cxnt31993},
        {FirmwareVersion::four_part(1, 2, 3, 4), "1.2.3.4", family_e::four_part},
        {FirmwareVersion::cxnt31993_dsp(1, 2, 3, 4, 5), "1.2.3.4.5", family_e::cxnt31993_dsp},
        {FirmwareVersion::ykush(1, 0, 5), "1.0.5", family_e::ykush},
        {FirmwareVersion::make_rtx(0x0412), "412", family_e::rtx},
        {FirmwareVersion::parse_rtx(0x12, 0x05), "1205", family_e::rtx},
        {FirmwareVersion::make_rtx_fw(1, 2, 34), "1.2.34", family_e::rtx_fw},
        {FirmwareVersion::parse_rtx_fw(0x1, 0x2, 0x10), "1.2.10", family_e::rtx_fw},
        {FirmwareVersion::xandrel(0x1234), "1.23.4", family_e::xandrel},
        {FirmwareVersion::usb_bcd(0x0123), "1.2.3", family_e::usb_bcd},
        {FirmwareVersion::qtil_sw(3, 0, 12), "3.0.12", family_e::qtil_sw},
        {FirmwareVersion::trennic(1, 2, 3), "1.2.3", family_e::trennic},
        {FirmwareVersion::qtil_protocol(4, 5, 6), "4.5.6", family_e::qtil_protocol},
        {FirmwareVersion::nxp(1, 12), "1.12", family_e::nxp},
        {FirmwareVersion(), "", family_e::empty},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.version.to_string(), c.text);
        EXPECT_EQ(c.version.family(), c.family) << c.text;
        EXPECT_EQ(c.version.is_valid(), c.family != family_e::empty) << c.text;
    }
}

TEST(FirmwareVersion, BcdPutsEachDecimalDigitInItsOwnNibble) {
    EXPECT_EQ(bcd(0), 0u);
    EXPECT_EQ(bcd(10), 0x10u);
    // The largest 16-bit number needs five nibbles, so the result must be wider than 16 bits.
    EXPECT_EQ(bcd(65535), 0x65535u);
}

TEST(FirmwareVersion, SameFamilyComparesNumberByNumber) {
    // The make and parse factories of a family must store the same numbers, or a version built one
    // way would differ from the same version built the other way.
    EXPECT_EQ(FirmwareVersion::make_rtx(0x0412), FirmwareVersion::parse_rtx(0x04, 0x12));
    EXPECT_EQ(FirmwareVersion::make_rtx_fw(1, 2, 10), FirmwareVersion::parse_rtx_fw(0x1, 0x2, 0x10));
    EXPECT_LT(FirmwareVersion::make_rtx_fw(1, 2, 9), FirmwareVersion::parse_rtx_fw(0x1, 0x2, 0x10));
    // 1.10.0 ranks above 1.9.9 because 10 is compared with 9 as a number; comparing the characters
    // would reverse them.
    EXPECT_GT(FirmwareVersion::quelb(1, 10, 0), FirmwareVersion::quelb(1, 9, 9));
    EXPECT_LE(FirmwareVersion::quelb(1, 2, 3), FirmwareVersion::quelb(1, 2, 3));
    EXPECT_GE(FirmwareVersion::quelb(1, 2, 3), FirmwareVersion::quelb(1, 2, 3));
    EXPECT_NE(FirmwareVersion::quelb(1, 2, 3), FirmwareVersion::quelb(1, 2, 4));
    // A prefix is the lower version.
    const FirmwareVersion shorter(family_e::four_part, nullptr, FirmwareVersion::numbers_t{1, 2});
    // A missing number does not count as zero: 1.2 stays below 1.2.0.
    const FirmwareVersion longer(family_e::four_part, nullptr, FirmwareVersion::numbers_t{1, 2, 0});
    EXPECT_EQ(shorter.compare(longer), -1);
    EXPECT_EQ(longer.compare(shorter), 1);
}

TEST(FirmwareVersion, EmptyVersionIsBelowEveryValidOne) {
    const FirmwareVersion empty;
    // The empty family is ranked before the family check, so this mixed comparison answers -1
    // where two valid families would throw.
    EXPECT_EQ(empty.compare(FirmwareVersion::cxnt(1, 2, 3, 4)), -1);
    EXPECT_EQ(FirmwareVersion::cxnt(1, 2, 3, 4).compare(empty), 1);
    EXPECT_EQ(empty.compare(FirmwareVersion()), 0);
}

TEST(FirmwareVersion, DifferentFamiliesCannotBeCompared) {
    try {
        (void)(FirmwareVersion::cxnt(1, 2, 3, 4) < FirmwareVersion::cxnt31993(1, 2, 3, 4));
        // Reached when nothing was thrown; the four numbers on both sides are equal, so the family
        // alone must cause the refusal.
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::InvalidParameter);
        EXPECT_TRUE(e.message().ends_with("(2 vs 3)")) << e.message();
    }
}

TEST(FirmwareVersion, NxpTextParsesMajorDotMinorOnly) {
    test::ScopedRecordingLogger log;
    const FirmwareVersion v = FirmwareVersion::nxp(std::string_view("01.002"));
    EXPECT_EQ(v.family(), family_e::nxp);
    // Leading zeros are accepted and dropped.
    EXPECT_EQ(v.to_string(), "1.2");

    struct case_t {
        const char* text;
        const char* line;
    };
    // Two kinds of failure: text of the wrong shape, and a well-formed number such as 70000 that
    // exceeds 65535, where the message names the half at fault.
    const case_t bad[] = {
        {"1.2.3", "is not valid"}, {"v1.2", "is not valid"},       {"1.2 ", "is not valid"},
        {"", "is not valid"},      {"70000.1", "major version"}, {"1.70000", "minor version"},
    };
    for (const auto& c : bad) {
        // Without clearing, the lines of earlier rows would add up and break the count of one.
        log->clear();
        const FirmwareVersion e = FirmwareVersion::nxp(std::string_view(c.text));
        EXPECT_FALSE(e.is_valid()) << c.text;
        const auto lines = log->lines();
        ASSERT_EQ(lines.size(), 1u) << c.text;
        EXPECT_EQ(lines[0].level, Logger::warning_level_e::Error);
        EXPECT_NE(lines[0].text.find(c.line), std::string::npos) << lines[0].text;
        EXPECT_NE(lines[0].text.find(std::string("'") + c.text + "'"), std::string::npos) << lines[0].text;
    }
}

TEST(FirmwareVersion, CompareTextUsesDottedTextComparison) {
    EXPECT_EQ(FirmwareVersion().compare_text("1.0"), -1);
    const auto v = FirmwareVersion::quelb(1, 2, 3);
    EXPECT_EQ(v.compare_text("1.2.3"), 0);
    EXPECT_GT(v.compare_text("1.2"), 0);
    // 2 is below 10 as a number, although the character 2 sorts after 1.
    EXPECT_LT(v.compare_text("1.10"), 0);
}

TEST(FirmwareVersion, CopiesKeepTheirFormatter) {
    FirmwareVersion copy;
    {
        const auto original = FirmwareVersion::cxnt(1, 2, 0x1A, 0x2B);
        copy = original;
    }
    // The original is gone by now, so the copy has to hold what it needs to print the mixed hex
    // form.
    EXPECT_EQ(copy.to_string(), "01.02.1A.2b");
}

}  // namespace
}  // namespace ulvor::dci
