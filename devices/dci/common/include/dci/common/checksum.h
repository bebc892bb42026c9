#pragma once
// Checksums and digests over byte buffers that the device protocols and firmware images use.

#include <array>
#include <cstddef>
#include <cstdint>

namespace ulvor::dci {

// CRC-8: polynomial 0x07, initial 0xFF, MSB first, no reflection, no final XOR.
std::uint8_t crc8(const std::uint8_t* data, std::size_t size);
// CRC-16/XMODEM: polynomial 0x1021, initial 0, MSB first, no reflection, no final XOR.
std::uint16_t crc16_ccitt(const std::uint8_t* data, std::size_t size);
// The standard reflected CRC-32 (zlib's).
std::uint32_t crc32(const std::uint8_t* data, std::size_t size);
// MD5 of the buffer into `digest` (16 bytes); false when the digest could not be computed.
bool md5_digest(const std::uint8_t* data, std::uint32_t size, std::uint8_t* digest);

}  // namespace ulvor::dci
