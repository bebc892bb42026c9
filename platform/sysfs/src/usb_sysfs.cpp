/*
 * Finds the USB device behind a device node and reads its identity from sysfs attribute files. The
 * usual path is device_directory_of_node, then find_usb_device on the result, then read_usb_device
 * or port_number on the directory found. Attribute text comes through read_attribute, and the
 * hexadecimal ids through read_hex16 on top of it. No state is kept, so each call reads the files
 * anew.
 */
#include "platform/sysfs/usb_sysfs.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace ulvor::platform::sysfs {

namespace fs = std::filesystem;

namespace {

std::optional<uint16_t> read_hex16(const fs::path& dir, const char* name) {
  auto text = read_attribute(dir, name);
  if (!text) return std::nullopt;
  unsigned v = 0;
  auto [p, ec] = std::from_chars(text->data(), text->data() + text->size(), v, 16);
  // Empty or non-hexadecimal text and values above 0xFFFF count as absent; "09" gives 9.
  if (ec != std::errc() || v > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(v);
}

}  // namespace

std::optional<std::string> read_attribute(const fs::path& directory, const char* name) {
  std::ifstream in(directory / name);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::error_code device_directory_of_node(const fs::path& node, fs::path& directory, const fs::path& root) {
  struct stat st {};
  if (::stat(node.c_str(), &st) != 0) return {errno, std::system_category()};
  if (!S_ISCHR(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  // A node with device number 241:0 is looked up as dev/char/241:0 under the root, and canonical
  // follows that link to the real directory.
  const fs::path link = root / "dev" / "char" / (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
  std::error_code e;
  directory = fs::canonical(link, e);
  if (e) return std::make_error_code(std::errc::no_such_device);
  return {};
}

std::optional<fs::path> find_usb_device(const fs::path& directory) {
  std::error_code e;
  for (fs::path p = fs::weakly_canonical(directory, e); !p.empty(); p = p.parent_path()) {
    if (fs::exists(p / "idVendor", e) && fs::exists(p / "idProduct", e)) return p;
    // The parent of the root is the root itself, so without this the walk would never end.
    if (p == p.root_path()) break;
  }
  return std::nullopt;
}

uint32_t port_number(const fs::path& usb_device) {
  auto devpath = read_attribute(usb_device, "devpath");
  if (!devpath || devpath->empty() || *devpath == "0") return 0;
  const auto dot = devpath->find_last_of('.');
  const std::string last = dot == std::string::npos ? *devpath : devpath->substr(dot + 1);
  uint32_t v = 0;
  // For "2.4" `last` is "4"; text that is no number leaves 0.
  std::from_chars(last.data(), last.data() + last.size(), v);
  return v;
}

bool is_hub(const fs::path& usb_device) {
  auto c = read_hex16(usb_device, "bDeviceClass");
  return c && *c == 9;
}

std::error_code read_usb_device(const fs::path& usb_device, usb_device_attributes_t& a) {
  // Cleared first, so after a failure nothing of an earlier device remains.
  a = {};
  auto vid = read_hex16(usb_device, "idVendor");
  auto pid = read_hex16(usb_device, "idProduct");
  if (!vid || !pid) return std::make_error_code(std::errc::no_such_device);
  a.vendor_id = *vid;
  a.product_id = *pid;
  a.version = read_hex16(usb_device, "bcdDevice").value_or(0);
  a.device_class = static_cast<uint8_t>(read_hex16(usb_device, "bDeviceClass").value_or(0));
  a.manufacturer = read_attribute(usb_device, "manufacturer").value_or("");
  a.product = read_attribute(usb_device, "product").value_or("");
  a.serial = read_attribute(usb_device, "serial").value_or("");
  return {};
}

}  // namespace ulvor::platform::sysfs
