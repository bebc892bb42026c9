#include "platform/service/standard_descriptors.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace ulvor::platform::service {
namespace {

constexpr const char* kNullDevice = "/dev/null";

struct StandardDescriptor {
  int fd;
  int flags;  // how /dev/null is opened in its place
  const char* name;
};

constexpr StandardDescriptor kStandardDescriptors[] = {
    {STDIN_FILENO, O_RDONLY, "standard input"},
    {STDOUT_FILENO, O_WRONLY, "standard output"},
    {STDERR_FILENO, O_WRONLY, "standard error"},
};

bool isClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

std::string openNullOnClosedStandardDescriptors() {
  std::string problem;
  for (const auto& standard : kStandardDescriptors) {
    if (!isClosed(standard.fd)) continue;
    // The lowest free number: this one, as the lower ones are open by now.
    const int fd = ::open(kNullDevice, standard.flags);
    if (fd < 0) {
      problem += std::string(problem.empty() ? "" : "; ") + "cannot open " + kNullDevice + " for " + standard.name +
                 ": " + std::strerror(errno);
      continue;
    }
    if (fd != standard.fd) {
      (void)::dup2(fd, standard.fd);
      ::close(fd);
    }
  }
  return problem;
}

}  // namespace ulvor::platform::service
