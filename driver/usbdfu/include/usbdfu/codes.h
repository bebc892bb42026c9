#pragma once
// The dongle driver's device-control codes and fixed values as user mode sees them.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ulvor::usbdfu {

constexpr std::uint32_t IOCTL_SEND_HCI_COMMAND = 0x220000;
constexpr std::uint32_t IOCTL_SEND_HCI_COMMAND_DIRECT = 0x220002;
constexpr std::uint32_t IOCTL_READ_HCI_EVENT = 0x220004;
constexpr std::uint32_t IOCTL_GET_DEVICE_SPEED = 0x220008;
constexpr std::uint32_t IOCTL_GET_DRIVER_IDENTITY = 0x22000C;
constexpr std::uint32_t IOCTL_GET_CONFIGURATION_DESCRIPTOR = 0x220010;
constexpr std::uint32_t IOCTL_GET_DEVICE_DESCRIPTOR = 0x220014;
constexpr std::uint32_t IOCTL_RESET_USB_PORT = 0x220018;
constexpr std::uint32_t IOCTL_WRITE_ACL_DATA_SYNC = 0x220028;
constexpr std::uint32_t IOCTL_WRITE_ACL_DATA_SYNC_DIRECT = 0x22002A;
constexpr std::uint32_t IOCTL_READ_ACL_DATA = 0x22002C;
constexpr std::uint32_t IOCTL_WAIT_FOR_HCI_EVENT = 0x220030;
constexpr std::uint32_t IOCTL_WAIT_FOR_ACL_DATA = 0x220034;
constexpr std::uint32_t IOCTL_INTERFACE_CLASS_REQUEST = 0x220038;
constexpr std::uint32_t IOCTL_SELECT_SCO_ALT_SETTING = 0x220040;
constexpr std::uint32_t IOCTL_ISOCH_WRITE = 0x220044;
constexpr std::uint32_t IOCTL_ISOCH_READ = 0x220048;
constexpr std::uint32_t IOCTL_NOTHING_19 = 0x22004C;
constexpr std::uint32_t IOCTL_SET_COMMAND_VALUE = 0x220050;
constexpr std::uint32_t IOCTL_NOTHING_21 = 0x220054;
constexpr std::uint32_t IOCTL_ISOCH_READ_DIRECT = 0x22005A;

// Returned by IOCTL_GET_DRIVER_IDENTITY with its terminating zero (38 bytes).
inline constexpr std::string_view kDriverIdentity = "CSR BlueCore USB Kernel Device Driver";
constexpr std::size_t kDriverIdentitySize = kDriverIdentity.size() + 1;

// The 6-byte header of an interface class request: type (bit 7: device to host),
// request, value and index little endian.
constexpr std::size_t kClassRequestHeader = 6;

constexpr std::uint32_t kSpeedFull = 1;
constexpr std::uint32_t kSpeedHigh = 2;

}  // namespace ulvor::usbdfu
