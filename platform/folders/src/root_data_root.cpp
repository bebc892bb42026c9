#include "platform/folders/root_data_root.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>

#include "platform/folders/known_folders.h"

namespace ulvor::platform::folders {
namespace {

namespace fs = std::filesystem;

// "u (uid 1000)", or "uid 1000" for a uid the user database does not name.
std::string userNamed(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && found->pw_name)
    return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
  return "uid " + std::to_string(uid);
}

// Links followed on one way at most, as the kernel's own bound on a path's links: a loop
// of root's links then ends in a refusal, not a hang.
constexpr int kMostLinks = 40;

// Bounds on the look through what lies in a data root, far above what a data root holds and
// deeper than any path the programs make: a tree past them is refused in one line rather than
// looked through at a cost without end.
constexpr std::size_t kMostEntries = 1'000'000;
constexpr int kDeepest = 64;

// Why another user could change the file or folder `st` describes, said of `name`; none
// when no one but root may. Write is asked of folders and regular files alone: the programs
// open nothing else as a file of theirs (a device such as /dev/null, which all may write, or
// a socket in a file's place is set aside unread), and what another user writes to one is
// no file of root's changed.
std::optional<std::string> whyOthersMayChange(const std::string& name, const struct stat& st) {
  if (st.st_uid != 0) return name + " belongs to " + userNamed(st.st_uid);
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return std::nullopt;
  const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  // A shared folder such as /tmp: others may add entries but not replace root's.
  const bool sticky = (st.st_mode & S_ISVTX) != 0 && S_ISDIR(st.st_mode);
  if (othersWrite && !sticky) return "group or others may write " + name;
  return std::nullopt;
}

// Walks a way from the root down. Of the folders that fail, the one nearest the data root is
// said (the folder itself before its home); a link of another user's, or a folder that cannot
// be looked at, ends the walk, which does not follow that user's link.
class Walk {
 public:
  explicit Walk(fs::path folder) : folder_(std::move(folder)) {}

  // Checks every folder from the root down to `path` (absolute, normal), setting `why`;
  // false when the walk ended early.
  bool walk(const fs::path& path) {
    fs::path at = path.root_path();
    struct stat st {};
    if (!look(at, st)) return false;
    check(at, st);
    for (const auto& part : path.relative_path()) {
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        at = at.parent_path();
        continue;
      }
      at /= part;
      if (::lstat(at.c_str(), &st) != 0) {
        // Not there yet: the program makes the rest, root's.
        if (errno == ENOENT) return false;
        return stop("cannot look at " + named(at) + " (" + std::strerror(errno) + ")");
      }
      if (!S_ISLNK(st.st_mode)) {
        check(at, st);
        continue;
      }
      if (st.st_uid != 0) return stop(named(at) + " is a link of " + userNamed(st.st_uid));
      if (++links_ > kMostLinks) {
        // A folder another user could change, met before, is said before the loop.
        if (why.empty()) {
          why = named(at) + " goes through too many links";
          endless = true;
        }
        return false;
      }
      std::error_code error;
      const auto target = fs::read_symlink(at, error);
      if (error) return stop("cannot read the link " + named(at) + " (" + error.message() + ")");
      // The target's way is checked whole; the walk goes on from where the link leads.
      const auto resolved = (target.is_absolute() ? target : at.parent_path() / target).lexically_normal();
      if (!walk(resolved)) return false;
      at = fs::canonical(resolved, error);
      if (error) return false;
    }
    return true;
  }

  std::string why;
  // The way went through more links than are followed, and nothing on it failed before:
  // it leads nowhere, as a loop of root's links.
  bool endless = false;

 private:
  std::string named(const fs::path& path) const { return path == folder_ ? "it" : path.string(); }

  bool stop(std::string reason) {
    why = std::move(reason);
    return false;
  }

