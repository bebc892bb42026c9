#include "AgentRecords/JsonText.h"

#include <algorithm>
#include <array>

namespace ulvor::ulvorlink::jsontext {
namespace {

// The escape of each byte below 0x20, '"' and '\\'; an empty entry is written as it is.
constexpr std::array<std::string_view, 0x80> kEscapes = [] {
  std::array<std::string_view, 0x80> e{};
  constexpr std::array<std::string_view, 0x20> controls = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000B", "\\f",     "\\r",     "\\u000E", "\\u000F",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001A", "\\u001B", "\\u001C", "\\u001D", "\\u001E", "\\u001F"};
  for (std::size_t i = 0; i < controls.size(); ++i) e[i] = controls[i];
  e['"'] = "\\\"";
  e['\\'] = "\\\\";
  return e;
}();

std::string_view escapeOf(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < kEscapes.size() ? kEscapes[byte] : std::string_view();
}

}  // namespace

void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;  // the start of the bytes not yet written that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto escape = escapeOf(text[i]);
    if (escape.empty()) continue;
    out.append(text.data() + run, i - run);
    out += escape;
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void ObjectText::add(std::string_view name, std::size_t begin) { members_.push_back({name, begin, values_.size()}); }

void ObjectText::string(std::string_view name, std::string_view text) {
  const auto begin = values_.size();
  appendQuoted(values_, text);
  add(name, begin);
}

void ObjectText::number(std::string_view name, std::int64_t n) {
  const auto begin = values_.size();
  values_ += std::to_string(n);
  add(name, begin);
}

void ObjectText::boolean(std::string_view name, bool b) {
  const auto begin = values_.size();
  values_ += b ? "true" : "false";
  add(name, begin);
}

void ObjectText::appendTo(std::string& out) {
  std::sort(members_.begin(), members_.end(), [](const Member& a, const Member& b) { return a.name < b.name; });
  out += '{';
  bool first = true;
  for (const auto& m : members_) {
    if (!first) out += ',';
    first = false;
    appendQuoted(out, m.name);
    out += ':';
    out.append(values_, m.begin, m.end - m.begin);
  }
  out += '}';
}

}  // namespace ulvor::ulvorlink::jsontext
