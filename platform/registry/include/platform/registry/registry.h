#pragma once
// A registry of hives, keys and typed values kept in files under one root folder.
// Each key is a folder; its values sit in the key folder's ".values.json" file. The
// 32-bit and the 64-bit views of the machine-wide hives are two separate trees ("32"
// and "64" under the root); the user hives (HKEY_CURRENT_USER, HKEY_USERS) are one tree
// that both views see.
// Key and value names compare without regard to ASCII case, as the registry's do.
// Reading is safe from any thread; writers replace a value file atomically, so a
// reader sees either the old or the new values. A value file that is no regular file,
// too large, unreadable, no JSON or not of the form the writers give is a damaged key:
// its reader learns why and reads no values from it, never waits on it and never throws.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvor::platform::registry {

enum class Hive { LocalMachine, CurrentUser, ClassesRoot, Users };

enum class View { Bits32, Bits64 };

// Registry value types with their registry numbering.
enum class ValueType : std::uint32_t {
  None = 0,
  String = 1,
  ExpandString = 2,
  Binary = 3,
  Dword = 4,
  MultiString = 7,
  Qword = 11,
};

struct Value {
  std::string name;  // empty: the key's unnamed default value
  ValueType type = ValueType::None;
  std::vector<std::uint8_t> data;
};

// The root folder: the environment variable ULVOR_REGISTRY_ROOT, else the "Registry"
// folder under PROGRAMDATA; read at each use.
std::filesystem::path rootFolder();

// The folder name of a hive inside a view's tree ("HKEY_LOCAL_MACHINE", ...).
std::string_view hiveName(Hive hive);

// The value's data as text: strings decoded from UTF-16LE up to the first NUL,
// DWORD and QWORD values as decimal numbers; other types decoded as UTF-16LE too.
std::string valueText(const Value& value);

// A key's values as its value file holds them, or why that file could not be taken.
struct ValueList {
  std::vector<Value> values;
  // Empty when the file was read or there is none; otherwise the cause, as a person reads
  // it ("a FIFO, not a regular file", "Permission denied", "value 1's \"name\" is not a text").
  std::string damage;

  bool damaged() const { return !damage.empty(); }
};

class Key {
 public:
  // Key paths separate their parts with "\" or "/". nullopt when a part is missing.
  static std::optional<Key> open(Hive hive, std::string_view path, View view);
  // Opens the key, creating every missing part. Throws std::filesystem::filesystem_error.
  static Key create(Hive hive, std::string_view path, View view);
  // Removes the key with all its subkeys; links are removed, never followed.
  // False when the key did not exist or could not be removed.
  static bool remove(Hive hive, std::string_view path, View view);

  std::optional<Key> openSubKey(std::string_view name) const;
  // The names of the direct subkeys, in byte-wise order.
  std::vector<std::string> subKeyNames() const;
  // The values in the order they were first written, or why the key's value file is damaged.
  ValueList readValues() const;
  // The values alone: none when the value file is damaged.
  std::vector<Value> values() const;
  std::optional<Value> value(std::string_view name) const;

  // Adds or replaces the value of the same name; of a damaged value file nothing is kept.
  void setValue(const Value& value);
  void setString(std::string_view name, std::string_view utf8);
  void setDword(std::string_view name, std::uint32_t number);

  const std::filesystem::path& folder() const { return m_folder; }

 private:
  explicit Key(std::filesystem::path folder) : m_folder(std::move(folder)) {}
  void writeValues(const std::vector<Value>& values) const;

  std::filesystem::path m_folder;
};

}  // namespace ulvor::platform::registry
