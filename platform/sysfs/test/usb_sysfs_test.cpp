/*
 * Checks the sysfs lookups against trees built by sim::SysfsTree: identity and port of a device
 * found from a directory below it, and the lookup of a node through dev/char.
 */
#include "platform/sysfs/usb_sysfs.h"

#include <gtest/gtest.h>

#include "platform/sim/sysfs_tree.h"

namespace {

using namespace ulvor::platform;

TEST(SysfsTree, UsbIdentityOfAnInterfaceNode) {
  sim::SysfsTree tree;
  tree.add_usb_device("usb1", {0x1d6b, 0x0002, 0x0601, 9, "Linux", "root hub", ""});
  tree.add_usb_device("usb1/1-2", {0x05e3, 0x0608, 0x6060, 9, "", "USB2.0 Hub", ""});
  tree.add_usb_device("usb1/1-2/1-2.4", {0x0b0e, 0x2466, 0x0123, 0, "Vendor", "Headset", ""});
  const auto tty = tree.add_directory("usb1/1-2/1-2.4/1-2.4:1.0/tty/ttyACM0");

  // The walk passes tty and the interface directory and stops at 1-2.4, before the hub above it,
  // which has ids too.
  auto dev = sysfs::find_usb_device(tty);
  ASSERT_TRUE(dev);
  EXPECT_EQ(sysfs::port_number(*dev), 4u);
  EXPECT_TRUE(sysfs::is_hub(dev->parent_path()));
  sysfs::usb_device_attributes_t a;
  ASSERT_FALSE(sysfs::read_usb_device(*dev, a));
  EXPECT_EQ(a.vendor_id, 0x0b0e);
  EXPECT_EQ(a.product, "Headset");
  EXPECT_EQ(a.serial, "");
  EXPECT_EQ(sysfs::port_number(tree.root() / "devices/usb1"), 0u);
}

TEST(SysfsTree, NodeResolvesThroughDevChar) {
  sim::SysfsTree tree;
  const auto dev = tree.add_directory("virtual/mem/null");
  std::filesystem::create_directories(tree.root() / "dev/char");
  std::filesystem::create_directory_symlink(dev, tree.root() / "dev/char/1:3");
  std::filesystem::path found;
  ASSERT_FALSE(sysfs::device_directory_of_node("/dev/null", found, tree.root()));
  EXPECT_EQ(found, std::filesystem::canonical(dev));
  // /dev/null is 1:3 on Linux and has a link in this tree; /dev/zero is 1:5 and has none.
  EXPECT_EQ(sysfs::device_directory_of_node("/dev/zero", found, tree.root()), std::errc::no_such_device);
  EXPECT_FALSE(sysfs::find_usb_device(dev));
}

}  // namespace
