#pragma once
// A USB device of the maker that only searches its interfaces, without pausing between
// passes, for tests of the interface searches.

#include <chrono>
#include <memory>

#include "dci/device/cdevice.h"

namespace ulvor::dci::test {

class SearchingDevice : public CDevice {
public:
    SearchingDevice(std::weak_ptr<EnumerationDeviceInterface> e, std::uint16_t pid,
                    device_family_e family = device_family_e::Qtil)
        : CDevice(std::move(e), internal_device_details_t(hardware_id_t{0x1395, pid, 0, {}, "", "", ""}), family, 1,
                  device_connection_e::USB) {
        search_sleep = [](std::chrono::milliseconds) {};
    }
    bool has_update_capability() override { return false; }
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override { return {}; }
    bool supports_settings() override { return false; }
    std::unique_ptr<DeviceSettings> create_settings_interface() override { return {}; }
    void query_details() override {}
};

}  // namespace ulvor::dci::test
