#pragma once
// The system's device nodes as the device library's discovery sees them: the nodes of a
// subsystem that are present, the walk from a node up to the USB device it belongs to
// with that device's identity and strings, and one node's attributes. A node is named by
// its syspath, which the kernel never reuses while the device is present (hidraw minor
// numbers are). The Linux form reads libudev; the calls are safe from any one thread at a
// time per tree object.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ulvor::platform::udev {

struct node_t {
    std::string syspath;
    std::string subsystem;
    std::string sysname;
    // The /dev node, empty for nodes without one.
    std::string devnode;
};

struct usb_device_t {
    std::string syspath;
    // The device's place on the USB tree (its sysname, "1-2.3"), stable across a reboot
    // of the device as long as it stays in the same port.
    std::string port_path;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::uint16_t version = 0;
    std::string manufacturer;
    std::string product;
    std::string serial;
};

class DeviceTree {
public:
    virtual ~DeviceTree() = default;
    virtual std::vector<node_t> list(const std::string& subsystem) = 0;
    // The present USB interfaces (not the USB devices above them) whose attribute has the
    // value, a glob: matched as the nodes are listed, so the devices are never read and the
    // other interfaces only for that attribute.
    virtual std::vector<node_t> list_usb_interfaces(const std::string& attribute, const std::string& value) = 0;
    virtual std::optional<node_t> node(const std::string& syspath) = 0;
    // The nearest USB device above the node (or the node itself when it is one).
    virtual std::optional<usb_device_t> usb_device_of(const std::string& syspath) = 0;
    // An attribute of the node, or of its parent device when `parent` is set.
    virtual std::optional<std::string> attribute(const std::string& syspath, const std::string& name,
                                                 bool parent = false) = 0;
    // A binary attribute (a report descriptor) read whole; text attributes stop at a NUL.
    virtual std::optional<std::vector<std::uint8_t>> binary_attribute(const std::string& syspath,
                                                                     const std::string& name, bool parent = false) = 0;
};

// The libudev form; throws std::system_error when libudev cannot be opened.
std::unique_ptr<DeviceTree> open_udev_tree();
// The same for one pass over the present nodes: each node is read once, when first named,
// and kept with its attributes while the tree lives, so a node listed and then asked about
// is not read again. Attributes that change after the first read are not seen: keep it no
// longer than the pass.
std::unique_ptr<DeviceTree> open_udev_snapshot();

}  // namespace ulvor::platform::udev
