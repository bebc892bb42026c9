/*
 * Checks how a hardware id pattern matches an actual id, and which devices the predefined filters
 * let through. Ids come from one small helper, and most tests walk a table of rows with the
 * expected decision. Filters are requested by a numeric type; the call control filter and the
 * failing request are also checked through the log lines they write.
 */
#include <gtest/gtest.h>

#include "dci/common/device_filter.h"
#include "dci/common/errors.h"
#include "recording_logger.h"

namespace ulvor::dci {
namespace {

// Arguments left out stay empty, so a row spells out just the fields its rule looks at. The third
// part of the id and the vendor name can't be set here and keep their defaults.
hardware_id_t id(std::uint16_t vid, std::uint16_t pid, std::list<usage_t> usages = {}, std::string serial = {},
                 std::string product = {}) {
    hardware_id_t h;
    h.vendor_id = vid;
    h.product_id = pid;
    h.usages = std::move(usages);
    h.serial_number = std::move(serial);
    h.product_name = std::move(product);
    return h;
}

// The rows show which field wins. Serials settle it first: equal numbers don't help when "S1"
// meets "S2". Next come product names, if both sides have one: 0x1395:0x30 matches 0x1:0x2 because
// both are "A". Otherwise the numbers decide, with 0 in the pattern standing for any value, and
// then the usages. An actual id without usages passes, and a pattern usage of {0xFF58, 0} accepts
// {0xFF58, 7}.
TEST(DeviceFilter, PatternMatchRulesInOrder) {
    struct case_t {
        const char* what;
        hardware_id_t pattern;
        hardware_id_t actual;
        bool expected;
    };
    const case_t cases[] = {
        {"serial decides alone", id(0, 0, {}, "S1"), id(0x047F, 0x1, {}, "S1"), true},
        {"other serial", id(0x1395, 0x30, {}, "S1"), id(0x1395, 0x30, {}, "S2"), false},
        {"both product names", id(0x1395, 0x30, {}, {}, "A"), id(0x1, 0x2, {}, {}, "A"), true},
        {"different product names", id(0x1395, 0x30, {}, {}, "A"), id(0x1395, 0x30, {}, {}, "B"), false},
        {"name on one side only: numbers", id(0x1395, 0x30, {}, {}, "A"), id(0x1395, 0x30), true},
        {"zero matches any", id(0, 0), id(0x1234, 0x5678), true},
        {"vendor differs", id(0x1395, 0), id(0x047F, 0x30), false},
        {"product differs", id(0x1395, 0x31), id(0x1395, 0x30), false},
        {"no actual usages", id(0, 0, {{0xFF58, 1}}), id(0x1395, 0x30), true},
        {"usage wildcard", id(0, 0, {{0xFF58, 0}}), id(0x1395, 0x30, {{0xFF58, 7}}), true},
        {"no common usage", id(0, 0, {{0xFF58, 1}}), id(0x1395, 0x30, {{0x000B, 5}}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.pattern.matches(c.actual), c.expected) << c.what;
    }
}

TEST(DeviceFilter, EmptyDefaultFilterRejectsEverything) {
    // A filter holding no lists at all rejects, in contrast to a pattern of zeros, which accepts
    // any numbers.
    const DefaultDeviceFilter filter(std::initializer_list<std::list<hardware_id_t>>{});
    EXPECT_FALSE(filter.match(id(0x1395, 0x74)));
}

// The same product is tried against several types to show that the lists differ: 0x010E passes
// type 0 but not 1 or 4, and 0x0074 passes type 1 but not 3. Type 2 has its own test below.
TEST(DeviceFilter, PredefinedTypesAcceptTheirLists) {
    struct case_t {
        int type;
        std::uint16_t vid;
        std::uint16_t pid;
        bool expected;
    };
    const case_t cases[] = {
        {1, 0x1395, 0x0074, true},  {1, 0x047F, 0x0074, false}, {1, 0x1395, 0x0980, true},
        {1, 0x1395, 0x010E, false}, {0, 0x1395, 0x010E, true},  {0, 0x04D8, 0xF0CD, true},
        {0, 0x1395, 0x0092, true},  {0, 0x1395, 0x0884, false}, {3, 0x1395, 0x0206, true},
        {3, 0x1395, 0x0074, false}, {4, 0x1395, 0x0884, true},  {4, 0x1395, 0x8113, true},
        {4, 0x1395, 0x010E, false},
    };
    for (const auto& c : cases) {
        // The id carries a usage on purpose, because an id without usages would pass any usage
        // pattern.
        EXPECT_EQ(DeviceFilter::get_device_filter(c.type)->match(id(c.vid, c.pid, {{0x1, 0x2}})), c.expected)
            << c.type << " " << std::hex << c.vid << ":" << c.pid;
    }
}

// For product 0x0030 the answer depends on what is known so far: no usages yet is accepted, 0x000B
// together with 0xFF58 is accepted, and 0x000B alone is refused. Product 0x0074 passes without any
// usages.
TEST(DeviceFilter, CallControlFilterDecisions) {
    struct case_t {
        hardware_id_t id;
        bool expected;
        const char* line;
    };
    const case_t cases[] = {
        {id(0x047F, 0x0030), false, "Device with VID 0x047f is ignored"},
        {id(0x1395, 0x002E), false, "Device with PID 0x002e doesn't support call control"},
        {id(0x1395, 0x0074), true, "Busy light device passes filter"},
        {id(0x1395, 0x802D), false, "Device with PID 0x802d is in recovery"},
        {id(0x1395, 0x0030), true, "We have no usage pages yet"},
        {id(0x1395, 0x0030, {{0x000B, 5}, {0xFF58, 1}}), true, "matches call control usage pages"},
        {id(0x1395, 0x0030, {{0x000B, 5}}), false, "does not match call control usage pages"},
    };
    test::ScopedRecordingLogger log;
    const auto filter = DeviceFilter::get_device_filter(2);
    for (const auto& c : cases) {
        // One logger serves the whole table, and a decision must write exactly one Trace line, so
        // the log has to be empty before each row.
        log->clear();
        EXPECT_EQ(filter->match(c.id), c.expected) << c.line;
        const auto lines = log->lines();
        ASSERT_EQ(lines.size(), 1u) << c.line;
        EXPECT_EQ(lines[0].level, Logger::warning_level_e::Trace);
        EXPECT_NE(lines[0].text.find(c.line), std::string::npos) << lines[0].text;
    }
}

TEST(DeviceFilter, UnknownTypeLogsAndThrows) {
    test::ScopedRecordingLogger log;
    try {
        DeviceFilter::get_device_filter(5);
        // Reached only if nothing was thrown; it records the failure and leaves the test.
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::InvalidParameter);
        EXPECT_STREQ(e.what(), "Unknown enumeration value");
    }
    // The rejected number appears in the log line only; the exception text is general, so the line
    // is what tells a reader which type was asked for.
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(log->lines()[0].text, "[]: DeviceFilter::get_device_filter: unknown filter type, 5");
}

TEST(DeviceFilter, EquivalentIdGroups) {
    const auto& groups = equivalent_ids();
    // Stops the test before `groups[1]` is read if the table is shorter.
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[1][2], (id_triple_t{0x1395, 0xFF81, 0}));
    // Each part is printed with four hex digits, and the part `id()` leaves unset appears as
    // 0x0000.
    EXPECT_EQ(fmt::format("{}", id(0x1395, 0x74)), "0x1395:0x0074:0x0000");
}

}  // namespace
}  // namespace ulvor::dci
