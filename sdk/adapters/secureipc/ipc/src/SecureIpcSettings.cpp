#include "SecureIpc/SecureIpcSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/savefile/read_file.h"

namespace talv_sdk::internal::secure_ipc {
namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A few lines of settings; anything larger is not the channel's file.
constexpr std::size_t kSettingsFileLimit = 16 * 1024;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file's content, or nothing when it may not be trusted with key constants. The checks
// are of the name itself (a link is not followed), before and after the one reader reads
// it, so that a file swapped in meanwhile is not taken.
bool readTrusted(const std::filesystem::path& file, ISecureIPCLogger& logger, std::string& content) {
  namespace sf = ulvor::platform::savefile;
  struct stat before {};
  if (::lstat(file.c_str(), &before) != 0) {
    if (errno != ENOENT) {
      logger.WriteLog(kIpcLogError,
                      "Secure IPC settings file could not be opened: " + file.string() + ": " + std::strerror(errno));
    }
    return false;
  }
  if (S_ISLNK(before.st_mode)) {
    logger.WriteLog(kIpcLogError, "Secure IPC settings file ignored, it is a symbolic link: " + file.string());
    return false;
  }
  auto read = sf::readKeptFile(file, kSettingsFileLimit);
  if (read.outcome == sf::KeptFile::Outcome::Damaged) {
    logger.WriteLog(kIpcLogError, "Secure IPC settings file ignored, " + read.reason + ": " + file.string());
    return false;
  }
  if (!read.read()) {
    logger.WriteLog(kIpcLogError, "Secure IPC settings file could not be read: " + file.string() + ": " +
                                      (read.reason.empty() ? "it was removed meanwhile" : read.reason));
    return false;
  }
  struct stat after {};
  if (::lstat(file.c_str(), &after) != 0 || !sameFile(before, after)) {
    logger.WriteLog(kIpcLogError, "Secure IPC settings file ignored, it was replaced while it was read: " + file.string());
    return false;
  }
  if (after.st_uid != ::geteuid()) {
    logger.WriteLog(kIpcLogError, "Secure IPC settings file ignored, not owned by this user: " + file.string());
    return false;
  }
  if ((after.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
    logger.WriteLog(kIpcLogError,
                    "Secure IPC settings file ignored, others may read or write it: " + file.string());
    return false;
  }
  content = std::move(read.content);
  return true;
}

}  // namespace

SecureIpcSettings LoadSecureIpcSettings(const std::filesystem::path& file, ISecureIPCLogger& logger) {
  SecureIpcSettings settings;
  std::string content;
  if (!readTrusted(file, logger, content)) return settings;
  std::istringstream in(content);
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    const std::string text = trimmed(line);
    if (text.empty() || text.front() == '#') continue;
    const auto eq = text.find('=');
    if (eq == std::string::npos) {
      logger.WriteLog(kIpcLogError, "Secure IPC settings: line " + std::to_string(lineNumber) + " has no '='");
      continue;
    }
    const std::string key = trimmed(text.substr(0, eq));
    const std::string value = trimmed(text.substr(eq + 1));
    if (key == "KeyConstantA" || key == "KeyConstantB") {
      // The value itself is never logged.
      if (value.size() != 32) {
        logger.WriteLog(kIpcLogError, "Secure IPC settings: " + key + " must be 32 characters; ignored");
        continue;
      }
      (key == "KeyConstantA" ? settings.keys.a : settings.keys.b) = value;
    } else if (key == "SharedMemoryName") {
      settings.sharedMemoryName = value;
    } else if (key == "MutexName") {
      settings.mutexName = value;
    } else if (key == "ObjectMode") {
      char* end = nullptr;
      const unsigned long mode = std::strtoul(value.c_str(), &end, 8);
      if (value.empty() || *end != '\0' || mode > 0777) {
        logger.WriteLog(kIpcLogError, "Secure IPC settings: ObjectMode is no octal mode: " + value);
        continue;
      }
      settings.objectMode = static_cast<unsigned>(mode);
    } else {
      logger.WriteLog(kIpcLogWarn, "Secure IPC settings: unknown key " + key);
    }
  }
  return settings;
}

}  // namespace talv_sdk::internal::secure_ipc
