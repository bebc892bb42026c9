// SDP records as libbluetooth holds them become attribute lists with each value's element
// descriptor kept, integers of every width read in full; reading a device object that
// cannot exist says so.

#include <bluetooth/bluetooth.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>

#include <memory>

#include <gtest/gtest.h>

#include "platform/bluetooth/device_properties.h"
#include "platform/bluetooth/sdp_client.h"

namespace ulvor::platform::bluetooth {
namespace {

// Records from sdp_record_alloc must go back through sdp_record_free, which also frees their
// attributes; a plain delete would not match that allocation.
struct record_deleter {
    void operator()(sdp_record_t* r) const { sdp_record_free(r); }
};

TEST(SdpClient, RecordAttributesKeepTheirDescriptorAndFullValue) {
    std::unique_ptr<sdp_record_t, record_deleter> record(sdp_record_alloc());
    const std::uint8_t u8 = 0x05;
    const std::uint16_t u16 = 0x1395;
    const std::uint32_t u32 = 0x00012345;
    const std::uint64_t u64 = 0x1122334455667788ULL;
    // Negative on purpose: the byte 0xFE must be sign-extended to 0xFFFFFFFFFFFFFFFE, the value
    // expected below, not read as 254.
    const std::int8_t i8 = -2;
    uint128_t u128{};
    // Host byte order: on this little-endian machine the first byte is the least significant.
    u128.data[0] = 0x34;
    u128.data[1] = 0x12;
    // This is the most significant byte, beyond the 64 bits a value holds. The expected result is
    // therefore 0x1234, from the two lowest bytes alone.
    u128.data[15] = 0xFF;
    // The library reads through the pointer at the width the descriptor names, so each variable's
    // type must match its descriptor.
    ASSERT_EQ(sdp_attr_add_new(record.get(), 0x0203, SDP_UINT8, &u8), 0);
    ASSERT_EQ(sdp_attr_add_new(record.get(), 0x0201, SDP_UINT16, &u16), 0);
    ASSERT_EQ(sdp_attr_add_new(record.get(), 0x0202, SDP_UINT32, &u32), 0);
    ASSERT_EQ(sdp_attr_add_new(record.get(), 0x0204, SDP_UINT64, &u64), 0);
    ASSERT_EQ(sdp_attr_add_new(record.get(), 0x0206, SDP_INT8, &i8), 0);
    ASSERT_EQ(sdp_attr_add_new(record.get(), 0x0207, SDP_UINT128, &u128), 0);
    // Text has no integer value, so the table expects 0 for it beside its descriptor.
    ASSERT_EQ(sdp_attr_add_new(record.get(), 0x0100, SDP_TEXT_STR8, "Headset"), 0);

    const auto a = sdp_attributes_of(*record);
    struct case_t {
        std::uint16_t id;
        std::uint8_t descriptor;
        std::uint64_t value;
    };
    const case_t cases[] = {
        {0x0203, SDP_UINT8, 0x05},
        {0x0201, SDP_UINT16, 0x1395},
        {0x0202, SDP_UINT32, 0x12345},
        {0x0204, SDP_UINT64, 0x1122334455667788ULL},
        {0x0206, SDP_INT8, 0xFFFFFFFFFFFFFFFEULL},
#if __BYTE_ORDER == __LITTLE_ENDIAN
        {0x0207, SDP_UINT128, 0x1234},
#endif
        {0x0100, SDP_TEXT_STR8, 0},
    };
    for (const auto& c : cases) {
        // The id is printed in decimal on failure: 0x0203 shows as 515.
        SCOPED_TRACE(c.id);
        const auto it = a.find(c.id);
        ASSERT_NE(it, a.end());
        EXPECT_EQ(it->second.descriptor, c.descriptor);
        EXPECT_EQ(it->second.value, c.value);
    }
    // One entry for each attribute added above and none besides. The 128-bit one counts even where
    // its row is left out of the table.
    EXPECT_EQ(a.size(), 7u);
}

TEST(DeviceProperties, AnObjectThatCannotExistHasNoDevice) {
    std::string value = "untouched";
    EXPECT_EQ(read_device_text_property("not a path", "Address", value), property_result_e::no_device);
    // Unlike "not a path", this is a well-formed object path, so the answer must come from there
    // being no such device rather than from the path's syntax.
    EXPECT_EQ(read_device_text_property("/org/bluez/hci9/dev_00_00_00_00_00_00", "Address", value),
              property_result_e::no_device);
    EXPECT_EQ(value, "untouched");
}

}  // namespace
}  // namespace ulvor::platform::bluetooth
