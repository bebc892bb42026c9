#include "AgentCore/AgentNames.h"

namespace ulvor::ulvorlink {

bool matchesPairedDevicePattern(std::string_view virtualPath) {
  const auto slash = virtualPath.find('/');
  for (const auto pattern : PairedDeviceIdPatterns) {
    if (pattern == virtualPath) return true;
    if (slash != std::string_view::npos && pattern.size() == slash + 2 &&
        pattern.substr(0, slash) == virtualPath.substr(0, slash) && pattern.substr(slash) == "/*") {
      return true;
    }
  }
  return false;
}

std::string deviceStateName(int state) {
  const auto it = DeviceStateNames.find(state);
  return it == DeviceStateNames.end() ? std::string() : it->second;
}

}  // namespace ulvor::ulvorlink
