#include "platform/registry/registry.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/folders/known_folders.h"
#include "platform/registry/utf16.h"
#include "platform/savefile/read_file.h"
#include "platform/savefile/save_file.h"
#include "platform/unicode/unicode.h"

namespace ulvor::platform::registry {
namespace fs = std::filesystem;
namespace {

constexpr const char* kValuesFile = ".values.json";
// The most a key's value file may hold: every value's data is written twice its size in
// hex, and the keys the SDK and the driver read hold a few short texts and numbers.
constexpr std::size_t kValuesFileLimit = 1024 * 1024;
constexpr const char* kRootVariable = "ULVOR_REGISTRY_ROOT";

bool equalsIgnoreCase(std::string_view a, std::string_view b) { return unicode::ascii_iequals(a, b); }

std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

bool isUsablePart(const std::string& part) { return part != "." && part != ".."; }

// The existing child folder whose name matches `name` ignoring case; exact names first.
std::optional<fs::path> findChild(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  const fs::path exact = folder / name;
  if (fs::is_directory(fs::symlink_status(exact, ec))) return exact;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
    if (equalsIgnoreCase(it->path().filename().string(), name)) return it->path();
  }
  return std::nullopt;
}

fs::path viewFolder(Hive hive, View view) {
  // Only the machine-wide hives are split by view; a user's hive is one tree, which
  // sits with the 64-bit one.
  const bool split = hive == Hive::LocalMachine || hive == Hive::ClassesRoot;
  return rootFolder() / (split && view == View::Bits32 ? "32" : "64") / std::string(hiveName(hive));
}

std::string toHex(const std::vector<std::uint8_t>& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (auto b : data) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

// The bytes of hex text, or nullopt when it is not whole pairs of hex digits.
std::optional<std::vector<std::uint8_t>> fromHex(const std::string& text) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = nibble(text[i]);
    const int lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

ValueList damagedBy(std::string cause) {
  ValueList list;
  list.damage = std::move(cause);
  return list;
}

// The values of a value file's text: { "values": [ { "name", "type", "data" }, ... ] } as
// writeValues gives it; a member left out takes its empty value, one of another type makes
// the whole file damaged, so that no half-read key passes for a whole one.
ValueList parseValues(const std::string& text) {
  if (text.empty()) return damagedBy("empty");
  const auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return damagedBy("not JSON");
  const auto list = doc.is_object() ? doc.find("values") : doc.end();
  if (!doc.is_object() || list == doc.end() || !list->is_array()) return damagedBy("no \"values\" list");
  ValueList read;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const auto& item = (*list)[i];
    const std::string which = "value " + std::to_string(i + 1);
    if (!item.is_object()) return damagedBy(which + " is not a JSON object");
    Value v;
    if (const auto name = item.find("name"); name != item.end()) {
      if (!name->is_string()) return damagedBy(which + "'s \"name\" is not a text");
      v.name = name->get<std::string>();
    }
    if (const auto type = item.find("type"); type != item.end()) {
      if (!type->is_number_unsigned() || type->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return damagedBy(which + "'s \"type\" is not a type number");
      v.type = static_cast<ValueType>(type->get<std::uint32_t>());
    }
    if (const auto data = item.find("data"); data != item.end()) {
      auto bytes = data->is_string() ? fromHex(data->get<std::string>()) : std::nullopt;
      if (!bytes) return damagedBy(which + "'s \"data\" is not hex text");
      v.data = std::move(*bytes);
    }
    read.values.push_back(std::move(v));
  }
  return read;
}

}  // namespace

fs::path rootFolder() {
  if (const char* v = std::getenv(kRootVariable); v != nullptr && *v != '\0') return v;
  return folders::knownFolder("PROGRAMDATA") / "Registry";
}

std::string_view hiveName(Hive hive) {
  switch (hive) {
    case Hive::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case Hive::CurrentUser: return "HKEY_CURRENT_USER";
    case Hive::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case Hive::Users: return "HKEY_USERS";
  }
  return "HKEY_UNKNOWN";
}

std::string valueText(const Value& value) {
  if (value.type == ValueType::Dword && value.data.size() >= 4) {
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | value.data[static_cast<std::size_t>(i)];
    return std::to_string(n);
  }
  if (value.type == ValueType::Qword && value.data.size() >= 8) {
    std::uint64_t n = 0;
    for (int i = 7; i >= 0; --i) n = (n << 8) | value.data[static_cast<std::size_t>(i)];
    return std::to_string(n);
  }
  return utf16leToUtf8(value.data);
}

std::optional<Key> Key::open(Hive hive, std::string_view path, View view) {
  fs::path folder = viewFolder(hive, view);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  for (const auto& part : splitPath(path)) {
    if (!isUsablePart(part)) return std::nullopt;
    auto child = findChild(folder, part);
    if (!child) return std::nullopt;
    folder = std::move(*child);
  }
  return Key(std::move(folder));
}

Key Key::create(Hive hive, std::string_view path, View view) {
  fs::path folder = viewFolder(hive, view);
  fs::create_directories(folder);
  for (const auto& part : splitPath(path)) {
    if (!isUsablePart(part))
      throw fs::filesystem_error("bad registry key name", folder / part,
                                 std::make_error_code(std::errc::invalid_argument));
    if (auto child = findChild(folder, part)) {
      folder = std::move(*child);
    } else {
      folder /= part;
      fs::create_directory(folder);
    }
  }
  return Key(std::move(folder));
}

bool Key::remove(Hive hive, std::string_view path, View view) {
  if (splitPath(path).empty()) return false;
  auto key = open(hive, path, view);
  if (!key) return false;
  std::error_code ec;
  // remove_all deletes symbolic links themselves and never descends through them.
  fs::remove_all(key->m_folder, ec);
  return !ec;
}

std::optional<Key> Key::openSubKey(std::string_view name) const {
  fs::path folder = m_folder;
  for (const auto& part : splitPath(name)) {
    if (!isUsablePart(part)) return std::nullopt;
    auto child = findChild(folder, part);
    if (!child) return std::nullopt;
    folder = std::move(*child);
  }
  return Key(std::move(folder));
}

std::vector<std::string> Key::subKeyNames() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (it->is_symlink(ec2) || !it->is_directory(ec2)) continue;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

ValueList Key::readValues() const {
  namespace sf = savefile;
  const auto file = sf::readKeptFile(m_folder / kValuesFile, kValuesFileLimit);
  switch (file.outcome) {
    case sf::KeptFile::Outcome::Missing: return {};
    case sf::KeptFile::Outcome::Unreadable:
    case sf::KeptFile::Outcome::Damaged: return damagedBy(file.reason);
    case sf::KeptFile::Outcome::Read: break;
  }
  return parseValues(file.content);
}

std::vector<Value> Key::values() const { return readValues().values; }

std::optional<Value> Key::value(std::string_view name) const {
  for (auto& v : values()) {
    if (equalsIgnoreCase(v.name, name)) return std::move(v);
  }
  return std::nullopt;
}

void Key::setValue(const Value& value) {
  auto all = values();
  bool replaced = false;
  for (auto& v : all) {
    if (equalsIgnoreCase(v.name, value.name)) {
      v = value;
      replaced = true;
      break;
    }
  }
  if (!replaced) all.push_back(value);
  writeValues(all);
}

void Key::setString(std::string_view name, std::string_view utf8) {
  setValue(Value{std::string(name), ValueType::String, utf8ToUtf16le(utf8)});
}

void Key::setDword(std::string_view name, std::uint32_t number) {
  Value v{std::string(name), ValueType::Dword, {}};
  for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
  setValue(v);
}

void Key::writeValues(const std::vector<Value>& values) const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& v : values) {
    list.push_back({{"name", v.name}, {"type", static_cast<std::uint32_t>(v.type)}, {"data", toHex(v.data)}});
  }
  const nlohmann::json doc = {{"values", list}};
  const fs::path file = m_folder / kValuesFile;
  // An earlier save that was cut short left its temporary beside the file.
  savefile::removeStaleTemporaries(file);
  try {
    savefile::saveAtomically(file, doc.dump(), savefile::kSharedFileMode);
  } catch (const std::system_error& e) {
    throw fs::filesystem_error("cannot write registry values", file, e.code());
  }
}

}  // namespace ulvor::platform::registry
