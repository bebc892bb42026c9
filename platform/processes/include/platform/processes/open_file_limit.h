#pragma once
// The process's own limit on open files. A server raises its soft limit to the hard one at
// start, as servers do: the usual soft limit of 1024 is kept low only for programs that
// still use select(), and a few thousand idle local connections would otherwise take every
// descriptor the server has. The libraries these programs load wait with select() only on a
// descriptor below FD_SETSIZE: libbluetooth's SDP search on a session of platform/bluetooth's
// sdp_session.h, OpenSSL on descriptors it checks itself. Called once, on the main thread,
// before other threads start.

#include <string>

namespace ulvor::platform::processes {

// Raises the soft limit on open files to the hard one (to the kernel's ceiling when the hard
// limit is unlimited). Empty when done or nothing was to raise; otherwise why not, as a line.
std::string raiseOpenFileLimit();

}  // namespace ulvor::platform::processes
