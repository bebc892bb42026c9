#include "platform/processes/open_file_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace ulvor::platform::processes {
namespace {

// The most descriptors the kernel lets a process have; a soft limit above it is refused
// even when the hard limit is unlimited.
rlim_t kernelCeiling() {
  std::ifstream in("/proc/sys/fs/nr_open");
  rlim_t ceiling = 0;
  if (in >> ceiling && ceiling > 0) return ceiling;
  // The kernel's own default for that ceiling.
  return 1024 * 1024;
}

}  // namespace

std::string raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return std::string("cannot read the open-file limit (") + std::strerror(errno) + ")";
  const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? kernelCeiling() : limit.rlim_max;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= wanted) return {};
  const rlim_t was = limit.rlim_cur;
  limit.rlim_cur = wanted;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
    return "cannot raise the open-file limit from " + std::to_string(was) + " to " + std::to_string(wanted) + " (" +
           std::strerror(errno) + ")";
  return {};
}

}  // namespace ulvor::platform::processes
