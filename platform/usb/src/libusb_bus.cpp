#include "platform/usb/libusb_bus.h"

#include <fcntl.h>
#include <libusb.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/usb/usbfs_device.h"

namespace ulvor::platform::usb {

namespace {

using namespace wdm;

constexpr std::size_t kSetupLength = LIBUSB_CONTROL_SETUP_SIZE;

// One URB in flight as a libusb transfer.
struct InFlight {
  RequestPtr request;
  std::shared_ptr<Urb> urb;
  libusb_transfer* transfer = nullptr;
  std::vector<std::uint8_t> control;  // setup and data of a default-pipe transfer
  std::uint8_t endpoint = 0;
};

class LibusbBus : public Device, public std::enable_shared_from_this<LibusbBus> {
 public:
  LibusbBus(libusb_context* context, libusb_device_handle* handle, int fd)
      : m_context(context), m_handle(handle), m_fd(fd) {
    libusb_set_auto_detach_kernel_driver(m_handle, 1);
    m_events = std::thread([this] { run_events(); });
  }

  ~LibusbBus() override {
    std::vector<libusb_transfer*> left;
    {
      std::lock_guard lock(m_mutex);
      for (auto& [transfer, flight] : m_flights) left.push_back(transfer);
    }
    for (auto* transfer : left) libusb_cancel_transfer(transfer);
    {
      // The cancelled transfers call back on the event thread; wait for them.
      std::unique_lock lock(m_mutex);
      m_idle.wait(lock, [this] { return m_flights.empty(); });
    }
    release_interfaces();
    m_running = false;
    libusb_interrupt_event_handler(m_context);
    m_events.join();
    libusb_close(m_handle);
    libusb_exit(m_context);
    ::close(m_fd);
  }

  NTSTATUS call(const RequestPtr& request) override {
    switch (request->major()) {
      case Major::Pnp:
        return pnp(request);
      case Major::Power:
        set_power(*request);
        request->complete(STATUS_SUCCESS, 0);
        return STATUS_SUCCESS;
      case Major::SystemControl:
        request->complete(STATUS_SUCCESS, 0);
        return STATUS_SUCCESS;
      case Major::InternalDeviceControl:
        if (request->control_code == IOCTL_INTERNAL_USB_RESET_PORT) {
          const int r = libusb_reset_device(m_handle);
          const NTSTATUS status = r == 0 ? STATUS_SUCCESS : bus_status_of_error(r).status;
          request->complete(status, 0);
          return status;
        }
        if (auto urb = urb_of(*request)) return submit(request, urb);
        break;
      default:
        break;
    }
    request->complete(STATUS_INVALID_DEVICE_REQUEST, 0);
    return STATUS_INVALID_DEVICE_REQUEST;
  }

 private:
  void run_events() {
    while (m_running) {
      timeval limit{0, 200000};
      libusb_handle_events_timeout_completed(m_context, &limit, nullptr);
    }
  }

  // A device state below D0 lets the kernel suspend the device while nothing is in flight
  // (USB runtime suspend); D0 wakes it and keeps it awake. A kernel without the requests
  // (before 5.7) keeps the device awake; the request still succeeds, as a bus that cannot
  // power a device down does.
  void set_power(const Request& request) {
    auto what = std::static_pointer_cast<power::Request>(request.context);
    if (request.minor() != power::SET_POWER || !what || what->type != power::Type::Device) return;
#if defined(USBDEVFS_ALLOW_SUSPEND) && defined(USBDEVFS_FORBID_SUSPEND)
    ::ioctl(m_fd, what->state == power::D0 ? USBDEVFS_FORBID_SUSPEND : USBDEVFS_ALLOW_SUSPEND);
#endif
  }

  NTSTATUS finish(const RequestPtr& request, Urb& urb, bus_status_t status) {
    urb.status = status.usbd;
    request->complete(status.status, request->information());
    return status.status;
  }

