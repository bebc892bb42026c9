#pragma once
// The pure decisions the dongle driver takes from descriptors and settings.
// Free functions; safe from any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/usb/urb.h"

namespace ulvor::usbdfu {

namespace wdm = platform::wdm;
namespace usb = platform::usb;

// The device-name prefix when the service sets none.
inline constexpr std::string_view kDefaultFdName = "CSR";
// Characters of the service key name the driver keeps; a longer name fails entry.
constexpr std::size_t kServiceNameLimit = 32;
// Numbers for device objects and for links.
constexpr int kNameNumbers = 256;
// Idle times from 1 to this many seconds minus one are raised to it.
constexpr std::uint32_t kMinimumIdleSeconds = 30;
// Attempts at the configuration descriptor while memory is short.
constexpr int kConfigurationAttempts = 3;
// The first buffer for the configuration descriptor.
constexpr std::uint32_t kFirstConfigurationBuffer = 521;
// Interfaces whose information the device keeps.
constexpr std::size_t kKeptInterfaces = 3;
// Written by the driver as "DisableOnSoftRemove" when absent; read back with this default.
constexpr std::uint32_t kSoftRemoveAbsent = 0xDEED;

// "\Parameters" relative path for the service named last in `registry_path`;
// nullopt when the name is longer than kServiceNameLimit.
std::optional<std::string> parameters_path(std::string_view registry_path);

// The "IdleTime" value as used: 1 to 29 become 30; 0 stays 0.
std::uint32_t effective_idle_seconds(std::uint32_t value);

// "\UsbFlags\" key name: vendor and product as eight hexadecimal digits and the release
// as four, each group given one leading "0" when below 0x10000000 or 0x1000.
std::string usb_flags_key(std::uint16_t vendor, std::uint16_t product, std::uint16_t release);

// A dongle is in DFU mode when class, subclass and protocol read FE, 01 and 00 or 02;
// a device descriptor of all zeros defers to the first interface.
bool is_dfu_mode(std::span<const std::uint8_t> device_descriptor, const usb::InterfaceInformation* first_interface);

// The interface numbers with an alternate setting 0 in a configuration descriptor, in order.
std::vector<std::uint8_t> interface_numbers(std::span<const std::uint8_t> configuration_descriptor);

// The lowest device state below D3 among those for S1, S2 and S3; 0 when none.
int idle_device_state(const int (&device_state)[7]);

}  // namespace ulvor::usbdfu
