#include "dirlookup/bypass.h"

#include <cctype>

namespace ldapconnect {
namespace {

// How much a "*" past the start of an entry takes with it, counted from the character before it.
constexpr size_t kStarSpan = 42;

void toLower(std::string& s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

bool entryMatches(std::string entry, const std::string& url) {
  for (auto star = entry.find('*'); star != std::string::npos; star = entry.find('*')) {
    if (star == 0) entry.erase(0, 2);
    else entry.erase(star - 1, kStarSpan);
  }
  toLower(entry);
  return url.find(entry) != std::string::npos;
}

}  // namespace

bool isProxyBypassed(std::string_view bypassList, std::string_view url) {
  std::string lowered(url);
  toLower(lowered);
  size_t start = 0;
  while (true) {
    const size_t semi = bypassList.find(';', start);
    if (semi == std::string_view::npos) {
      return start < bypassList.size() && entryMatches(std::string(bypassList.substr(start)), lowered);
    }
    if (entryMatches(std::string(bypassList.substr(start, semi - start)), lowered)) return true;
    start = semi + 1;
  }
}

}  // namespace ldapconnect
