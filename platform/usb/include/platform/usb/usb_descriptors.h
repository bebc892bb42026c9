#pragma once
// Reading the descriptor chain of a configuration descriptor (USB 2.0 §9.6).
#include <cstdint>
#include <optional>
#include <span>

namespace ulvor::platform::usb {

constexpr uint8_t kDescriptorTypeConfiguration = 2;
constexpr uint8_t kDescriptorTypeInterface = 4;
// The DFU functional descriptor (USB DFU 1.1 §4.1.3).
constexpr uint8_t kDescriptorTypeDfuFunctional = 0x21;

struct dfu_functional_t {
  uint8_t attributes = 0;  // bit 3: will detach, bit 2: manifestation tolerant
  uint16_t detach_timeout = 0;
  uint16_t transfer_size = 0;
  uint16_t dfu_version = 0;
};

// The first DFU functional descriptor in the chain; a descriptor whose length byte is
// below 2 or runs past the end ends the walk.
std::optional<dfu_functional_t> find_dfu_functional(std::span<const uint8_t> configuration);

}  // namespace ulvor::platform::usb
