#pragma once
// The JSON texts of the UI protocol: objects written without white space (members in
// byte order of their names), and texts read as one JSON object.
#include <Poco/JSON/JSONException.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <sstream>
#include <string>

namespace talv_sdk::uibridge::detail {

inline std::string compactText(const Poco::JSON::Object& object, unsigned indent = 0) {
  std::ostringstream text;
  object.stringify(text, indent);
  return text.str();
}

// Throws Poco::JSON::JSONException when the text is not JSON or not an object.
inline Poco::JSON::Object::Ptr parseObject(const std::string& text) {
  Poco::JSON::Parser parser;
  const Poco::Dynamic::Var value = parser.parse(text);
  if (value.type() != typeid(Poco::JSON::Object::Ptr)) throw Poco::JSON::JSONException("not a JSON object");
  Poco::JSON::Object::Ptr object = value.extract<Poco::JSON::Object::Ptr>();
  if (object.isNull()) throw Poco::JSON::JSONException("not a JSON object");
  return object;
}

// The parsed object, or an empty object for an empty text.
inline Poco::JSON::Object::Ptr objectOrEmpty(const std::string& text) {
  if (text.empty()) return new Poco::JSON::Object();
  return parseObject(text);
}

}  // namespace talv_sdk::uibridge::detail
