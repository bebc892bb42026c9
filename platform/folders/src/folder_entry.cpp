/*
 * Looks up a file name by trying the exact spelling first and scanning the folder only when that
 * fails. File system errors go into an error code instead of being thrown.
 */
#include "platform/folders/folder_entry.h"

#include <optional>
#include <string>

namespace ulvor::platform::folders {
namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

}  // namespace

std::filesystem::path findEntryIgnoringCase(const std::filesystem::path& folder, std::string_view name) {
  const std::filesystem::path exact = folder / std::string(name);
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link of that name still counts as found.
  if (std::filesystem::exists(std::filesystem::symlink_status(exact, ec))) return exact;
  std::optional<std::string> best;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // Directory order is unspecified, so the smallest name is kept: "A.crt" beats "a.crt".
    if (equalIgnoringAsciiCase(entry, name) && (!best || entry < *best)) best = entry;
  }
  return best ? folder / *best : exact;
}

}  // namespace ulvor::platform::folders
