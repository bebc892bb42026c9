#pragma once
// USB request blocks as a function driver sends them to the bus below inside an
// internal device-control request (IOCTL_INTERNAL_USB_SUBMIT_URB, the URB in the
// request's context): transfers of every type, pipe abort and reset, configuration
// and interface selection, descriptor reads. The bus fills in the status, the
// transferred length, the pipes of a selection and the isochronous packet results.
// A URB belongs to its sender; the bus touches it only until it completes the request.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/wdm/request.h"
#include "platform/wdm/status.h"

namespace ulvor::platform::usb {

enum class UrbFunction : std::uint16_t {
  SelectConfiguration = 0x0000,
  SelectInterface = 0x0001,
  AbortPipe = 0x0002,
  BulkOrInterruptTransfer = 0x0009,
  IsochTransfer = 0x000A,
  GetDescriptorFromDevice = 0x000B,
  VendorDevice = 0x0017,
  ClassDevice = 0x001A,
  ClassInterface = 0x001B,
  SyncResetPipeAndClearStall = 0x001E,
};

enum class PipeType : std::uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

constexpr std::uint32_t USBD_TRANSFER_DIRECTION_IN = 0x1;
constexpr std::uint32_t USBD_SHORT_TRANSFER_OK = 0x2;
constexpr std::uint32_t USBD_START_ISO_TRANSFER_ASAP = 0x4;

using PipeHandle = std::uint32_t;  // 0: none
using ConfigurationHandle = std::uint32_t;

struct PipeInformation {
  std::uint8_t endpoint = 0;
  PipeType type = PipeType::Control;
  std::uint16_t max_packet_size = 0;
  std::uint8_t interval = 0;
  PipeHandle handle = 0;
};

struct InterfaceInformation {
  std::uint8_t number = 0;
  std::uint8_t alternate = 0;
  std::uint8_t interface_class = 0;
  std::uint8_t subclass = 0;
  std::uint8_t protocol = 0;
  std::vector<PipeInformation> pipes;
};

struct IsoPacket {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;  // filled in for IN transfers
  wdm::USBD_STATUS status = wdm::USBD_STATUS_SUCCESS;
};

struct Urb {
  UrbFunction function = UrbFunction::BulkOrInterruptTransfer;
  wdm::USBD_STATUS status = wdm::USBD_STATUS_SUCCESS;

  // Selection: the configuration descriptor (empty: deconfigure) and the interfaces
  // with their alternate settings; the bus fills in the pipes and the handle.
  std::vector<std::uint8_t> configuration_descriptor;
  std::vector<InterfaceInformation> interfaces;
  ConfigurationHandle configuration = 0;

  // Transfers, abort and reset.
  PipeHandle pipe = 0;
  std::uint32_t flags = 0;
  std::span<std::uint8_t> buffer;
  std::uint32_t transferred = 0;

  // Descriptor reads and vendor or class requests on the default pipe.
  std::uint8_t descriptor_type = 0;
  std::uint8_t descriptor_index = 0;
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;

  // Isochronous transfers.
  std::uint32_t start_frame = 0;
  std::vector<IsoPacket> packets;
  // A write's short rest: one more descriptor after the packets, outside their count.
  std::optional<IsoPacket> rest;
};

// The bus's USBDI interface as a query-interface request returns it.
struct UsbdiBusInterface {
  std::uint16_t size = 36;
  std::uint16_t version = 1;
  bool high_speed = false;
};

// A bus's handle of the pipe of an endpoint.
inline PipeHandle pipe_handle_of(std::uint8_t endpoint) { return 0x100u | endpoint; }
inline std::uint8_t endpoint_of(PipeHandle pipe) { return static_cast<std::uint8_t>(pipe & 0xFF); }

// Fills in an interface's class, subclass, protocol and pipes from the setting (its number
// and alternate) in a configuration descriptor; false when the descriptor has no such
// setting.
bool fill_interface_setting(std::span<const std::uint8_t> configuration, InterfaceInformation& info);

// An internal request carrying `urb` for the bus below; the URB stays alive with it.
wdm::RequestPtr make_urb_request(std::shared_ptr<Urb> urb);
// The URB a request carries; null for any other request.
std::shared_ptr<Urb> urb_of(const wdm::Request& request);

}  // namespace ulvor::platform::usb
