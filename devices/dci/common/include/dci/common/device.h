#pragma once
// The public face of a device as the listeners and the adapter see it: its identity,
// connection, family, state and status, its audio endpoints, and the interfaces through
// which it is updated, configured and used for calls. Every device family's object
// implements it; all operations may be called from any thread.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "dci/common/device_enums.h"
#include "dci/common/device_interfaces.h"
#include "dci/common/hardware_id.h"
#include "dci/common/result.h"
#include "dci/common/text.h"

namespace ulvor::dci {

class CallControl;
class CDevice;
class DeviceSettings;
class FirmwareUpdate;

// What the device can carry besides its controls.
struct device_capabilities_t {
    bool audio_capture = false;
    bool audio_render = false;
    bool video_capture = false;
    bool always_audio_via_offhook = false;
};

class Device {
public:
    virtual ~Device() = default;
    virtual result_e is_device_accessible() = 0;
    virtual device_state_e get_device_state() = 0;
    virtual device_connection_e get_device_connection() = 0;
    virtual device_family_e get_device_family() = 0;
    virtual std::uint16_t get_vendor_id() = 0;
    virtual std::uint16_t get_product_id() = 0;
    virtual std::uint16_t get_version_number() = 0;
    virtual hardware_id_t get_hardware_id() = 0;
    virtual bd_address_t get_bd_address() = 0;
    virtual dect_address_t get_dect_address() = 0;
    virtual std::list<usage_t> get_hid_usages() = 0;
    virtual std::string get_vendor_name() = 0;
    virtual std::string get_product_name() = 0;
    virtual std::string get_usb_serial_number() = 0;
    // The name and id of the device's render or capture endpoint; EndpointNotFound when it
    // did not show up in time, FeatureUnsupported for a device without audio.
    virtual result_e get_audio_endpoint_name(audio_endpoint_e type, std::string& out) = 0;
    virtual result_e get_audio_endpoint_id(audio_endpoint_e type, std::string& out) = 0;
    virtual std::string get_instance_id() = 0;
    virtual std::list<hardware_id_t> get_components() = 0;
    virtual bool supports_nested_devices() = 0;
    virtual bool has_nested_devices() = 0;
    virtual std::shared_ptr<CDevice> get_parent_device() = 0;
    virtual bool is_non_usb_connection() = 0;
    virtual bool has_telephony_headset_usage() = 0;
    virtual device_capabilities_t get_device_capabilities() = 0;
    virtual device_role_e get_device_role() = 0;
    virtual bool is_usb_connection() = 0;
    virtual bool is_bluetooth_connection() = 0;
    virtual device_status_e get_device_status() = 0;
    virtual bool is_in_use() = 0;
    virtual bool has_update_capability() = 0;
    virtual std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() = 0;
    virtual bool supports_settings() = 0;
    virtual std::unique_ptr<DeviceSettings> create_settings_interface() = 0;
    virtual bool supports_callcontrol() = 0;
    virtual std::unique_ptr<CallControl> create_callcontrol_interface() = 0;
    virtual bool has_bluetooth_interface() = 0;
    virtual std::unique_ptr<Bluetooth> get_bluetooth_interface() = 0;
    virtual bool has_busylight() = 0;
    virtual std::unique_ptr<Busylight> get_busylight_interface() = 0;
};

}  // namespace ulvor::dci
