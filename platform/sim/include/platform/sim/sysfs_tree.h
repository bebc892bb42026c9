#pragma once
// A sysfs tree of our own in a temporary folder, for code that reads USB identity from
// sysfs: USB devices with their attributes, interfaces and class nodes below them.
// Removed with the object.
#include <cstdint>
#include <filesystem>
#include <string>

namespace ulvor::platform::sim {

struct usb_node_t {
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  uint16_t version = 0;
  uint8_t device_class = 0;
  std::string manufacturer, product, serial;  // empty: attribute absent
};

class SysfsTree {
 public:
  SysfsTree();
  ~SysfsTree();
  SysfsTree(const SysfsTree&) = delete;
  SysfsTree& operator=(const SysfsTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // A USB device at `relative` (below devices/, e.g. "usb1/1-2/1-2.4") with its devpath
  // taken from the last path element ("1-2.4" -> "2.4", "usb1" -> "0").
  std::filesystem::path add_usb_device(const std::string& relative, const usb_node_t& node);
  // A plain directory below a device (an interface, a tty or hidraw node).
  std::filesystem::path add_directory(const std::string& relative);

 private:
  std::filesystem::path root_;
};

}  // namespace ulvor::platform::sim
