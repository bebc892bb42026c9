#include "dci/trennic/trennic_command_table.h"

namespace ulvor::dci {

const std::vector<command_info_t<std::uint8_t>>& trennic_command_table() {
    // Bytes, answer payload size, log label; the generated wrapper that sends the command.
    static const std::vector<command_info_t<std::uint8_t>> table{
        {{0x01, 0x01}, 2, "[]"},  // Service_Ping
        {{0x01, 0x02}, 32, "[]"},  // Service_GetProductId
        {{0x01, 0x03}, 8, "[]"},  // Service_GetSwVersion
        {{0x01, 0x04}, 8, "[]"},  // Service_GetProtocolVersion
        {{0x01, 0x06}, 3, "[]"},  // Service_EnterDfu
        {{0x01, 0x09}, 4, "[]"},  // Service_GetSubDevicesConnected
        {{0x01, 0x0A}, 3, "[]"},  // Service_EventControl
        {{0x01, 0x0B}, 18, "[]"},  // Service_SerialGet
        {{0x01, 0x0D}, 3, "[]"},  // Service_GetDfuType
        {{0x01, 0x14}, 4, "[]"},  // Service_GetProductIdNumber
        {{0x01, 0x2D}, 2, "[]"},  // Service_SetDualRole
        {{0x01, 0x2E}, 4, "[]"},  // Service_GetVendorIdNumber
        {{0x06, 0x09}, 2, "[]"},  // Device_EnablePairing
        {{0x06, 0x13}, 2, "[]"},  // Device_ClearLinkKeys
        {{0x06, 0x14}, 10, "[]"},  // Device_GetBdAddr
        {{0x06, 0x24}, 3, "[]"},  // Device_GetDevicePdlMode
        {{0x06, 0x25}, 4, "[]"},  // Device_SetDevicePdlMode
        {{0x06, 0x28}, 4, "[]"},  // Device_ConfigureDevicePdlModeMmi
        {{0x06, 0x45}, 3, "[]"},  // Device_GetDevicePdlModeMmiState
        {{0xEF, 0xEE, 0x01}, 4, "[]"},  // Trennic_Boot_ColdReboot
        {{0xEF, 0xEE, 0x04}, 5, "[]"},  // Trennic_Boot_GetCurrentMode
        {{0xEF, 0xEA, 0x10}, 5, "[]"},  // Trennic_Device_GetDockingState
        {{0xEF, 0xEA, 0x15}, 5, "[]"},  // Trennic_Device_ActivityMode
        {{0xEF, 0xE9, 0x07}, 5, "[]"},  // Trennic_Battery_GetBatteryPercent
        {{0xEF, 0xE9, 0x08}, 5, "[]"},  // Trennic_Battery_GetChargingStatus
        {{0xEF, 0xE9, 0x0F, 0x01}, 5, "[]"},  // Trennic_Battery_Events_Control
        {{0xEF, 0xE8, 0x03}, 9, "[]"},  // Trennic_Rf_GetDectId
        {{0xEF, 0xE6, 0xEF, 0x05}, 10, "[]"},  // Trennic_Usb_Host_VidPid
        {{0xEF, 0xE6, 0xEF, 0x07}, 86, "[]"},  // Trennic_Usb_Host_GetStringDescriptor
        {{0xEF, 0xE6, 0xEF, 0x08}, 8, "[]"},  // Trennic_Usb_Host_GetHIDReportInformation
        {{0xEF, 0xE6, 0xEF, 0x09}, 6, "[]"},  // Trennic_Usb_Host_GetNumberOfReboots
        {{0xEF, 0xE6, 0xEE, 0xEF, 0x01}, 6, "[]"},  // Trennic_Usb_Device_HID_SetHidUsage
        {{0xEF, 0xE3, 0x01}, 86, "[]"},  // Trennic_Flash_GetKey
        {{0xEF, 0xE3, 0x02}, 4, "[]"},  // Trennic_Flash_SetKey
        {{0xEF, 0xE3, 0x04}, 6, "[]"},  // Trennic_Flash_Login
        {{0xEF, 0xE3, 0x05}, 4, "[]"},  // Trennic_Flash_Challenge
        {{0xEF, 0xE3, 0x06}, 4, "[]"},  // Trennic_Flash_Logout
        {{0xEF, 0xE0, 0x01}, 4, "[]"},  // Trennic_Busylight_SetPattern
        {{0xEF, 0xE0, 0x02}, 4, "[]"},  // Trennic_Busylight_SetEvent
        {{0x09, 0x01}, 42, "[]"},  // USB_GetProductString
        {{0x09, 0x02}, 42, "[]"},  // USB_GetManufacturerString
    };
    return table;
}

const command_info_t<std::uint8_t>* find_trennic_answer_command(std::span<const std::uint8_t> answer) {
    if (answer.size() <= trennic_datagram_header_size) {
        return nullptr;
    }
    return find_command_info(answer.subspan(trennic_datagram_header_size), trennic_command_table());
}

std::optional<std::int32_t> trennic_expected_payload_size(std::span<const std::uint8_t> answer) {
    if (const auto* row = find_trennic_answer_command(answer)) {
        return row->payload_size;
    }
    return std::nullopt;
}

}  // namespace ulvor::dci
