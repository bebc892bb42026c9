// Any text a client may send, once decrypted: the codec must give a record and write it
// back without fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "SecureIpc/CJsonMessageUtil.h"

namespace {
class QuietLogger : public talv_sdk::internal::secure_ipc::ISecureIPCLogger {
 public:
  void WriteLog(int, const std::string&) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QuietLogger logger;
  static talv_sdk::internal::secure_ipc::CJsonMessageUtil codec(logger);
  const auto message = codec.JsonStrToMessage(std::string(reinterpret_cast<const char*>(data), size));
  const auto again = codec.JsonStrToMessage(codec.MessageToJsonStr(message));
  if (again.messageId != message.messageId) __builtin_trap();
  return 0;
}
