#pragma once
// A file another user keeps, read by a program that trusts what is in it (root reading a
// certificate from a user's folder): read only when it is a regular file, not a link, that
// belongs to that user and that nobody else may write. Checked and read through one
// descriptor, so that the file cannot be swapped between the check and the read. Any thread.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace ulvor::platform::peercred {

struct OwnedFileRead {
  std::optional<std::string> text;  // the file's bytes, when it passed
  std::string refusal;              // why not, naming the file
};

// The file's bytes when it belongs to `owner`, is writable by no group and no other user
// and holds at most `maxSize` bytes; otherwise the reason.
OwnedFileRead readFileOwnedBy(const std::filesystem::path& file, uid_t owner, std::size_t maxSize);

}  // namespace ulvor::platform::peercred
