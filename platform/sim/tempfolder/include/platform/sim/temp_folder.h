#pragma once
// A fresh folder of a test's own under the system's temporary folder (or another), removed with
// everything in it when the object goes (folders a test made read-only included). The
// one temporary-folder helper of the tests; header only (target PlatformTempFolder).

#include <stdlib.h>

#include <cerrno>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace ulvor::platform::sim {

class TempFolder {
 public:
  // The folder's name starts with the tag; mkdtemp makes the rest unique.
  explicit TempFolder(std::string_view tag = "ulvor-test") : TempFolder(tag, std::filesystem::temp_directory_path()) {}
  // The same, made in `under` (a machine's state folder such as /var/lib) in place of the
  // temporary folder.
  TempFolder(std::string_view tag, const std::filesystem::path& under) {
    std::string pattern = (under / (std::string(tag) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
      }
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path below the folder.
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

}  // namespace ulvor::platform::sim
