/*
 * Exercises registry keys and values on a temporary folder, and the UTF-16 conversions on small
 * byte tables. The fixture points the registry root at its own folder before a test body runs and
 * restores the variable afterwards. Several tests go around the key interface and place files or
 * links directly in a key's folder, so they depend on a key being a directory whose values are
 * kept in .values.json.
 */
#include "platform/registry/registry.h"
#include "platform/registry/scoped_root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/registry/utf16.h"
#include "platform/sim/temp_folder.h"

namespace {

using namespace ulvor::platform::registry;
namespace fs = std::filesystem;

class RegistryTree : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = m_temp.path();
  }
  void TearDown() override {
  }
  ulvor::platform::sim::TempFolder m_temp{"ulvor-registry-test"};
  // Has to be declared after m_temp, whose path it takes. Members are destroyed in reverse order,
  // so the environment variable is put back before the folder object goes.
  ScopedRegistryRoot m_registryRoot{m_temp.path()};
  fs::path m_root;
};

TEST_F(RegistryTree, OpensKeysIgnoringCaseAndEitherSeparator) {
  auto key = Key::create(Hive::LocalMachine, "SOFTWARE\\TALV\\TALV SDK\\Configs", View::Bits64);
  key.setString("CurrentVersion", "3.1.0");
  // Differs from the created path in case and mixes both separators; the value name below differs
  // in case as well.
  auto opened = Key::open(Hive::LocalMachine, "software/talv\\talv sdk/CONFIGS", View::Bits64);
  ASSERT_TRUE(opened);
  auto v = opened->value("currentversion");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, ValueType::String);
  EXPECT_EQ(valueText(*v), "3.1.0");
}

TEST_F(RegistryTree, ViewsAreSeparateTrees) {
  Key::create(Hive::LocalMachine, "SOFTWARE\\Only64", View::Bits64);
  EXPECT_TRUE(Key::open(Hive::LocalMachine, "SOFTWARE\\Only64", View::Bits64));
  EXPECT_FALSE(Key::open(Hive::LocalMachine, "SOFTWARE\\Only64", View::Bits32));
  EXPECT_FALSE(Key::open(Hive::CurrentUser, "SOFTWARE\\Only64", View::Bits64));
  // LocalMachine keeps a tree per view, but in CurrentUser a key made through the 32-bit view
  // opens through the 64-bit one.
  Key::create(Hive::CurrentUser, "SOFTWARE\\User", View::Bits32);
  EXPECT_TRUE(Key::open(Hive::CurrentUser, "SOFTWARE\\User", View::Bits64));
}

TEST_F(RegistryTree, ValuesKeepOrderAndReplaceByName) {
  auto key = Key::create(Hive::CurrentUser, "A", View::Bits32);
  key.setString("DisplayName", "Zoom");
  key.setDword("Build", 22631);
  // Only the case differs from the first name, so this overwrites entry 0 in place: two values
  // remain and Build stays at index 1.
  key.setString("displayname", "Zoom Workplace");
  const auto values = key.values();
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(valueText(values[0]), "Zoom Workplace");
  EXPECT_EQ(valueText(values[1]), "22631");
}

