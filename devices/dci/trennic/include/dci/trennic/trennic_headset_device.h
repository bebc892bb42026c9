#pragma once
// A DECT headset paired with a Trennic base station: a nested device of the base without
// I/O of its own, whose commands go through the base's parser to the headset's address.
// Battery events are switched only on firmware that sends them. Created by the base on
// its nested-enumeration thread; details are read where the device tasks run.

#include <memory>

#include "dci/trennic/trennic_device_common.h"

namespace ulvor::dci {

class TrennicHeadsetDevice : public TrennicDeviceCommon {
public:
    TrennicHeadsetDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, std::weak_ptr<CDevice> base,
                         const hardware_id_t& id, const FirmwareVersion& version, slave_e slave);

    result_e enable_events(bool enable) override;
    component_type_e get_component_type() override;
    bool supports_settings() override { return true; }
    // Over the headset's address, with the base's audio endpoint for the sidetone.
    std::unique_ptr<DeviceSettings> create_settings_interface() override;
    // 1 switches battery events on, 0 off; the headset must confirm the new mode.
    result_e set_battery_events(std::uint8_t mode);

    void query_details() override;
    void query_components() override {}

    bool battery_events_supported() const { return battery_events; }

private:
    const bool battery_events;
};

}  // namespace ulvor::dci
