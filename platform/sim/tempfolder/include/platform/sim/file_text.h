#pragma once
// A test's whole-file reads and writes of the files it prepares or checks, and the handing of
// a folder it prepared to the user a program under test runs as. Header only (target
// PlatformTempFolder).
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace ulvor::platform::sim {

// The file's bytes; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces the file's bytes with text.
inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Gives the folder and everything in it (links themselves, not their targets) to the user.
// Raises std::system_error.
inline void give_to(const std::filesystem::path& folder, uid_t uid, gid_t gid) {
  const auto give = [&](const std::filesystem::path& path) {
    if (::lchown(path.c_str(), uid, gid) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot give " + path.string() + " away");
  };
  give(folder);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) give(entry.path());
}

}  // namespace ulvor::platform::sim
