#include "dci/common/checksum.h"

#include <memory>

#include <boost/crc.hpp>
#include <openssl/evp.h>

namespace ulvor::dci {

namespace {

using crc8_type = boost::crc_optimal<8, 0x07, 0xFF, 0, false, false>;
using crc16_xmodem_type = boost::crc_optimal<16, 0x1021, 0, 0, false, false>;

template <typename Crc>
auto checksum_of(const std::uint8_t* data, std::size_t size) {
    Crc crc;
    if (size != 0) {
        crc.process_bytes(data, size);
    }
    return crc.checksum();
}

}  // namespace

std::uint8_t crc8(const std::uint8_t* data, std::size_t size) { return checksum_of<crc8_type>(data, size); }

std::uint16_t crc16_ccitt(const std::uint8_t* data, std::size_t size) {
    return checksum_of<crc16_xmodem_type>(data, size);
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) { return checksum_of<boost::crc_32_type>(data, size); }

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