TEST_F(RegistryTree, SubKeyNamesAreSortedAndSkipLinks) {
  auto key = Key::create(Hive::LocalMachine, "Uninstall", View::Bits64);
  // Created in reverse order, so that a listing in creation order would fail the comparison.
  Key::create(Hive::LocalMachine, "Uninstall\\b", View::Bits64);
  Key::create(Hive::LocalMachine, "Uninstall\\a", View::Bits64);
  // The link leads to a real directory, so a check that followed links would list it as a third
  // subkey.
  fs::create_directory_symlink(m_root, key.folder() / "link");
  EXPECT_EQ(key.subKeyNames(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(RegistryTree, RemoveDeletesTheLinkNotItsTarget) {
  const fs::path outside = m_root / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "x";
  auto key = Key::create(Hive::LocalMachine, "Gone\\Sub", View::Bits64);
  // Placed one level below the removed key, so the recursive removal has to meet the link.
  // Following it would delete keep.txt.
  fs::create_directory_symlink(outside, key.folder() / "link");
  EXPECT_TRUE(Key::remove(Hive::LocalMachine, "Gone", View::Bits64));
  EXPECT_FALSE(Key::open(Hive::LocalMachine, "Gone", View::Bits64));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  // Removing a key that is already gone answers false and does not throw.
  EXPECT_FALSE(Key::remove(Hive::LocalMachine, "Gone", View::Bits64));
}

TEST_F(RegistryTree, DotPartsNeverLeaveTheTree) {
  // Opening such a path simply finds no key, while creating one throws. The second path is refused
  // even though a\..\b would resolve to a place inside the tree.
  EXPECT_FALSE(Key::open(Hive::LocalMachine, "..\\..", View::Bits64));
  EXPECT_THROW(Key::create(Hive::LocalMachine, "a\\..\\b", View::Bits64), fs::filesystem_error);
}

struct DamagedValuesCase {
  const char* name;
  std::string text;  // the value file's content
  // Compared as a whole with what readValues() reports, so changing the wording of a message means
  // changing this table too. Positions in the messages count from 1: the entry at index 1 is
  // "value 2".
  std::string damage;
};

// A value file that is not of the form the writers give is a damaged key as a whole: it
// reads as no values and says why, and the next write replaces it whole.
TEST_F(RegistryTree, ADamagedValueFileReadsAsNoValuesAndSaysWhy) {
  // Two rows sit just past a limit: 4294967296 is 2^32, one more than 32 bits can hold, and the
  // last row is 1048577 bytes, one over its bound. That last text is only spaces, so its expected
  // message also shows that size is judged before the JSON is parsed.
  const DamagedValuesCase cases[] = {
      {"not JSON", "\x7f" "ELF garbage", "not JSON"},
      {"empty", "", "empty"},
      {"cut off", R"({"values":[{"name":"DisplayName","type":1,"da)", "not JSON"},
      {"no list", R"({"values":{}})", "no \"values\" list"},
      {"a list alone", "[]", "no \"values\" list"},
      {"a value not an object", R"({"values":[7]})", "value 1 is not a JSON object"},
      {"a name of a number", R"({"values":[{"name":"A"},{"name":5}]})", "value 2's \"name\" is not a text"},
      {"a type of a text", R"({"values":[{"name":"A","type":"1"}]})", "value 1's \"type\" is not a type number"},
      {"a negative type", R"({"values":[{"name":"A","type":-1}]})", "value 1's \"type\" is not a type number"},
      {"a type beyond 32 bits", R"({"values":[{"name":"A","type":4294967296}]})", "value 1's \"type\" is not a type number"},
      {"data of a number", R"({"values":[{"name":"A","type":3,"data":12}]})", "value 1's \"data\" is not hex text"},
      {"data not hex", R"({"values":[{"name":"A","type":3,"data":"zz"}]})", "value 1's \"data\" is not hex text"},
      {"data of an odd length", R"({"values":[{"name":"A","type":3,"data":"abc"}]})", "value 1's \"data\" is not hex text"},
      {"larger than its bound", std::string(1024 * 1024 + 1, ' '), "larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same key serves each pass, so create() must accept one that exists. The truncating write
    // below then discards the sound file left by the pass before.
    auto key = Key::create(Hive::LocalMachine, "Uninstall\\broken", View::Bits64);
    std::ofstream(key.folder() / ".values.json", std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(key.readValues().damage, c.damage);
    // Entries ahead of the damaged one are not salvaged either: in the row with {"name":"A"}
    // followed by {"name":5}, the first is well formed, yet A is not found.
    EXPECT_TRUE(key.values().empty());
    EXPECT_FALSE(key.value("A"));
    key.setString("A", "whole");
    const auto again = key.readValues();
    EXPECT_FALSE(again.damaged()) << again.damage;
    // Exactly one value shows that nothing of the damaged content was merged into the new file.
    ASSERT_EQ(again.values.size(), 1u);
    EXPECT_EQ(valueText(again.values[0]), "whole");
  }
}

// What stands in the value file's place is never opened for long: a FIFO without a writer,
// a folder and a device each read as a damaged key at once.
TEST_F(RegistryTree, NoRegularValueFileIsADamagedKeyReadWithoutWaiting) {
  auto fifo = Key::create(Hive::LocalMachine, "Uninstall\\fifo", View::Bits64);
  // A blocking open for reading would wait here until a writer came, so the test would hang rather
  // than fail.
  ASSERT_EQ(::mkfifo((fifo.folder() / ".values.json").c_str(), 0600), 0);
  auto folder = Key::create(Hive::LocalMachine, "Uninstall\\folder", View::Bits64);
  fs::create_directory(folder.folder() / ".values.json");
  auto device = Key::create(Hive::LocalMachine, "Uninstall\\device", View::Bits64);
  // The expected message names the device and not a link, so the kind of file is judged after
  // following the link. Reading /dev/zero to its end would never finish.
  fs::create_symlink("/dev/zero", device.folder() / ".values.json");
  EXPECT_EQ(fifo.readValues().damage, "a FIFO, not a regular file");
  EXPECT_EQ(folder.readValues().damage, "a folder, not a regular file");
  EXPECT_EQ(device.readValues().damage, "a character device, not a regular file");
  for (const auto& key : {fifo, folder, device}) EXPECT_TRUE(key.values().empty());
}

// A member left out takes its empty value, as a key's unnamed default value has no name.
TEST_F(RegistryTree, AValueWithoutSomeMembersIsReadWithTheirEmptyValues) {
  auto key = Key::create(Hive::LocalMachine, "Uninstall\\partial", View::Bits64);
  // The bytes 41 00 42 00 are "AB" in UTF-16 without a terminator, so the text must end correctly
  // at the end of the data too.
  std::ofstream(key.folder() / ".values.json") << R"({"values":[{"type":1,"data":"41004200"},{"name":"B"}]})";
  const auto read = key.readValues();
  EXPECT_FALSE(read.damaged()) << read.damage;
  ASSERT_EQ(read.values.size(), 2u);
  EXPECT_EQ(read.values[0].name, "");
  EXPECT_EQ(valueText(read.values[0]), "AB");
  EXPECT_EQ(read.values[1].type, ValueType::None);
  EXPECT_TRUE(read.values[1].data.empty());
  // A key that was created but given no values is sound, unlike one whose value file exists with
  // no content, which counts as damaged.
  EXPECT_TRUE(Key::create(Hive::LocalMachine, "Uninstall\\none", View::Bits64).readValues().values.empty());
  EXPECT_FALSE(Key::create(Hive::LocalMachine, "Uninstall\\none", View::Bits64).readValues().damaged());
}

struct Utf16Case {
  std::vector<std::uint8_t> bytes;
  std::string text;
};

TEST(Utf16, DecodesUpToTheFirstNul) {
  // Surrogate example: 3D D8 00 DE reads as 0xD83D, 0xDE00, which is 0x10000 + (0x3D << 10) +
  // 0x200 = U+1F600. When 'a' follows the high half instead, that half becomes U+FFFD and the 'a'
  // is kept.
  const std::vector<Utf16Case> cases = {
      {{'Z', 0, 'o', 0, 'o', 0, 'm', 0, 0, 0, 'x', 0}, "Zoom"},
      {{0xE4, 0x00}, "\xC3\xA4"},                          // ä
      {{0xAE, 0x00, 'X', 0}, "\xC2\xAEX"},                  // ®X
      {{0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},       // a surrogate pair
      {{0x3D, 0xD8, 'a', 0}, "\xEF\xBF\xBD" "a"},           // an unpaired high surrogate
      {{0x41, 0x30}, "\xE3\x81\x81"},                       // U+3041, not narrowed to 'A'
      {{'a', 0, 'b'}, "a"},                                 // an odd trailing byte
  };
  for (const auto& c : cases) EXPECT_EQ(utf16leToUtf8(c.bytes), c.text);
}

TEST(Utf16, RoundTripsUtf8) {
  for (std::string s : {"", "Tele2 V\xC3\xA4xel", "Avaya one-X\xC2\xAE Communicator", "\xF0\x9F\x98\x80"}) {
    EXPECT_EQ(utf16leToUtf8(utf8ToUtf16le(s)), s);
  }
  EXPECT_EQ(utf8ToUtf16le("a", false), (std::vector<std::uint8_t>{'a', 0}));
  // 0xFF cannot occur in UTF-8, so it turns into U+FFFD and the 'b' after it survives. Malformed
  // text therefore does not come back as it went in.
  EXPECT_EQ(utf16leToUtf8(utf8ToUtf16le("\xFF" "b")), "\xEF\xBF\xBD" "b");
}

}  // namespace
