/*
 * Checks the reading and writing byte streams against literal bytes: byte orders, 8-bit values in
 * 16-bit units, strings, and what happens at the end of the data. Reads go through in(), which
 * builds a filled stream, and failed reads through expect_underrun(), which checks the error code
 * and the exact message.
 */
#include <gtest/gtest.h>

#include "dci/common/byte_stream.h"
#include "dci/common/errors.h"

namespace ulvor::dci {
namespace {

InByteStream in(std::vector<std::uint8_t> bytes, bool single = true, int o16 = 1, int o32 = 1) {
    InByteStream s(bytes.size(), single, o16, o32);
    s.assign(bytes.data(), bytes.size());
    return s;
}

// The width is the size of the refused read and left the number of bytes still there, both of
// which appear in the message.
void expect_underrun(const std::function<void()>& read, std::size_t width, std::size_t left) {
    try {
        read();
        FAIL() << "no exception";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::CommandInvalidPacket);
        EXPECT_EQ(e.message(), "Unable to read " + std::to_string(width) + " bytes from in byte stream. Only " +
                                   std::to_string(left) + " bytes were remaining");
    }
}

TEST(ByteStream, ReadPastTheEndThrowsAndLeavesTheStreamUnchanged) {
    auto s = in({0x34, 0x12, 0xFF});
    EXPECT_EQ(s.read_u16(), 0x1234);
    // One byte is left for a two-byte read. The position stays at 2, so that byte can still be
    // read afterwards.
    expect_underrun([&] { s.read_u16(); }, 2, 1);
    EXPECT_EQ(s.position(), 2u);
    EXPECT_EQ(s.read_u8(), 0xFF);
    expect_underrun([&] { s.read_u32(); }, 4, 0);
    expect_underrun([&] { s.read_char(); }, 1, 0);
    // Skipping beyond the end does not throw; the next read reports 0 bytes left.
    s.skip(10);
    expect_underrun([&] { s.read_u8(); }, 1, 0);
    EXPECT_TRUE(s.at_end());
}

TEST(ByteStream, ValuesRoundTripInEveryOrder) {
    struct case_t {
        int order16;
        int order32;
        std::vector<std::uint8_t> bytes;  // of 0x1122 then 0x11223344
    };
    // Order 1 puts the low byte first and order 0 the high byte. The 32-bit order 2 puts the high
    // 16-bit half first, with the low byte first inside each half, so 0x11223344 becomes 22 11 44
    // 33.
    const case_t cases[] = {
        {1, 1, {0x22, 0x11, 0x44, 0x33, 0x22, 0x11}},
        {0, 0, {0x11, 0x22, 0x11, 0x22, 0x33, 0x44}},
        {1, 2, {0x22, 0x11, 0x22, 0x11, 0x44, 0x33}},
    };
    for (const auto& c : cases) {
        OutByteStream out(6, true, c.order16, c.order32);
        out.write_u16(0x1122);
        out.write_u32(0x11223344);
        EXPECT_EQ(out.data(), c.bytes) << c.order16 << "/" << c.order32;
        EXPECT_EQ(out.size(), 6u);
        auto s = in(c.bytes, true, c.order16, c.order32);
        EXPECT_EQ(s.read_u16(), 0x1122);
        EXPECT_EQ(s.read_u32(), 0x11223344u);
    }
    // FE FF reads as 0xFFFE, which is -2, and the other four bytes as 0x80FFFFFF, negative as a
    // signed value.
    auto s = in({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x80});
    EXPECT_EQ(s.read_i16(), -2);
    EXPECT_EQ(s.read_i32(), static_cast<std::int32_t>(0x80FFFFFF));
}

TEST(ByteStream, EightBitValuesInSixteenBitUnits) {
    // With the single-byte flag off, an 8-bit value takes two bytes, the second one zero.
    OutByteStream out(2, false, 1, 2);
    out.write_u8(0x05);
    EXPECT_EQ(out.data(), (std::vector<std::uint8_t>{0x05, 0x00}));
    auto s = in({0x05, 0x00, 0x07}, false, 1, 2);
    EXPECT_EQ(s.read_u8(), 0x05);
    EXPECT_EQ(s.position(), 2u);
    EXPECT_EQ(s.read_u8(), 0x07);  // found one byte, stepped past the end
    // The position is now beyond the three bytes, yet the count left must be 0 and not wrap
    // around.
    expect_underrun([&] { s.read_u8(); }, 1, 0);
}

TEST(ByteStream, ReadStringStopsAtZeroOrTheEnd) {
    auto s = in({'a', 'b', 0, 'c'});
    EXPECT_EQ(s.read_string(), "ab");
    // The terminating zero was consumed with the string, so the next read gives the character
    // after it.
    EXPECT_EQ(s.read_char(), 'c');
    EXPECT_EQ(s.read_string(), "");
    auto t = in({'a', 'b', 'c'});
    EXPECT_EQ(t.read_string(), "abc");
}

TEST(ByteStream, WriteStringWritesUtf8WithoutTerminator) {
    OutByteStream out;
    out.write_string("h\xC3\xA9");
    EXPECT_EQ(out.data(), (std::vector<std::uint8_t>{'h', 0xC3, 0xA9}));
}

TEST(ByteStream, SizedOutputRefusesWritesPastItsEnd) {
    OutByteStream out(3, true, 1, 1);
    out.write_u16(0xABCD);
    // Two bytes do not fit into the one remaining. A refused write must leave nothing behind, so
    // the size stays 2 and a single byte still fits.
    EXPECT_THROW(out.write_u16(1), dci_exception);
    EXPECT_THROW(out.write_string("xy"), dci_exception);
    EXPECT_EQ(out.size(), 2u);
    out.write_u8(0xEE);
    EXPECT_EQ(out.data(), (std::vector<std::uint8_t>{0xCD, 0xAB, 0xEE}));
    try {
        out.write_u8(0);
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::CommandInvalidPacket);
    }
}

TEST(ByteStream, AssignedOutputAppends) {
    // Sized for 1 byte, yet the two assigned bytes and one more written after them are all
    // accepted.
    OutByteStream out(1, true, 1, 1);
    const std::uint8_t head[] = {1, 2};
    out.assign(head, 2);
    out.write_u8(3);
    EXPECT_EQ(out.data(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(out.size(), 3u);
}

}  // namespace
}  // namespace ulvor::dci
