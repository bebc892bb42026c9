#pragma once
// Builds DECT firmware images for tests: a valid "FWU" header over two areas and their
// CRC-protected block records, with any field open to change afterwards.

#include <cstdint>
#include <vector>

#include "dci/rtx/kelbrin_image.h"
#include "dci/rtx/rtx_byte_buffer.h"

namespace ulvor::dci::testing {

struct test_block_t {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data;
};

struct test_area_t {
    std::uint32_t offset = 0;
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    std::uint32_t device_id = 0;
    fwu_date_t date{};
    std::vector<test_block_t> blocks;
};

// Rewrites the header CRC over bytes 0..59.
inline void reseal_header(std::vector<std::uint8_t>& image) {
    const std::uint16_t crc = kelbrin::image_crc16(image.data(), 60, kelbrin::image_crc_initial);
    image[60] = static_cast<std::uint8_t>(crc & 0xFF);
    image[61] = static_cast<std::uint8_t>(crc >> 8);
}

inline std::vector<std::uint8_t> make_test_image(const test_area_t& lo, const test_area_t& hi) {
    std::vector<std::uint8_t> image{'F', 'W', 'U', 0x00};
    for (const auto* a : {&lo, &hi}) {
        write_u32_le(image, a->offset);
        write_u32_le(image, a->start);
        write_u32_le(image, a->size);
        write_u32_le(image, a->device_id);
        write_bytes(image, a->date.data(), a->date.size());
        write_bytes(image, std::vector<std::uint8_t>{0, 0, 0});
        write_u32_le(image, static_cast<std::uint32_t>(a->blocks.size()));
    }
    image.resize(64, 0x00);
    reseal_header(image);
    for (const auto* a : {&lo, &hi}) {
        for (const auto& b : a->blocks) {
            const std::size_t start = image.size();
            write_u32_le(image, b.address);
            write_u32_le(image, static_cast<std::uint32_t>(b.data.size()));
            write_bytes(image, b.data);
            const std::uint16_t crc =
                kelbrin::image_crc16(image.data() + start, image.size() - start, kelbrin::image_crc_initial);
            image.resize(image.size() + (b.data.size() & 3), 0xA5);
            write_u16_le(image, crc);
            write_u16_le(image, 0x0000);
        }
    }
    return image;
}

// Data bytes that differ from block to block and from byte to byte.
inline std::vector<std::uint8_t> test_data(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    }
    return data;
}

}  // namespace ulvor::dci::testing
