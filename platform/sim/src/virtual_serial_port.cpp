#include "platform/sim/virtual_serial_port.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

#include <stdexcept>
#include <system_error>

namespace ulvor::platform::sim {

VirtualSerialPort::VirtualSerialPort() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    throw std::system_error(errno, std::system_category(), "virtual serial port: no pseudo terminal");
  // The device side speaks raw bytes; no echo or line editing on the way back.
  termios t{};
  if (::tcgetattr(master, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
  }
  path_ = ::ptsname(master);
  peer_ = std::make_unique<StreamPeer>(master);
}

}  // namespace ulvor::platform::sim
