#include "platform/hid/hidraw_device.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fdio/cancellable_wait.h"
#include "platform/hid/report_descriptor.h"

namespace ulvor::platform::hid {

namespace {

using fdio::errno_code;

// hidraw reports a device that went away as EIO from read() and as a hang-up from
// poll(); both mean the same as ENODEV from write().
std::error_code removed_or(int e) {
  return errno_code(e == EIO || e == ENODEV || e == ENOENT || e == ENXIO ? ENODEV : e);
}

class HidrawDevice final : public HidDevice {
 public:
  HidrawDevice(int fd, std::vector<uint8_t> descriptor, bool numbered)
      : fd_(fd), descriptor_(std::move(descriptor)), numbered_(numbered) {}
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

  // hidraw offers no way to a device's string descriptors by index.
  std::error_code get_indexed_string(uint32_t, std::string& text) override {
    text.clear();
    return errno_code(EOPNOTSUPP);
  }

  void cancel() override { cancel_.cancel(); }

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
  return std::make_unique<HidrawDevice>(fd, std::move(descriptor), info.numbered_reports);
}

}  // namespace ulvor::platform::hid
