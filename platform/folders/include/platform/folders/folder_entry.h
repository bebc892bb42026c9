#pragma once
// Finding a file by the name a Windows program gives it, where names ignore case: on
// Linux "UlvorLocal.crt" and "ulvorlocal.crt" are two names, and either may be the one
// an installer or a user wrote.
#include <filesystem>
#include <string_view>

namespace ulvor::platform::folders {

// The folder's entry of that name, ignoring ASCII case: the exact name when it exists,
// else the first entry (in byte order of the names) that matches ignoring case, else the
// exact path (folder / name), also when the folder is missing or cannot be read.
std::filesystem::path findEntryIgnoringCase(const std::filesystem::path& folder, std::string_view name);

}  // namespace ulvor::platform::folders
