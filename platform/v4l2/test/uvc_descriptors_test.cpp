// Extension units are found by GUID in the VideoControl interface a node belongs to, in
// descriptor blobs shaped like a camera's sysfs "descriptors" file.

#include <gtest/gtest.h>

#include <vector>

#include "platform/v4l2/uvc_descriptors.h"

namespace ulvor::platform::v4l2 {
namespace {

using bytes_t = std::vector<std::uint8_t>;

// Byte by byte: GCC's -O2 warns wrongly about the ranged insert into a short vector.
void append(bytes_t& out, const bytes_t& more) {
    for (const auto b : more) {
        out.push_back(b);
    }
}

bytes_t interface_descriptor(std::uint8_t number, std::uint8_t cls, std::uint8_t subclass) {
    return {0x09, 0x04, number, 0x00, 0x01, cls, subclass, 0x00, 0x00};
}

bytes_t extension_unit(std::uint8_t unit, const guid_t& guid) {
    bytes_t d{28, 0x24, 0x06, unit};
    append(d, bytes_t(guid.begin(), guid.end()));
    append(d, {0x18, 0x01, 0x02, 0x03, 0xFF, 0xFF, 0x00, 0x00});
    return d;
}

const guid_t first = *parse_guid("{A7A6A934-3A4A-4351-85F4-042EF2CDCAAB}");
const guid_t second = *parse_guid("0C34DF1C-33EC-427A-A669-292BAB69D98F");

// A camera with two video functions: VideoControl interfaces 0 and 2, each with its own
// extension units, and a streaming interface between them whose class-specific
// descriptors must not count.
bytes_t camera_descriptors() {
    bytes_t d{0x12, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40, 0x95, 0x13,
              0x00, 0x06, 0x01, 0x00, 0x01, 0x02, 0x03, 0x01};
    append(d, {0x09, 0x02, 0x00, 0x01, 0x04, 0x01, 0x00, 0x80, 0xFA});
    append(d, interface_descriptor(0, 0x0E, 0x01));
    append(d, {0x0D, 0x24, 0x01, 0x00, 0x01, 0x4D, 0x00, 0x80, 0xC3, 0xC9, 0x01, 0x01, 0x01});
    append(d, extension_unit(4, first));
    append(d, interface_descriptor(1, 0x0E, 0x02));
    append(d, extension_unit(9, second));
    append(d, interface_descriptor(2, 0x0E, 0x01));
    append(d, extension_unit(8, second));
    append(d, extension_unit(5, first));
    return d;
}

TEST(UvcGuid, TextBecomesTheDescriptorByteOrder) {
    const guid_t expected{0x34, 0xA9, 0xA6, 0xA7, 0x4A, 0x3A, 0x51, 0x43,
                          0x85, 0xF4, 0x04, 0x2E, 0xF2, 0xCD, 0xCA, 0xAB};
    EXPECT_EQ(first, expected);
    for (const char* bad : {"", "{A7A6A934-3A4A-4351-85F4-042EF2CDCAA}", "A7A6A934-3A4A-4351-85F4-042EF2CDCAAG",
                            "A7A6A9343A4A-4351-85F4-042EF2CDCAAB00", "{A7A6A934-3A4A-4351-85F4-042EF2CDCAAB"}) {
        EXPECT_FALSE(parse_guid(bad)) << bad;
    }
}

struct find_case_t {
    const char* name;
    std::optional<std::uint8_t> control_interface;
    const guid_t* guid;
    std::optional<std::uint8_t> unit;
};

class FindExtensionUnit : public ::testing::TestWithParam<find_case_t> {};

TEST_P(FindExtensionUnit, ByGuidWithinTheNodesControlInterface) {
    const auto& c = GetParam();
    EXPECT_EQ(find_extension_unit(camera_descriptors(), c.control_interface, *c.guid), c.unit);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindExtensionUnit,
    ::testing::Values(find_case_t{"first_in_interface_0", 0, &first, 4},
                      // The unit behind the streaming interface is not a VideoControl unit.
                      find_case_t{"second_in_interface_2", 2, &second, 8},
                      find_case_t{"first_in_interface_2", 2, &first, 5},
                      find_case_t{"second_absent_in_interface_0", 0, &second, std::nullopt},
                      find_case_t{"no_such_interface", 7, &first, std::nullopt},
                      find_case_t{"any_interface_takes_the_first", std::nullopt, &second, 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindExtensionUnitWalk, StopsAtAMalformedDescriptor) {
    auto d = camera_descriptors();
    // A zero length right before the units of interface 2 ends the walk there.
    bytes_t broken(d.begin(), d.end() - 56);
    broken.push_back(0x00);
    broken.push_back(0x24);
    append(broken, bytes_t(d.end() - 56, d.end()));
    EXPECT_FALSE(find_extension_unit(broken, 2, second));
    // A descriptor running past the end is not read.
    bytes_t truncated(d.begin(), d.end() - 1);
    EXPECT_FALSE(find_extension_unit(truncated, 2, first));
    EXPECT_EQ(find_extension_unit(truncated, 2, second), 8);
}

}  // namespace
}  // namespace ulvor::platform::v4l2
