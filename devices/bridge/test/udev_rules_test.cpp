// The udev rule that lets the logged-in user open the maker's devices, read as udev reads
// it, against the device library's vendor and product ids.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "dci/common/product_ids.h"

namespace {

namespace fs = std::filesystem;

struct Rule {
  std::map<std::string, std::string> matches;  // key (with attribute) -> value
  std::string assignments;
};

std::vector<Rule> readRules(const fs::path& file) {
  std::vector<Rule> rules;
  std::ifstream in(file);
  std::string line;
  const std::regex match(R"re(([A-Z]+(?:\{[A-Za-z]+\})?)=="([^"]*)")re");
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    Rule rule;
    for (std::sregex_iterator it(line.begin(), line.end(), match), end; it != end; ++it) {
      rule.matches[(*it)[1]] = (*it)[2];
    }
    rule.assignments = line;
    rules.push_back(rule);
  }
  return rules;
}

std::string hex4(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", v);
  return text;
}

TEST(UdevRules, TagTheMakersHidrawAndUsbNodesForTheSeatUser) {
  const char* source = std::getenv("ULVOR_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const fs::path file = fs::path(source) / "platform/udev/70-ulvorlink.rules";
  ASSERT_TRUE(fs::exists(file));
  // Applied before systemd turns the tag into the seat user's access.
  EXPECT_LT(file.filename().string(), std::string("73-seat-late.rules"));
  const auto rules = readRules(file);
  ASSERT_FALSE(rules.empty());
  std::set<std::pair<std::string, std::string>> covered;  // (subsystem, vendor[:product])
  for (const auto& r : rules) {
    EXPECT_NE(r.assignments.find(R"(TAG+="uaccess")"), std::string::npos) << r.assignments;
    EXPECT_EQ(r.assignments.find("MODE="), std::string::npos) << "no world-wide access: " << r.assignments;
    const auto subsystem = r.matches.at("SUBSYSTEM");
    const bool hid = subsystem == "hidraw";
    ASSERT_TRUE(hid || subsystem == "usb") << subsystem;
    // hidraw nodes find their USB ids on an ancestor; usb nodes carry them themselves and
    // only whole devices (not interfaces) get the tag.
    const std::string attr = hid ? "ATTRS" : "ATTR";
    if (!hid) {
      EXPECT_EQ(r.matches.at("ENV{DEVTYPE}"), "usb_device");
    }
    const auto vendor = r.matches.at(attr + "{idVendor}");
    const auto product = r.matches.count(attr + "{idProduct}") ? r.matches.at(attr + "{idProduct}") : std::string();
    if (vendor == hex4(ulvor::dci::ulvor_vendor_id)) {
      EXPECT_TRUE(product.empty()) << "every product of the maker's vendor";
    } else {
      EXPECT_EQ(vendor, hex4(ulvor::dci::conexant_vendor_id));
      EXPECT_EQ(product, hex4(ulvor::dci::conexant_recovery_product_id)) << "only the recovery chip of that vendor";
    }
    covered.insert({subsystem, product.empty() ? vendor : vendor + ":" + product});
  }
  const auto maker = hex4(ulvor::dci::ulvor_vendor_id);
  const auto recovery = hex4(ulvor::dci::conexant_vendor_id) + ":" + hex4(ulvor::dci::conexant_recovery_product_id);
  const std::set<std::pair<std::string, std::string>> expected = {
      {"hidraw", maker}, {"usb", maker}, {"hidraw", recovery}, {"usb", recovery}};
  EXPECT_EQ(covered, expected);
}

}  // namespace
