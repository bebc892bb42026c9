#include "CoreUtil/FileSystemImpl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/savefile/save_file.h"

namespace ulvor::ulvorlink {
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kSpaceUnknown = std::numeric_limits<std::uint32_t>::max();

// Names and last-write times of the entries of a folder that are not folders, in
// listing order; empty when the folder cannot be listed.
std::vector<std::pair<std::string, fs::file_time_type>> listFiles(const std::string& folder) {
  std::vector<std::pair<std::string, fs::file_time_type>> files;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return files;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code entryError;
    if (it->is_directory(entryError)) continue;
    const auto written = it->last_write_time(entryError);
    files.emplace_back(it->path().filename().string(), entryError ? fs::file_time_type::min() : written);
  }
  return files;
}

}  // namespace

bool FileSystemImpl::createDirectory(const std::string& path) const {
  std::error_code ec;
  fs::create_directory(path, ec);
  if (ec) return false;
  return fs::is_directory(path, ec);
}

bool FileSystemImpl::createNestedDirectory(const std::string& path) const {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return false;
  return fs::is_directory(path, ec);
}

bool FileSystemImpl::DeleteDirectory(std::string& path, bool /*flag*/) const {
  std::error_code ec;
  // A link is removed itself: what it points at is not ours to delete.
  if (fs::is_symlink(fs::symlink_status(path, ec))) return fs::remove(path, ec) && !ec;
  fs::directory_iterator it(path, ec);
  if (ec) return false;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return false;
    const fs::path entry = it->path();
    std::error_code entryError;
    const auto status = fs::symlink_status(entry, entryError);
    if (fs::is_directory(status)) {
      std::string sub = entry.string();
      if (!DeleteDirectory(sub, false)) return false;
    } else if (!fs::remove(entry, entryError) || entryError) {
      return false;
    }
  }
  if (ec) return false;
  return fs::remove(path, ec) && !ec;
}

std::vector<std::string> FileSystemImpl::getAllFileNamesInDirectory(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& [name, written] : listFiles(folder)) names.push_back(std::move(name));
  return names;
}

std::vector<std::string> FileSystemImpl::getFilesSortedOnModifiedTime(const std::string& folder) const {
  auto files = listFiles(folder);
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> names;
  for (auto& [name, written] : files) names.push_back(std::move(name));
  return names;
}

std::vector<std::string> FileSystemImpl::getAllFilePathsInDirectory(const std::string& folder) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.push_back(entry.path().string());
  return paths;
}

std::uint32_t FileSystemImpl::getAvailableSpace(const std::string& path) const {
  std::error_code ec;
  const auto info = fs::space(path, ec);
  if (ec || info.available == static_cast<std::uintmax_t>(-1)) return kSpaceUnknown;
  const std::uintmax_t mib = info.available >> 20;
  // Keep all bits set for "unknown": a volume this large reports one MiB less.
  return static_cast<std::uint32_t>(std::min<std::uintmax_t>(mib, kSpaceUnknown - 1));
}

bool FileSystemImpl::checkOthersrwPermission(const std::string& path) const {
  return ::access(path.c_str(), R_OK | W_OK) == 0;
}

bool FileSystemImpl::isExtensionMatched(const std::string& path, const std::string& extension) const {
  return fs::path(path).extension().string() == extension;
}

std::string FileSystemImpl::replaceExtension(const std::string& path, const std::string& extension) const {
  return fs::path(path).replace_extension(extension).string();
}

std::string FileSystemImpl::getCurWorkingDir() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  return ec ? std::string() : cwd.string();
}

bool FileSystemImpl::replaceFileContent(const std::string& path, const std::string& content) const {
  if (path.empty()) return false;
  // A rewritten file keeps its permissions; a new one stays private to its owner.
  struct stat old {};
  const mode_t mode =
      ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : platform::savefile::kPrivateFileMode;
  try {
    platform::savefile::saveAtomically(path, content, mode);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace ulvor::ulvorlink
