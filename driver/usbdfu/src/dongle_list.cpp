#include "usbdfu/dongle_list.h"

#include <algorithm>
#include <charconv>

#include "platform/registry/registry.h"
#include "platform/registry/utf16.h"
#include "usbdfu/configuration.h"
#include "usbdfu/driver.h"

namespace ulvor::usbdfu {

using namespace platform;

namespace {

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::uint16_t> hex16(std::string_view s) {
  if (s.empty() || s.size() > 4) return std::nullopt;
  std::uint16_t v = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The strings of a REG_MULTI_SZ: UTF-16LE strings, each ended by a NUL unit, the list
// by an empty one.
std::vector<std::string> multi_strings(const std::vector<std::uint8_t>& data) {
  std::vector<std::string> out;
  const std::span<const std::uint8_t> bytes(data);
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] != 0 || bytes[i + 1] != 0) continue;
    if (i == start) return out;
    out.push_back(registry::utf16leToUtf8(bytes.subspan(start, i - start)));
    start = i + 2;
  }
  // A last string without its NUL unit.
  if (start + 1 < bytes.size()) out.push_back(registry::utf16leToUtf8(bytes.subspan(start)));
  return out;
}

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto end = text.find_first_of(" \t\r\n,;", i);
    const auto part = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (!part.empty()) out.emplace_back(part);
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  return out;
}

}  // namespace

std::optional<UsbId> parse_usb_id(std::string_view text) {
  text = trim(text);
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto vendor = hex16(text.substr(0, colon));
  const auto product = hex16(text.substr(colon + 1));
  if (!vendor || !product) return std::nullopt;
  return UsbId{*vendor, *product};
}

std::string to_string(const UsbId& id) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s(9, ':');
  for (int i = 0; i < 4; ++i) {
    s[3 - i] = digits[(id.vendor >> (4 * i)) & 0xF];
    s[8 - i] = digits[(id.product >> (4 * i)) & 0xF];
  }
  return s;
}

bool DongleList::contains(const UsbId& id) const { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

DongleList read_dongle_list(std::string_view registry_path, std::vector<UsbId> defaults) {
  DongleList list;
  list.ids = std::move(defaults);
  const auto parameters = parameters_path(registry_path);
  if (!parameters) return list;
  std::optional<registry::Value> value;
  try {
    const auto key = registry::Key::open(registry::Hive::LocalMachine,
                                         std::string(kServicesKey) + "\\" + *parameters, registry::View::Bits64);
    if (key) value = key->value(kDongleListValue);
  } catch (const std::exception&) {
    return list;
  }
  if (!value) return list;
  list.ids.clear();
  std::vector<std::string> entries;
  if (value->type == registry::ValueType::MultiString) {
    for (const auto& s : multi_strings(value->data))
      for (auto& e : split(s)) entries.push_back(std::move(e));
  } else if (value->type == registry::ValueType::String || value->type == registry::ValueType::ExpandString) {
    entries = split(registry::valueText(*value));
  } else {
    list.rejected.push_back("(a value that is not text)");
    return list;
  }
  for (auto& e : entries) {
    if (auto id = parse_usb_id(e)) {
      if (!list.contains(*id)) list.ids.push_back(*id);
    } else {
      list.rejected.push_back(std::move(e));
    }
  }
  return list;
}

}  // namespace ulvor::usbdfu
