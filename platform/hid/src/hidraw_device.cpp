#include "platform/hid/hidraw_device.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/fdio/cancellable_wait.h"
#include "platform/hid/report_descriptor.h"
#include "platform/sysfs/usb_sysfs.h"
#include "platform/unicode/unicode.h"
#include "platform/usb/usbfs_device.h"

namespace ulvor::platform::hid {

namespace {

using fdio::errno_code;

// hidraw reports a device that went away as EIO from read() and as a hang-up from
// poll(); both mean the same as ENODEV from write().
std::error_code removed_or(int e) {
  return errno_code(e == EIO || e == ENODEV || e == ENOENT || e == ENXIO ? ENODEV : e);
}

constexpr uint8_t kGetDescriptor = 6;
constexpr uint16_t kStringDescriptor = 0x0300;
constexpr std::chrono::milliseconds kStringRequestTimeout{1000};

// UTF-16LE units of a string descriptor to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8_from_utf16le(const uint8_t* p, size_t units) {
  return unicode::utf8_from_utf16le(p, 2 * units, unicode::malformed_e::replace).value_or(std::string());
}

// hidraw has no request for string descriptors; a USB device answers them on its
// control pipe, which usbfs opens beside the HID driver.
std::error_code read_usb_string(const std::string& node, uint32_t index, std::string& text) {
  std::filesystem::path dir;
  if (auto e = sysfs::device_directory_of_node(node, dir)) return e;
  const auto usb = sysfs::find_usb_device(dir);
  if (!usb) return errno_code(EOPNOTSUPP);  // a Bluetooth or virtual HID device
  const auto bus = sysfs::read_attribute(*usb, "busnum");
  const auto dev = sysfs::read_attribute(*usb, "devnum");
  if (!bus || !dev) return errno_code(ENODEV);
  char usbfs[64];
  std::snprintf(usbfs, sizeof usbfs, "/dev/bus/usb/%03d/%03d", std::atoi(bus->c_str()), std::atoi(dev->c_str()));
  std::error_code e;
  auto device = usb::open_usbfs(usbfs, e);
  if (!device) return e;
  uint8_t buffer[255];
  size_t n = 0;
  if ((e = device->control_transfer({0x80, kGetDescriptor, kStringDescriptor, 0}, buffer, kStringRequestTimeout, n)))
    return e;
  if (n < 4 || buffer[1] != 3) return errno_code(EPROTO);
  const uint16_t language = static_cast<uint16_t>(buffer[2] | buffer[3] << 8);
  if ((e = device->control_transfer({0x80, kGetDescriptor, static_cast<uint16_t>(kStringDescriptor | (index & 0xFF)),
                                     language},
                                    buffer, kStringRequestTimeout, n)))
    return e;
  if (n < 2 || buffer[1] != 3 || buffer[0] % 2 != 0 || buffer[0] > n) return errno_code(EPROTO);
  text = utf8_from_utf16le(buffer + 2, (buffer[0] - 2) / 2);
  return {};
}

class HidrawDevice final : public HidDevice {
 public:
  HidrawDevice(std::string path, int fd, std::vector<uint8_t> descriptor, bool numbered)
      : path_(std::move(path)), fd_(fd), descriptor_(std::move(descriptor)), numbered_(numbered) {}
  ~HidrawDevice() override {
    cancel_.cancel_forever();
    ::close(fd_);
  }

  std::error_code write(std::span<const uint8_t> report, timeout_t timeout, size_t& written) override {
    written = 0;
    if (report.empty()) return errno_code(EINVAL);
    if (auto e = cancel_.wait(fd_, POLLOUT, timeout)) return e;
    for (;;) {
      const ssize_t n = ::write(fd_, report.data(), report.size());
      if (n >= 0) {
        written = static_cast<size_t>(n);
        return {};
      }
      if (errno != EINTR) return removed_or(errno);
    }
  }