  NTSTATUS pnp(const RequestPtr& request) {
    if (request->minor() == pnp::QUERY_CAPABILITIES) {
      if (auto caps = std::static_pointer_cast<DeviceCapabilities>(request->context)) {
        *caps = bus_capabilities(caps->surprise_removal_ok);
      }
    } else if (request->minor() == pnp::QUERY_INTERFACE) {
      if (auto bus = std::static_pointer_cast<UsbdiBusInterface>(request->context)) {
        bus->high_speed = libusb_get_device_speed(libusb_get_device(m_handle)) >= LIBUSB_SPEED_HIGH;
      }
    }
    request->complete(STATUS_SUCCESS, 0);
    return STATUS_SUCCESS;
  }

  NTSTATUS submit(const RequestPtr& request, const std::shared_ptr<Urb>& urb) {
    urb->transferred = 0;
    switch (urb->function) {
      case UrbFunction::SelectConfiguration:
        return finish(request, *urb, select_configuration(*urb));
      case UrbFunction::SelectInterface:
        return finish(request, *urb, select_interface(*urb));
      case UrbFunction::AbortPipe:
        abort_pipe(endpoint_of(urb->pipe));
        return finish(request, *urb, {});
      case UrbFunction::SyncResetPipeAndClearStall: {
        const int r = libusb_clear_halt(m_handle, endpoint_of(urb->pipe));
        return finish(request, *urb, r == 0 ? bus_status_t{} : bus_status_of_error(r));
      }
      case UrbFunction::GetDescriptorFromDevice:
      case UrbFunction::VendorDevice:
      case UrbFunction::ClassDevice:
      case UrbFunction::ClassInterface:
      case UrbFunction::BulkOrInterruptTransfer:
      case UrbFunction::IsochTransfer:
        return start_transfer(request, urb);
    }
    return finish(request, *urb, {USBD_STATUS_STALL_PID, STATUS_INVALID_PARAMETER});
  }

  bus_status_t select_configuration(Urb& urb) {
    if (urb.configuration_descriptor.empty()) {
      release_interfaces();
      return {};
    }
    if (urb.configuration_descriptor.size() < 9) return {USBD_STATUS_STALL_PID, STATUS_INVALID_PARAMETER};
    const int wanted = urb.configuration_descriptor[5];
    int current = -1;
    if (libusb_get_configuration(m_handle, &current) == 0 && current != wanted) {
      if (const int r = libusb_set_configuration(m_handle, wanted); r != 0) return bus_status_of_error(r);
    }
    for (auto& info : urb.interfaces) {
      if (!fill_interface_setting(urb.configuration_descriptor, info)) return {USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL};
      // A configuration starts each interface at its first setting; many devices stall a
      // request for the setting they are in.
      if (const auto status = claim_and_select(info, info.alternate != 0); status.status != STATUS_SUCCESS) {
        return status;
      }
    }
    std::lock_guard lock(m_mutex);
    m_configuration = urb.configuration_descriptor;
    urb.configuration = 1;
    return {};
  }

  bus_status_t select_interface(Urb& urb) {
    std::vector<std::uint8_t> configuration;
    {
      std::lock_guard lock(m_mutex);
      configuration = m_configuration;
    }
    if (urb.interfaces.empty() || !fill_interface_setting(configuration, urb.interfaces.front())) {
      return {USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL};
    }
    return claim_and_select(urb.interfaces.front(), true);
  }

  bus_status_t claim_and_select(const InterfaceInformation& info, bool select) {
    bool claimed = false;
    {
      std::lock_guard lock(m_mutex);
      claimed = m_claimed.count(info.number) != 0;
    }
    if (!claimed) {
      if (const int r = libusb_claim_interface(m_handle, info.number); r != 0) return bus_status_of_error(r);
      std::lock_guard lock(m_mutex);
      m_claimed.insert(info.number);
    }
    if (select) {
      if (const int r = libusb_set_interface_alt_setting(m_handle, info.number, info.alternate); r != 0) {
        return bus_status_of_error(r);
      }
    }
    return {};
  }

  void release_interfaces() {
    std::set<std::uint8_t> claimed;
    {
      std::lock_guard lock(m_mutex);
      claimed.swap(m_claimed);
    }
    // Releasing gives the interface back to the kernel's driver.
    for (const auto number : claimed) libusb_release_interface(m_handle, number);
  }

