#pragma once
// The base station's questions about the device in its USB-A port: whether one is there,
// its USB ids and the sizes of its HID reports. All go to the base's host side (address 1)
// through the parser the caller holds.

#include <cstdint>

#include "dci/common/hardware_id.h"
#include "dci/common/result.h"
#include "dci/trennic/trennic_pelnarparser.h"

namespace ulvor::dci::trennic_usb_host {

// The base's protocol answers the question about its USB-A port from this version on.
inline const FirmwareVersion sub_devices_protocol = FirmwareVersion::trennic(2, 3, 29);

// False without sending anything while the base's protocol is older than 2.3.29.
bool is_dongle_connected(ITrennicPelnarparser& parser);
// DeviceUnsupported for a device that is not one of the known dongles.
result_e query_usb_host_vid_pid(ITrennicPelnarparser& parser, hardware_id_t& id, std::uint8_t& run_mode);
// The byte size of one report of the device: the bit count the base tells plus one, 0 for
// none.
result_e query_report_size_for_usb_device(ITrennicPelnarparser& parser, std::uint8_t report_id,
                                          std::uint8_t report_tag, usage_t usage, int& size);

}  // namespace ulvor::dci::trennic_usb_host
