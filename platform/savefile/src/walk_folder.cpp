#include "platform/savefile/walk_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "file_kind.h"

namespace ulvor::platform::savefile {
namespace {

namespace fs = std::filesystem;

// What stands at path when it is no regular file, for the line; empty for a regular file,
// and for an entry gone since it was listed, of which nothing is said.
std::string whatIsThere(const fs::path& path, bool& gone) {
  gone = false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode) ? std::string() : notRegularReason(st.st_mode);
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return "a link to no file";
    gone = true;
    return {};
  }
  // A link loop ("Too many levels of symbolic links"), a target the program may not reach.
  return std::strerror(error);
}

}  // namespace

std::error_code walkRegularFiles(const fs::path& folder, const FolderWalk& walk) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& path = it->path();
    if (walk.about && !walk.about(path)) continue;
    bool gone = false;
    const auto what = whatIsThere(path, gone);
    if (gone) continue;
    if (what.empty()) {
      if (walk.onFile) walk.onFile(path);
      continue;
    }
    if (!walk.onPassedOver) continue;
    std::string line = path.string() + " is passed over (" + what + ")";
    if (!walk.consequence.empty()) line += "; " + walk.consequence;
    walk.onPassedOver(line);
  }
  return ec;
}

}  // namespace ulvor::platform::savefile
