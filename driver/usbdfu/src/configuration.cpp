#include "usbdfu/configuration.h"

#include <cstdio>

#include "platform/wdm/device.h"

namespace ulvor::usbdfu {

std::optional<std::string> parameters_path(std::string_view registry_path) {
  const auto slash = registry_path.find_last_of('\\');
  const std::string_view name = slash == std::string_view::npos ? registry_path : registry_path.substr(slash + 1);
  if (name.size() > kServiceNameLimit) return std::nullopt;
  return std::string(name) + "\\Parameters";
}

std::uint32_t effective_idle_seconds(std::uint32_t value) {
  return value > 0 && value < kMinimumIdleSeconds ? kMinimumIdleSeconds : value;
}

std::string usb_flags_key(std::uint16_t vendor, std::uint16_t product, std::uint16_t release) {
  const std::uint32_t ids = static_cast<std::uint32_t>(vendor) << 16 | product;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s%X%s%X", ids < 0x10000000 ? "0" : "", ids, release < 0x1000 ? "0" : "",
                release);
  return std::string("\\UsbFlags\\") + buffer;
}

bool is_dfu_mode(std::span<const std::uint8_t> d, const usb::InterfaceInformation* first) {
  std::uint8_t cls = d.size() > 6 ? d[4] : 0, sub = d.size() > 6 ? d[5] : 0, proto = d.size() > 6 ? d[6] : 0;
  if (cls == 0 && sub == 0 && proto == 0) {
    cls = first ? first->interface_class : 0;
    sub = first ? first->subclass : 0;
    proto = first ? first->protocol : 0;
  }
  return cls == 0xFE && sub == 0x01 && (proto == 0x00 || proto == 0x02);
}

std::vector<std::uint8_t> interface_numbers(std::span<const std::uint8_t> d) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < d.size() && d[i] >= 2 && i + d[i] <= d.size(); i += d[i])
    if (d[i + 1] == 4 && d[i] >= 9 && d[i + 3] == 0) out.push_back(d[i + 2]);
  return out;
}

int idle_device_state(const int (&device_state)[7]) {
  int result = 0;
  for (int s = 2; s <= 4; ++s)
    if (device_state[s] < wdm::power::D3) result = device_state[s];
  return result;
}

}  // namespace ulvor::usbdfu
