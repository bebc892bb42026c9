#pragma once
// Little-endian message building and parsing for the RTX protocol code: writers append to
// a growable byte vector, readers take bytes from the front of a BufferView, which shrinks
// as it is read. A read past the end throws dci_exception CommandInvalidPacket ("Attempting
// to consume past the end of buffer"); a multi-byte read that runs out part-way has taken
// the bytes before the missing one.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dci/common/buffer_view.h"

namespace ulvor::dci {

void write_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);
void write_bytes(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t length);
void write_u8(std::vector<std::uint8_t>& out, std::uint8_t value);
void write_u16_le(std::vector<std::uint8_t>& out, std::uint16_t value);
void write_u32_le(std::vector<std::uint8_t>& out, std::uint32_t value);

void read_u8(BufferView& view, std::uint8_t& value);
void read_u16_le(BufferView& view, std::uint16_t& value);
void read_u32_le(BufferView& view, std::uint32_t& value);
// The first `length` bytes; the view then starts after them. Unchanged when it throws.
BufferView consume_bytes(BufferView& view, std::size_t length);

}  // namespace ulvor::dci

namespace ulvor::dci {

inline constexpr std::uint16_t make_u16(std::uint8_t low, std::uint8_t high) {
    return static_cast<std::uint16_t>(high * 256 + low);
}
// `b0` is the lowest byte.
inline constexpr std::uint32_t make_u32(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return static_cast<std::uint32_t>(b0) | (static_cast<std::uint32_t>(b1) << 8) |
           (static_cast<std::uint32_t>(b2) << 16) | (static_cast<std::uint32_t>(b3) << 24);
}

}  // namespace ulvor::dci
