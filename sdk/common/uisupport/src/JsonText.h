#pragma once
// The JSON texts the UI records share: one record as compact text, and a list of records
// under one key, indented.
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <sstream>
#include <string>
#include <vector>

namespace UiSupport::detail {

inline std::string stringify(const Poco::JSON::Object& object, unsigned indent) {
  std::ostringstream text;
  object.stringify(text, indent);
  return text.str();
}

// Record is a UI record with GetJson(Poco::JSON::Object&).
template <class Record>
std::string combinedJsonText(const std::vector<Record>& records, const std::string& key) {
  constexpr unsigned kCombinedIndent = 2;
  Poco::JSON::Array::Ptr list = new Poco::JSON::Array();
  for (const auto& record : records) {
    Poco::JSON::Object::Ptr object = new Poco::JSON::Object(0);
    record.GetJson(*object);
    list->add(object);
  }
  Poco::JSON::Object root(0);
  root.set(key, list);
  return stringify(root, kCombinedIndent);
}

}  // namespace UiSupport::detail
