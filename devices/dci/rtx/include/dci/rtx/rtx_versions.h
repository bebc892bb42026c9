#pragma once
// DECT module and headset firmware versions with which the RTX family decides what a base
// and its headsets support, and the versions its dongle and device classes report.

#include <cstdint>

#include "dci/common/firmware_version.h"

namespace ulvor::dci {

// With a base module of at least this version and a headset of at least the next one the
// headset's DECT identity code is expected to be readable.
inline const FirmwareVersion rtx_identity_base_version = FirmwareVersion::make_rtx(0x0053);
inline const FirmwareVersion rtx_identity_headset_fw = FirmwareVersion::parse_rtx_fw(2, 1, 0x4B);
// The event handler's threshold on its other branch.
inline const FirmwareVersion rtx_event_version = FirmwareVersion::make_rtx(0x0157);
// The versions the RTX dongle and the RTX device report.
inline const FirmwareVersion rtx_dongle_version = FirmwareVersion::make_rtx(0x0022);
inline const FirmwareVersion rtx_device_version = FirmwareVersion::make_rtx(0x0152);

}  // namespace ulvor::dci

namespace ulvor::dci {

// The lowest base module versions of the protocol features, and the headset versions the
// headset-side features need.
inline const FirmwareVersion rtx_dip_switch_base_version = FirmwareVersion::make_rtx(0x0152);
inline const FirmwareVersion rtx_headset_enumeration_base_version = FirmwareVersion::make_rtx(0x0135);
inline const FirmwareVersion rtx_call_status_base_version = FirmwareVersion::make_rtx(0x0155);
inline const FirmwareVersion rtx_base_station_id_base_version = FirmwareVersion::make_rtx(0x0135);
inline const FirmwareVersion rtx_headset_id_base_version = FirmwareVersion::make_rtx(0x0150);
inline const FirmwareVersion rtx_headset_id_headset_version = FirmwareVersion::make_rtx(0x0146);
inline const FirmwareVersion rtx_new_call_status_version = FirmwareVersion::make_rtx(0x0165);
// The version a headset reports when it has none yet.
inline const FirmwareVersion rtx_placeholder_headset_version = FirmwareVersion::make_rtx(0x0100);
// The product id of a headset behind a base, which cannot tell its model.
inline constexpr std::uint16_t rtx_base_headset_product_id = 0x00CD;

}  // namespace ulvor::dci