  bool look(const fs::path& at, struct stat& st) {
    if (::lstat(at.c_str(), &st) == 0) return true;
    return stop("cannot look at " + named(at) + " (" + std::strerror(errno) + ")");
  }

  void check(const fs::path& at, const struct stat& st) {
    if (auto reason = whyOthersMayChange(named(at), st)) why = std::move(*reason);
  }

  fs::path folder_;
  int links_ = 0;
};

// Looks through everything below a data root whose way passed, before the program opens
// anything there: each folder, file and link is held to what the way is held to. A link of
// root's is judged by the way to what it leads to and by that, and a folder it leads to is
// looked through too, once however many links lead to it, so that root's links in a loop
// cost no more than the folders they join; another user's link is not followed. The first
// that fails is said.
class Inside {
 public:
  explicit Inside(fs::path folder) : folder_(std::move(folder)) {}

  // False when something in `folder`, `depth` folders below the data root, fails; `why` says it.
  bool look(const fs::path& folder, int depth) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && !seen_.insert({st.st_dev, st.st_ino}).second) return true;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
      // Not there yet: the program makes it, root's.
      if (error == std::errc::no_such_file_or_directory) return true;
      return stop("cannot look into " + named(folder) + " (" + error.message() + ")");
    }
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
      if (++entries_ > kMostEntries)
        return stop("it holds more than " + std::to_string(kMostEntries) + " entries, more than are looked through");
      const auto at = it->path();
      struct stat st {};
      if (::lstat(at.c_str(), &st) != 0) {
        if (errno == ENOENT) continue;
        return stop("cannot look at " + at.string() + " (" + std::strerror(errno) + ")");
      }
      if (S_ISLNK(st.st_mode)) {
        Walk way(folder_);
        way.walk(at);
        // A loop of root's links inside leads to nothing the program could open, which it
        // sets aside as it does any file it cannot read.
        if (way.endless) continue;
        if (!way.why.empty()) return stop(way.why);
        struct stat target {};
        if (::stat(at.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) continue;
      } else if (auto reason = whyOthersMayChange(at.string(), st)) {
        return stop(std::move(*reason));
      } else if (!S_ISDIR(st.st_mode)) {
        continue;
      }
      if (depth + 1 > kDeepest)
        return stop(at.string() + " lies more than " + std::to_string(kDeepest) +
                    " folders deep, more than are looked through");
      if (!look(at, depth + 1)) return false;
    }
    if (error) return stop("cannot look into " + named(folder) + " (" + error.message() + ")");
    return true;
  }

  std::string why;

 private:
  std::string named(const fs::path& path) const { return path == folder_ ? "it" : path.string(); }

  bool stop(std::string reason) {
    why = std::move(reason);
    return false;
  }

  fs::path folder_;
  std::size_t entries_ = 0;
  std::set<std::pair<dev_t, ino_t>> seen_;
};

}  // namespace

std::optional<std::string> whyNotRootsAlone(const fs::path& folder) {
  std::error_code error;
  const auto absolute = fs::absolute(folder, error).lexically_normal();
  if (error) return "cannot tell where it lies (" + error.message() + ")";
  Walk walk(absolute);
  walk.walk(absolute);
  if (!walk.why.empty()) return walk.why;
  Inside inside(absolute);
  if (!inside.look(absolute, 0)) return inside.why;
  return std::nullopt;
}

std::optional<std::string> rootDataRootRefusal(std::string_view program,
                                               const std::vector<std::string_view>& variables) {
  if (::geteuid() != 0) return std::nullopt;
  for (const auto variable : variables) {
    const auto folder = knownFolder(variable);
    if (const auto why = whyNotRootsAlone(folder))
      return std::string(program) + ": will not run as root on " + folder.string() + ": " + *why;
  }
  return std::nullopt;
}

void narrowRootsUmask() {
  if (::geteuid() != 0) return;
  const mode_t was = ::umask(0);
  ::umask(was | S_IWGRP | S_IWOTH);
}

}  // namespace ulvor::platform::folders
