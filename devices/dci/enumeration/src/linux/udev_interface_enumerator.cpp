/*
 * Finds USB interfaces through udev (HID nodes, cameras and firmware-update interfaces) and
 * reports them as they come and go. start_enum() starts the monitor and then walks a snapshot of
 * the present nodes; arrivals and the walk meet in report_node(), where the `reported` set keeps a
 * node from being reported twice. create_interface_by_path() picks the record class from the
 * node's subsystem and gives null for nodes of no interest. The records keep paths and identity,
 * and open the device only when asked for I/O or settings. An interface's id is derived from its
 * syspath alone, so a removal can be reported after the node is gone.
 */
#include "dci/enumeration/udev_interface_enumerator.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <set>
#include <thread>

#include "dci/common/logger.h"
#include "dci/common/product_ids.h"
#include "dci/common/video_settings.h"
#include "dci/io/com_io.h"
#include "dci/io/pdevice_io.h"
#include "dci/io/usb_io.h"
#include "platform/hid/report_descriptor.h"
#include "platform/udev/device_tree.h"
#include "platform/udev/monitor.h"
#include "platform/unicode/unicode.h"

namespace ulvor::dci {

namespace {

namespace udev = platform::udev;

// Records and removals both get their id here and must agree. "/sys/devices/A/1-2" becomes
// "usb:/sys/devices/a/1-2".
std::string interface_id(const std::string& syspath) {
    return platform::unicode::ascii_lower("usb:" + syspath);
}

// One HID interface: a hidraw node of a USB device. It is made with the USB device's
// identity just read, which answers the first query (the one that makes the device); every
// later query reads the device again.
class HidrawInterface : public usb_interface_record_t, public hid_interface_t, public raw_interface_t {
public:
    // id_ is built from node_.syspath after the node was moved in, so node_ has to stay declared
    // before id_.
    HidrawInterface(udev::node_t node, const udev::usb_device_t& usb, std::list<usage_t> usages)
        : usb_interface_record_t(usb.syspath, usb.port_path),
          node_(std::move(node)),
          id_(interface_id(node_.syspath)),
          usages_(std::move(usages)),
          just_read_(usb) {}

    // Does not throw for a failed read: it logs the failure and returns the identity from the last
    // success, or the default one if there was none.
    const hardware_id_t& query_hardware_id() override {
        try {
            std::optional<udev::usb_device_t> usb;
            if (just_read_) {
                usb = std::move(just_read_);
                // Moving out of an optional leaves it engaged. Without this reset the next query
                // would take the moved-from device for a fresh reading.
                just_read_.reset();
            } else {
                usb = udev::open_udev_tree()->usb_device_of(node_.syspath);
            }
            if (usb) {
                hardware_id_.vendor_id = usb->vendor_id;
                hardware_id_.product_id = usb->product_id;
                hardware_id_.version_number = usb->version;
                hardware_id_.vendor_name = usb->manufacturer;
                hardware_id_.product_name = usb->product;
                hardware_id_.serial_number = usb->serial;
                // The usages come from construction and are not read again, even when the device
                // is.
                hardware_id_.usages = usages_;
                // A device of the maker is expected to name itself fully; others often don't.
                if (usb->vendor_id == ulvor_vendor_id) {
                    log_empty_string("serial number", usb->serial);
                    log_empty_string("product name", usb->product);
                    log_empty_string("vendor name", usb->manufacturer);
                }
                GlobalLogger::debug("HIDDeviceInterface::query_hardware_id(): HID interface {:#06x}:{:#06x}:{:#06x}",
                                    usb->vendor_id, usb->product_id, usb->version);
            } else {
                GlobalLogger::error("HIDDeviceInterface::query_hardware_id_from_hid: HidD_GetAttributes failed for "
                                    "'{}': {}",
                                    node_.syspath, "the USB device is gone");
            }
        } catch (const std::exception& e) {
            GlobalLogger::error(
                "HIDDeviceInterface::query_hardware_id_from_hid: HidD_GetAttributes failed for '{}': {}",
                node_.syspath, e.what());
        }
        return hardware_id_;
    }
    const hardware_id_t& get_hardware_id() override { return hardware_id_; }
    std::string description() override { return node_.devnode + " (" + node_.syspath + ")"; }

