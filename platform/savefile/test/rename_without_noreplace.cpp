// Stands in for a file system without the no-replace rename (NFS, many FUSE file systems):
// loaded before the C library, it answers renameat2 with RENAME_NOREPLACE as such a kernel
// does, with the error ULVOR_NOREPLACE_ANSWER names (EINVAL or ENOSYS), and says so on
// standard error; every other rename goes through.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
  if ((flags & RENAME_NOREPLACE) != 0) {
    const char* answer = std::getenv("ULVOR_NOREPLACE_ANSWER");
    const bool noSuchCall = answer != nullptr && std::strcmp(answer, "ENOSYS") == 0;
    static const char kSaid[] = "renameat2: no RENAME_NOREPLACE on this file system\n";
    (void)!::write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
    errno = noSuchCall ? ENOSYS : EINVAL;
    return -1;
  }
  using Rename = int (*)(int, const char*, int, const char*, unsigned int);
  static const auto next = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "renameat2"));
  if (next == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return next(fromFolder, from, toFolder, to, flags);
}
