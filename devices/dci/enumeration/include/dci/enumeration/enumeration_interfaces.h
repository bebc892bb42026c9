#pragma once
// The faces of device discovery: what sources report to, what builds devices, what the
// adapter drives, and what a discovery source is (what devices see of their enumerator is
// the device part's, enumerator_for_device.h).

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "dci/common/audio_notification.h"
#include "dci/common/device_enums.h"
#include "dci/common/device_filter.h"
#include "dci/common/device_listener.h"
#include "dci/common/enumerator_event.h"
#include "dci/common/hardware_id.h"
#include "dci/common/result.h"
#include "dci/device/enumerator_for_device.h"
#include "dci/device/os_interface.h"
#include "dci/io/usb_io.h"

namespace ulvor::dci {

class CDevice;

// What the discovery sources report to, from their own threads.
class OsInterfaceListener {
public:
    virtual ~OsInterfaceListener() = default;
    virtual void interface_added(std::unique_ptr<os_interface_t> iface) = 0;
    virtual void interface_removed(const std::string& id) = 0;
    virtual void enumerator_removed(const std::string& enumerator_id) = 0;
    virtual void os_notification(const os_notification_t& notification) = 0;
};

class DeviceFactory {
public:
    virtual ~DeviceFactory() = default;
    virtual std::shared_ptr<CDevice> create_device(const hardware_id_t& id, device_connection_e connection) = 0;
};

using hardware_id_predicate_t = std::function<bool(const hardware_id_t&)>;

class DeviceEnumerator {
public:
    // A non-zero flag switches the feature off.
    struct configuration_t {
        std::uint32_t disable_bluetooth = 0;
        std::uint32_t disable_audio_endpoints = 0;
        std::uint32_t disable_nested_enumeration = 0;
        std::uint32_t disable_video = 0;
        // The program's settings that device families read, by the keys the families name
        // (family_setting_keys of their registry); handed to each device as it is made.
        std::map<std::string, std::string> family_settings;
        // The program's way to a device in firmware-update mode that it holds itself (the
        // dongle driver's link); devices it leaves are opened over their usbfs node.
        usb_dfu_io_opener_t open_dfu_io;
    };

    virtual ~DeviceEnumerator() = default;
    virtual void add_listener(std::shared_ptr<DeviceListener> listener) = 0;
    virtual void remove_listener(std::shared_ptr<DeviceListener> listener) = 0;
    virtual void clear_listeners() = 0;
    virtual std::list<std::shared_ptr<CDevice>> enumerate_devices(std::shared_ptr<DeviceFilter> filter) = 0;
    virtual void start_device_tracking(std::shared_ptr<DeviceFilter> filter) = 0;
    virtual void stop_device_tracking() = 0;
    virtual void shutdown_devices() = 0;
};

// A discovery source. start and stop are called by the enumerator from its thread.
class OSInterfaceEnumerator {
public:
    virtual ~OSInterfaceEnumerator() = default;
    // True for a source whose records only join devices found by the others (audio
    // endpoints): the enumerator starts it when it makes its first device, not before.
    virtual bool waits_for_first_device() const { return false; }
    virtual void set_filter(hardware_id_predicate_t filter) = 0;
    virtual void start(std::shared_ptr<OsInterfaceListener> listener) = 0;
    virtual void stop() = 0;
    virtual void enumerate_once(std::shared_ptr<OsInterfaceListener> listener) = 0;
    virtual void start_enum() = 0;
    virtual void stop_enum() = 0;
    virtual void enumerate() = 0;
};

}  // namespace ulvor::dci
