#pragma once
// USB identity from sysfs: the Linux stand-in for asking a device's hub for its device
// descriptor and strings. The kernel reads them from the hub port when the device
// arrives and keeps them as attributes of the device's directory
// (idVendor, idProduct, bcdDevice, manufacturer, product, serial, devpath).
// The tree's root is a parameter so that tests can give a tree of their own.
// Pure reads; safe from any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace ulvor::platform::sysfs {

constexpr const char* kSysfsRoot = "/sys";

struct usb_device_attributes_t {
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  uint16_t version = 0;
  uint8_t device_class = 0;
  std::string manufacturer;
  std::string product;
  std::string serial;
};

// The sysfs directory of a character device node (/dev/hidraw0 -> /sys/devices/...),
// through <root>/dev/char/<major>:<minor>.
std::error_code device_directory_of_node(const std::filesystem::path& node, std::filesystem::path& directory,
                                         const std::filesystem::path& root = kSysfsRoot);

// Walks up from `directory` (the directory itself first) to the first USB device, the
// first directory with idVendor and idProduct.
std::optional<std::filesystem::path> find_usb_device(const std::filesystem::path& directory);

// The device's port on its parent hub: the last number of its devpath (1-2.4 -> 4);
// 0 for a root hub.
uint32_t port_number(const std::filesystem::path& usb_device);

// A USB device whose device class is 9 (hub).
bool is_hub(const std::filesystem::path& usb_device);

// Missing strings are left empty; a missing id fails with no_such_device.
std::error_code read_usb_device(const std::filesystem::path& usb_device, usb_device_attributes_t& attributes);

// One attribute's text without its trailing newline; empty when absent.
std::optional<std::string> read_attribute(const std::filesystem::path& directory, const char* name);

}  // namespace ulvor::platform::sysfs
