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
