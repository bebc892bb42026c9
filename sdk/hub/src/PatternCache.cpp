/*
 * Compiles each pattern on first use and shares the result between threads through one map behind
 * a mutex.
 */
#include "PatternCache.h"

#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <unordered_map>

namespace talv_sdk::softphone_hub {
namespace {

using Compiled = std::shared_ptr<const std::optional<std::regex>>;

Compiled compiled(const std::string& pattern) {
  static std::mutex mutex;
  static std::unordered_map<std::string, Compiled> cache;
  {
    std::lock_guard lock(mutex);
    if (auto it = cache.find(pattern); it != cache.end()) return it->second;
  }
  // Compiled outside the lock, so a slow pattern does not hold up others. Two threads may compile
  // the same one; emplace keeps the first and both return it.
  std::optional<std::regex> re;
  try {
    re.emplace(pattern, std::regex::ECMAScript | std::regex::icase);
  } catch (const std::regex_error&) {
    // The empty result is cached too, so a bad pattern is not compiled again.
    re.reset();
  }
  auto made = std::make_shared<const std::optional<std::regex>>(std::move(re));
  std::lock_guard lock(mutex);
  return cache.emplace(pattern, std::move(made)).first->second;
}

}  // namespace

bool CachedPatternSearch(const std::string& text, const std::string& pattern) {
  const auto re = compiled(pattern);
  return re->has_value() && std::regex_search(text, **re);
}

bool CachedPatternIsValid(const std::string& pattern) { return compiled(pattern)->has_value(); }

std::string EscapePattern(const std::string& text) {
  static const std::regex special(R"([\.\+\*\?\^\$\{\}\[\]\|\(\)\\])");
  // In the replacement, $& stands for the matched character: "C++ (beta)" becomes "C\+\+
  // \(beta\)".
  return std::regex_replace(text, special, R"(\$&)");
}

}  // namespace talv_sdk::softphone_hub
