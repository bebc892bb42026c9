#include "dci/trennic/trennic_device_common.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/text.h"
#include "dci/qtil/qtil_pelnar_parser.h"

namespace ulvor::dci {

namespace {

std::uint16_t number(ITrennicPelnarparser::slave_e slave) { return static_cast<std::uint16_t>(slave); }

}  // namespace

TrennicDeviceCommon::TrennicDeviceCommon(std::weak_ptr<EnumerationDeviceInterface> enumerator,
                                         const internal_device_details_t& details, slave_e slave)
    : CDevice(std::move(enumerator), details, device_family_e::Trennic, 0, device_connection_e::USB), slave(slave) {}

TrennicDeviceCommon::TrennicDeviceCommon(std::weak_ptr<EnumerationDeviceInterface> enumerator,
                                         std::weak_ptr<CDevice> parent, const hardware_id_t& id, slave_e slave,
                                         device_connection_e connection)
    : CDevice(std::move(enumerator), std::move(parent), internal_device_details_t(id), device_family_e::Trennic,
              connection),
      slave(slave) {
    if (const auto trennic = std::dynamic_pointer_cast<TrennicDeviceCommon>(get_parent_device())) {
        keystore_login = trennic->get_keystore_login();
    }
}

std::shared_ptr<ITrennicPelnarparser> TrennicDeviceCommon::get_pelnarparser_interface() {
    const std::shared_ptr<CDevice> parent = get_parent_device();
    if (!parent) {
        throw dci_exception(result_e::DeviceRemoved, "Parent device was removed when getting pelnarparser interface");
    }
    auto* trennic = dynamic_cast<TrennicDeviceCommon*>(parent.get());
    if (trennic == nullptr) {
        GlobalLogger::critical(
            "TrennicDeviceCommon::get_pelnarparser_interface: Parent device of a TRENNIC device must inherit from "
            "TrennicDeviceCommon");
        throw dci_exception(result_e::InvalidParameter, "Wrong type of parent device of a TRENNIC device");
    }
    return trennic->get_pelnarparser_interface();
}

device_status_e TrennicDeviceCommon::get_device_status() {
    const std::shared_ptr<CDevice> parent = get_parent_device();
    if (!parent) {
        GlobalLogger::critical(
            "TrennicDeviceCommon::get_device_status: Queried device status for nested device, but device doesn't have "
            "a parent returning status unknown");
        return device_status_e::Unknown;
    }
    return parent->get_device_status();
}

result_e TrennicDeviceCommon::query_serial() {
    std::string serial;
    const result_e r = get_pelnarparser_interface()->Service_SerialGet(serial, slave);
    if (r != result_e::Success) {
        GlobalLogger::error("TrennicDeviceCommon::query_serial: Service_SerialGet failed for slave {:#04x}, error: {}",
                            number(slave), r);
        return r;
    }
    const std::uint16_t address = number(slave);
    details().set_protocol_serial(serial, [this, address](const std::string& text) {
        if (!validate_serial_number(text)) {
            GlobalLogger::warning("TrennicDeviceCommon::query_serial: invalid trennic serial for slave {:#04x}: '{}'",
                                  address, mask_serial_number(text));
            return false;
        }
        return true;
    });
    GlobalLogger::debug("TrennicDeviceCommon::query_serial: slave {:#04x} serial id {}", address,
                        mask_serial_number(serial));
    return result_e::Success;
}

result_e TrennicDeviceCommon::get_dect_address_from_protocol(dect_address_t& address) {
    std::array<std::uint8_t, 5> id{};
    std::uint8_t status = 1;
    const result_e r = get_pelnarparser_interface()->Trennic_Rf_GetDectId(id, status, slave);
    if (r != result_e::Success) {
        GlobalLogger::error(
            "TrennicDeviceCommon::get_dect_address_from_protocol: failed to query dect address for slave {:#04x}, "
            "result: {}",
            number(slave), r);
        return r;
    }
    if (status != 0) {
        GlobalLogger::error(
            "TrennicDeviceCommon::get_dect_address_from_protocol: failed to query dect address for slave {:#04x}, "
            "status: {}",
            number(slave), status);
        return result_e::CommandFailed;
    }
    std::copy(id.begin(), id.end(), address.begin());
    GlobalLogger::debug("TrennicDeviceCommon::get_dect_address_from_protocol: slave {:#04x} dect address {}",
                        number(slave), fmt::format("{:02x}", fmt::join(address, "-")));
    return result_e::Success;
}

result_e TrennicDeviceCommon::query_dect_address() {
    dect_address_t address{};
    const result_e r = get_dect_address_from_protocol(address);
    if (r == result_e::Success) {
        details().set_dect_address(address);
    }
    return r;
}

result_e TrennicDeviceCommon::get_bd_address_from_protocol(bd_address_t& address) {
    std::array<std::uint16_t, 4> words{};
    const result_e r = get_pelnarparser_interface()->Device_GetBdAddr(words, slave);
    if (r != result_e::Success) {
        GlobalLogger::error(
            "TrennicDeviceCommon::get_bd_address_from_protocol: failed to retrieve BD address for slave {:#04x}, "
            "result: {}",
            number(slave), r);
        return r;
    }
    uint16_to_bdaddr(words.data(), words.size(), 0, address);
    return result_e::Success;
}

void TrennicDeviceCommon::query_bd_address() {
    bd_address_t address{};
    if (get_bd_address_from_protocol(address) == result_e::Success) {
        details().set_bd_address(address);
    }
}

result_e TrennicDeviceCommon::get_firmware_version_from_protocol(ITrennicPelnarparser& parser, slave_e slave,
                                                                 FirmwareVersion& version) {
    std::array<std::uint16_t, 3> numbers{};
    const result_e r = parser.Service_GetSwVersion(numbers, slave);
    if (r != result_e::Success) {
        GlobalLogger::error(
            "TrennicDeviceCommon::get_firmware_version_from_protocol: failed to Service_GetSwVersion for slave "
            "{:#04x}, result {}",
            number(slave), r);
        return r;
    }
    // The dongle and the Bluetooth headset run Bluetooth software; the rest DECT firmware.
    if (slave == slave_e::dongle || slave == slave_e::bt_headset) {
        version = FirmwareVersion::qtil_sw(numbers[0], numbers[1], numbers[2]);
    } else {
        version = FirmwareVersion::make_rtx_fw(numbers[0], numbers[1], numbers[2]);
    }
    GlobalLogger::debug("TrennicDeviceCommon::get_firmware_version_from_protocol: slave {:#04x} firmware version {}",
                        number(slave), version.to_string());
    return result_e::Success;
}

void TrennicDeviceCommon::query_firmware_version() {
    FirmwareVersion version;
    if (get_firmware_version_from_protocol(*get_pelnarparser_interface(), slave, version) == result_e::Success) {
        details().set_firmware_version(version);
    }
}

result_e TrennicDeviceCommon::reboot_after_setting() {
    std::uint8_t status = 1;
    const result_e r = get_pelnarparser_interface()->Trennic_Boot_ColdReboot(status, slave_e::base);
    if (r != result_e::Success) {
        return r;
    }
    if (status == 1) {
        throw dci_exception(result_e::DeviceNotRebooted, "Device did not initiate rebooting after applying the setting");
    }
    return result_e::Success;
}

device_setting_t TrennicDeviceCommon::handle_sysmancfgchanged_event(std::uint16_t value) {
    device_setting_t setting;
    setting.value = (value & 0x0001) != 0 ? feature_value_e::BoomArmPlacementLeft : feature_value_e::BoomArmPlacementRight;
    return setting;
}

bool TrennicDeviceCommon::is_dect_headset_address(std::uint16_t address) {
    return address == 0x15 || address == 0x65 || address == 0xA5 || address == 0xE5;
}

}  // namespace ulvor::dci
