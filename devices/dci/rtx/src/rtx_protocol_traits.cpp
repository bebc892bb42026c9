#include "dci/rtx/rtx_protocol_traits.h"

#include "dci/common/logger.h"
#include "dci/io/hex_string.h"

namespace ulvor::dci::protocol {

FirmwareVersion Trennic::parse_version(const std::vector<std::uint8_t>& data) {
    if (data.size() != 6) {
        GlobalLogger::error("protocol::Trennic::parse_version: Expected three 16-bit version numbers, got \"{}\"",
                            to_hex_string(data, ", "));
        return FirmwareVersion();
    }
    // The numbers are shown as the module sends them, in hex (4B reads "4b").
    return FirmwareVersion::parse_rtx_fw(make_u16(data[0], data[1]), make_u16(data[2], data[3]),
                                         make_u16(data[4], data[5]));
}

FirmwareVersion Rtx::parse_version(const std::vector<std::uint8_t>& data) {
    if (data.size() < 2) {
        GlobalLogger::error("protocol::Rtx::parse_version: Expected a 16-bit version number, got \"{}\"",
                            to_hex_string(data, ", "));
        return FirmwareVersion();
    }
    if (data.size() > 2) {
        GlobalLogger::debug("protocol::Rtx::parse_version: Ignoring extra version bytes, got \"{}\"",
                            to_hex_string(data, ", "));
    }
    const FirmwareVersion version = FirmwareVersion::parse_rtx(data[1], data[0]);
    if (version == FirmwareVersion::make_rtx(0)) {
        GlobalLogger::error("protocol::Rtx::parse_version: Got zero version, raw bytes \"{}\"",
                            to_hex_string(data, ", "));
        return FirmwareVersion();
    }
    return version;
}

}  // namespace ulvor::dci::protocol
