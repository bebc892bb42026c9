#include "dci/trennic/trennic_dongle_device.h"

#include <thread>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/trennic/trennic_settings.h"

namespace ulvor::dci {

TrennicDongleDevice::TrennicDongleDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator,
                                         std::weak_ptr<CDevice> base, std::shared_ptr<ITrennicPelnarparser> parser,
                                         const hardware_id_t& id, slave_e slave, bool in_recovery)
    : TrennicDeviceCommon(std::move(enumerator), base, id, slave, device_connection_e::USB),
      parser(parser),
      features(std::move(parser), slave) {
    if (in_recovery) {
        set_state(device_state_e::Recovery);
        dfu_type = 2;
    } else {
        set_state(device_state_e::Normal);
        query_dongle_dfu_type();
    }
    if (const auto parent = base.lock()) {
        base_firmware_version = parent->details().firmware_version();
    }
}

void TrennicDongleDevice::query_dongle_dfu_type() {
    std::uint8_t mode = 0;
    const result_e r = parser->Service_GetDfuType(mode, slave);
    if (r != result_e::Success) {
        GlobalLogger::error("TrennicDongleDevice::query_dongle_dfu_type: failed to query the DFU type, result: {}", r);
        return;
    }
    if (mode >= 1 && mode <= 3) {
        dfu_type = mode;
        GlobalLogger::info("TrennicDongleDevice::query_dongle_dfu_type: dongle DFU type {}", mode);
    } else {
        GlobalLogger::critical("TrennicDongleDevice::query_dongle_dfu_type: Unknown dongle DFU type {}", mode);
    }
}

bool TrennicDongleDevice::supports_settings() {
    return base_firmware_version.is_valid() && base_firmware_version.family() == trennic_dongle_settings_base_fw.family() &&
           trennic_dongle_settings_base_fw <= base_firmware_version;
}

std::unique_ptr<DeviceSettings> TrennicDongleDevice::create_settings_interface() {
    const auto self = shared_from_this();
    if (!supports_settings()) {
        GlobalLogger::error("TrennicDongleDevice::create_settings_interface failed, the pelnarparser protocol version is "
                            "lower than the minimum required version");
        return nullptr;
    }
    return std::make_unique<CDeviceSettings>(self, &features);
}

std::unique_ptr<Bluetooth> TrennicDongleDevice::get_bluetooth_interface() {
    auto trennic = std::dynamic_pointer_cast<TrennicDeviceCommon>(shared_from_this());
    if (!trennic) {
        throw dci_exception(result_e::InvalidParameter, "Wrong base class for TrennicDongleDevice");
    }
    return std::make_unique<TrennicBluetooth>(std::move(trennic), slave);
}

component_type_e TrennicDongleDevice::get_component_type() {
    return dfu_type == 1 ? component_type_e::FirmwareLegacy : component_type_e::Firmware;
}

void TrennicDongleDevice::query_details() {
    if (get_device_state() == device_state_e::Recovery) {
        GlobalLogger::warning("TrennicDongleDevice::query_details: device is in recovery mode, no details can be requested");
        revalidate_serial();
        return;
    }
    query_firmware_version();
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + get_details_delay());
    query_bd_address();
    query_serial();
    const FirmwareVersion firmware = details().firmware_version();
    features.update(get_hardware_id(), firmware.is_valid() ? std::optional<FirmwareVersion>(firmware) : std::nullopt,
                    parser->get_protocol_version());
}

TrennicBtHeadsetDevice::TrennicBtHeadsetDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator,
                                               std::weak_ptr<CDevice> dongle, const hardware_id_t& id, slave_e slave)
    : TrennicDeviceCommon(std::move(enumerator), std::move(dongle), id, slave, device_connection_e::BluetoothViaDongle) {
}

std::shared_ptr<FirmwareUpdate> TrennicBtHeadsetDevice::get_fwupdate_interface() {
    return std::make_shared<DummyUSBOnlyFirwmareUpdate>(shared_from_this());
}

std::unique_ptr<DeviceSettings> TrennicBtHeadsetDevice::create_settings_interface() {
    return std::make_unique<TrennicSettings>(shared_from_this(), slave);
}

void TrennicBtHeadsetDevice::query_details() {
    query_firmware_version();
    query_bd_address();
    query_serial();
}

fw_update_capabilities_t DummyUSBOnlyFirwmareUpdate::get_update_capabilities(component_type_e) {
    fw_update_capabilities_t capabilities;
    capabilities.requires_usb_connection = true;
    return capabilities;
}

void DummyUSBOnlyFirwmareUpdate::perform_actual_firmware_update(FirmwareBundle&, const fw_update_options_t&,
                                                                UpdateProgress&) {
    throw dci_exception(result_e::FirmwareUpdateRequiresPlugIn,
                        "Firmware update should not be started by the app, since the update capabilities set "
                        "can_be_updated_now=false and requires_usb_connection=true");
}

}  // namespace ulvor::dci
