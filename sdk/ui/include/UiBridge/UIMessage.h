#pragma once
// One parsed UI request: the envelope's five members as text, which of them were
// present, and the command's code. Lives for one request.
#include <Poco/JSON/Object.h>

#include <cstdint>
#include <string>

#include "UiBridge/UIErrorCodes.h"

namespace UiBridgeMessage {

class UIMessage {
 public:
  // An empty pointer reads as an object without members.
  explicit UIMessage(const Poco::JSON::Object::Ptr& object);

  // The first failing check decides: members, version form, version, command, type.
  UiBridge::UIErrorCodes Validate(std::string& errorText) const;

  std::int32_t getCommandCode() const { return m_commandCode; }
  const std::string& getCmd() const { return m_cmd; }
  const std::string& getData() const { return m_data; }
  const std::string& getVersion() const { return m_version; }
  const std::string& getTimestamp() const { return m_timestamp; }
  const std::string& getType() const { return m_type; }

 private:
  void ReadStringField(const std::string& name, std::string& out);

  Poco::JSON::Object::Ptr m_object;
  std::int32_t m_commandCode = 0;
  std::string m_cmd;
  std::string m_data;
  std::string m_version;
  std::string m_timestamp;
  std::string m_type;
  bool m_hasCmd = false;
  bool m_hasData = false;
  bool m_hasVersion = false;
  bool m_hasTimestamp = false;
  bool m_hasType = false;
};

}  // namespace UiBridgeMessage

namespace talv_sdk::uibridge {

// The command code of a name (exact, case-sensitive); 0 when it is not a command.
std::int32_t LookupCommandCode(const std::string& command);

}  // namespace talv_sdk::uibridge
