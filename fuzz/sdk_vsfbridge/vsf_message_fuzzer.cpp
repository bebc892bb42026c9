// Arbitrary bytes as one read of a VSF softphone's stream: cut into documents, each
// parsed, classified and built again the way the adapter answers it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "VsfBridge/internal/CXMLMessageObject.h"
#include "VsfBridge/internal/VsfMessageKinds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talv_sdk::vsfbridge::internal;
  // The receiver hands each read on as a zero-terminated text.
  const std::string read(reinterpret_cast<const char*>(data), size);
  for (const std::string& piece : SplitIntoDocuments(read.c_str())) {
    CXMLMessageObject message;
    message.parseXml(piece.c_str());
    message.setMessageType(GetMessageTypeFromName(message.getMessageName()));
    message.setMessageName(message.getMessageName());
    std::string out;
    message.buildXml(out);
  }
  return 0;
}
