/*
 * Compares the CRC and MD5 functions with fixed expected values for short inputs, the empty one
 * included. Each table row holds an input and its results, and a failure prints the input.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "dci/common/checksum.h"

namespace ulvor::dci {
namespace {

// The checksum functions take unsigned bytes, so the characters are viewed as such without a copy.
const std::uint8_t* bytes(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

TEST(Checksum, CrcsMatchKnownVectors) {
    struct case_t {
        std::string_view input;
        std::uint8_t crc8;
        std::uint16_t crc16;
        std::uint32_t crc32;
    };
    // The empty row shows the result when no byte is processed: 0xFF for crc8, but zero for the
    // other two.
    const case_t cases[] = {
        {"", 0xFF, 0x0000, 0x00000000},
        {"123456789", 0xFB, 0x31C3, 0xCBF43926},
        {"abc", 0x74, 0x9DD6, 0x352441C2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crc8(bytes(c.input), c.input.size()), c.crc8) << c.input;
        EXPECT_EQ(crc16_ccitt(bytes(c.input), c.input.size()), c.crc16) << c.input;
        EXPECT_EQ(crc32(bytes(c.input), c.input.size()), c.crc32) << c.input;
    }
}

TEST(Checksum, Md5MatchesKnownDigests) {
    struct case_t {
        std::string_view input;
        std::array<std::uint8_t, 16> digest;
    };
    const case_t cases[] = {
        {"", {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04, 0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e}},
        {"abc", {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0, 0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72}},
        {"message digest",
         {0xf9, 0x6b, 0x69, 0x7d, 0x7c, 0xb7, 0x93, 0x8d, 0x52, 0x5a, 0x2f, 0x31, 0xaa, 0xf1, 0x61, 0xd0}},
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, 16> out{};
        // Stops the test on failure, as the digest would mean nothing then.
        ASSERT_TRUE(md5_digest(bytes(c.input), static_cast<std::uint32_t>(c.input.size()), out.data())) << c.input;
        EXPECT_EQ(out, c.digest) << c.input;
    }
    std::array<std::uint8_t, 16> out{};
    // A null input with a length above zero must be refused, while the empty text above, a valid
    // pointer with length 0, succeeds.
    EXPECT_FALSE(md5_digest(nullptr, 4, out.data()));
}

}  // namespace
}  // namespace ulvor::dci