  void abort_pipe(std::uint8_t endpoint) {
    std::vector<libusb_transfer*> cancel;
    {
      std::lock_guard lock(m_mutex);
      for (auto& [transfer, flight] : m_flights) {
        if (flight->endpoint == endpoint) cancel.push_back(transfer);
      }
    }
    for (auto* transfer : cancel) libusb_cancel_transfer(transfer);
  }

  NTSTATUS start_transfer(const RequestPtr& request, const std::shared_ptr<Urb>& urb) {
    auto flight = std::make_unique<InFlight>();
    flight->request = request;
    flight->urb = urb;
    const auto setup = default_pipe_setup(*urb);
    const int packets = urb->function == UrbFunction::IsochTransfer ? static_cast<int>(iso_packet_lengths(*urb).size()) : 0;
    libusb_transfer* transfer = libusb_alloc_transfer(packets);
    if (!transfer) return finish(request, *urb, bus_status_of_error(LIBUSB_ERROR_NO_MEM));
    flight->transfer = transfer;
    const auto length = static_cast<int>(urb->buffer.size());
    if (setup) {
      flight->control.assign(kSetupLength + setup->length, 0);
      libusb_fill_control_setup(flight->control.data(), setup->request_type, setup->request, setup->value,
                                setup->index, setup->length);
      if ((setup->request_type & LIBUSB_ENDPOINT_IN) == 0 && setup->length > 0) {
        std::memcpy(flight->control.data() + kSetupLength, urb->buffer.data(), setup->length);
      }
      libusb_fill_control_transfer(transfer, m_handle, flight->control.data(), &LibusbBus::completed, this, 0);
    } else {
      std::uint8_t endpoint = endpoint_of(urb->pipe);
      flight->endpoint = endpoint;
      if (urb->function == UrbFunction::IsochTransfer) {
        libusb_fill_iso_transfer(transfer, m_handle, endpoint, urb->buffer.data(), length, packets,
                                 &LibusbBus::completed, this, 0);
        const auto lengths = iso_packet_lengths(*urb);
        for (int i = 0; i < packets; ++i) transfer->iso_packet_desc[i].length = lengths[static_cast<std::size_t>(i)];
        transfer->length = 0;
        for (const auto n : lengths) transfer->length += static_cast<int>(n);
      } else {
        const auto type = pipe_type_of(endpoint);
        if (type == PipeType::Interrupt) {
          libusb_fill_interrupt_transfer(transfer, m_handle, endpoint, urb->buffer.data(), length,
                                         &LibusbBus::completed, this, 0);
        } else {
          libusb_fill_bulk_transfer(transfer, m_handle, endpoint, urb->buffer.data(), length, &LibusbBus::completed,
                                    this, 0);
        }
      }
    }
    request->mark_pending();
    {
      std::lock_guard lock(m_mutex);
      m_flights.emplace(transfer, std::move(flight));
    }
    if (const int r = libusb_submit_transfer(transfer); r != 0) {
      std::unique_ptr<InFlight> gone = take(transfer);
      libusb_free_transfer(transfer);
      finish(request, *urb, bus_status_of_error(r));
      return STATUS_PENDING;
    }
    std::weak_ptr<LibusbBus> self = weak_from_this();
    if (!request->set_cancel_routine([self, transfer](Request&) {
          if (auto bus = self.lock()) bus->cancel(transfer);
        })) {
      cancel(transfer);
    }
    return STATUS_PENDING;
  }

  void cancel(libusb_transfer* transfer) {
    std::lock_guard lock(m_mutex);
    if (m_flights.count(transfer)) libusb_cancel_transfer(transfer);
  }

  std::unique_ptr<InFlight> take(libusb_transfer* transfer) {
    std::lock_guard lock(m_mutex);
    auto it = m_flights.find(transfer);
    if (it == m_flights.end()) return nullptr;
    auto flight = std::move(it->second);
    m_flights.erase(it);
    m_idle.notify_all();
    return flight;
  }

