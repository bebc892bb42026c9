#include "dci/rtx/rtx_byte_buffer.h"

#include "dci/common/errors.h"

namespace ulvor::dci {

namespace {

[[noreturn]] void past_the_end() {
    throw dci_exception(result_e::CommandInvalidPacket, "Attempting to consume past the end of buffer");
}

}  // namespace

void write_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void write_bytes(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t length) {
    if (length != 0) {
        out.insert(out.end(), data, data + length);
    }
}

void write_u8(std::vector<std::uint8_t>& out, std::uint8_t value) { out.push_back(value); }

void write_u16_le(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void write_u32_le(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
}

void read_u8(BufferView& view, std::uint8_t& value) {
    if (view.empty()) {
        past_the_end();
    }
    value = *view.data();
    view = BufferView(view.data() + 1, view.end());
}

void read_u16_le(BufferView& view, std::uint16_t& value) {
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    read_u8(view, low);
    read_u8(view, high);
    value = static_cast<std::uint16_t>(low | (high << 8));
}

void read_u32_le(BufferView& view, std::uint32_t& value) {
    std::uint32_t v = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        std::uint8_t b = 0;
        read_u8(view, b);
        v |= static_cast<std::uint32_t>(b) << shift;
    }
    value = v;
}

BufferView consume_bytes(BufferView& view, std::size_t length) {
    if (length > view.size()) {
        past_the_end();
    }
    if (length == 0) {
        return BufferView(view.data(), std::size_t{0});
    }
    const BufferView front(view.data(), length);
    view = BufferView(view.data() + length, view.end());
    return front;
}

}  // namespace ulvor::dci
