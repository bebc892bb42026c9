#include "AgentRecords/AgentNames.h"

namespace ulvor::ulvorlink {
namespace {

// Device states as the device hub reports them in "m_deviceState". Kept here: the device
// library's tables, compiled beside these records, have a state table of the same name.
const std::map<int, std::string, std::less<>> DeviceStateNames = {
    {0, "Unknown"}, {1, "Normal"}, {2, "Maintenance"}, {3, "Recovery"}, {4, "Busy"}, {5, "Limited"},
};

}  // namespace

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
