/*
 * Checks the DFU descriptor walk on literal bytes, and the error open_usbfs gives for a missing
 * path.
 */
#include "platform/usb/usb_descriptors.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/usb/usbfs_device.h"

namespace {

using namespace ulvor::platform::usb;

TEST(UsbDescriptors, FindsDfuFunctionalDescriptor) {
  const std::vector<uint8_t> config = {
      9, 2, 27, 0, 1, 1, 0, 0x80, 50,     // configuration
      9, 4, 0, 0, 0, 0xFE, 1, 2, 0,       // interface: DFU, protocol 2
      9, 0x21, 0x0D, 0xFF, 0x00, 0x00, 0x04, 0x10, 0x01,  // functional: 1024-byte blocks
  };
  // The walk skips two 9-byte descriptors and matches at offset 18; 0x00, 0x04 reads as 1024.
  auto f = find_dfu_functional(config);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->transfer_size, 1024);
  EXPECT_EQ(f->attributes, 0x0D);
  EXPECT_EQ(f->dfu_version, 0x0110);
}

TEST(UsbDescriptors, ZeroLengthOrTruncatedDescriptorEndsWalk) {
  EXPECT_FALSE(find_dfu_functional(std::vector<uint8_t>{0, 2, 9, 0x21, 0, 0, 0, 4, 0}));
  // The length claims 9 bytes but only 5 are present.
  EXPECT_FALSE(find_dfu_functional(std::vector<uint8_t>{9, 0x21, 0, 0, 0}));
}

TEST(UsbfsDevice, MissingNodeIsRemovedDevice) {
  std::error_code e;
  EXPECT_FALSE(open_usbfs("/nonexistent/bus/usb/001/001", e));
  // ENOENT from open arrives here as ENODEV.
  EXPECT_EQ(e, std::errc::no_such_device);
}

}  // namespace
