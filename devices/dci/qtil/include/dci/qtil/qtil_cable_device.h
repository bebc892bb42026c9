#pragma once
// A Qtil device attached by cable: the same Pelnar protocol on its own HID usage, but never
// asked for its state, without nested devices, components, settings or status, always
// updated by legacy DFU, and reading only its firmware version and serial.

#include "dci/qtil/qtil_device.h"

namespace ulvor::dci {

inline constexpr usage_t qtil_cable_datagram_usage{0xFF00, 0x0001};

class QtilCableDevice : public QtilDevice {
public:
    QtilCableDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, const internal_device_details_t& details,
                    device_connection_e connection, qtil_update_timing_t update_timing = {});

    bool supports_nested_devices() override { return false; }
    bool has_nested_devices() override { return false; }
    device_status_e get_device_status() override { return device_status_e::Unknown; }
    bool has_update_capability() override { return false; }
    bool supports_settings() override { return false; }
    void enumerate_nested_devices() override { CDevice::enumerate_nested_devices(); }
    void detect_device_state() override;
    std::unique_ptr<RawDeviceIO> create_datagram_interface() override;
    result_e detect_dfu_type(std::uint32_t& hid_dfu, std::uint32_t& application, std::uint32_t& legacy) override;
    void query_details() override;
};

}  // namespace ulvor::dci
