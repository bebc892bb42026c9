#include "platform/hid/report_descriptor.h"

#include <gtest/gtest.h>

#include <tuple>

#include <vector>

namespace {

using namespace ulvor::platform::hid;

// Vendor collection 0xFF13:0x0001 with numbered reports: input 1 (63 bytes, with a
// one-bit field of usage 0x20), output 2 (31 bytes), feature 3 (15 bytes).
const std::vector<uint8_t> kVendorNumbered = {
    0x06, 0x13, 0xFF,  // Usage Page (0xFF13)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x01,        //   Report ID 1
    0x09, 0x20,        //   Usage (0x20)
    0x75, 0x01, 0x95, 0x01, 0x81, 0x02,  // 1 bit, Input (Variable)
    0x75, 0x01, 0x95, 0x07, 0x81, 0x03,  // 7 bits padding
    0x09, 0x21, 0x75, 0x08, 0x95, 0x3E, 0x81, 0x02,  // 62 bytes
    0x85, 0x02, 0x09, 0x22, 0x75, 0x08, 0x95, 0x1F, 0x91, 0x02,  // Output 31 bytes
    0x85, 0x03, 0x09, 0x23, 0x95, 0x0F, 0xB1, 0x02,              // Feature 15 bytes
    0xC0,
};

// Telephony headset without report ids: 2-byte input report, 1-byte output report.
const std::vector<uint8_t> kTelephonyUnnumbered = {
    0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01,  // Telephony, Headset, Collection
    0x05, 0x0B, 0x19, 0x20, 0x29, 0x21, 0x75, 0x01, 0x95, 0x02, 0x81, 0x02,  // Hook, Flash: 2 bits
    0x75, 0x0E, 0x95, 0x01, 0x81, 0x03,  // pad to 2 bytes
    0x05, 0x08, 0x09, 0x09, 0x75, 0x01, 0x95, 0x01, 0x91, 0x02,  // LED Mute: 1 bit output
    0x75, 0x07, 0x91, 0x03,
    0xC0,
};

TEST(ReportDescriptor, LengthsAndTopLevelUsage) {
  struct Case {
    const char* name;
    std::vector<uint8_t> d;
    uint16_t page, usage;
    bool numbered;
    uint16_t in, out, feature;
  } cases[] = {
      {"vendor numbered", kVendorNumbered, 0xFF13, 0x0001, true, 64, 32, 16},
      {"telephony unnumbered", kTelephonyUnnumbered, 0x000B, 0x0005, false, 3, 2, 0},
      {"empty", {}, 0, 0, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    report_descriptor_info_t info;
    ASSERT_FALSE(parse_report_descriptor(c.d, info)) << c.name;
    EXPECT_EQ(info.usage_page, c.page) << c.name;
    EXPECT_EQ(info.usage, c.usage) << c.name;
    EXPECT_EQ(info.numbered_reports, c.numbered) << c.name;
    EXPECT_EQ(info.input_report_length, c.in) << c.name;
    EXPECT_EQ(info.output_report_length, c.out) << c.name;
    EXPECT_EQ(info.feature_report_length, c.feature) << c.name;
  }
}

TEST(ReportDescriptor, ButtonReportIdForUsage) {
  report_descriptor_info_t info;
  ASSERT_FALSE(parse_report_descriptor(kVendorNumbered, info));
  uint8_t id = 0xAA;
  EXPECT_TRUE(find_button_report_id(info, report_kind::input, 0xFF13, 0x20, id));
  EXPECT_EQ(id, 1);
  // An 8-bit value field is not a button; a usage the device lacks is not found.
  id = 0xAA;
  EXPECT_FALSE(find_button_report_id(info, report_kind::input, 0xFF13, 0x21, id));
  EXPECT_FALSE(find_button_report_id(info, report_kind::output, 0xFF95, 0x17, id));
  EXPECT_EQ(id, 0xAA);

  ASSERT_FALSE(parse_report_descriptor(kTelephonyUnnumbered, info));
  EXPECT_TRUE(find_button_report_id(info, report_kind::input, 0x0B, 0x21, id));  // inside the usage range
  EXPECT_EQ(id, 0);
}

TEST(ReportDescriptor, FieldsSayWhereTheirUsagesLie) {
  // Report 2: an 8-bit value, then hook and mute as one-bit variables, six bits of
  // padding, then a usage range of two one-bit variables; report 3 starts afresh.
  const std::vector<uint8_t> d = {
      0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0x85, 0x02, 0x09, 0x07, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02,
      0x09, 0x20, 0x09, 0x2F, 0x75, 0x01, 0x95, 0x02, 0x81, 0x02, 0x95, 0x06, 0x81, 0x01,
      0x19, 0x21, 0x29, 0x22, 0x95, 0x02, 0x81, 0x02, 0x85, 0x03, 0x09, 0x24, 0x95, 0x01, 0x81, 0x00, 0xC0,
  };
  report_descriptor_info_t info;
  ASSERT_FALSE(parse_report_descriptor(d, info));
  struct place_t {
    uint8_t report_id;
    uint16_t usage_min;
    uint32_t bit_offset, bit_size;
    bool variable;
  };
  std::vector<place_t> places;
  for (const auto& f : info.fields) places.push_back({f.report_id, f.usage_min, f.bit_offset, f.bit_size, f.is_variable});
  ASSERT_EQ(places.size(), 5u);
  const std::vector<std::tuple<uint8_t, uint16_t, uint32_t, uint32_t, bool>> expected = {
      {2, 0x07, 0, 8, true}, {2, 0x20, 8, 1, true}, {2, 0x2F, 9, 1, true}, {2, 0x21, 16, 1, true}, {3, 0x24, 0, 1, false},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::make_tuple(places[i].report_id, places[i].usage_min, places[i].bit_offset, places[i].bit_size,
                              places[i].variable),
              expected[i]);
  }
}

TEST(ReportDescriptor, MalformedIsRefused) {
  const std::vector<std::vector<uint8_t>> bad = {
      {0x06, 0x13},              // truncated item
      {0xA1, 0x01},              // collection never ended
      {0xC0},                    // end without collection
      {0xB4},                    // pop without push
      {0x85, 0x00},              // report id 0
      {0xFE, 0x05, 0x00, 0x01},  // truncated long item
      {0x75, 0xFF, 0x96, 0xFF, 0xFF, 0x81, 0x02},  // report far too long
  };
  for (const auto& d : bad) {
    report_descriptor_info_t info;
    EXPECT_EQ(parse_report_descriptor(d, info), std::errc::invalid_argument) << d.size();
  }
}

}  // namespace
