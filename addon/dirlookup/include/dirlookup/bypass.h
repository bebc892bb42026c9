#pragma once
// Whether a URL bypasses the proxy by a bypass list. The user interface's configurations
// rely on this loose match: an entry bypasses every URL that holds it anywhere.
#include <string>
#include <string_view>

namespace ldapconnect {

// Entries separated by ";" (a last one after the final ";" counts unless empty). An entry's
// "*" at the start drops the first two characters ("*.corp" gives "corp"); a "*" further on
// removes the character before it and up to 42 characters from there ("10.1.*" gives "10.1").
// Letters compare without case.
bool isProxyBypassed(std::string_view bypassList, std::string_view url);

}  // namespace ldapconnect
