#pragma once
// A device in a driver stack as the driver above sees it: call() hands it a request,
// which it completes (now or later, on any thread) or leaves pending. Also the
// request codes of the plug-and-play and power managers and of the USB bus.
// Implementations are safe from any thread; holders share them.
#include <cstdint>
#include <memory>

#include "platform/wdm/request.h"

namespace ulvor::platform::wdm {

class Device {
 public:
  virtual ~Device() = default;
  // STATUS_PENDING when the request completes later; else the status it completed with.
  virtual NTSTATUS call(const RequestPtr& request) = 0;
  virtual int stack_size() const { return 1; }
};

// Sends the request down and waits for it (a synchronous internal request).
NTSTATUS call_and_wait(Device& device, const RequestPtr& request);

namespace pnp {
constexpr std::uint8_t START_DEVICE = 0x00, QUERY_REMOVE_DEVICE = 0x01, REMOVE_DEVICE = 0x02,
                       CANCEL_REMOVE_DEVICE = 0x03, STOP_DEVICE = 0x04, QUERY_STOP_DEVICE = 0x05,
                       CANCEL_STOP_DEVICE = 0x06, QUERY_INTERFACE = 0x08, QUERY_CAPABILITIES = 0x09,
                       SURPRISE_REMOVAL = 0x17;
}
namespace power {
constexpr std::uint8_t WAIT_WAKE = 0x00, POWER_SEQUENCE = 0x01, SET_POWER = 0x02, QUERY_POWER = 0x03;
enum class Type { System, Device };
// Device states D0 (1) to D3 (4); 0 is unspecified. System states S0 (1) to S5 (6).
constexpr int D0 = 1, D1 = 2, D2 = 3, D3 = 4;
struct Request {
  Type type = Type::Device;
  int state = D0;
};
}  // namespace power

// The capabilities a bus reports for a device.
struct DeviceCapabilities {
  std::uint16_t size = 64;
  std::uint16_t version = 1;
  std::uint32_t address = 0xFFFFFFFF;
  std::uint32_t ui_number = 0xFFFFFFFF;
  bool surprise_removal_ok = false;
  // The device state for each system state S0..S5 (index 1..6; 0 unused).
  int device_state[7] = {0, 1, 4, 4, 4, 4, 4};
};

constexpr std::uint32_t IOCTL_INTERNAL_USB_SUBMIT_URB = 0x220003;
constexpr std::uint32_t IOCTL_INTERNAL_USB_RESET_PORT = 0x220007;

}  // namespace ulvor::platform::wdm
