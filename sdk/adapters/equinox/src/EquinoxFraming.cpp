#include "EquinoxBridge/EquinoxFraming.h"

namespace talv_sdk::equinoxbridge {

std::vector<std::string> SplitPipeMessages(std::string_view bytes) {
  std::vector<std::string> messages;
  std::string current;
  for (const char byte : bytes) {
    if (byte != '\0') {
      current.push_back(byte);
      continue;
    }
    if (current.empty()) break;
    messages.push_back(std::move(current));
    current.clear();
  }
  return messages;
}

}  // namespace talv_sdk::equinoxbridge
