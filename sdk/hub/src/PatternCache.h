#pragma once
// Case-insensitive ECMAScript patterns, compiled once per process and kept. A pattern
// that does not compile is remembered as such and matches nothing. Any thread.
#include <string>

namespace talv_sdk::softphone_hub {

bool CachedPatternSearch(const std::string& text, const std::string& pattern);
// Whether the pattern compiles.
bool CachedPatternIsValid(const std::string& pattern);
// The text with every special character of a pattern escaped by a backslash, so that
// it matches itself literally.
std::string EscapePattern(const std::string& text);

}  // namespace talv_sdk::softphone_hub
