#pragma once
// File helpers of the configuration store's cloud data: whole-file reads, and writes
// through a temporary file in the same folder and a rename, so that a reader never sees
// half a file; the cloud's files are readable by the agent's user only.
#include <filesystem>
#include <string>

namespace ulvor::ulvorlink::storefiles {

// The folder of the cloud's files beside the store's file; the user's alone (0700).
inline constexpr const char* kConfigFolderName = "Config";

// The content; empty when the file is missing or unreadable.
std::string readWhole(const std::filesystem::path& path);
// Creates the folder (0700) when needed; the file gets the mode 0600 and is on disk
// when the call returns. Raises AgentException.
void writeOwnerOnly(const std::filesystem::path& path, const std::string& content);
// True when name is a plain file name: not empty, not "." or "..", no '/' or '\\' and no NUL.
bool isPlainFileName(const std::string& name);

}  // namespace ulvor::ulvorlink::storefiles
