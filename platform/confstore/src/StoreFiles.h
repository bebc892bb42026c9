#pragma once
// File helpers of the configuration store: its files read through the kept files' reader,
// what it does with a damaged one (sets it aside) and the lines it tells of them, and
// writes through a temporary file in the same folder and a rename, so that a reader never
// sees half a file; the cloud's files are readable by the agent's user only.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/confstore/FileConfigStore.h"

namespace ulvor::ulvorlink::storefiles {

// The folder of the cloud's files beside the store's file; the user's alone (0700).
inline constexpr const char* kConfigFolderName = "Config";
// The bound of a JSON file of the cloud's there (a data file, an update store, a cached
// list), which holds the cloud's offers and configurations: a few hundred kilobytes at most.
inline constexpr std::size_t kDataFileLimit = 16 * 1024 * 1024;
// What the store does instead of reading a damaged or unreadable file of the cloud's.
inline constexpr const char* kReadAsMissing = "read as missing";

// The content of a file the store keeps when it is a regular file of at most `limit`
// bytes; nothing when it is missing, damaged or not the agent's to read. A damaged one
// (no regular file, or larger) is set aside and told, an unreadable one told, each line
// ending in `fallback`, what the store does instead.
std::optional<std::string> readOrSetAside(const std::filesystem::path& path, std::size_t limit,
                                          const std::string& fallback);
// Sets a file whose content is damaged aside and tells so, with the reason and `fallback`.
void setAsideDamaged(const std::filesystem::path& path, const std::string& reason, const std::string& fallback);

// The JSON text of a value the store writes to `file`, which it reads back whole: a number
// beyond a double's range (read from "1e999" as an infinity) has no JSON form, so each one
// is left out of the value itself, an object's member or an array's element, and told in
// one line naming them; the other values stay as they were.
std::string readableJson(web::json::value& value, const std::filesystem::path& file);

// Creates the folder (0700) when needed; the file gets the mode 0600 and is on disk
// when the call returns. Raises AgentException.
void writeOwnerOnly(const std::filesystem::path& path, const std::string& content);
// True when name is a plain file name: not empty, not "." or "..", no '/' or '\\' and no NUL.
bool isPlainFileName(const std::string& name);

}  // namespace ulvor::ulvorlink::storefiles
