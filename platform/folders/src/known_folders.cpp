#include "platform/folders/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace ulvor::platform::folders {
namespace {

const char* nonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

std::filesystem::path homeFolder() {
  if (const char* home = nonEmptyEnv("HOME")) return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return std::filesystem::temp_directory_path();
}

std::string_view defaultFolderName(std::string_view variable) {
  if (variable == "ALLUSERSPROFILE" || variable == "PROGRAMDATA") return "ProgramData";
  if (variable == "LOCALAPPDATA") return "LocalAppData";
  if (variable == "APPDATA") return "AppData";
  if (variable == "PROGRAMFILES" || variable == "ProgramFiles") return "ProgramFiles";
  return variable;
}

}  // namespace

std::filesystem::path defaultBase() {
  if (const char* xdg = nonEmptyEnv("XDG_DATA_HOME")) return std::filesystem::path(xdg) / "ulvorlink";
  return homeFolder() / ".local" / "share" / "ulvorlink";
}

std::filesystem::path knownFolder(std::string_view variable) {
  const std::string name(variable);
  if (const char* v = nonEmptyEnv(name.c_str())) return v;
  return defaultBase() / std::string(defaultFolderName(variable));
}

std::filesystem::path agentDataFolder() { return knownFolder("ALLUSERSPROFILE") / "Ulvor" / "Ulvorlink"; }

std::filesystem::path sdkDataFolder() { return knownFolder("PROGRAMDATA") / kSdkFolderName; }

}  // namespace ulvor::platform::folders