  PipeType pipe_type_of(std::uint8_t endpoint) {
    std::lock_guard lock(m_mutex);
    const auto& d = m_configuration;
    for (std::size_t i = 0; i + 6 < d.size() && d[i] >= 2; i += d[i]) {
      if (d[i + 1] == 5 && d[i + 2] == endpoint) return static_cast<PipeType>(d[i + 3] & 3);
    }
    return PipeType::Bulk;
  }

  static void LIBUSB_CALL completed(libusb_transfer* transfer) {
    static_cast<LibusbBus*>(transfer->user_data)->on_completed(transfer);
  }

  void on_completed(libusb_transfer* transfer) {
    std::unique_ptr<InFlight> flight = take(transfer);
    if (!flight) return;
    flight->request->take_cancel_routine();
    auto& urb = *flight->urb;
    bus_status_t status = bus_status_of_transfer(transfer->status);
    if (!flight->control.empty()) {
      const auto n = static_cast<std::size_t>(std::max(transfer->actual_length, 0));
      if ((flight->control[0] & LIBUSB_ENDPOINT_IN) != 0) {
        std::memcpy(urb.buffer.data(), flight->control.data() + kSetupLength, std::min(n, urb.buffer.size()));
      }
      urb.transferred = static_cast<std::uint32_t>(n);
    } else if (urb.function == UrbFunction::IsochTransfer) {
      std::uint32_t total = 0;
      for (int i = 0; i < transfer->num_iso_packets; ++i) {
        const auto& d = transfer->iso_packet_desc[i];
        const auto packet_status = bus_status_of_transfer(d.status).usbd;
        if (static_cast<std::size_t>(i) < urb.packets.size()) {
          urb.packets[static_cast<std::size_t>(i)].length = d.actual_length;
          urb.packets[static_cast<std::size_t>(i)].status = packet_status;
        } else if (urb.rest) {
          urb.rest->status = packet_status;
        }
        total += d.actual_length;
      }
      urb.transferred = total;
    } else {
      urb.transferred = static_cast<std::uint32_t>(std::max(transfer->actual_length, 0));
    }
    libusb_free_transfer(transfer);
    urb.status = status.usbd;
    flight->request->complete(status.status, urb.transferred);
  }

  libusb_context* m_context;
  libusb_device_handle* m_handle;
  int m_fd;
  std::atomic<bool> m_running{true};
  std::thread m_events;
  std::mutex m_mutex;
  std::condition_variable m_idle;
  std::map<libusb_transfer*, std::unique_ptr<InFlight>> m_flights;
  std::set<std::uint8_t> m_claimed;
  std::vector<std::uint8_t> m_configuration;
};

}  // namespace

std::optional<default_pipe_setup_t> default_pipe_setup(const Urb& urb) {
  const bool in = (urb.flags & USBD_TRANSFER_DIRECTION_IN) != 0;
  const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(urb.buffer.size(), 0xFFFF));
  switch (urb.function) {
    case UrbFunction::GetDescriptorFromDevice:
      return default_pipe_setup_t{0x80, 6, static_cast<std::uint16_t>(urb.descriptor_type << 8 | urb.descriptor_index),
                                  0, length};
    case UrbFunction::VendorDevice:
      return default_pipe_setup_t{static_cast<std::uint8_t>((in ? 0x80 : 0x00) | 0x40), urb.request, urb.value,
                                  urb.index, length};
    case UrbFunction::ClassDevice:
      return default_pipe_setup_t{static_cast<std::uint8_t>((in ? 0x80 : 0x00) | 0x20), urb.request, urb.value,
                                  urb.index, length};
    case UrbFunction::ClassInterface:
      return default_pipe_setup_t{static_cast<std::uint8_t>((in ? 0x80 : 0x00) | 0x21), urb.request, urb.value,
                                  urb.index, length};
    default:
      return std::nullopt;
  }
}

