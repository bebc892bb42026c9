#include "dirlookup/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "dirlookup/log.h"
#include "platform/folders/known_folders.h"

namespace ldapconnect {
namespace {

constexpr const char* kWhere = "ldapconnect::readSettingsFile";
constexpr size_t kMaxSettingsBytes = 64 * 1024;

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

}  // namespace

std::filesystem::path settingsFilePath() {
  return ulvor::platform::folders::knownFolder("LOCALAPPDATA") / "Ulvor" / "DirLookup" / "settings.txt";
}

Settings readSettingsFile(const std::filesystem::path& path) {
  Settings s;
  Fd file{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) {
    if (errno != ENOENT) writeLog(kWhere, "Settings file ignored: it cannot be opened: " + path.string());
    return s;
  }
  struct stat st {};
  if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    writeLog(kWhere, "Settings file ignored: not a regular file: " + path.string());
    return s;
  }
  if (st.st_uid != geteuid()) {
    writeLog(kWhere, "Settings file ignored: not owned by the user: " + path.string());
    return s;
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    writeLog(kWhere, "Settings file ignored: others have access to it: " + path.string());
    return s;
  }
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(file.fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxSettingsBytes) {
      writeLog(kWhere, "Settings file ignored: too large: " + path.string());
      return {};
    }
  }
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(line.substr(0, eq));
    std::string value = line.substr(eq + 1);
    if (!value.empty() && value.back() == '\r') value.pop_back();
    if (key.empty() || key.front() == '#') continue;
    if (key == "password") s.password = value;
    else if (key == "salt") s.salt = value;
    else if (key == "ldap_uri") s.ldapUri = trim(value);
    else if (key == "ldap_domain") s.ldapDomain = trim(value);
    else if (key == "proxy_autoconfig_url") s.proxyAutoconfigUrl = trim(value);
    else if (key == "installer_opener") s.installerOpener = trim(value);
  }
  return s;
}

const Settings& settings() {
  static const Settings s = readSettingsFile(settingsFilePath());
  return s;
}

}  // namespace ldapconnect
