#pragma once
// The machine-wide and per-user folders that the system's code names by their
// Windows variable names (ALLUSERSPROFILE, PROGRAMDATA, LOCALAPPDATA, PROGRAMFILES).
// The variable wins when it is set and not empty; otherwise a per-user default that
// needs no root: ${XDG_DATA_HOME:-$HOME/.local/share}/ulvorlink/<folder>, where
// ALLUSERSPROFILE and PROGRAMDATA share "ProgramData" (as they do on Windows).
// Pure functions of the environment; safe from any thread.
#include <filesystem>
#include <string_view>

namespace ulvor::platform::folders {

// The folder a known variable names; an unknown variable name gives its own
// default under the same base.
std::filesystem::path knownFolder(std::string_view variable);

// The base that the defaults sit under (without the folder part).
std::filesystem::path defaultBase();

// The agent's own folder under the machine-wide data root: <ALLUSERSPROFILE>/Ulvor/Ulvorlink.
// Its Config, Logs, Data and the other product folders sit inside it.
std::filesystem::path agentDataFolder();

// The call-control SDK's folder under the program-data root: <PROGRAMDATA>/TALVSDK (the
// SDK's brand word). Its logs, settings and the local certificate's "WCW" folder sit inside it.
inline constexpr const char* kSdkFolderName = "TALVSDK";
std::filesystem::path sdkDataFolder();

}  // namespace ulvor::platform::folders
