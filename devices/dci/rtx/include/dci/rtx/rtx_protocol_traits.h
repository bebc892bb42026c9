#pragma once
// The two dialects of the RTX module protocol: the RTX dongles and bases (8-bit device
// numbers in the firmware-update messages, one 16-bit firmware version) and the DECT side
// of the Trennic base station (16-bit device numbers, three 16-bit version numbers).

#include <cstdint>
#include <vector>

#include "dci/common/buffer_view.h"
#include "dci/common/firmware_version.h"
#include "dci/rtx/rtx_byte_buffer.h"

namespace ulvor::dci::protocol {

struct Rtx {
    using devicenr_t = std::uint8_t;
    // The firmware-update engine asks for 16-bit device numbers before enabling, and
    // guards a base update's confirm with the re-enable timer.
    static constexpr bool fwu_feature_handshake = false;
    static constexpr bool fwu_guards_base_update = false;
    static void write_devicenr(std::vector<std::uint8_t>& out, devicenr_t n) { write_u8(out, n); }
    static void read_devicenr(BufferView& in, devicenr_t& n) { read_u8(in, n); }
    // The module's version from the answer data; the empty version when it holds none.
    static FirmwareVersion parse_version(const std::vector<std::uint8_t>& data);
};

struct Trennic {
    using devicenr_t = std::uint16_t;
    static constexpr bool fwu_feature_handshake = true;
    static constexpr bool fwu_guards_base_update = true;
    static void write_devicenr(std::vector<std::uint8_t>& out, devicenr_t n) { write_u16_le(out, n); }
    static void read_devicenr(BufferView& in, devicenr_t& n) { read_u16_le(in, n); }
    static FirmwareVersion parse_version(const std::vector<std::uint8_t>& data);
};

}  // namespace ulvor::dci::protocol
