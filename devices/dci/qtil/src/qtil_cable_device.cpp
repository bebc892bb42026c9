#include "dci/qtil/qtil_cable_device.h"

#include <array>

#include "dci/common/text.h"

namespace ulvor::dci {

QtilCableDevice::QtilCableDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator,
                                 const internal_device_details_t& details, device_connection_e connection,
                                 qtil_update_timing_t update_timing)
    : QtilDevice(std::move(enumerator), details, connection, std::move(update_timing)) {}

void QtilCableDevice::detect_device_state() {
    set_parser_available_locked();
    update_device_state(0, false);
    set_state(device_state_e::Normal);
}

std::unique_ptr<RawDeviceIO> QtilCableDevice::create_datagram_interface() {
    return create_raw_interface_by_usage(qtil_cable_datagram_usage);
}

result_e QtilCableDevice::detect_dfu_type(std::uint32_t& hid_dfu, std::uint32_t& application, std::uint32_t& legacy) {
    hid_dfu = 2;
    application = 2;
    legacy = 1;
    return result_e::Success;
}

void QtilCableDevice::query_details() {
    set_legacy_dfu();
    FirmwareVersion version;
    if (query_firmware_version(version) == result_e::Success) {
        details().set_firmware_version(version);
    }
    std::array<std::uint8_t, 32> bytes{};
    if (get_pelnarparser_interface().serial_get(bytes) == result_e::Success) {
        const auto serial = wstring_from_utf16le(bytes.data(), bytes.size() / 2);
        details().set_protocol_serial(serial, [this](const std::string& s) { return validate_serial_number(s); });
    }
}

}  // namespace ulvor::dci
