#pragma once
// The core's record of a connected headset, as the UI side shows it.
#include <string>

namespace talv_sdk {

struct HeadsetInfo {
  std::string name;
  std::string deviceInstanceId;
  bool dualSoftphoneSupport = false;
};

}  // namespace talv_sdk