    // Only logs; an empty string is still stored in the identity.
    void log_empty_string(const char* label, const std::string& text) {
        if (text.empty()) {
            GlobalLogger::error("HIDDeviceInterface::get_hid_string: device {} is empty for file '{}'", label,
                                node_.syspath);
        }
    }
    std::string id() override { return id_; }
    bool is_monitored() override { return true; }

    std::list<usage_t> get_usages() override { return usages_; }
    // Each call gives the caller a new PDeviceIO of its own on the hidraw node, as does
    // create_raw_io().
    std::unique_ptr<HIDDeviceIO> create_hid_io() override { return std::make_unique<PDeviceIO>(node_.devnode, false); }
    std::unique_ptr<RawDeviceIO> create_raw_io() override { return std::make_unique<PDeviceIO>(node_.devnode, false); }

private:
    udev::node_t node_;
    std::string id_;
    std::list<usage_t> usages_;
    std::optional<udev::usb_device_t> just_read_;
    hardware_id_t hardware_id_;
};

// A USB device in firmware-update mode, named by its DFU interface.
class UsbDfuInterface : public usb_interface_record_t, public legacy_dfu_interface_t {
public:
    // `usb` can be both read and moved because the base class copies its two paths before the
    // member usb_ takes the rest.
    UsbDfuInterface(std::string syspath, udev::usb_device_t usb, std::string usbfs_node, usb_dfu_io_opener_t open_io)
        : usb_interface_record_t(usb.syspath, usb.port_path),
          syspath_(std::move(syspath)),
          usb_(std::move(usb)),
          node_(std::move(usbfs_node)),
          id_(interface_id(syspath_)),
          open_io_(std::move(open_io)) {}

    // Fills the identity from the device data taken at construction, so unlike the other records
    // it never reads udev again. Until the first call get_hardware_id() returns a default one.
    const hardware_id_t& query_hardware_id() override {
        hardware_id_.vendor_id = usb_.vendor_id;
        hardware_id_.product_id = usb_.product_id;
        hardware_id_.version_number = usb_.version;
        hardware_id_.vendor_name = usb_.manufacturer;
        hardware_id_.product_name = usb_.product;
        hardware_id_.serial_number = usb_.serial;
        return hardware_id_;
    }
    const hardware_id_t& get_hardware_id() override { return hardware_id_; }
    std::string description() override { return syspath_; }
    std::string id() override { return id_; }
    bool is_monitored() override { return true; }
    std::unique_ptr<USBIO> create_usb_io() override {
        // The configured opener comes first. If there is none, or it returns null, the device is
        // opened through its usbfs node; an exception from the opener goes to the caller.
        if (open_io_) {
            if (auto io = open_io_({usb_.syspath, usb_.vendor_id, usb_.product_id})) {
                return io;
            }
        }
        return std::make_unique<PUSBIO>(node_, kDfuInterfaceClass, kDfuInterfaceSubclass);
    }

private:
    std::string syspath_;
    udev::usb_device_t usb_;
    // The node of the whole USB device, not of the interface. It is empty when that device could
    // not be found while the record was made.
    std::string node_;
    std::string id_;
    hardware_id_t hardware_id_;
    usb_dfu_io_opener_t open_io_;
};

// Fills `id` from the USB device that the node belongs to; keeps it when that fails.
// A serial port of a USB device: a tty node.
class TtyInterface : public usb_interface_record_t, public com_interface_t {
public:
    // The id comes from the tty node's own path, while the base class gets the path of the USB
    // device, which ties the port to the device's other interfaces.
    TtyInterface(udev::node_t node, std::string usb_syspath, std::string port)
        : usb_interface_record_t(std::move(usb_syspath), std::move(port)),
          node_(std::move(node)),
          id_(interface_id(node_.syspath)) {}

