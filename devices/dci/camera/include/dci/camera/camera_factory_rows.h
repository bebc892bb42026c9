#pragma once
// The camera family's rows of the device factory's table, and the opener of a camera's
// settings that the discovery of capture nodes is given.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "dci/common/video_settings.h"
#include "dci/enumeration/device_factory.h"

namespace ulvor::dci {

device_factory_table_t camera_factory_rows();

// The V4L2 settings of the camera at `devnode`, with the maker's extension units its USB
// descriptors name within the VideoControl interface; throws dci_exception (or
// dci_system_error) when the node cannot be opened.
std::unique_ptr<IVideoSettings> open_v4l2_camera_settings(const std::string& devnode,
                                                          std::span<const std::uint8_t> usb_descriptors,
                                                          std::optional<std::uint8_t> control_interface);

}  // namespace ulvor::dci
