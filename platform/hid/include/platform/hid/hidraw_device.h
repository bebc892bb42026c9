#pragma once
// The Linux form of HidDevice: a hidraw node (/dev/hidrawN). The node is opened for
// reading and writing; reads wait in poll() so that a time limit and cancel() can end
// them. hidraw leaves out the report-id byte of input reports from devices without
// numbered reports; this layer puts a 0 there so that callers see one layout. String
// descriptors by index come from the USB device's control pipe through usbfs.
#include <memory>
#include <string>
#include <system_error>

#include "platform/hid/hid_device.h"

namespace ulvor::platform::hid {

// Opens the node; a missing node or device is no_such_device (or the open's errno).
// A node whose report descriptor cannot be read fails as well.
std::unique_ptr<HidDevice> open_hidraw(const std::string& path, std::error_code& error);

}  // namespace ulvor::platform::hid
