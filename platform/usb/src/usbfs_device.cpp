/*
 * Drives a USB device through libusb on a usbfs node opened by path. open_usbfs builds up three
 * resources in order (descriptor, context, handle), undoing the earlier ones when a step fails,
 * and hands them to a UsbfsDevice that releases them in reverse. Requests go to the wrapped
 * handle, and libusb's negative results leave as errno values through from_libusb_error.
 */
#include "platform/usb/usbfs_device.h"

#include <fcntl.h>
#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace ulvor::platform::usb {

namespace {

std::error_code errno_code(int e) { return {e, std::system_category()}; }

class UsbfsDevice final : public UsbDevice {
 public:
  UsbfsDevice(libusb_context* ctx, libusb_device_handle* handle, int fd) : ctx_(ctx), handle_(handle), fd_(fd) {}
  ~UsbfsDevice() override {
    // The handle goes before the context it belongs to, and the file descriptor last: libusb uses
    // a wrapped descriptor until the handle is closed and does not close it itself.
    libusb_close(handle_);
    libusb_exit(ctx_);
    ::close(fd_);
  }

  std::error_code control_transfer(const control_setup_t& s, std::span<uint8_t> data,
                                   std::chrono::milliseconds timeout, size_t& transferred) override {
    transferred = 0;
    // wLength is 16 bits wide; without this check the cast below would silently cut a larger size.
    if (data.size() > 0xFFFF) return errno_code(EINVAL);
    // libusb takes a timeout of 0 as no limit, so zero and negative timeouts become 1 ms.
    const int n = libusb_control_transfer(handle_, s.request_type, s.request, s.value, s.index, data.data(),
                                          static_cast<uint16_t>(data.size()),
                                          static_cast<unsigned>(std::max<int64_t>(timeout.count(), 1)));
    if (n < 0) return from_libusb_error(n);
    transferred = static_cast<size_t>(n);
    return {};
  }

  std::error_code get_active_configuration_descriptor(std::vector<uint8_t>& descriptor,
                                                      std::chrono::milliseconds timeout) override {
    // Cleared up front, so every early error return leaves the caller an empty vector.
    descriptor.clear();
    uint8_t config = 0;
    size_t n = 0;
    // GET_CONFIGURATION tells which configuration is active; its index is one less.
    if (auto e = control_transfer({0x80, LIBUSB_REQUEST_GET_CONFIGURATION, 0, 0}, {&config, 1}, timeout, n)) return e;
    // Value 0 means the device is unconfigured; index 0 is read then.
    const uint8_t index = config > 0 ? config - 1 : 0;
    const control_setup_t get{0x80, LIBUSB_REQUEST_GET_DESCRIPTOR, static_cast<uint16_t>(LIBUSB_DT_CONFIG << 8 | index),
                              0};
    // The header first, for wTotalLength; then the whole descriptor, as far as usbfs
    // carries one control transfer.
    std::array<uint8_t, LIBUSB_DT_CONFIG_SIZE> header{};
    if (auto e = control_transfer(get, header, timeout, n)) return e;
    // wTotalLength sits in bytes 2 and 3, so a shorter answer cannot give the size.
    if (n < 4) return errno_code(EPROTO);
    const size_t total = std::min<size_t>(header[2] | header[3] << 8, kMaxControlData);
    // Never smaller than what the header read returned, even if wTotalLength claims less. For
    // bytes 18, 0 the second read asks for 18 bytes.
    descriptor.assign(std::max<size_t>(total, n), 0);
    auto e = control_transfer(get, descriptor, timeout, n);
    // Trimmed to the bytes that arrived, or emptied on failure, so no zero padding reaches the
    // caller.
    descriptor.resize(e ? 0 : n);
    return e;
  }

  std::error_code reset_device() override {
    const int r = libusb_reset_device(handle_);
    // A device that re-enumerates after the reset is gone from this handle: the reset
    // did what was asked.
    if (r == LIBUSB_ERROR_NOT_FOUND) return {};
    return r < 0 ? from_libusb_error(r) : std::error_code{};
  }

  std::error_code claim_interface(uint8_t interface_number) override {
    const int r = libusb_claim_interface(handle_, interface_number);
    return r < 0 ? from_libusb_error(r) : std::error_code{};
  }

 private:
  libusb_context* ctx_;
  libusb_device_handle* handle_;
  int fd_;
};

}  // namespace

std::error_code from_libusb_error(int r) {
  switch (r) {
    case LIBUSB_SUCCESS: return {};
    case LIBUSB_ERROR_IO: return errno_code(EIO);
    case LIBUSB_ERROR_INVALID_PARAM: return errno_code(EINVAL);
    case LIBUSB_ERROR_ACCESS: return errno_code(EACCES);
    case LIBUSB_ERROR_NO_DEVICE: return errno_code(ENODEV);
    case LIBUSB_ERROR_NOT_FOUND: return errno_code(ENOENT);
    case LIBUSB_ERROR_BUSY: return errno_code(EBUSY);
    case LIBUSB_ERROR_TIMEOUT: return errno_code(ETIMEDOUT);
    case LIBUSB_ERROR_OVERFLOW: return errno_code(EOVERFLOW);
    case LIBUSB_ERROR_PIPE: return errno_code(EPIPE);
    case LIBUSB_ERROR_INTERRUPTED: return errno_code(EINTR);
    case LIBUSB_ERROR_NO_MEM: return errno_code(ENOMEM);
    case LIBUSB_ERROR_NOT_SUPPORTED: return errno_code(EOPNOTSUPP);
    // LIBUSB_ERROR_OTHER and unlisted codes end up as a plain I/O error.
    default: return errno_code(EIO);
  }
}

std::unique_ptr<UsbDevice> open_usbfs(const std::string& path, std::error_code& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    // A node that is not there means the device is gone, so both errno values are reported as
    // ENODEV; others, such as EACCES, pass through.
    error = errno_code(errno == ENOENT || errno == ENXIO ? ENODEV : errno);
    return nullptr;
  }
  libusb_context* ctx = nullptr;
  // The node is opened by path, so libusb needs no device discovery of its own.
  libusb_set_option(nullptr, LIBUSB_OPTION_NO_DEVICE_DISCOVERY);
  int r = libusb_init(&ctx);
  if (r < 0) {
    ::close(fd);
    error = from_libusb_error(r);
    return nullptr;
  }
  libusb_device_handle* handle = nullptr;
  // Wrapping leaves ownership of fd here, which is why the failure path closes it after
  // libusb_exit.
  r = libusb_wrap_sys_device(ctx, static_cast<intptr_t>(fd), &handle);
  if (r < 0) {
    libusb_exit(ctx);
    ::close(fd);
    error = from_libusb_error(r);
    return nullptr;
  }
  error.clear();
  return std::make_unique<UsbfsDevice>(ctx, handle, fd);
}

}  // namespace ulvor::platform::usb
