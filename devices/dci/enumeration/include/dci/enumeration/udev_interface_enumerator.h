#pragma once
// The discovery source of device interfaces on Linux: the firmware-update interfaces of
// USB devices in update mode, the HID interfaces (hidraw nodes) and, unless the
// configuration disables video, the cameras (video4linux capture nodes) of USB devices
// that are present and those that arrive or leave later, followed through the udev
// monitor. Serial ports (tty nodes of USB devices) get a record when asked for by path but
// are not watched. Each interface's id is "usb:" with its lower-case syspath, which the
// kernel does not reuse while the device is present. Monitor events arrive on the
// monitor's thread and only post; records are built and reported on "cfgmgr_enum".
//
// A camera's capture node is the first video4linux node of its video function (sysfs
// "index" 0); uvcvideo registers the function's metadata node after it, and that node and
// any further ones get no record, so one camera is one record. A USB device with two video
// functions (a colour and an infrared camera) has two records, which belong to one device.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "dci/enumeration/sdk_common_enumerator.h"
#include "dci/enumeration/usb_interface_record.h"

namespace ulvor::platform::udev {
class DeviceTree;
}  // namespace ulvor::platform::udev

namespace ulvor::dci {

// How often a node that has just been announced is looked up before it is passed over as
// gone, and the pause after each failed look: udev may announce a node a moment before its
// entry can be read.
inline constexpr int kArrivedNodeLookups = 5;
inline constexpr std::chrono::milliseconds kArrivedNodeLookupPause{20};

// How often a camera's settings are tried to be opened, and the pause after each failure:
// a camera that has just arrived may not answer at once.
inline constexpr int kVideoSettingsAttempts = 3;
inline constexpr std::chrono::milliseconds kVideoSettingsRetryDelay{100};

// Opens the settings of the camera at a capture node, given its USB device's descriptors
// (empty when they cannot be read) and the number of the VideoControl interface the node
// belongs to when known; the camera family supplies it. Throws dci_exception when the
// camera cannot be opened.
using camera_settings_opener_t = std::function<std::unique_ptr<IVideoSettings>(
    const std::string& devnode, std::span<const std::uint8_t> usb_descriptors,
    std::optional<std::uint8_t> control_interface)>;

class UdevInterfaceEnumerator : public SdkCommonEnumerator {
public:
    // Without `open_camera_settings` cameras are reported without settings.
    explicit UdevInterfaceEnumerator(const DeviceEnumerator::configuration_t& configuration,
                                     camera_settings_opener_t open_camera_settings = {});
    ~UdevInterfaceEnumerator() override;

    void start_enum() override;
    void stop_enum() override;
    void enumerate() override;

    // The record of the node at `syspath` (a hidraw, video4linux capture or tty node, or
    // a firmware-update interface); empty when it is none of these or does not belong to
    // a USB device.
    std::unique_ptr<os_interface_t> create_interface_by_path(const std::string& syspath);

private:
    // The same, read from `tree` (the present nodes' one pass, or a tree of its own).
    std::unique_ptr<os_interface_t> create_interface_by_path(platform::udev::DeviceTree& tree,
                                                             const std::string& syspath);
    void report_node(platform::udev::DeviceTree& tree, const std::string& syspath);
    // For a node the monitor announced: its record, looked up again a few times while the
    // node cannot be read.
    void report_arrived(const std::string& syspath);

    struct impl_t;
    std::unique_ptr<impl_t> impl_;
};

// The record of one camera capture node. Constant after construction but for the hardware
// id, which query_hardware_id refreshes from the USB device in sysfs.
class VideoInterface : public usb_interface_record_t, public video_interface_t {
public:
    // Opens the camera's settings; throws dci_exception (or dci_system_error) when the
    // camera cannot be opened.
    using open_settings_t = std::function<std::unique_ptr<IVideoSettings>()>;

    VideoInterface(std::string syspath, std::string devnode, std::string usb_syspath, std::string port_path,
                   open_settings_t open_settings);
    ~VideoInterface() override;

    const hardware_id_t& query_hardware_id() override;
    const hardware_id_t& get_hardware_id() override { return hardware_id_; }
    std::string description() override { return devnode_ + " (" + syspath_ + ")"; }
    std::string id() override { return id_; }
    bool is_monitored() override { return true; }

    // Up to kVideoSettingsAttempts attempts with an error line and a pause after each
    // failure; empty when all failed.
    std::unique_ptr<IVideoSettings> create_settings() override;

    // The pause after a failed attempt; tests replace it.
    std::function<void(std::chrono::milliseconds)> sleep;

private:
    std::string syspath_;
    std::string devnode_;
    std::string id_;
    open_settings_t open_settings_;
    hardware_id_t hardware_id_;
};

}  // namespace ulvor::dci
