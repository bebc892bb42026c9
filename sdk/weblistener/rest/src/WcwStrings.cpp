/*
 * Small ASCII helpers that lower-case, trim and split text without using the locale.
 */
#include "WcwStrings.h"

namespace WebCallWatcher::detail {

void ToLowerInPlace(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

std::string ToLowerCopy(std::string text) {
  ToLowerInPlace(text);
  return text;
}

std::string StripLeading(const std::string& text, char c) {
  const auto first = text.find_first_not_of(c);
  // Without this return, substr(npos) would throw for an empty text or one like "//".
  if (first == std::string::npos) return text;
  return text.substr(first);
}

// With '/', "a/b/c" gives "a" and "b/c".
std::pair<std::string, std::string> SplitAtFirst(const std::string& text, char c) {
  const auto at = text.find(c);
  if (at == std::string::npos) return {text, ""};
  return {text.substr(0, at), text.substr(at + 1)};
}

}  // namespace WebCallWatcher::detail
