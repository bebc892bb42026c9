// Report descriptors come from the device: any bytes must parse or be refused cleanly.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/hid/report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ulvor::platform::hid;
  report_descriptor_info_t info;
  if (!parse_report_descriptor(std::span<const uint8_t>(data, size), info)) {
    uint8_t id = 0;
    find_button_report_id(info, report_kind::input, info.usage_page, info.usage, id);
  }
  return 0;
}
