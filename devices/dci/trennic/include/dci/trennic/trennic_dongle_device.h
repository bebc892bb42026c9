#pragma once
// The units behind a Trennic base's USB port: the dongle plugged into it (address 9) and
// the Bluetooth headset connected through that dongle (address 0x19). Neither has I/O of
// its own; their commands go through the base's parser. The base creates and removes them
// on its nested-enumeration thread; their details are read on the device tasks' thread.
// The Bluetooth headset's firmware is updated only over its own USB connection.

#include <chrono>
#include <cstdint>
#include <memory>

#include "dci/trennic/trennic_device_common.h"
#include "dci/trennic/trennic_dongle_settings.h"
#include "dci/update/firmware_update.h"

namespace ulvor::dci {

// The base firmware from which the dongle's settings are reachable.
inline const FirmwareVersion trennic_dongle_settings_base_fw = FirmwareVersion::make_rtx_fw(2, 0, 57);
// The pause between the dongle's firmware query and its next query.
inline constexpr std::chrono::milliseconds trennic_dongle_details_delay{500};

class TrennicDongleDevice : public TrennicDeviceCommon {
public:
    // In recovery the dongle is not asked anything and updates by HID DFU.
    TrennicDongleDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, std::weak_ptr<CDevice> base,
                        std::shared_ptr<ITrennicPelnarparser> parser, const hardware_id_t& id, slave_e slave,
                        bool in_recovery);

    bool supports_settings() override;
    // Empty (with an error line) when the base's firmware is too old.
    std::unique_ptr<DeviceSettings> create_settings_interface() override;
    bool has_bluetooth_interface() override { return true; }
    std::unique_ptr<Bluetooth> get_bluetooth_interface() override;
    result_e enable_events(bool) override { return result_e::Success; }
    component_type_e get_component_type() override;
    virtual std::chrono::milliseconds get_details_delay() { return trennic_dongle_details_delay; }

    void query_details() override;
    void query_components() override {}

    // 0 unknown, 1 legacy Qtil, 2 HID DFU, 3 application update.
    std::uint8_t get_dfu_type() const { return dfu_type; }
    const FirmwareVersion& get_base_firmware_version() const { return base_firmware_version; }
    TrennicDongleFeatures& get_features() { return features; }

private:
    void query_dongle_dfu_type();

    std::shared_ptr<ITrennicPelnarparser> parser;
    std::uint8_t dfu_type = 0;
    FirmwareVersion base_firmware_version;
    TrennicDongleFeatures features;
};

class TrennicBtHeadsetDevice : public TrennicDeviceCommon {
public:
    TrennicBtHeadsetDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, std::weak_ptr<CDevice> dongle,
                           const hardware_id_t& id, slave_e slave);

    bool has_update_capability() override { return true; }
    // A new updater on every call that only tells the caller to connect the headset by USB.
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override;
    bool supports_settings() override { return false; }
    std::unique_ptr<DeviceSettings> create_settings_interface() override;
    result_e enable_events(bool) override { return result_e::Success; }
    component_type_e get_component_type() override { return component_type_e::Firmware; }

    void query_details() override;
};

// The updater of a device whose firmware is updated only over its own USB connection.
class DummyUSBOnlyFirwmareUpdate : public CFirmwareUpdate {
public:
    explicit DummyUSBOnlyFirwmareUpdate(std::shared_ptr<UpdatableDevice> device) : CFirmwareUpdate(std::move(device)) {}
    fw_update_capabilities_t get_update_capabilities(component_type_e component) override;

protected:
    void perform_actual_firmware_update(FirmwareBundle& bundle, const fw_update_options_t& options,
                                        UpdateProgress& progress) override;
};

}  // namespace ulvor::dci
