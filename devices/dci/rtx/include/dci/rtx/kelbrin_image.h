#pragma once
// The DECT firmware image the firmware-update engine serves from: a 64-byte "FWU" header
// describing two areas (lo and hi: one firmware build each, for one device identity and
// address range, with its link date), then the block records of the lo area and of the hi
// area, each CRC-protected. The module asks for address ranges and CRCs; the engine maps
// its requests onto the blocks of the chosen area. Little endian throughout.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dci/common/component.h"
#include "dci/rtx/fwu_messages.h"

namespace ulvor::dci::kelbrin {

inline constexpr std::size_t image_header_size = 64;
inline constexpr std::uint16_t image_crc_initial = 0xFFFF;

// The CRC of the image: the MSB-first table of polynomial 0x1021, the register fed from
// its low end, no final XOR.
std::uint16_t image_crc16(const std::uint8_t* data, std::size_t length, std::uint16_t initial);

// How a device's firmware part stands (texts as the update logs show them).
enum class update_status_e : std::uint32_t {
    UpToDate = 0,
    NoFilesFound = 1,
    NoFilesMatching = 2,
    UpdatePending = 3,
    UpdateInProgress = 4,
    NoDevice = 5,
    NoResponse = 6,
    Unknown = 7,
    NoCapability = 8,
    Blocked = 9,
    ConfigurationError = 10,
};
const char* update_status_text(update_status_e status);

enum class area_e { lo, hi };

// One area descriptor of the header.
struct area_t {
    std::uint32_t offset = 0;
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    std::uint32_t device_id = 0;
    fwu_date_t date{};
    std::uint32_t block_count = 0;
};
area_t read_area(const std::array<std::uint8_t, image_header_size>& header, area_e area);

struct image_block_t {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    // Where the block's data starts in the image.
    std::size_t data_offset = 0;
};
using block_list_t = std::vector<image_block_t>;

// One loaded component image, with its header and block lists once read.
struct firmware_context_t {
    component_t component;
    std::shared_ptr<const std::vector<std::uint8_t>> image;
    bool usable = false;
    std::array<std::uint8_t, image_header_size> header{};
    bool header_cached = false;
    block_list_t lo;
    block_list_t hi;

    // The header when the image holds a valid one (magic and CRC), else none.
    std::optional<std::array<std::uint8_t, image_header_size>> validated_header();
    // Rebuilds both block lists; false, with the lists emptied, when a record is cut or
    // its CRC is wrong.
    bool parse_blocks();
    const block_list_t& blocks(area_e area) const { return area == area_e::lo ? lo : hi; }
};

// At most one block's worth of a requested range.
struct mapped_range_t {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    const std::uint8_t* data = nullptr;
    // The area bytes before the answered range.
    std::uint32_t position = 0;
};
// Throws std::out_of_range when a block's data lies outside the image.
mapped_range_t map_address(const firmware_context_t& context, const block_list_t& blocks, std::uint32_t address,
                           std::uint32_t length);

// What a device reports of the firmware part an update is for.
struct area_request_t {
    std::uint32_t deviceid = 0;
    std::uint32_t range_start = 0;
    std::uint32_t range_size = 0;
    fwu_date_t date{};
};
struct area_selection_t {
    std::shared_ptr<firmware_context_t> context;
    std::optional<area_e> area;
    update_status_e status = update_status_e::NoFilesMatching;
};
// The area that fits the device, newest first; without `force` an area of the device's
// own date is passed over. A single fitting area is always offered.
area_selection_t select_area(const area_request_t& request, bool force,
                             const std::vector<std::shared_ptr<firmware_context_t>>& contexts);

}  // namespace ulvor::dci::kelbrin
