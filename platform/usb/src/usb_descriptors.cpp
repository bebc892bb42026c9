/*
 * Walks length-prefixed descriptors to the first DFU functional one and decodes its little-endian
 * fields.
 */
#include "platform/usb/usb_descriptors.h"

namespace ulvor::platform::usb {

std::optional<dfu_functional_t> find_dfu_functional(std::span<const uint8_t> d) {
  for (size_t i = 0; i + 2 <= d.size();) {
    const uint8_t len = d[i];
    // A length below 2 cannot cover its own header, and 0 would loop forever.
    if (len < 2 || i + len > d.size()) break;
    if (d[i + 1] == kDescriptorTypeDfuFunctional && len >= 7) {
      dfu_functional_t f;
      f.attributes = d[i + 2];
      f.detach_timeout = static_cast<uint16_t>(d[i + 3] | d[i + 4] << 8);
      f.transfer_size = static_cast<uint16_t>(d[i + 5] | d[i + 6] << 8);
      // Seven-byte descriptors carry no version, so the field keeps its default.
      if (len >= 9) f.dfu_version = static_cast<uint16_t>(d[i + 7] | d[i + 8] << 8);
      return f;
    }
    i += len;
  }
  return std::nullopt;
}

}  // namespace ulvor::platform::usb
