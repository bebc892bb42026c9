/*
 * Reads and checks the envelope of a UI request. The constructor turns type, cmd, data, version
 * and timestamp into text, marks each one it could read, and maps the command name to a number.
 * Validate looks only at that stored result and reports the first problem it meets. Command number
 * 0 stands for an unknown name, so the table's codes start at 1.
 */
#include "UiBridge/UIMessage.h"

#include <Poco/JSON/Array.h>

#include <charconv>
#include <iostream>
#include <map>
#include <vector>

#include "JsonText.h"
#include "SdkCommon/CCommonUtilities.h"

namespace talv_sdk::uibridge {
namespace {

struct CommandEntry {
  const char* name;
  std::int32_t code;
};

// The codes must agree with those in the kHandlers table of CULClientHandler, which binds the same
// numbers to handlers.
constexpr CommandEntry kCommands[] = {
    {"getNamesOfConnectedHS", 1}, {"getDefaultSPPresence", 2}, {"getCCSettings", 3},
    {"getAvailableSPDetails", 4}, {"setCCSettings", 5},        {"setDeviceState", 6},
    {"getAppState", 7},           {"setQuelbSettings", 8},     {"getQuelbSettings", 9},
    {"setDeviceUpdates", 10},     {"getAppVersion", 11},       {"heartBeatMsg", 12},
    {"agentRegisterMsg", 13},
};

const std::map<std::string, std::int32_t>& commandTable() {
  // Built on the first call; the language makes the initialisation of a local static happen once
  // even when several threads arrive together.
  static const std::map<std::string, std::int32_t> table = [] {
    std::map<std::string, std::int32_t> t;
    for (const auto& entry : kCommands) t.emplace(entry.name, entry.code);
    return t;
  }();
  return table;
}

}  // namespace

std::int32_t LookupCommandCode(const std::string& command) {
  const auto& table = commandTable();
  const auto it = table.find(command);
  return it == table.end() ? 0 : it->second;
}

}  // namespace talv_sdk::uibridge

namespace UiBridgeMessage {
namespace {

using talv_sdk::common_utils::CCommonUtilities;
using namespace UiBridge;

// The protocol versions served: major 2, minor below this.
constexpr unsigned long long kSupportedMajorVersion = 2;
// Exclusive: version 2.999 is accepted and 2.1000 is refused.
constexpr unsigned long long kMinorVersionLimit = 1000;

constexpr const char* kMandatoryFieldsText =
    "Mandatory JSON Fields: cmd or data or version or timestamp or type field is missed";
constexpr const char* kVersionFormatText = "Invalid API version number, please check format of API version number";
constexpr const char* kVersionNotSupportedText = "This API version is not supported, Please use correct API version";

// False when the digits do not fit.
bool readNumber(const std::string& digits, unsigned long long& value) {
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return result.ec == std::errc() && result.ptr == digits.data() + digits.size();
}

}  // namespace

UIMessage::UIMessage(const Poco::JSON::Object::Ptr& object) : m_object(object) {
  // With no object or no cmd, nothing is read and no field is marked, not even those that are
  // there.
  if (m_object.isNull() || !m_object->has("cmd")) return;
  try {
    // A conversion error ends the reading at that field, so it and the fields after it stay
    // unmarked.
    ReadStringField("type", m_type);
    ReadStringField("cmd", m_cmd);
    if (!m_cmd.empty()) m_commandCode = talv_sdk::uibridge::LookupCommandCode(m_cmd);
    ReadStringField("data", m_data);
    ReadStringField("version", m_version);
    ReadStringField("timestamp", m_timestamp);
  } catch (const Poco::Exception& e) {
    std::cout << e.displayText() << std::endl;
  }
}

// Objects and arrays are kept as JSON text and other values are converted to a string. The mark is
// set last, after the conversion succeeded. An empty string counts as present, so an empty cmd
// passes the mandatory check and is refused later as an invalid command.
void UIMessage::ReadStringField(const std::string& name, std::string& out) {
  if (!m_object->has(name)) return;
  const Poco::Dynamic::Var value = m_object->get(name);
  // A member holding JSON null counts as missing.
  if (value.isEmpty()) return;
  if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
    const auto object = value.extract<Poco::JSON::Object::Ptr>();
    if (object.isNull()) return;
    out = talv_sdk::uibridge::detail::compactText(*object);
  } else if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
    const auto array = value.extract<Poco::JSON::Array::Ptr>();
    if (array.isNull()) return;
    std::ostringstream text;
    array->stringify(text, 0);
    out = text.str();
  } else {
    out = value.convert<std::string>();
  }
  if (name == "cmd") m_hasCmd = true;
  else if (name == "data") m_hasData = true;
  else if (name == "type") m_hasType = true;
  else if (name == "timestamp") m_hasTimestamp = true;
  else if (name == "version") m_hasVersion = true;
}

// The order of the checks decides which error a request with several faults gets: missing fields,
// version format, version number, command, then type. errorText is left alone on success.
UIErrorCodes UIMessage::Validate(std::string& errorText) const {
  if (!m_hasCmd || !m_hasData || !m_hasVersion || !m_hasTimestamp || !m_hasType) {
    errorText = kMandatoryFieldsText;
    return UI_MANDATORY_FIELD_MISSING;
  }
  std::vector<std::string> parts;
  CCommonUtilities::tokenizeString(m_version, '.', parts);
  if (parts.size() != 2 || !CCommonUtilities::isNumericString(parts[0]) ||
      !CCommonUtilities::isNumericString(parts[1])) {
    errorText = kVersionFormatText;
    return UI_INVALID_API_VERSION;
  }
  unsigned long long major = 0;
  unsigned long long minor = 0;
  // A number too large for unsigned long long is reported as an unsupported version, not as a
  // format error.
  if (!readNumber(parts[0], major) || !readNumber(parts[1], minor) || major != kSupportedMajorVersion ||
      minor >= kMinorVersionLimit) {
    errorText = kVersionNotSupportedText;
    return UI_INVALID_API_VERSION;
  }
  if (m_commandCode == 0) {
    errorText = "Invalid Command Received: " + m_cmd;
    return UI_INVALID_COMMAND;
  }
  if (m_type != "request") {
    errorText = "Invalid Type Received: " + m_type;
    return UI_INVALID_TYPE;
  }
  return UI_SUCCESS;
}

}  // namespace UiBridgeMessage
