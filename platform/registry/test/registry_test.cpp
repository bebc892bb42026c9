#include "platform/registry/registry.h"
#include "platform/registry/scoped_root.h"

#include <gtest/gtest.h>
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
  ScopedRegistryRoot m_registryRoot{m_temp.path()};
  fs::path m_root;
};

TEST_F(RegistryTree, OpensKeysIgnoringCaseAndEitherSeparator) {
  auto key = Key::create(Hive::LocalMachine, "SOFTWARE\\TALV\\TALV SDK\\Configs", View::Bits64);
  key.setString("CurrentVersion", "3.1.0");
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
  Key::create(Hive::CurrentUser, "SOFTWARE\\User", View::Bits32);
  EXPECT_TRUE(Key::open(Hive::CurrentUser, "SOFTWARE\\User", View::Bits64));
}

TEST_F(RegistryTree, ValuesKeepOrderAndReplaceByName) {
  auto key = Key::create(Hive::CurrentUser, "A", View::Bits32);
  key.setString("DisplayName", "Zoom");
  key.setDword("Build", 22631);
  key.setString("displayname", "Zoom Workplace");
  const auto values = key.values();
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(valueText(values[0]), "Zoom Workplace");
  EXPECT_EQ(valueText(values[1]), "22631");
}

TEST_F(RegistryTree, SubKeyNamesAreSortedAndSkipLinks) {
  auto key = Key::create(Hive::LocalMachine, "Uninstall", View::Bits64);
  Key::create(Hive::LocalMachine, "Uninstall\\b", View::Bits64);
  Key::create(Hive::LocalMachine, "Uninstall\\a", View::Bits64);
  fs::create_directory_symlink(m_root, key.folder() / "link");
  EXPECT_EQ(key.subKeyNames(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(RegistryTree, RemoveDeletesTheLinkNotItsTarget) {
  const fs::path outside = m_root / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "x";
  auto key = Key::create(Hive::LocalMachine, "Gone\\Sub", View::Bits64);
  fs::create_directory_symlink(outside, key.folder() / "link");
  EXPECT_TRUE(Key::remove(Hive::LocalMachine, "Gone", View::Bits64));
  EXPECT_FALSE(Key::open(Hive::LocalMachine, "Gone", View::Bits64));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_FALSE(Key::remove(Hive::LocalMachine, "Gone", View::Bits64));
}

TEST_F(RegistryTree, DotPartsNeverLeaveTheTree) {
  EXPECT_FALSE(Key::open(Hive::LocalMachine, "..\\..", View::Bits64));
  EXPECT_THROW(Key::create(Hive::LocalMachine, "a\\..\\b", View::Bits64), fs::filesystem_error);
}

struct Utf16Case {
  std::vector<std::uint8_t> bytes;
  std::string text;
};

TEST(Utf16, DecodesUpToTheFirstNul) {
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
  EXPECT_EQ(utf16leToUtf8(utf8ToUtf16le("\xFF" "b")), "\xEF\xBF\xBD" "b");
}

}  // namespace
