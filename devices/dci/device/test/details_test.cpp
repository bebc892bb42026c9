/*
 * Checks how internal_device_details_t derives a device's effective serial and device id from a
 * USB serial, a protocol serial or a DECT address, and which inputs it drops. The serial check is
 * passed in as a function, so these tests use a plain length check and do not depend on a device.
 */
#include <gtest/gtest.h>

#include "dci/device/device_details.h"

namespace ulvor::dci::test {
namespace {

// Looks at the length alone, so a rejected serial in these tests is one of the wrong length.
bool sixteen(const std::string& s) { return s.size() == 16; }

TEST(Details, MakerSerialsAreCutAtTheUnderscore) {
    hardware_id_t id;
    id.vendor_id = 0x1395;
    // Nineteen characters, which the check would refuse; cut at the underscore, sixteen are left
    // and pass.
    id.serial_number = "ABCDEFGHIJKLMNOP_12";
    internal_device_details_t details(id);
    details.update_serial_locked(sixteen);
    EXPECT_EQ(details.effective_serial(), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(details.device_id(), "ABCDEFGHIJKLMNOP");

    // Under this vendor id the same serial is not cut, so all nineteen characters reach the check
    // and no effective serial remains.
    id.vendor_id = 0x046D;
    internal_device_details_t other(id);
    other.update_serial_locked(sixteen);
    EXPECT_EQ(other.effective_serial(), "");
}

TEST(Details, AnInvalidProtocolSerialKeepsTheEarlierDerivation) {
    internal_device_details_t details;
    details.set_protocol_serial("PROTOCOL12345678", sixteen);
    EXPECT_EQ(details.device_id(), "PROTOCOL12345678");
    // Five characters fail the check, and the id taken from the earlier valid serial must survive
    // that.
    details.set_protocol_serial("short", sixteen);
    EXPECT_EQ(details.device_id(), "PROTOCOL12345678");
}

TEST(Details, ADeviceWithOnlyADectAddressIsNamedByIt) {
    internal_device_details_t details;
    // The bytes are written in decimal and joined with dashes, and the same text serves as device
    // id and public address.
    details.set_dect_address({1, 2, 3, 4, 5});
    EXPECT_EQ(details.device_id(), "1-2-3-4-5");
    EXPECT_EQ(details.get_public_details().address, "1-2-3-4-5");
}

TEST(Details, AControlCharacterInTheUsbSerialClearsIt) {
    hardware_id_t id;
    id.vendor_id = 0x046D;
    // One control character discards the whole serial; the good part "ABC" is not kept.
    id.serial_number = std::string("ABC\x01");
    internal_device_details_t details(id);
    details.update_serial_locked(sixteen);
    EXPECT_EQ(details.hardware_id().serial_number, "");
}

TEST(Details, OnlyThirtySixCharacterGuidsAreKept) {
    internal_device_details_t details;
    // One character below and one above the limit. Only the length counts: 36 times the letter a
    // is accepted, without any dashes.
    details.set_product_guid(std::string(35, 'a'));
    details.set_product_guid(std::string(37, 'a'));
    EXPECT_FALSE(details.get_public_details().product_guid.has_value());
    details.set_product_guid(std::string(36, 'a'));
    EXPECT_TRUE(details.get_public_details().product_guid.has_value());
}

}  // namespace
}  // namespace ulvor::dci::test
