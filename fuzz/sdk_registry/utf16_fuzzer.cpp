// Registry texts from any bytes: decoding never fails, and the UTF-8 it gives encodes
// back to UTF-16 that decodes to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/registry/registry.h"
#include "platform/registry/utf16.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace reg = ulvor::platform::registry;
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string text = reg::utf16leToUtf8(bytes);
  if (reg::utf16leToUtf8(reg::utf8ToUtf16le(text)) != text) std::abort();
  // Any UTF-8-ish input encodes without failing, and its decoding is a fixed point.
  const std::string asText(reinterpret_cast<const char*>(data), size);
  const std::string once = reg::utf16leToUtf8(reg::utf8ToUtf16le(asText));
  if (reg::utf16leToUtf8(reg::utf8ToUtf16le(once)) != once) std::abort();
  for (auto type : {reg::ValueType::String, reg::ValueType::Dword, reg::ValueType::Qword, reg::ValueType::Binary}) {
    (void)reg::valueText(reg::Value{"v", type, {bytes.begin(), bytes.end()}});
  }
  return 0;
}
