/*
 * Moves bytes over a tty with time limits. The descriptor is non-blocking, and read and write wait
 * for it through cancel_, so a timeout or a cancel can end either one. Settings are applied in two
 * steps: apply_settings refuses until read_settings has succeeded once. Failures come back as
 * error codes, with those that mean a vanished device folded into ENODEV.
 */
#include "platform/serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace ulvor::platform::serial {

namespace {

using fdio::errno_code;

// A tty whose device went away (or a pty whose other side closed) reads EIO.
std::error_code removed_or(int e) { return errno_code(e == EIO || e == ENXIO || e == ENOENT ? ENODEV : e); }

// B0 stands for an unsupported rate. apply_settings turns it into EINVAL, since B0 on a real line
// means hang up.
speed_t speed_of(uint32_t baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
  }
}

}  // namespace

std::unique_ptr<SerialPort> SerialPort::open(const std::string& path, std::error_code& error) {
  // O_NOCTTY keeps the port from becoming the process's controlling terminal; O_NONBLOCK keeps
  // open from waiting for a carrier.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = removed_or(errno);
    return nullptr;
  }
  error.clear();
  return std::unique_ptr<SerialPort>(new SerialPort(fd));
}

SerialPort::~SerialPort() {
  cancel_.cancel_forever();
  ::close(fd_);
}

std::error_code SerialPort::read_settings() {
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return removed_or(errno);
  have_settings_ = true;
  return {};
}

std::error_code SerialPort::apply_settings(const line_settings_t& s) {
  termios t{};
  // Without an earlier read_settings the short circuit skips tcgetattr, so errno says nothing and
  // the answer is EINVAL.
  if (!have_settings_ || ::tcgetattr(fd_, &t) != 0) return have_settings_ ? removed_or(errno) : errno_code(EINVAL);
  const speed_t speed = speed_of(s.baud_rate);
  if (speed == B0 || s.data_bits < 5 || s.data_bits > 8) return errno_code(EINVAL);
  ::cfmakeraw(&t);
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  // CSIZE is a field of several bits, so the old size must go before a new one is ORed in: CS7
  // over a leftover CS8 would still be CS8.
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag |= s.data_bits == 8 ? CS8 : s.data_bits == 7 ? CS7 : s.data_bits == 6 ? CS6 : CS5;
  if (s.parity) t.c_cflag |= PARENB;
  if (s.two_stop_bits) t.c_cflag |= CSTOPB;
  if (s.cts_flow_control) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  // Reads are timed by poll(), never by the driver.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) return removed_or(errno);
  int lines = (s.dtr ? TIOCM_DTR : 0) | (s.rts ? TIOCM_RTS : 0);
  // Terminals without modem lines (a pty) have no DTR or RTS to raise.
  if (lines && ::ioctl(fd_, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) return removed_or(errno);
  return {};
}

std::error_code SerialPort::set_inter_byte_gap(std::chrono::milliseconds gap) {
  if (gap.count() <= 0) return errno_code(EINVAL);
  gap_ = gap;
  return {};
}

// Ends when the buffer is full, when the line stays quiet for gap_ after data, or when the timeout
// passes with nothing received. With 16 bytes of room and a 5 ms gap, two bytes and then silence
// give success with received = 2.
std::error_code SerialPort::read(std::span<uint8_t> buffer, timeout_t timeout, size_t& received) {
  received = 0;
  if (buffer.empty()) return errno_code(EINVAL);
  const auto deadline = fdio::deadline_after(timeout);
  while (received < buffer.size()) {
    // Before the first byte the caller's limit applies, after it the quiet gap.
    const timeout_t wait = received == 0 ? fdio::remaining(deadline) : timeout_t(gap_);
    if (auto e = cancel_.wait(fd_, POLLIN, wait)) {
      // Silence after data ends the message and is no failure. A cancel still returns its error,
      // with received counting the bytes already stored.
      if (received > 0 && e == std::errc::timed_out) return {};
      return e;
    }
    const ssize_t n = ::read(fd_, buffer.data() + received, buffer.size() - received);
    if (n > 0) {
      received += static_cast<size_t>(n);
      continue;
    }
    // Nothing was read, so wait again. The deadline was fixed on entry, so retries before the
    // first byte do not extend it.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // End of file on a tty means the other side is gone.
    if (received > 0) return {};
    return n == 0 ? errno_code(ENODEV) : removed_or(errno);
  }
  return {};
}

// One deadline covers the whole write, however many pieces it takes. On an error, written still
// tells how much the driver accepted; empty data succeeds without waiting.
std::error_code SerialPort::write(std::span<const uint8_t> data, timeout_t timeout, size_t& written) {
  written = 0;
  const auto deadline = fdio::deadline_after(timeout);
  while (written < data.size()) {
    if (auto e = cancel_.wait(fd_, POLLOUT, fdio::remaining(deadline))) return e;
    const ssize_t n = ::write(fd_, data.data() + written, data.size() - written);
    if (n >= 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (errno == EAGAIN || errno == EINTR) continue;
    return removed_or(errno);
  }
  return {};
}

void SerialPort::cancel() { cancel_.cancel(); }

void SerialPort::cancel_forever() { cancel_.cancel_forever(); }

}  // namespace ulvor::platform::serial
