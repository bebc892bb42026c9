#pragma once
// The machine-wide and per-user folders that the system's code names by their
// Windows variable names (ALLUSERSPROFILE, PROGRAMDATA, LOCALAPPDATA, PROGRAMFILES).
// The variable wins when it is set and not empty; otherwise a per-user default that
// needs no root: ${XDG_DATA_HOME:-$HOME/.local/share}/ulvorlink/<folder> (a relative
// XDG_DATA_HOME counts as unset; without HOME, the home the user database names), where
// ALLUSERSPROFILE and PROGRAMDATA share "ProgramData" (as they do on Windows).
// Pure functions of the environment (and the user database); safe from any thread.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ulvor::platform::folders {

// The home of a user who has none (no HOME, and no home in the user database): the folder
// the system names for its accounts without a home, which no user can make. The defaults
// never lie in a folder another user could make first, as they would in the shared
// temporary folder.
inline constexpr const char* kNoHomeFolder = "/nonexistent";

// The folder a known variable names; an unknown variable name gives its own
// default under the same base.
std::filesystem::path knownFolder(std::string_view variable);

// Why a known variable names no folder the user may have: it is unset or empty and the
// user has no home for its default (no absolute XDG_DATA_HOME, no HOME, no home in the
// user database); none when it names one. A program that keeps its data there then does
// not start.
std::optional<std::string> missingKnownFolder(std::string_view variable);

// The base that the defaults sit under (without the folder part).
std::filesystem::path defaultBase();

// The folder an XDG base-directory variable (XDG_DATA_HOME, XDG_RUNTIME_DIR, ...) names:
// its value when that is an absolute path; none when it is unset, empty or relative, which
// the convention says to ignore (it would name another folder from each working folder).
std::optional<std::filesystem::path> xdgFolder(const char* variable);

// A known variable's default for a user whose home folder is `home` and whose environment
// sets neither the variable nor XDG_DATA_HOME: <home>/.local/share/ulvorlink/<folder>.
// The SDK host's user unit sets its data roots to these, so that the agent, running as
// root, finds that user's host's files.
std::filesystem::path homeDefaultFolder(const std::filesystem::path& home, std::string_view variable);

// The home folder of a user, from the user database; none when the user has no entry or
// its entry no absolute home.
std::optional<std::filesystem::path> homeFolderOf(uid_t uid);

// The agent's own folder under the machine-wide data root: <ALLUSERSPROFILE>/Ulvor/Ulvorlink.
// Its Config, Logs, Data and the other product folders sit inside it.
std::filesystem::path agentDataFolder();

// The call-control SDK's folder under the program-data root: <PROGRAMDATA>/TALVSDK (the
// SDK's brand word). Its logs, settings and the local certificate's "WCW" folder sit inside it.
inline constexpr const char* kSdkFolderName = "TALVSDK";
std::filesystem::path sdkDataFolder();

}  // namespace ulvor::platform::folders
