#pragma once
// String routines of the router and the route tree. ASCII only: other bytes pass as they are.
#include <string>
#include <utility>

namespace WebCallWatcher::detail {

void ToLowerInPlace(std::string& text);
std::string ToLowerCopy(std::string text);
// Drops the leading run of `c`; a text made only of `c` stays as it is.
std::string StripLeading(const std::string& text, char c);
// The text before and after the first `c`; no `c` gives the whole text and "".
std::pair<std::string, std::string> SplitAtFirst(const std::string& text, char c);

}  // namespace WebCallWatcher::detail
