// Channel notifications from any bytes, read as the connection reads them: parsed as
// JSON, taken as an object, loaded into a message. Errors of the JSON library are the
// only failures allowed, and a loaded message answers every accessor.
#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "BroadSoftBridge/CBroadSoftMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    Poco::JSON::Parser parser;
    const Poco::Dynamic::Var value = parser.parse(text);
    if (value.isEmpty()) return 0;
    const auto object = value.extract<Poco::JSON::Object::Ptr>();
    talv_sdk::broadsoftbridge::CBroadSoftMessage message(nullptr);
    if (message.LoadFromJson(object)) {
      (void)message.GetMessageType();
      (void)message.GetCallId();
      (void)message.GetCapabilities().find("Call");
      (void)message.GetAddress();
      (void)message.IsMuted();
    }
  } catch (const Poco::Exception&) {
  }
  return 0;
}