    const hardware_id_t& query_hardware_id() override {
        read_usb_identity(node_.syspath, hardware_id_);
        return hardware_id_;
    }
    const hardware_id_t& get_hardware_id() override { return hardware_id_; }
    std::string description() override { return node_.devnode + " (" + node_.syspath + ")"; }
    std::string id() override { return id_; }
    bool is_monitored() override { return true; }
    // The read length is the caller's choice and is passed on unchanged.
    std::unique_ptr<RawDeviceIO> create_com_io(unsigned read_length) override {
        return std::make_unique<ComIO>(node_.devnode, read_length);
    }

private:
    udev::node_t node_;
    std::string id_;
    hardware_id_t hardware_id_;
};

// The first node of a video function; its metadata node and any others come after it.
bool is_capture_node(udev::DeviceTree& tree, const std::string& syspath) {
    const auto index = tree.attribute(syspath, "index");
    // A node without an index counts as the first one. "0" passes and "1" does not; text that is
    // no number reads as 0 and passes too.
    return !index || std::strtol(index->c_str(), nullptr, 10) == 0;
}

// Opens the settings of the camera at `devnode` with the USB descriptors of its device and
// the VideoControl interface the node belongs to.
std::unique_ptr<IVideoSettings> open_camera_settings(const camera_settings_opener_t& open, const std::string& syspath,
                                                     const std::string& devnode, const std::string& usb_syspath) {
    // With no opener the result is null, which VideoInterface::create_settings() returns at once
    // without retrying.
    if (!open) {
        return nullptr;
    }
    std::vector<std::uint8_t> descriptors;
    std::optional<std::uint8_t> control_interface;
    try {
        auto tree = udev::open_udev_tree();
        if (const auto number = tree->attribute(syspath, "bInterfaceNumber", true)) {
            // sysfs writes the interface number in hexadecimal, so "0a" has to be read as 10.
            control_interface = static_cast<std::uint8_t>(std::strtoul(number->c_str(), nullptr, 16));
        }
        if (auto read = tree->binary_attribute(usb_syspath, "descriptors")) {
            descriptors = std::move(*read);
        }
    } catch (const std::exception& e) {
        // The standard controls still work without the extension units.
        GlobalLogger::error("VideoInterface::create_settings: could not read the USB descriptors of '{}': {}",
                            usb_syspath, e.what());
    }
    // Stands outside the try block, so an exception from the opener reaches create_settings(),
    // which decides about a retry. After a failed read the descriptors may be empty and the
    // interface number unset.
    return open(devnode, descriptors, control_interface);
}

// The kind of interface a node's syspath names, for log lines about a node that is gone.
windows::device_iface_kind_e kind_of_path(const std::string& syspath) {
    // Works on the text of the path alone, as the node can no longer be read.
    // "/sys/devices/a/video4linux/video0" is named a camera, and a path with none of the three
    // parts counts as a firmware-update interface.
    if (syspath.find("/hidraw/") != std::string::npos) {
        return windows::device_iface_kind_e::hid_device;
    }
    if (syspath.find("/video4linux/") != std::string::npos) {
        return windows::device_iface_kind_e::video_device;
    }
    if (syspath.find("/tty/") != std::string::npos) {
        return windows::device_iface_kind_e::com_device;
    }
    return windows::device_iface_kind_e::legacy_dfu_device;
}

// Needs both class fe and subclass 01. Either attribute missing gives false, so a whole USB
// device, which has no interface class, is turned down as well.
bool is_dfu_interface(udev::DeviceTree& tree, const std::string& syspath) {
    const auto cls = tree.attribute(syspath, "bInterfaceClass");
    const auto sub = tree.attribute(syspath, "bInterfaceSubClass");
    return cls && sub && (*cls == "fe" || *cls == "FE") && *sub == "01";
}

// Gives one usage, or an empty list when the descriptor is absent or unreadable. The HID record is
// made in either case.
std::list<usage_t> usages_of(udev::DeviceTree& tree, const std::string& syspath) {
    std::list<usage_t> usages;
    const auto descriptor = tree.binary_attribute(syspath, "report_descriptor", true);
    if (!descriptor) {
        GlobalLogger::error("HIDDeviceInterface::query_usages_from_hid: could not retrieve report descriptor of '{}'",
                            syspath);
        return usages;
    }
    platform::hid::report_descriptor_info_t info;
    if (auto error = platform::hid::parse_report_descriptor(*descriptor, info)) {
        GlobalLogger::error("HIDDeviceInterface::query_usages_from_hid: report descriptor of '{}' unreadable: {}",
                            syspath, error.message());
        return usages;
    }
    usages.push_back({info.usage_page, info.usage});
    return usages;
}

}  // namespace

struct UdevInterfaceEnumerator::impl_t {
    // A copy, so the caller's configuration need not outlive the enumerator.
    DeviceEnumerator::configuration_t configuration;
    camera_settings_opener_t open_camera_settings;
    std::unique_ptr<udev::Monitor> monitor;
    // The nodes reported and not yet removed. The monitor starts before the present nodes
    // are listed, so a node that arrives in between is seen twice and reported once.
    // Used on the source's thread only.
    std::set<std::string> reported;
};

// Only prepares the monitor; nothing is watched before start_enum(). The "usb" kind is there for
// firmware-update interfaces, and cameras are left out when video is disabled.
UdevInterfaceEnumerator::UdevInterfaceEnumerator(const DeviceEnumerator::configuration_t& configuration,
                                                 camera_settings_opener_t open_camera_settings)
    : SdkCommonEnumerator("cfgmgr"), impl_(std::make_unique<impl_t>()) {
    impl_->configuration = configuration;
    impl_->open_camera_settings = std::move(open_camera_settings);
    std::vector<std::string> watched{"hidraw", "usb"};
    if (configuration.disable_video == 0) {
        watched.emplace_back("video4linux");
    }
    impl_->monitor = udev::make_udev_monitor(std::move(watched));
}

// The monitor's handler and the tasks it posts use impl_, so both the thread and the monitor are
// stopped before it is destroyed.
UdevInterfaceEnumerator::~UdevInterfaceEnumerator() {
    stop_thread();
    impl_->monitor->stop();
}

// Opens a tree just for this lookup. Passes over many nodes use the other overload and share one
// tree.
std::unique_ptr<os_interface_t> UdevInterfaceEnumerator::create_interface_by_path(const std::string& syspath) {
    return create_interface_by_path(*udev::open_udev_tree(), syspath);
}

// Null means there is nothing to report: the node is gone, it is not on a USB device, it has no
// device node, or it is of a kind not handled here.
std::unique_ptr<os_interface_t> UdevInterfaceEnumerator::create_interface_by_path(udev::DeviceTree& tree,
                                                                                  const std::string& syspath) {
    GlobalLogger::debug("InterfaceEnumerator::create_interface_by_path: searching for USB main instance of device '{}'",
                        syspath);
    const auto node = tree.node(syspath);
    if (!node) {
        GlobalLogger::error(
            "InterfaceEnumerator::create_interface_by_path: skipping device instance lookup of '{}' ({}) due to "
            "invalid device instance id",
            syspath, kind_of_path(syspath));
        return nullptr;
    }
    GlobalLogger::debug("InterfaceEnumerator::create_interface_by_path: instance id: {}", node->syspath);
    if (node->subsystem == "usb") {
        // The monitor passes on USB devices and interfaces of all classes, so most arrivals of
        // this subsystem leave here, without a log line.
        if (!is_dfu_interface(tree, syspath)) {
            return nullptr;
        }
        const auto parent = tree.usb_device_of(syspath);
        if (!parent) {
            return nullptr;
        }
        // Firmware-update I/O opens the USB device's node, which belongs to the parent. If that
        // node cannot be read the record is still made, with an empty name.
        const auto usb_node = tree.node(parent->syspath);
        return std::make_unique<UsbDfuInterface>(syspath, *parent, usb_node ? usb_node->devnode : std::string(),
                                                 impl_->configuration.open_dfu_io);
    }
    const bool known_kind =
        node->subsystem == "hidraw" || node->subsystem == "tty" || node->subsystem == "video4linux";
    // The device is looked up only for the kinds handled below.
    const auto usb = known_kind ? tree.usb_device_of(syspath) : std::nullopt;
    // An empty devnode is refused because the records below open the device by that name.
    if (!known_kind || !usb || node->devnode.empty()) {
        GlobalLogger::debug(
            "InterfaceEnumerator::create_interface_by_path: invalid device instance (={}) or main instance (={}), "
            "ignore device",
            syspath, usb ? usb->syspath : std::string());
        return nullptr;
    }
    GlobalLogger::debug(
        "InterfaceEnumerator::create_interface_by_path: for instance {} got main_instance: {}, device_instance: {}",
        node->syspath, syspath, usb->syspath);
    // Serial ports are neither among the watched kinds nor listed by enumerate(), so this branch
    // serves lookups that name a tty path themselves.
    if (node->subsystem == "tty") {
        return std::make_unique<TtyInterface>(*node, usb->syspath, usb->port_path);
    }
    if (node->subsystem == "video4linux") {
        // One camera can have several video nodes. Taking only the first keeps it from being
        // reported once per node.
        if (!is_capture_node(tree, syspath)) {
            return nullptr;
        }
        // Copied because the record may be asked for settings long after this node and tree are
        // gone. The lambda also holds its own copy of the opener, so it does not need the
        // enumerator.
        const std::string devnode = node->devnode;
        const std::string usb_syspath = usb->syspath;
        return std::make_unique<VideoInterface>(
            syspath, devnode, usb_syspath, usb->port_path,
            [open = impl_->open_camera_settings, syspath, devnode, usb_syspath] {
                return open_camera_settings(open, syspath, devnode, usb_syspath);
            });
    }
    // The device data just read goes along, so the first identity query needs no second lookup.
    return std::make_unique<HidrawInterface>(*node, *usb, usages_of(tree, syspath));
}

void UdevInterfaceEnumerator::start_enum() {
    // Only "add" and "remove" matter; other actions are dropped. The path is copied because the
    // event is a reference that the posted task may outlive.
    const bool listening = impl_->monitor->start([this](const udev::uevent_t& event) {
        const std::string syspath = event.node.syspath;
        if (event.action == "add") {
            post([this, syspath] { report_arrived(syspath); });
        } else if (event.action == "remove") {
            post([this, syspath] {
                // Forgetting the path lets a device plugged into the same port again be reported
                // as new. The removal is reported even if the node never had a record.
                impl_->reported.erase(syspath);
                report_removed(interface_id(syspath));
            });
        }
    });
    // Logged but not fatal: devices already present are still reported below, while later arrivals
    // and removals are missed.
    if (!listening) {
        GlobalLogger::critical("Unable to get SetupAPI notification functions for device tracking");
    }
    enumerate();
}

// The monitor stops before the set is cleared. With the set empty, the next start reports all
// present nodes afresh.
void UdevInterfaceEnumerator::stop_enum() {
    impl_->monitor->stop();
    impl_->reported.clear();
}

// Shared by the first walk and the arrivals. A path enters the set only when a record was made, so
// a node that was turned down is examined again at its next event.
void UdevInterfaceEnumerator::report_node(udev::DeviceTree& tree, const std::string& syspath) {
    if (impl_->reported.count(syspath) != 0) {
        return;
    }
    if (auto record = create_interface_by_path(tree, syspath)) {
        impl_->reported.insert(syspath);
        report_added(std::move(record));
    }
}

// Waits for udev to know a node whose event may come before the node can be read. Each look opens
// a new tree, and the loop ends when the node is there, when it was already reported, or at the
// last permitted look. With a limit of n there are at most n - 1 pauses.
void UdevInterfaceEnumerator::report_arrived(const std::string& syspath) {
    for (int lookup = 1;; ++lookup) {
        auto tree = udev::open_udev_tree();
        // At the last look report_node() is called even without the node, which leads to the error
        // line in create_interface_by_path(). The limit is tested first, so the loop cannot run
        // on.
        if (lookup == kArrivedNodeLookups || impl_->reported.count(syspath) != 0 || tree->node(syspath)) {
            if (lookup > 1) {
                GlobalLogger::debug("InterfaceEnumerator::report_arrived: '{}' read at look {}", syspath, lookup);
            }
            report_node(*tree, syspath);
            return;
        }
        // Runs inside a posted task, so the source's other tasks wait as well.
        std::this_thread::sleep_for(kArrivedNodeLookupPause);
    }
}

void UdevInterfaceEnumerator::enumerate() {
    // Makes a repeated call report all present nodes again rather than only new ones.
    impl_->reported.clear();
    // One pass: each node is read once, however many questions its record asks of it.
    auto tree = udev::open_udev_snapshot();
    // Firmware-update interfaces first, then HID interfaces, then cameras, as the
    // watched kinds go. Only the interfaces of the update class are opened to look at.
    for (const auto& node : tree->list_usb_interfaces("bInterfaceClass", "[fF][eE]")) {
        // The filter covers the class only; report_node() still leads to is_dfu_interface(), which
        // checks the subclass.
        report_node(*tree, node.syspath);
    }
    for (const auto& node : tree->list("hidraw")) {
        report_node(*tree, node.syspath);
    }
    if (impl_->configuration.disable_video == 0) {
        for (const auto& node : tree->list("video4linux")) {
            report_node(*tree, node.syspath);
        }
    }
}

// The id is made from the member syspath_, since the parameter is already moved from.
// `open_settings` is only stored here and runs in create_settings().
VideoInterface::VideoInterface(std::string syspath, std::string devnode, std::string usb_syspath,
                               std::string port_path, open_settings_t open_settings)
    : usb_interface_record_t(std::move(usb_syspath), std::move(port_path)),
      syspath_(std::move(syspath)),
      devnode_(std::move(devnode)),
      id_(interface_id(syspath_)),
      open_settings_(std::move(open_settings)) {}

VideoInterface::~VideoInterface() = default;

// Looks the device up by the video node's path each time; get_hardware_id() is the way to the last
// result without a new read.
const hardware_id_t& VideoInterface::query_hardware_id() {
    read_usb_identity(syspath_, hardware_id_);
    return hardware_id_;
}

// Only a dci_exception leads to another attempt, after a delay that the `sleep` hook can replace.
// A null result from the opener is returned at once, and other exceptions go through to the
// caller. The delay also follows the last failure, so if all n attempts fail the caller has waited
// n delays.
std::unique_ptr<IVideoSettings> VideoInterface::create_settings() {
    for (int attempt = 1; attempt <= kVideoSettingsAttempts; ++attempt) {
        try {
            return open_settings_();
        } catch (const dci_exception& e) {
            GlobalLogger::error(
                "VideoInterface::create_settings: camera I/O could not be created due to '{}', retrying to create "
                "setting again. Retry:[{}] ",
                e.what(), attempt);
            (sleep ? sleep : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); })(
                kVideoSettingsRetryDelay);
        }
    }
    // Reached only when each attempt threw. The caller sees the same null as when no opener is
    // configured.
    return nullptr;
}

}  // namespace ulvor::dci
