#include "dci/common/checksum.h"

#include <memory>

#include <openssl/evp.h>

namespace ulvor::dci {

namespace {

constexpr std::array<std::uint16_t, 16> make_crc16_nibble_table() {
    std::array<std::uint16_t, 16> table{};
    for (std::uint16_t i = 0; i < 16; ++i) {
        // i * 0x1021 without carries, in 16 bits.
        std::uint16_t product = 0;
        for (int bit = 0; bit < 4; ++bit) {
            if (i & (1 << bit)) {
                product ^= static_cast<std::uint16_t>(0x1021 << bit);
            }
        }
        table[i] = product;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> make_crc32_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        }
        table[i] = c;
    }
    return table;
}

constexpr auto crc16_table = make_crc16_nibble_table();
constexpr auto crc32_table = make_crc32_table();
static_assert(crc16_table[1] == 0x1021 && crc16_table[15] == 0xF1EF);

}  // namespace

std::uint8_t crc8(const std::uint8_t* data, std::size_t size) {
    std::uint8_t crc = 0xFF;
    for (std::size_t i = 0; i < size; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool feedback = ((crc >> 7) ^ (data[i] >> bit)) & 1;
            crc = static_cast<std::uint8_t>(crc << 1);
            if (feedback) {
                crc ^= 0x07;
            }
        }
    }
    return crc;
}

std::uint16_t crc16_ccitt(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        for (const unsigned nibble : {static_cast<unsigned>(data[i] >> 4), static_cast<unsigned>(data[i] & 0x0F)}) {
            crc = static_cast<std::uint16_t>(((crc << 4) & 0xFFFF) ^ crc16_table[(crc >> 12) ^ nibble]);
        }
    }
    return crc;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc = (crc >> 8) ^ crc32_table[(crc ^ data[i]) & 0xFF];
    }
    return ~crc;
}

bool md5_digest(const std::uint8_t* data, std::uint32_t size, std::uint8_t* digest) {
    if (digest == nullptr || (data == nullptr && size != 0)) {
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context) {
        return false;
    }
    unsigned int length = 0;
    return EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) == 1 &&
           EVP_DigestUpdate(context.get(), data, size) == 1 &&
           EVP_DigestFinal_ex(context.get(), digest, &length) == 1 && length == 16;
}

}  // namespace ulvor::dci
