#pragma once
// Base-station and headset firmware versions from which the Trennic family's behaviour
// changes, and the dongles a Trennic base hosts on its USB port. Each version compares
// "at least" with a device's version of the same kind.

#include <cstdint>
#include <unordered_set>

#include "dci/common/firmware_version.h"

namespace ulvor::dci {

// A headset sends battery events from this firmware on.
inline const FirmwareVersion trennic_headset_battery_events_fw = FirmwareVersion::make_rtx_fw(2, 0, 0);
// A base can be commanded into update mode from this firmware on.
inline const FirmwareVersion trennic_enter_update_mode_fw = FirmwareVersion::make_rtx_fw(1, 5, 20);
// The base reports the HID report size of the device on its USB port from this version on;
// below it the updater uses 1023.
inline const FirmwareVersion trennic_hid_dfu_update_fw = FirmwareVersion::make_rtx_fw(2, 1, 99);
// The base lists a speed dongle (0x0189, 0x018A) on its USB port among its components from
// this version on.
inline const FirmwareVersion trennic_speed_dongle_fwu_fw = FirmwareVersion::make_rtx_fw(2, 3, 22);
// The base reports the ids and manufacturer of its Bluetooth headset from this version on;
// below it only the product text is asked.
inline const FirmwareVersion trennic_bt_headset_hw_id_fw = FirmwareVersion::make_rtx_fw(2, 1, 78);
// The Teams modes (TeamsEnabled, TeamsMMIMode) exist from this base firmware on.
inline const FirmwareVersion trennic_teams_modes_fw = FirmwareVersion::make_rtx_fw(2, 0, 35);

// The dongles, also in recovery mode, a Trennic base accepts on its USB host port.
const std::unordered_set<std::uint16_t>& trennic_usb_host_ids();

// Whether the base accepts the device on its USB host port.
bool is_trennic_usb_host_device(std::uint16_t vendor_id, std::uint16_t product_id);

}  // namespace ulvor::dci
