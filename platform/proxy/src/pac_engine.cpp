extern "C" {
#include <pacparser.h>
}

#include <cstdarg>
#include <mutex>

#include "platform/proxy/web_proxy.h"

namespace ulvor::platform::proxy {
namespace {

// The engine's script errors are answered as failures; its own printing stays quiet.
int quiet(const char*, va_list) { return 0; }

std::mutex& engineLock() {
  static std::mutex m;
  return m;
}

}  // namespace

std::optional<std::string> evaluateScript(const std::string& script, const std::string& url, const std::string& host) {
  std::lock_guard lock(engineLock());
  pacparser_set_error_printer(quiet);
  if (pacparser_init() == 0) return std::nullopt;
  std::optional<std::string> answer;
  if (pacparser_parse_pac_string(script.c_str()) != 0) {
    // The answer belongs to the engine and goes with its cleanup.
    if (const char* found = pacparser_find_proxy(url.c_str(), host.c_str())) answer = found;
  }
  pacparser_cleanup();
  return answer;
}

}  // namespace ulvor::platform::proxy