  std::error_code read(std::span<uint8_t> buffer, timeout_t timeout, size_t& received) override {
    received = 0;
    if (buffer.empty()) return errno_code(EINVAL);
    const auto deadline = fdio::deadline_after(timeout);
    for (;;) {
      if (auto e = cancel_.wait(fd_, POLLIN, fdio::remaining(deadline))) return e;
      // Unnumbered reports arrive without the id byte; leave room for it.
      const size_t skip = numbered_ ? 0 : 1;
      if (buffer.size() <= skip) return errno_code(EINVAL);
      const ssize_t n = ::read(fd_, buffer.data() + skip, buffer.size() - skip);
      if (n > 0) {
        if (skip) buffer[0] = 0;
        received = static_cast<size_t>(n) + skip;
        return {};
      }
      if (n == 0) return errno_code(ENODEV);
      // Nothing to read after all (another reader of the node took the report): wait
      // again, but never past the deadline, however often poll reports the node ready.
      if (errno == EAGAIN && fdio::remaining(deadline).value_or(std::chrono::milliseconds(1)).count() == 0)
        return std::make_error_code(std::errc::timed_out);
      if (errno == EAGAIN || errno == EINTR) continue;
      return removed_or(errno);
    }
  }

  std::error_code set_feature(std::span<const uint8_t> report) override {
    return ioctl_report(HIDIOCSFEATURE(report.size()), const_cast<uint8_t*>(report.data()), report.size(), nullptr);
  }
  std::error_code get_feature(std::span<uint8_t> report, size_t& received) override {
    return ioctl_report(HIDIOCGFEATURE(report.size()), report.data(), report.size(), &received);
  }
  std::error_code set_output_report(std::span<const uint8_t> report) override {
    return ioctl_report(HIDIOCSOUTPUT(report.size()), const_cast<uint8_t*>(report.data()), report.size(), nullptr);
  }
  std::error_code get_input_report(std::span<uint8_t> report, size_t& received) override {
    return ioctl_report(HIDIOCGINPUT(report.size()), report.data(), report.size(), &received);
  }

  std::error_code get_report_descriptor(std::vector<uint8_t>& descriptor) override {
    descriptor = descriptor_;
    return {};
  }

  std::error_code get_indexed_string(uint32_t index, std::string& text) override {
    text.clear();
    if (index > 0xFF) return errno_code(EINVAL);
    return read_usb_string(path_, index, text);
  }

  void cancel() override { cancel_.cancel_forever(); }

 private:
  std::error_code ioctl_report(unsigned long request, uint8_t* data, size_t size, size_t* received) {
    if (received) *received = 0;
    if (size == 0) return errno_code(EINVAL);
    for (;;) {
      const int n = ::ioctl(fd_, request, data);
      if (n >= 0) {
        if (received) *received = static_cast<size_t>(n);
        return {};
      }
      if (errno != EINTR) return removed_or(errno);
    }
  }

  const std::string path_;
  const int fd_;
  const std::vector<uint8_t> descriptor_;
  const bool numbered_;
  fdio::CancelSource cancel_;
};

}  // namespace

std::unique_ptr<HidDevice> open_hidraw(const std::string& path, std::error_code& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = removed_or(errno);
    return nullptr;
  }
  int size = 0;
  hidraw_report_descriptor raw{};
  if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size < 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
    error = removed_or(size < 0 || size > HID_MAX_DESCRIPTOR_SIZE ? EINVAL : errno);
    ::close(fd);
    return nullptr;
  }
  raw.size = static_cast<uint32_t>(size);
  if (::ioctl(fd, HIDIOCGRDESC, &raw) < 0) {
    error = removed_or(errno);
    ::close(fd);
    return nullptr;
  }
  std::vector<uint8_t> descriptor(raw.value, raw.value + raw.size);
  report_descriptor_info_t info;
  // The kernel refuses descriptors like the ones our parser refuses, so this only
  // fails for a node that is not what it claims to be.
  if ((error = parse_report_descriptor(descriptor, info))) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<HidrawDevice>(path, fd, std::move(descriptor), info.numbered_reports);
}

}  // namespace ulvor::platform::hid
