#include "dci/common/byte_stream.h"

#include <fmt/format.h>

#include "dci/common/errors.h"
#include "dci/common/text.h"

namespace ulvor::dci {

namespace {

std::array<int, 2> shifts16(int order) {
    return order == 1 ? std::array<int, 2>{0, 8} : std::array<int, 2>{8, 0};
}

std::array<int, 4> shifts32(int order) {
    switch (order) {
    case 0: return {24, 16, 8, 0};
    case 1: return {0, 8, 16, 24};
    case 2: return {16, 24, 0, 8};
    default: return {0, 0, 0, 0};
    }
}

}  // namespace

ByteStream::ByteStream(std::size_t length, bool single_byte_units, int order16, int order32)
    : single_byte_units_(single_byte_units),
      length_(length),
      shift16_(shifts16(order16)),
      shift32_(shifts32(order32)),
      data_(length, 0) {}

ByteStream::ByteStream() = default;

InByteStream::InByteStream(std::size_t length, bool single_byte_units, int order16, int order32)
    : ByteStream(length, single_byte_units, order16, order32) {}

InByteStream::InByteStream(const std::uint8_t* bytes, std::size_t count) { assign(bytes, count); }

void InByteStream::require(std::size_t width) const {
    const std::size_t left = position_ < length_ ? length_ - position_ : 0;
    if (left < width) {
        throw dci_exception(result_e::CommandInvalidPacket,
                            fmt::format("Unable to read {} bytes from in byte stream. Only {} bytes were remaining",
                                        width, left));
    }
}

std::uint8_t InByteStream::take_unit() {
    require(1);
    const std::uint8_t value = data_[position_];
    position_ += single_byte_units_ ? 1 : 2;
    return value;
}

char InByteStream::read_char() { return static_cast<char>(take_unit()); }
std::int8_t InByteStream::read_i8() { return static_cast<std::int8_t>(take_unit()); }
std::uint8_t InByteStream::read_u8() { return take_unit(); }

std::uint16_t InByteStream::read_u16() {
    require(2);
    const auto value = static_cast<std::uint16_t>((data_[position_] << shift16_[0]) |
                                                  (data_[position_ + 1] << shift16_[1]));
    position_ += 2;
    return value;
}

std::int16_t InByteStream::read_i16() { return static_cast<std::int16_t>(read_u16()); }

std::uint32_t InByteStream::read_u32() {
    require(4);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(data_[position_ + i]) << shift32_[i];
    }
    position_ += 4;
    return value;
}

std::int32_t InByteStream::read_i32() { return static_cast<std::int32_t>(read_u32()); }

std::string InByteStream::read_string() {
    std::string bytes;
    while (position_ < length_) {
        const char c = read_char();
        if (c == '\0') {
            break;
        }
        bytes.push_back(c);
    }
    return from_utf8(bytes);
}

void InByteStream::skip(std::size_t count) {
    // Saturates, so a huge count leaves the stream past its end rather than wrapping.
    position_ = count > SIZE_MAX - position_ ? SIZE_MAX : position_ + count;
}

void InByteStream::assign(const std::uint8_t* bytes, std::size_t count) {
    data_.assign(bytes, bytes + (bytes ? count : 0));
    length_ = data_.size();
    position_ = 0;
}

OutByteStream::OutByteStream(std::size_t length, bool single_byte_units, int order16, int order32)
    : ByteStream(length, single_byte_units, order16, order32) {}

void OutByteStream::put(const std::uint8_t* bytes, std::size_t count) {
    if (growable_) {
        if (data_.size() < position_ + count) {
            data_.resize(position_ + count);
            length_ = data_.size();
        }
    } else {
        const std::size_t left = position_ < data_.size() ? data_.size() - position_ : 0;
        if (left < count) {
            throw dci_exception(result_e::CommandInvalidPacket,
                                fmt::format("Unable to write {} bytes to out byte stream. Only {} bytes were remaining",
                                            count, left));
        }
    }
    std::copy(bytes, bytes + count, data_.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += count;
}

void OutByteStream::write_u8(std::uint8_t value) {
    const std::uint8_t unit[2] = {value, 0};
    put(unit, single_byte_units_ ? 1 : 2);
}
void OutByteStream::write_char(char value) { write_u8(static_cast<std::uint8_t>(value)); }
void OutByteStream::write_i8(std::int8_t value) { write_u8(static_cast<std::uint8_t>(value)); }

void OutByteStream::write_u16(std::uint16_t value) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> shift16_[0]),
                                   static_cast<std::uint8_t>(value >> shift16_[1])};
    put(bytes, 2);
}
void OutByteStream::write_i16(std::int16_t value) { write_u16(static_cast<std::uint16_t>(value)); }

void OutByteStream::write_u32(std::uint32_t value) {
    std::uint8_t bytes[4];
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> shift32_[i]);
    }
    put(bytes, 4);
}
void OutByteStream::write_i32(std::int32_t value) { write_u32(static_cast<std::uint32_t>(value)); }

void OutByteStream::write_string(std::string_view text) {
    const std::string bytes = to_utf8(text);
    const std::size_t needed = bytes.size() * (single_byte_units_ ? 1 : 2);
    if (!growable_ && needed > (position_ < data_.size() ? data_.size() - position_ : 0)) {
        // Refused whole, so a text that does not fit leaves nothing half-written.
        throw dci_exception(result_e::CommandInvalidPacket,
                            fmt::format("Unable to write {} bytes to out byte stream. Only {} bytes were remaining",
                                        needed, position_ < data_.size() ? data_.size() - position_ : 0));
    }
    for (const char c : bytes) {
        write_char(c);
    }
}

void OutByteStream::assign(const std::uint8_t* bytes, std::size_t count) {
    data_.assign(bytes, bytes + (bytes ? count : 0));
    position_ = length_ = data_.size();
    growable_ = true;
}

}  // namespace ulvor::dci
