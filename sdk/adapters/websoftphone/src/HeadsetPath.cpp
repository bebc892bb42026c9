#include "WebSoftphoneBridge/HeadsetPath.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace talv_sdk::websoftphonebridge {

std::string BuildHeadsetPath(std::int32_t vendorId, std::int32_t productId) {
  char text[48];
  std::snprintf(text, sizeof text, "VID_%x&PID_%04x", static_cast<unsigned>(vendorId),
                static_cast<unsigned>(productId));
  return text;
}

bool SameHeadsetPath(const std::string& a, const std::string& b, bool ignoreCase) {
  if (!ignoreCase) return a == b;
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace talv_sdk::websoftphonebridge
