#pragma once
// Byte streams that build outgoing command packets (OutByteStream) and parse received ones
// (InByteStream) in the byte order a protocol fixes for 16- and 32-bit values, with 8-bit
// values in one byte or in a 16-bit unit (value byte, then a zero byte). A read past the
// end throws dci_exception CommandInvalidPacket and leaves the stream unchanged. One
// thread uses a stream at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ulvor::dci {

class ByteStream {
public:
    // 16-bit order 1: little endian; any other: big endian.
    // 32-bit order 0: big endian; 1: little endian; 2: two little-endian halves, high half
    // first; any other: every byte at bit 0.
    ByteStream(std::size_t length, bool single_byte_units, int order16, int order32);
    ByteStream();
    virtual ~ByteStream() = default;

    // Bytes written for an output stream, valid bytes for an input stream.
    virtual std::size_t size() const { return position_; }

    const std::vector<std::uint8_t>& data() const { return data_; }
    std::size_t position() const { return position_; }
    bool at_end() const { return position_ >= length_; }
    void rewind() { position_ = 0; }

protected:
    bool single_byte_units_ = true;
    std::size_t position_ = 0;
    std::size_t length_ = 0;
    std::array<int, 2> shift16_{0, 8};
    std::array<int, 4> shift32_{0, 8, 16, 24};
    std::vector<std::uint8_t> data_;
};

class InByteStream : public ByteStream {
public:
    InByteStream(std::size_t length, bool single_byte_units, int order16, int order32);
    // Little endian, one byte per 8-bit value, over a copy of the bytes.
    InByteStream(const std::uint8_t* bytes, std::size_t count);
    InByteStream() = default;

    std::size_t size() const override { return length_; }

    char read_char();
    std::int8_t read_i8();
    std::uint8_t read_u8();
    std::int16_t read_i16();
    std::uint16_t read_u16();
    std::int32_t read_i32();
    std::uint32_t read_u32();
    // Characters up to a zero (consumed, not kept) or the end of the buffer.
    std::string read_string();
    void skip(std::size_t count);
    void assign(const std::uint8_t* bytes, std::size_t count);

private:
    void require(std::size_t width) const;
    std::uint8_t take_unit();
};

// A stream built with a length has that many bytes of room and refuses writes past them
// (CommandInvalidPacket); a default-built or assigned stream grows as it is written.
class OutByteStream : public ByteStream {
public:
    OutByteStream(std::size_t length, bool single_byte_units, int order16, int order32);
    OutByteStream() : growable_(true) {}

    void write_char(char value);
    void write_i8(std::int8_t value);
    void write_u8(std::uint8_t value);
    void write_i16(std::int16_t value);
    void write_u16(std::uint16_t value);
    void write_i32(std::int32_t value);
    void write_u32(std::uint32_t value);
    // The text's UTF-8 bytes, each as an 8-bit write; no terminator.
    void write_string(std::string_view text);
    // Replaces the buffer; further writes append.
    void assign(const std::uint8_t* bytes, std::size_t count);

private:
    void put(const std::uint8_t* bytes, std::size_t count);

    bool growable_ = false;
};

}  // namespace ulvor::dci
