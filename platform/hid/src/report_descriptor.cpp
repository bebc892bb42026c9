#include "platform/hid/report_descriptor.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

namespace ulvor::platform::hid {

namespace {

// Item tags (HID 1.11 §6.2.2).
enum : uint8_t { kTypeMain = 0, kTypeGlobal = 1, kTypeLocal = 2, kLongItem = 0xFE };
enum : uint8_t { kMainInput = 8, kMainOutput = 9, kMainCollection = 10, kMainFeature = 11, kMainEndCollection = 12 };
enum : uint8_t { kGlobalUsagePage = 0, kGlobalReportSize = 7, kGlobalReportId = 8, kGlobalReportCount = 9,
                 kGlobalPush = 10, kGlobalPop = 11 };
enum : uint8_t { kLocalUsage = 0, kLocalUsageMin = 1, kLocalUsageMax = 2 };
constexpr uint32_t kMainArrayOrVariableBit = 0x02;  // 0: array, 1: variable
constexpr size_t kMaxNesting = 64;

struct globals_t {
  uint16_t usage_page = 0;
  uint32_t report_size = 0;
  uint32_t report_count = 0;
  uint8_t report_id = 0;
};

struct usage_t {
  uint16_t page;
  bool has_page;
  uint16_t id;
};

struct locals_t {
  std::vector<usage_t> usages;
  std::optional<usage_t> min, max;
};

usage_t make_usage(uint32_t value, size_t size) {
  return {static_cast<uint16_t>(value >> 16), size == 4, static_cast<uint16_t>(value & 0xFFFF)};
}

std::error_code invalid() { return std::make_error_code(std::errc::invalid_argument); }

}  // namespace

std::error_code parse_report_descriptor(std::span<const uint8_t> d, report_descriptor_info_t& info) {
  info = {};
  globals_t g;
  std::vector<globals_t> stack;
  locals_t l;
  size_t depth = 0;
  bool top_level_seen = false;
  // Bits per (kind, report id).
  std::map<std::pair<report_kind, uint8_t>, uint64_t> bits;

  for (size_t i = 0; i < d.size();) {
    const uint8_t prefix = d[i];
    if (prefix == kLongItem) {
      if (i + 1 >= d.size()) return invalid();
      const size_t len = d[i + 1];
      if (i + 3 + len > d.size()) return invalid();
      i += 3 + len;
      continue;
    }
    const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    const uint8_t type = (prefix >> 2) & 3;
    const uint8_t tag = prefix >> 4;
    if (i + 1 + size > d.size()) return invalid();
    uint32_t value = 0;
    for (size_t k = 0; k < size; ++k) value |= static_cast<uint32_t>(d[i + 1 + k]) << (8 * k);
    i += 1 + size;

    if (type == kTypeGlobal) {
      switch (tag) {
        case kGlobalUsagePage: g.usage_page = static_cast<uint16_t>(value); break;
        case kGlobalReportSize: g.report_size = value; break;
        case kGlobalReportCount: g.report_count = value; break;
        case kGlobalReportId:
          if (value == 0 || value > 0xFF) return invalid();
          g.report_id = static_cast<uint8_t>(value);
          info.numbered_reports = true;
          break;
        case kGlobalPush:
          if (stack.size() >= kMaxNesting) return invalid();
          stack.push_back(g);
          break;
        case kGlobalPop:
          if (stack.empty()) return invalid();
          g = stack.back();
          stack.pop_back();
          break;
        default: break;
      }
    } else if (type == kTypeLocal) {
      switch (tag) {
        case kLocalUsage: l.usages.push_back(make_usage(value, size)); break;
        case kLocalUsageMin: l.min = make_usage(value, size); break;
        case kLocalUsageMax: l.max = make_usage(value, size); break;
        default: break;
      }
    } else if (type == kTypeMain) {
      auto page_of = [&](const usage_t& u) { return u.has_page ? u.page : g.usage_page; };
      switch (tag) {
        case kMainCollection:
          if (depth == 0 && !top_level_seen) {
            top_level_seen = true;
            if (!l.usages.empty()) {
              info.usage_page = page_of(l.usages.front());
              info.usage = l.usages.front().id;
            }
          }
          if (++depth > kMaxNesting) return invalid();
          break;
        case kMainEndCollection:
          if (depth == 0) return invalid();
          --depth;
          break;
        case kMainInput:
        case kMainOutput:
        case kMainFeature: {
          const report_kind kind = tag == kMainInput    ? report_kind::input
                                   : tag == kMainOutput ? report_kind::output
                                                        : report_kind::feature;
          auto& total = bits[{kind, g.report_id}];
          const auto start = static_cast<uint32_t>(total);
          total += static_cast<uint64_t>(g.report_size) * g.report_count;
          if (total > 8ull * 0xFFFE) return invalid();
          const bool variable = (value & kMainArrayOrVariableBit) != 0;
          const bool button = !variable || g.report_size == 1;
          for (size_t k = 0; k < l.usages.size(); ++k) {
            const auto& u = l.usages[k];
            // A list longer than the count names nothing beyond the field's last place.
            const auto place = static_cast<uint32_t>(std::min<size_t>(k, g.report_count ? g.report_count - 1 : 0));
            info.fields.push_back({kind, g.report_id, page_of(u), u.id, u.id, button,
                                   variable ? start + place * g.report_size : start, g.report_size, variable});
          }
          if (l.min && l.max)
            info.fields.push_back({kind, g.report_id, page_of(*l.min), l.min->id, l.max->id, button, start,
                                   g.report_size, variable});
          break;
        }
        default: break;
      }
      l = {};
    }
  }
  if (depth != 0) return invalid();

  for (const auto& [key, n] : bits) {
    const auto bytes = static_cast<uint16_t>((n + 7) / 8 + 1);
    uint16_t& len = key.first == report_kind::input    ? info.input_report_length
                    : key.first == report_kind::output ? info.output_report_length
                                                       : info.feature_report_length;
    len = std::max(len, bytes);
  }
  return {};
}

bool find_button_report_id(const report_descriptor_info_t& info, report_kind kind, uint16_t usage_page, uint16_t usage,
                           uint8_t& report_id) {
  for (const auto& f : info.fields) {
    if (f.kind == kind && f.is_button && f.usage_page == usage_page && usage >= f.usage_min && usage <= f.usage_max) {
      report_id = f.report_id;
      return true;
    }
  }
  return false;
}

}  // namespace ulvor::platform::hid
