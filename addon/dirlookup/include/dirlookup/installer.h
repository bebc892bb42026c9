#pragma once
// Starts an installer package with the platform's opener and leaves a marker file that
// the package's own scripts look for. Runs on the script thread and blocks until the
// opener ends.
#include <string>

namespace ldapconnect {

inline constexpr const char* kMarkerFolder = "/tmp/";
inline constexpr const char* kMarkerSuffix = "_Connect_SW_Update.txt";
inline constexpr const char* kDefaultInstallerOpener = "/usr/bin/open";

// The marker "/tmp/<name>_Connect_SW_Update.txt", created or emptied without following a
// link. 0, or -5 when the name holds a path separator, ".." or a NUL, or the file cannot be made.
int generateSWUpdateFile(const std::string& name);

// 0 when the opener ran the package and exited with 0; otherwise its wait status, -1 when it
// could not be started, -5 when the marker could not be made (the opener is not started then).
int runInstaller(const std::string& packagePath, const std::string& name, const std::string& opener);

// The same with the opener from the settings file, else kDefaultInstallerOpener.
int runInstaller(const std::string& packagePath, const std::string& name);

}  // namespace ldapconnect
