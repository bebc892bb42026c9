#include "SecureIpc/SecureIpcSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace talv_sdk::internal::secure_ipc {
namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The file's content, or nothing when it may not be trusted with key constants.
bool readTrusted(const std::filesystem::path& file, ISecureIPCLogger& logger, std::string& content) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) {
      logger.WriteLog(kIpcLogError,
                      "Secure IPC settings file could not be opened: " + file.string() + ": " + std::strerror(errno));
    }
    return false;
  }
  struct stat st{};
  bool trusted = false;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    logger.WriteLog(kIpcLogError, "Secure IPC settings file is not a regular file: " + file.string());
  } else if (st.st_uid != ::geteuid()) {
    logger.WriteLog(kIpcLogError, "Secure IPC settings file ignored, not owned by this user: " + file.string());
  } else if ((st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
    logger.WriteLog(kIpcLogError,
                    "Secure IPC settings file ignored, others may read or write it: " + file.string());
  } else {
    trusted = true;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return trusted;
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
