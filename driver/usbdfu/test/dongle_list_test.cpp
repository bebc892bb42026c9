/*
 * Checks how dongle ids are parsed from text and how the dongle list is read from a service's
 * registry parameters. The settings tests write a raw value through the registry wrapper, under a
 * root tied to a temporary folder, then hand read_dongle_list the service path and compare ids and
 * rejected entries. The write has to come before the read, and values stay in place until the test
 * ends.
 */
#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/registry/scoped_root.h"
#include "platform/registry/utf16.h"
#include "platform/sim/temp_folder.h"
#include "usbdfu/dongle_list.h"

using namespace ulvor::usbdfu;
using namespace ulvor::platform;

namespace {

// The last part has to name the same service as kParameters, or the reader would look under a key
// these tests do not write.
constexpr char kRegistryPath[] = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\UsbDfu64";
constexpr char kParameters[] = "SYSTEM\\CurrentControlSet\\Services\\UsbDfu64\\Parameters";

TEST(DongleList, ParsesVendorProductPairs) {
  // Each half takes one to four hex digits, so "a12:1" gives 0x0A12 and 0x0001. Blanks are dropped
  // only at the outer ends. Signs and "0x" must be refused explicitly, since strtoul in base 16
  // would accept them.
  const std::pair<const char*, std::optional<UsbId>> cases[] = {
      {"0a12:0001", UsbId{0x0A12, 0x0001}},
      {" 0A12:FFFF\t", UsbId{0x0A12, 0xFFFF}},
      {"a12:1", UsbId{0x0A12, 0x0001}},
      {"0a12", std::nullopt},
      {"0a12:", std::nullopt},
      {":0001", std::nullopt},
      {"0a120:0001", std::nullopt},
      {"0x0a12:0001", std::nullopt},
      {"0a12:0001:2", std::nullopt},
      {"-1:0001", std::nullopt},
      {"+a12:0001", std::nullopt},
      {"0g12:0001", std::nullopt},
      {"0a12 :0001", std::nullopt},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(parse_usb_id(text), id) << text;
  EXPECT_EQ(to_string(UsbId{0x0A12, 0x0001}), "0a12:0001");
}

class DongleListSetting : public ::testing::Test {
 protected:
  registry::Key parameters() { return registry::Key::create(registry::Hive::LocalMachine, kParameters, registry::View::Bits64); }
  // With terminated false, the last string loses its terminator and the list its closing empty
  // string. With no strings, a terminated value is just the two zero bytes.
  static registry::Value multi(const std::vector<std::string>& strings, bool terminated = true) {
    registry::Value v{std::string(kDongleListValue), registry::ValueType::MultiString, {}};
    for (std::size_t i = 0; i < strings.size(); ++i) {
      const auto units = registry::utf8ToUtf16le(strings[i], terminated || i + 1 < strings.size());
      v.data.insert(v.data.end(), units.begin(), units.end());
    }
    if (terminated) v.data.insert(v.data.end(), {0, 0});
    return v;
  }
  // Declared before the registry root, which takes its path, and so destroyed after it.
  sim::TempFolder m_temp{"usbdfu-list"};
  registry::ScopedRegistryRoot m_registryRoot{m_temp.path()};
};

TEST_F(DongleListSetting, DefaultsWithoutTheKeyTheValueOrAUsableServiceName) {
  const std::vector<UsbId> defaults{{0x1395, 0xFFFF}};
  EXPECT_TRUE(read_dongle_list(kRegistryPath).ids.empty());
  EXPECT_EQ(read_dongle_list(kRegistryPath, defaults).ids, defaults);
  // Now the key exists but the list value does not.
  parameters().setString("FDName", "CSR");
  EXPECT_EQ(read_dongle_list(kRegistryPath, defaults).ids, defaults);
  parameters().setValue(multi({"0a12:0001"}));
  EXPECT_EQ(read_dongle_list("\\Services\\" + std::string(33, 'a'), defaults).ids, defaults);
  EXPECT_EQ(read_dongle_list(kRegistryPath, defaults).ids, (std::vector<UsbId>{{0x0A12, 0x0001}}));
  // A value that is there replaces the defaults, even an empty one.
  parameters().setValue(multi({}));
  EXPECT_TRUE(read_dongle_list(kRegistryPath, defaults).ids.empty());
}

TEST_F(DongleListSetting, ReadsEachFormOfTheValue) {
  struct Case {
    const char* what;
    registry::Value value;
    std::vector<UsbId> ids;
    std::vector<std::string> rejected;
  };
  // In the separated text, "bad" is reported and reading goes on to "1:2".
  const Case cases[] = {
      {"one per string", multi({"0a12:0001", "0A12:0002"}), {{0x0A12, 1}, {0x0A12, 2}}, {}},
      {"the last string unterminated", multi({"0a12:0001", "1395:0100"}, false), {{0x0A12, 1}, {0x1395, 0x100}}, {}},
      {"strings after the empty one are not read", multi({"0a12:0001", "", "0a12:0002"}), {{0x0A12, 1}}, {}},
      {"separated text", {"Dongles", registry::ValueType::String, registry::utf8ToUtf16le("0a12:0001, 0a12:0003;bad  1:2")},
       {{0x0A12, 1}, {0x0A12, 3}, {1, 2}}, {"bad"}},
      {"duplicates kept once", multi({"0a12:0001", "0A12:0001"}), {{0x0A12, 1}}, {}},
      {"not text", {"Dongles", registry::ValueType::Dword, {1, 0, 0, 0}}, {}, {"(a value that is not text)"}},
      {"empty", multi({}), {}, {}},
  };
  for (const auto& c : cases) {
    // Each case overwrites the previous one's value, so the name "Dongles" spelled out above must
    // equal kDongleListValue, or the earlier list would be read again.
    parameters().setValue(c.value);
    const auto list = read_dongle_list(kRegistryPath);
    EXPECT_EQ(list.ids, c.ids) << c.what;
    EXPECT_EQ(list.rejected, c.rejected) << c.what;
  }
}

}  // namespace
