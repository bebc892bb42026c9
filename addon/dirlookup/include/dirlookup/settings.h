#pragma once
// The add-on's per-user settings: <LOCALAPPDATA>/Ulvor/DirLookup/settings.txt, one
// "key=value" a line. The file may name a command and hold the password, so it is read
// only when the user owns it and no one else has any access to it; otherwise it is ignored
// (and that is logged). Read once per process; safe from any thread.
#include <filesystem>
#include <optional>
#include <string>

namespace ldapconnect {

struct Settings {
  std::optional<std::string> password;
  std::optional<std::string> salt;
  std::optional<std::string> ldapUri;
  std::optional<std::string> ldapDomain;
  std::optional<std::string> proxyAutoconfigUrl;
  std::optional<std::string> installerOpener;
};

std::filesystem::path settingsFilePath();

// Empty settings when the file is missing, not a regular file, not the user's own or
// open to others. Unknown keys are ignored; values never reach the log.
Settings readSettingsFile(const std::filesystem::path& path);

// The process's settings, read on first use.
const Settings& settings();

}  // namespace ldapconnect
