// Pipe reads from any bytes, taken as the receive thread takes them: split at NUL bytes,
// each message through both JSON parsers. Nothing may throw, and a message understood
// is of one of the four kinds, with a call state from the table for a call event.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "EquinoxBridge/CJsonHelper.h"
#include "EquinoxBridge/EquinoxFraming.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talv_sdk::equinoxbridge;
  static CJsonHelper helper;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const auto& text : SplitPipeMessages(bytes)) {
    if (text.empty() || text.find('\0') != std::string::npos) std::abort();
    EquinoxMessage message;
    if (!helper.GetEquinoxMessage(text, message)) continue;
    if (message.messageType < kMessageRegisterResponse || message.messageType > kMessageCallEvents) std::abort();
    if (message.messageType == kMessageCallEvents && (message.callState < kCallIdle || message.callState > kCallUnholding ||
                                                      message.callState == 8))
      std::abort();
  }
  return 0;
}
