// A UI client's frame text as the client handler reads it: parsed as JSON, read into a
// request and validated. Nothing throws past the parse; a request that validates names
// a command of the table and the "request" type, and every failure says why.
#include <Poco/JSON/Parser.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "UiBridge/UIMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Poco::JSON::Object::Ptr object;
  try {
    Poco::JSON::Parser parser;
    const Poco::Dynamic::Var value = parser.parse(text);
    if (value.isEmpty()) return 0;
    if (value.type() == typeid(Poco::JSON::Object::Ptr)) object = value.extract<Poco::JSON::Object::Ptr>();
  } catch (const Poco::Exception&) {
    return 0;
  }
  const UiBridgeMessage::UIMessage message(object);
  std::string errorText;
  const UiBridge::UIErrorCodes code = message.Validate(errorText);
  if (message.getCommandCode() != talv_sdk::uibridge::LookupCommandCode(message.getCmd())) std::abort();
  if (code == UiBridge::UI_SUCCESS) {
    if (!errorText.empty() || message.getCommandCode() == 0 || message.getType() != "request") std::abort();
  } else if (errorText.empty()) {
    std::abort();
  }
  return 0;
}
