#pragma once
// Fletcher-32 over a byte buffer read as 16-bit words (an odd last byte is left out):
// the checksum of the DSP bootloader's messages (little-endian words) and of the chip's
// flash pages (big-endian words).

#include <cstdint>
#include <span>

namespace ulvor::dci {

struct fletcher32_t {
    std::uint16_t sum1 = 0xFFFF;
    std::uint16_t sum2 = 0xFFFF;
    std::uint32_t value() const { return (static_cast<std::uint32_t>(sum2) << 16) | sum1; }
};

enum class word_order_e { LittleEndian, BigEndian };

fletcher32_t fletcher32(std::span<const std::uint8_t> bytes, word_order_e order);

}  // namespace ulvor::dci