bus_status_t bus_status_of_transfer(int status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return {USBD_STATUS_SUCCESS, STATUS_SUCCESS};
    case LIBUSB_TRANSFER_STALL: return {USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL};
    case LIBUSB_TRANSFER_NO_DEVICE: return {USBD_STATUS_DEV_NOT_RESPONDING, STATUS_NO_SUCH_DEVICE};
    case LIBUSB_TRANSFER_CANCELLED: return {USBD_STATUS_CANCELED, STATUS_CANCELLED};
    case LIBUSB_TRANSFER_OVERFLOW: return {USBD_STATUS_DEV_NOT_RESPONDING, STATUS_DATA_OVERRUN};
    case LIBUSB_TRANSFER_TIMED_OUT:
    case LIBUSB_TRANSFER_ERROR:
    default: return {USBD_STATUS_DEV_NOT_RESPONDING, STATUS_DEVICE_DATA_ERROR};
  }
}

bus_status_t bus_status_of_error(int error) {
  switch (error) {
    case LIBUSB_SUCCESS: return {USBD_STATUS_SUCCESS, STATUS_SUCCESS};
    case LIBUSB_ERROR_PIPE: return {USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL};
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND: return {USBD_STATUS_DEV_NOT_RESPONDING, STATUS_NO_SUCH_DEVICE};
    case LIBUSB_ERROR_NO_MEM: return {USBD_STATUS_DEV_NOT_RESPONDING, STATUS_INSUFFICIENT_RESOURCES};
    case LIBUSB_ERROR_INVALID_PARAM: return {USBD_STATUS_STALL_PID, STATUS_INVALID_PARAMETER};
    case LIBUSB_ERROR_BUSY: return {USBD_STATUS_DEV_NOT_RESPONDING, STATUS_DEVICE_BUSY};
    case LIBUSB_ERROR_NOT_SUPPORTED: return {USBD_STATUS_STALL_PID, STATUS_NOT_SUPPORTED};
    case LIBUSB_ERROR_OVERFLOW: return {USBD_STATUS_DEV_NOT_RESPONDING, STATUS_DATA_OVERRUN};
    default: return {USBD_STATUS_DEV_NOT_RESPONDING, STATUS_UNSUCCESSFUL};
  }
}

std::vector<std::uint32_t> iso_packet_lengths(const Urb& urb) {
  std::vector<std::uint32_t> lengths;
  const auto size = static_cast<std::uint32_t>(urb.buffer.size());
  const std::uint32_t end = urb.rest ? std::min(urb.rest->offset, size) : size;
  for (std::size_t i = 0; i < urb.packets.size(); ++i) {
    const std::uint32_t from = std::min(urb.packets[i].offset, end);
    const std::uint32_t to = i + 1 < urb.packets.size() ? std::min(std::max(urb.packets[i + 1].offset, from), end) : end;
    lengths.push_back(to - from);
  }
  if (urb.rest) lengths.push_back(std::min(urb.rest->length, size - std::min(urb.rest->offset, size)));
  return lengths;
}

DeviceCapabilities bus_capabilities(bool surprise_removal_ok) {
  DeviceCapabilities caps;
  caps.surprise_removal_ok = surprise_removal_ok;
  caps.device_state[1] = power::D0;
  // While the system sleeps (S1 to S3) a USB device is suspended with bus power kept (D2);
  // hibernation and power-off (S4, S5) take its power (D3).
  for (int s = 2; s <= 4; ++s) caps.device_state[s] = power::D2;
  for (int s = 5; s <= 6; ++s) caps.device_state[s] = power::D3;
  return caps;
}

std::shared_ptr<Device> open_libusb_bus(const std::string& usbfs_path, std::error_code& error) {
  error.clear();
  const int fd = ::open(usbfs_path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = std::error_code(errno, std::system_category());
    return nullptr;
  }
  libusb_context* context = nullptr;
  libusb_set_option(nullptr, LIBUSB_OPTION_NO_DEVICE_DISCOVERY);
  if (const int r = libusb_init(&context); r != 0) {
    ::close(fd);
    error = from_libusb_error(r);
    return nullptr;
  }
  libusb_device_handle* handle = nullptr;
  if (const int r = libusb_wrap_sys_device(context, static_cast<intptr_t>(fd), &handle); r != 0) {
    libusb_exit(context);
    ::close(fd);
    error = from_libusb_error(r);
    return nullptr;
  }
  return std::make_shared<LibusbBus>(context, handle, fd);
}

}  // namespace ulvor::platform::usb
