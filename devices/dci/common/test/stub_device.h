/*
 * Supplies fixed answers for the Device interface so that a test can run without hardware. Some
 * answers are built from others by virtual calls: the hardware id collects the id, version and
 * name getters, the component list holds that hardware id, and the USB questions follow the
 * connection type. Overriding one of those getters therefore changes the derived answers too. The
 * remaining answers are independent constants.
 */
#pragma once
// A device for tests that need only a few of its answers: every operation answers as a
// plain USB device of the maker with nothing attached; tests override what they look at.

#include "dci/common/device.h"
#include "dci/device/call_control.h"
#include "dci/device/device_settings.h"

namespace ulvor::dci::test {

class StubDevice : public Device {
public:
    result_e is_device_accessible() override { return result_e::Success; }
    device_state_e get_device_state() override { return device_state_e::Normal; }
    device_connection_e get_device_connection() override { return device_connection_e::USB; }
    device_family_e get_device_family() override { return device_family_e::Dummy; }
    std::uint16_t get_vendor_id() override { return 0x1395; }
    std::uint16_t get_product_id() override { return 0; }
    std::uint16_t get_version_number() override { return 0; }
    // An override of get_product_id alone is enough to change this id and the component list.
    // Fields not set here keep the defaults of hardware_id_t.
    hardware_id_t get_hardware_id() override {
        hardware_id_t id;
        id.vendor_id = get_vendor_id();
        id.product_id = get_product_id();
        id.version_number = get_version_number();
        id.vendor_name = get_vendor_name();
        id.product_name = get_product_name();
        id.serial_number = get_usb_serial_number();
        return id;
    }
    bd_address_t get_bd_address() override { return {}; }
    dect_address_t get_dect_address() override { return {}; }
    std::list<usage_t> get_hid_usages() override { return {}; }
    std::string get_vendor_name() override { return {}; }
    std::string get_product_name() override { return {}; }
    std::string get_usb_serial_number() override { return {}; }
    // The caller's string is left as it was, so a test must look at the result first.
    result_e get_audio_endpoint_name(audio_endpoint_e, std::string&) override { return result_e::FeatureUnsupported; }
    result_e get_audio_endpoint_id(audio_endpoint_e, std::string&) override { return result_e::FeatureUnsupported; }
    std::string get_instance_id() override { return {}; }
    // The device counts as its own single component, so the list is not empty even without nested
    // devices.
    std::list<hardware_id_t> get_components() override { return {get_hardware_id()}; }
    bool supports_nested_devices() override { return false; }
    bool has_nested_devices() override { return false; }
    std::shared_ptr<CDevice> get_parent_device() override { return nullptr; }
    // Follows is_usb_connection, which in turn follows get_device_connection, so overriding the
    // connection type keeps both answers opposite.
    bool is_non_usb_connection() override { return !is_usb_connection(); }
    bool has_telephony_headset_usage() override { return false; }
    device_capabilities_t get_device_capabilities() override { return {}; }
    device_role_e get_device_role() override { return device_role_e::Unknown; }
    bool is_usb_connection() override { return get_device_connection() == device_connection_e::USB; }
    // Fixed, and not derived from the connection type: a test that changes get_device_connection
    // has to override this as well if it needs a Bluetooth device.
    bool is_bluetooth_connection() override { return false; }
    device_status_e get_device_status() override { return device_status_e::Idle; }
    // Independent of get_device_status, so a busy device needs both overridden.
    bool is_in_use() override { return false; }
    bool has_update_capability() override { return false; }
    // Here and in the pairs below, the question and the interface are separate constants. A test
    // that answers true to the question must also return an object, or callers that trust the
    // answer receive null.
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override { return nullptr; }
    bool supports_settings() override { return false; }
    std::unique_ptr<DeviceSettings> create_settings_interface() override { return nullptr; }
    bool supports_callcontrol() override { return false; }
    std::unique_ptr<CallControl> create_callcontrol_interface() override { return nullptr; }
    bool has_bluetooth_interface() override { return false; }
    std::unique_ptr<Bluetooth> get_bluetooth_interface() override { return nullptr; }
    bool has_busylight() override { return false; }
    std::unique_ptr<Busylight> get_busylight_interface() override { return nullptr; }
};

}  // namespace ulvor::dci::test
