/*
 * Resolves folder names from the environment, with the user database as a fallback, and caches
 * nothing, so a changed variable shows in the next call. A lookup takes the variable itself, then
 * an absolute XDG_DATA_HOME, then the home folder, and at last a path that cannot be used.
 * userBase makes the choice among the defaults for both knownFolder and missingKnownFolder, which
 * keeps the two in agreement.
 */
#include "platform/folders/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace ulvor::platform::folders {
namespace {

constexpr const char* kBaseName = "ulvorlink";

const char* nonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

std::optional<std::filesystem::path> homeFolder() {
  if (const char* home = nonEmptyEnv("HOME")) return home;
  return homeFolderOf(::getuid());
}

std::filesystem::path homeBase(const std::filesystem::path& home) { return home / ".local" / "share" / kBaseName; }

// The user's own base for the defaults: under an absolute XDG_DATA_HOME, else under its
// home; none for a user without a home.
std::optional<std::filesystem::path> userBase() {
  if (const auto xdg = xdgFolder("XDG_DATA_HOME")) return *xdg / kBaseName;
  if (const auto home = homeFolder()) return homeBase(*home);
  return std::nullopt;
}

// An unknown name comes back as it is, as a view of the caller's text, so the callers copy it at
// once.
std::string_view defaultFolderName(std::string_view variable) {
  if (variable == "ALLUSERSPROFILE" || variable == "PROGRAMDATA") return "ProgramData";
  if (variable == "LOCALAPPDATA") return "LocalAppData";
  if (variable == "APPDATA") return "AppData";
  if (variable == "PROGRAMFILES" || variable == "ProgramFiles") return "ProgramFiles";
  return variable;
}

}  // namespace

std::filesystem::path defaultBase() { return userBase().value_or(homeBase(kNoHomeFolder)); }

std::optional<std::filesystem::path> xdgFolder(const char* variable) {
  const char* value = nonEmptyEnv(variable);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::filesystem::path homeDefaultFolder(const std::filesystem::path& home, std::string_view variable) {
  return homeBase(home) / std::string(defaultFolderName(variable));
}

std::optional<std::filesystem::path> homeFolderOf(uid_t uid) {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no suggestion; the buffer then starts at 16384 bytes and doubles
  // while the entry does not fit.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
  // found stays null when there is no entry or the lookup fails.
  if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
  // pw_dir points into buffer, so the path has to copy it before the function returns.
  return std::filesystem::path(found->pw_dir);
}

// With PROGRAMDATA and XDG_DATA_HOME unset and HOME=/home/u, PROGRAMDATA gives
// /home/u/.local/share/ulvorlink/ProgramData.
std::filesystem::path knownFolder(std::string_view variable) {
  // getenv needs a terminated string, which a string_view does not promise.
  const std::string name(variable);
  if (const char* v = nonEmptyEnv(name.c_str())) return v;
  return defaultBase() / std::string(defaultFolderName(variable));
}

std::optional<std::string> missingKnownFolder(std::string_view variable) {
  const std::string name(variable);
  // Gives a reason in just those cases where knownFolder would fall back to a path under
  // kNoHomeFolder.
  if (nonEmptyEnv(name.c_str()) != nullptr || userBase()) return std::nullopt;
  return name + " is unset and the user (uid " + std::to_string(::getuid()) +
         ") has no home: HOME is unset and the user database names none";
}

std::filesystem::path agentDataFolder() { return knownFolder("ALLUSERSPROFILE") / "Ulvor" / "Ulvorlink"; }

std::filesystem::path sdkDataFolder() { return knownFolder("PROGRAMDATA") / kSdkFolderName; }

}  // namespace ulvor::platform::folders
