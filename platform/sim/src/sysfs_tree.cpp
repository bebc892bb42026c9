/*
 * Builds a temporary folder laid out like sysfs, with one small text file per USB attribute, and
 * removes it with the object. Devices and plain directories both go below "devices" through
 * add_directory(), which also creates missing parents.
 */
#include "platform/sim/sysfs_tree.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace ulvor::platform::sim {

namespace fs = std::filesystem;

namespace {
void write_attribute(const fs::path& dir, const char* name, const std::string& value) {
  std::ofstream(dir / name) << value << '\n';
}
}  // namespace

SysfsTree::SysfsTree() {
  std::string pattern = (fs::temp_directory_path() / "ulvor-sysfs-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so root_ is set from pattern afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("sysfs tree: no temporary folder");
  root_ = pattern;
}

SysfsTree::~SysfsTree() {
  // With an error code remove_all reports a failure without a filesystem exception, which must not
  // leave a destructor.
  std::error_code e;
  fs::remove_all(root_, e);
}

fs::path SysfsTree::add_usb_device(const std::string& relative, const usb_node_t& n) {
  const fs::path dir = add_directory(relative);
  const std::string name = dir.filename().string();
  const auto dash = name.find('-');
  // The part after the first dash: "1-2.3" gives "2.3", while a name without a dash, such as
  // "usb1", gives "0".
  const std::string devpath = dash == std::string::npos ? "0" : name.substr(dash + 1);
  write_attribute(dir, "idVendor", fmt::format("{:04x}", n.vendor_id));
  write_attribute(dir, "idProduct", fmt::format("{:04x}", n.product_id));
  write_attribute(dir, "bcdDevice", fmt::format("{:04x}", n.version));
  write_attribute(dir, "bDeviceClass", fmt::format("{:02x}", n.device_class));
  write_attribute(dir, "devpath", devpath);
  // An empty string leaves the attribute file out instead of writing a blank one.
  if (!n.manufacturer.empty()) write_attribute(dir, "manufacturer", n.manufacturer);
  if (!n.product.empty()) write_attribute(dir, "product", n.product);
  if (!n.serial.empty()) write_attribute(dir, "serial", n.serial);
  return dir;
}

fs::path SysfsTree::add_directory(const std::string& relative) {
  const fs::path dir = root_ / "devices" / relative;
  fs::create_directories(dir);
  return dir;
}

}  // namespace ulvor::platform::sim
