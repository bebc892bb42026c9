#include "dci/rtx/kelbrin_image.h"

#include <algorithm>
#include <stdexcept>

#include "dci/common/logger.h"

namespace ulvor::dci::kelbrin {

namespace {

constexpr std::array<std::uint16_t, 256> make_crc_table() {
    std::array<std::uint16_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t v = i << 8;
        for (int step = 0; step < 8; ++step) {
            v = (v & 0x8000) != 0 ? ((v << 1) ^ 0x1021) : (v << 1);
        }
        table[i] = static_cast<std::uint16_t>(v & 0xFFFF);
    }
    return table;
}

constexpr auto crc_table = make_crc_table();

constexpr std::uint8_t magic[3] = {'F', 'W', 'U'};
constexpr std::size_t header_crc_offset = 60;
constexpr std::size_t area_offsets[2] = {4, 32};
constexpr std::size_t record_header_size = 8;

std::uint32_t u32_at(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads the records of one area from `cursor` on; false when one is cut or corrupt.
bool read_records(const std::vector<std::uint8_t>& image, std::uint32_t count, std::size_t& cursor,
                  block_list_t& list) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (image.size() < cursor + 9) {
            return false;
        }
        const std::uint32_t address = u32_at(image.data() + cursor);
        const std::uint32_t length = u32_at(image.data() + cursor + 4);
        const std::size_t record = cursor;
        const std::size_t data = cursor + record_header_size;
        list.push_back({address, length, data});
        const std::size_t crc_field = data + length + (length & 3);
        if (image.size() < data + length || image.size() < crc_field + 2) {
            return false;
        }
        const auto stored = static_cast<std::uint16_t>(image[crc_field] | (image[crc_field + 1] << 8));
        if (image_crc16(image.data() + record, record_header_size + length, image_crc_initial) != stored) {
            return false;
        }
        cursor = crc_field + 4;
    }
    return true;
}

}  // namespace

std::uint16_t image_crc16(const std::uint8_t* data, std::size_t length, std::uint16_t initial) {
    std::uint16_t crc = initial;
    for (std::size_t i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>((crc >> 8) ^ crc_table[(crc ^ data[i]) & 0xFF]);
    }
    return crc;
}

const char* update_status_text(update_status_e status) {
    switch (status) {
    case update_status_e::UpToDate: return "Up to date";
    case update_status_e::NoFilesFound: return "No files found";
    case update_status_e::NoFilesMatching: return "No files matching";
    case update_status_e::UpdatePending: return "Update pending";
    case update_status_e::UpdateInProgress: return "Update in progress";
    case update_status_e::NoDevice: return "No device";
    case update_status_e::NoResponse: return "No response";
    case update_status_e::Unknown: return "Unknown";
    case update_status_e::NoCapability: return "No capability";
    case update_status_e::Blocked: return "Blocked";
    case update_status_e::ConfigurationError: return "Configuration error";
    }
    return "<unknown>";
}

area_t read_area(const std::array<std::uint8_t, image_header_size>& header, area_e area) {
    const std::uint8_t* p = header.data() + area_offsets[area == area_e::lo ? 0 : 1];
    area_t a;
    a.offset = u32_at(p);
    a.start = u32_at(p + 4);
    a.size = u32_at(p + 8);
    a.device_id = u32_at(p + 12);
    std::copy(p + 16, p + 21, a.date.begin());
    a.block_count = u32_at(p + 24);
    return a;
}

std::optional<std::array<std::uint8_t, image_header_size>> firmware_context_t::validated_header() {
    if (!header_cached) {
        lo.clear();
        hi.clear();
        if (!image || image->size() < image_header_size) {
            GlobalLogger::error("RTXFWU: firmware image of component type {} does not have a valid size",
                                component.type);
            return std::nullopt;
        }
        std::copy(image->begin(), image->begin() + image_header_size, header.begin());
        header_cached = true;
    }
    if (!std::equal(std::begin(magic), std::end(magic), header.begin())) {
        return std::nullopt;
    }
    const std::uint16_t computed = image_crc16(header.data(), header_crc_offset, image_crc_initial);
    const auto stored = static_cast<std::uint16_t>(header[header_crc_offset] | (header[header_crc_offset + 1] << 8));
    if (computed != stored) {
        GlobalLogger::error("RTXFWU: firmware header crc {:#x} mismatch calculated crc {:#x}", stored, computed);
        return std::nullopt;
    }
    return header;
}

bool firmware_context_t::parse_blocks() {
    lo.clear();
    hi.clear();
    const auto h = validated_header();
    if (!h) {
        return false;
    }
    std::size_t cursor = image_header_size;
    if (!read_records(*image, read_area(*h, area_e::lo).block_count, cursor, lo)) {
        lo.clear();
        return false;
    }
    if (!read_records(*image, read_area(*h, area_e::hi).block_count, cursor, hi)) {
        lo.clear();
        hi.clear();
        return false;
    }
    return true;
}

mapped_range_t map_address(const firmware_context_t& context, const block_list_t& blocks, std::uint32_t address,
                           std::uint32_t length) {
    mapped_range_t m;
    for (const auto& b : blocks) {
        const std::uint64_t end = static_cast<std::uint64_t>(b.address) + b.length;
        if (address >= end) {
            m.position += b.length;
            continue;
        }
        std::size_t offset = b.data_offset;
        if (address <= b.address) {
            m.address = b.address;
            m.length = std::min(b.length, length);
        } else {
            const std::uint32_t into = address - b.address;
            m.address = address;
            m.length = std::min(static_cast<std::uint32_t>(end - address), length);
            offset += into;
            m.position += into;
        }
        if (!context.image || offset >= context.image->size() || context.image->size() - offset < m.length) {
            throw std::out_of_range("map_address: block data outside the firmware image");
        }
        m.data = context.image->data() + offset;
        return m;
    }
    return m;
}

area_selection_t select_area(const area_request_t& request, bool force,
                             const std::vector<std::shared_ptr<firmware_context_t>>& contexts) {
    area_selection_t s;
    int candidates = 0;
    std::shared_ptr<firmware_context_t> last_seen;
    std::optional<fwu_date_t> chosen_date;
    for (const auto& context : contexts) {
        const auto h = context->validated_header();
        if (!h) {
            continue;
        }
        std::optional<area_e> candidate;
        for (const area_e which : {area_e::lo, area_e::hi}) {
            const area_t a = read_area(*h, which);
            if (a.device_id == request.deviceid && a.start == request.range_start && a.size == request.range_size) {
                candidate = which;
            }
        }
        if (!candidate) {
            continue;
        }
        ++candidates;
        last_seen = context;
        const fwu_date_t date = read_area(*h, *candidate).date;
        if (!force && date == request.date) {
            continue;
        }
        if (!chosen_date || date > *chosen_date) {
            s.context = context;
            s.area = candidate;
            chosen_date = date;
        }
    }
    if (candidates == 0) {
        s.status = update_status_e::NoFilesMatching;
        return s;
    }
    if (!chosen_date) {
        s.context = last_seen;
        s.area.reset();
        s.status = update_status_e::UpToDate;
        return s;
    }
    s.status = *chosen_date > request.date || force || candidates == 1 ? update_status_e::UpdatePending
                                                                       : update_status_e::UpToDate;
    if (s.status == update_status_e::UpdatePending) {
        GlobalLogger::trace("RTXFWU: Selected component type: {}", s.context->component.type);
    }
    return s;
}

}  // namespace ulvor::dci::kelbrin
