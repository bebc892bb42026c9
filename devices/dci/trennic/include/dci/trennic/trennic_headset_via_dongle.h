#pragma once
// A Trennic DECT headset found behind the RTX dongle: a nested device of the dongle with
// the identity the dongle read, reached over the dongle's Trennic interface, which it
// opens through the creator it was given. It offers no settings and no update of its own.

#include <functional>
#include <memory>

#include "dci/common/firmware_version.h"
#include "dci/device/cdevice.h"

namespace ulvor::dci {

class TrennicHeadsetViaDongle : public CDevice {
public:
    using io_creator_t = std::function<std::unique_ptr<RawDeviceIO>()>;

    TrennicHeadsetViaDongle(std::weak_ptr<EnumerationDeviceInterface> enumerator, std::weak_ptr<CDevice> dongle,
                            io_creator_t create_io, const hardware_id_t& id, const FirmwareVersion& version);

    bool has_update_capability() override { return false; }
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override { return {}; }
    bool supports_settings() override { return false; }
    std::unique_ptr<DeviceSettings> create_settings_interface() override { return {}; }
    bool supports_callcontrol() override { return false; }
    component_t get_firmware_component() override { return make_component(component_type_e::HeadsetFirmware); }
    // Opens the headset's interface through the creator.
    void initialize_io() override;
    void query_details() override {}
    void query_components() override {}

private:
    io_creator_t create_io_;
};

std::shared_ptr<CDevice> make_trennic_headset_via_dongle(std::weak_ptr<EnumerationDeviceInterface> enumerator,
                                                         std::weak_ptr<CDevice> dongle,
                                                         TrennicHeadsetViaDongle::io_creator_t create_io,
                                                         const hardware_id_t& id, const FirmwareVersion& version);

}  // namespace ulvor::dci
