#pragma once
// Walking the files of one folder for a program that takes each one (logs it gathers, records
// it reports, old files it deletes): only regular files, and links to them, are handed on;
// whatever else stands there (a folder, a FIFO, a socket, a device, a link loop, a link to no
// file) is passed over with one line naming it and what it is, never opened, so that it
// neither holds the walk nor keeps the files beside it from being taken. Any thread may walk;
// the callbacks run on the walking thread, one entry at a time.
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace ulvor::platform::savefile {

struct FolderWalk {
  // Whether the walk is about the entry at that path (a record's extension, anything but the
  // archive being built); when empty, about every entry. Those it is not about are neither
  // handed on nor said.
  std::function<bool(const std::filesystem::path&)> about = {};
  // Each regular file, in no set order.
  std::function<void(const std::filesystem::path&)> onFile = {};
  // The line of each entry passed over: "<path> is passed over (<what it is>)", followed by
  // "; <consequence>" when one is given.
  std::function<void(const std::string& line)> onPassedOver = {};
  // What passing over costs, as the caller says it ("it is not reported").
  std::string consequence = {};
};

// Walks the entries of folder, not of its subfolders. Returns the error that kept the folder
// from being read whole (its open, a later read), none when it was; the entries met before it
// have been handed on or said.
std::error_code walkRegularFiles(const std::filesystem::path& folder, const FolderWalk& walk);

}  // namespace ulvor::platform::savefile
