#pragma once
// Compact JSON text written straight into a string, byte for byte what cpprest's
// serialize() gives for the same value: an object's members in the byte order of their
// names, strings escaped as cpprest escapes them ("\b \f \n \r \t \" \\", other bytes
// below 0x20 as \u00XX with capital hex, every other byte as it is). For records built
// for every refresh, where making a json::value first costs more than the text itself.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ulvor::ulvorlink::jsontext {

// Appends text as a JSON string, quotes included.
void appendQuoted(std::string& out, std::string_view text);

// The members of one object, gathered in any order and written in cpprest's. Each name
// is given once; the names must outlive the object (they are literals).
class ObjectText {
 public:
  void string(std::string_view name, std::string_view text);
  void number(std::string_view name, std::int64_t n);
  void boolean(std::string_view name, bool b);
  void appendTo(std::string& out);

 private:
  struct Member {
    std::string_view name;
    std::size_t begin;
    std::size_t end;
  };
  void add(std::string_view name, std::size_t begin);

  std::string values_;
  std::vector<Member> members_;
};

}  // namespace ulvor::ulvorlink::jsontext
