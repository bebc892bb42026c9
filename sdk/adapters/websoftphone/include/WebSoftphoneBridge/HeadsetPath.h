#pragma once
// How a web softphone names a headset: "VID_" and the vendor id in lower-case hex, then
// "&PID_" and the product id in lower-case hex of at least four digits (VID_abc&PID_03b0).
#include <cstdint>
#include <string>

namespace talv_sdk::websoftphonebridge {

std::string BuildHeadsetPath(std::int32_t vendorId, std::int32_t productId);

// Whether two paths name the same headset: REST softphones send the path exactly as it
// was announced, websocket softphones in any letter case.
bool SameHeadsetPath(const std::string& a, const std::string& b, bool ignoreCase);

}  // namespace talv_sdk::websoftphonebridge
