#pragma once
// What the device library needs to know of a HID report descriptor: the top-level
// usage, whether reports are numbered, the longest report of each kind and which
// report carries a given usage. The lengths follow the HID class API: the longest
// report's data bytes plus one byte for the report id (present even when reports are
// not numbered), 0 when the descriptor has no report of that kind.
// Pure functions; safe from any thread.
#include <cstdint>
#include <span>
#include <system_error>
#include <vector>

namespace ulvor::platform::hid {

enum class report_kind { input = 0, output = 1, feature = 2 };

// One main item (a field of a report) with the usages it names.
struct report_field_t {
  report_kind kind = report_kind::input;
  uint8_t report_id = 0;
  uint16_t usage_page = 0;
  uint16_t usage_min = 0;
  uint16_t usage_max = 0;
  // One-bit fields and arrays: what the HID class API calls button capabilities.
  bool is_button = false;
  // Where the field's first usage lies: bits from the first data byte (after the report
  // id), its size in bits, and whether each usage has a place of its own (a variable
  // field: usage k of a list at bit_offset + k * bit_size, the last one repeated; usage
  // usage_min + k of a range likewise) or the field holds array indices.
  uint32_t bit_offset = 0;
  uint32_t bit_size = 0;
  bool is_variable = false;
};

struct report_descriptor_info_t {
  uint16_t usage_page = 0;
  uint16_t usage = 0;
  bool numbered_reports = false;
  uint16_t input_report_length = 0;
  uint16_t output_report_length = 0;
  uint16_t feature_report_length = 0;
  std::vector<report_field_t> fields;
};

// Fails with invalid_argument on a truncated item, an unbalanced collection or
// push/pop, or a report longer than 65535 bytes.
std::error_code parse_report_descriptor(std::span<const uint8_t> descriptor, report_descriptor_info_t& info);

// The report id of the first button field of `kind` that carries the usage; false
// when none does.
bool find_button_report_id(const report_descriptor_info_t& info, report_kind kind, uint16_t usage_page, uint16_t usage,
                           uint8_t& report_id);

}  // namespace ulvor::platform::hid
