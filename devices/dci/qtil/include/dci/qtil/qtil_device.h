#pragma once
// A Qtil-based headset, speakerphone or dongle. It owns the Pelnar stack of its endpoint
// (datagram engine, command layer, parser), decides its state when attached (recovery
// product ids, then the protocol version and the state the device reports), reads its
// details (firmware, Bluetooth address, serial, display name, product GUID; a serial is
// generated for the products that left the factory without one), hands out its settings,
// its Bluetooth side and its firmware-update object, turns the device's events into
// library events, and finds the headset behind a dongle as a nested device of its own.
// The update timing it is made with goes to its update objects and to that headset.
// Owned by a shared_ptr. The I/O mutex of the base guards whether the parser may be used,
// the update object and the link to the nested device; a state mutex guards the state the
// device reported.

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dci/common/response_error_counter.h"
#include "dci/device/audio_features.h"
#include "dci/device/cdevice.h"
#include "dci/qtil/qtil_datagram_io.h"
#include "dci/qtil/qtil_event_decoder.h"
#include "dci/qtil/qtil_features.h"
#include "dci/qtil/qtil_pelnar_parser.h"
#include "dci/qtil/qtil_update_timing.h"

namespace ulvor::dci {

class QtilComponentDevice;
class QtilFirmwareUpdate;

// What the nested enumeration is reacting to.
enum class nested_event_state_e : std::int32_t { RunStarted = 0, NoChange = 1, SubDevicesRemoved = 2, SubDevicesAdded = 3 };

inline constexpr usage_t qtil_datagram_usage{0xFFFF, 0x0001};
inline constexpr usage_t qtil_update_usage{0xFF00, 0x0001};

class QtilDevice : public CDevice {
public:
    // A device on a transport of its own.
    QtilDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, const internal_device_details_t& details,
               device_connection_e connection, qtil_update_timing_t update_timing = {});
    // A headset behind its parent, reached through `generated` at `address`.
    QtilDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, std::weak_ptr<CDevice> parent,
               std::unique_ptr<IQtilPelnarparserGenerated> generated,
               const IQtilDatagramIO::pelnarparser_address_t& address, const internal_device_details_t& details,
               qtil_update_timing_t update_timing = {});
    ~QtilDevice() override;

    // Device
    result_e is_device_accessible() override;
    bool supports_nested_devices() override { return true; }
    bool has_nested_devices() override;
    device_status_e get_device_status() override;
    bool has_update_capability() override { return true; }
    // Throws std::bad_weak_ptr when the device is no longer owned.
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override;
    bool supports_settings() override;
    // Throws std::bad_weak_ptr when the device is no longer owned.
    std::unique_ptr<DeviceSettings> create_settings_interface() override;
    bool has_bluetooth_interface() override { return true; }
    // Throws std::bad_weak_ptr when the device is no longer owned.
    std::unique_ptr<Bluetooth> get_bluetooth_interface() override;

    // CDevice
    void invalidate_io_interfaces() override;
    result_e reboot_device() override;
    bool matches_recovery_id(const hardware_id_t& id) override;
    component_t get_firmware_component() override;
    void enumerate_nested_devices() override;

    // DeviceTasks
    void initialize_io() override;
    void query_details() override;
    void query_components() override;

    // The parser whether or not the device answered.
    virtual IQtilPelnarParser& get_pelnarparser_raw() { return parser_; }
    virtual void detect_device_state();
    // Throws dci_exception DeviceIsInaccessible while the device cannot take commands.
    virtual IQtilPelnarParser& get_pelnarparser_interface();
    // The HID interface the datagrams travel on.
    virtual std::unique_ptr<RawDeviceIO> create_datagram_interface();
    // Each out-value 1 (method available) or 2 (not available); left alone on failure.
    virtual result_e detect_dfu_type(std::uint32_t& hid_dfu, std::uint32_t& application, std::uint32_t& legacy);
    virtual bool is_hid_dfu_recovery();
    virtual bool is_legacy_recovery();
    // Applies (true) or removes the link-policy override an update over the air uses.
    virtual result_e override_link_policy(bool enable);

    void update_device_state(std::uint16_t protocol_state, bool notify);
    // Forgets the state, for a device that returned from an update to be detected afresh.
    void reset_state() { set_state(device_state_e::Unknown); }
    result_e query_firmware_version(FirmwareVersion& version);
    result_e query_bd_address(bdaddr_t& address);
    result_e get_device_serial_number(std::string& serial);
    result_e generate_device_serial(std::string& serial);
    result_e get_device_display_name(std::string& name);
    result_e get_device_product_guid(std::string& guid);
    bool connected_in_shared_mode();
    std::optional<bdaddr_t> get_bt_radio_address();
    using CDevice::set_reboot_requested;
    // A planned reboot may bring the device back as the legacy update product.
    void set_reboot_requested() { reboot_requested_ = true; }
    std::shared_ptr<FirmwareUpdate> get_existing_fwupdate_interface();
    std::shared_ptr<FirmwareUpdate> get_nested_fwupdate_interface();
    void set_nested_change_pending() { nested_change_pending_.store(true); }
    std::unique_ptr<HIDDeviceIO> create_hid_update_interface();
    bool supports_vp_components();
    bool is_legacy_dfu() const { return legacy_dfu_; }
    // The cable device is always updated by legacy DFU.
    void set_legacy_dfu() { legacy_dfu_ = true; }
    FirmwareVersion protocol_version() const { return protocol_version_; }
    const IQtilDatagramIO::pelnarparser_address_t& endpoint_address() const { return address_; }

    // One decoded event of the device; `event_state` steers the nested enumeration.
    void handle_event(const qtil_event_t& event, nested_event_state_e& event_state, bool supports_components);
    void send_battery_statuses_event();

    // The component devices: kept in line with the device's list of active sub-components.
    virtual void update_device_components();
    result_e create_component_device(std::uint16_t address, std::shared_ptr<QtilComponentDevice>& out);
    result_e remove_component_device(std::uint16_t address, std::list<std::shared_ptr<QtilComponentDevice>>& list);
    // The voice-prompt partitions, one entry per language, the one in use first.
    result_e enum_vp_components(std::vector<component_t>& components);
    result_e query_current_vp_component(component_t& out);
    const std::list<std::shared_ptr<QtilComponentDevice>>& components() const { return components_; }

    // The nested enumeration's steps, on its thread.
    void update_nested_device(std::shared_ptr<CDevice>& nested, bool& expect_return, int& poll_state,
                              nested_event_state_e& event_state);
    result_e create_nested_device(int index, std::shared_ptr<CDevice>& nested);
    result_e query_nested_device_hw_id(IQtilPelnarParser& parser, hardware_id_t& hw);
    result_e wait_for_run_action();
    void set_parser_available(bool available);
    const std::deque<bdaddr_t>& rejected_devices() const { return rejected_devices_; }

    // Headsets whose pairing list the device manages; products that left the factory
    // without a serial; products whose dongle relays a headset; products with components.
    static bool manages_pairing_list(std::uint16_t product_id);
    static bool generates_serial(std::uint16_t product_id);
    static bool is_nested_capable(std::uint16_t product_id);
    static bool is_component_capable(std::uint16_t product_id);
    static constexpr std::size_t rejected_devices_limit = 20;

protected:
    // While initialize_io holds the I/O mutex: the device answered.
    void set_parser_available_locked() { parser_available_ = true; }

private:
    void set_battery_events();
    void nested_cleanup(std::shared_ptr<CDevice>& nested, bool report_definitive);
    std::shared_ptr<QtilDevice> nested_device();
    void send_setting(device_feature_e feature, setting_value_t value);
    void send_notification(DeviceListener::device_notification_e notification);

    bool reboot_requested_ = false;
    std::deque<bdaddr_t> rejected_devices_;
    std::list<std::shared_ptr<QtilComponentDevice>> components_;
    IQtilDatagramIO::pelnarparser_address_t address_;
    QtilPelnarParser parser_;
    bool owns_transport_;
    response_error_counter query_errors_{1};
    std::atomic<bool> event_reader_active_{false};
    std::atomic<bool> nested_change_pending_{false};
    std::shared_ptr<QtilFeatures> features_;
    std::shared_ptr<CombinedDeviceFeatures> combined_features_;
    FirmwareVersion protocol_version_;
    std::weak_ptr<QtilDevice> nested_;
    std::uint16_t protocol_state_ = 0;
    device_state_e mapped_state_ = device_state_e::Unknown;
    std::mutex state_mutex_;
    bool legacy_dfu_ = false;
    bool parser_available_;
    const qtil_update_timing_t update_timing_;
};

}  // namespace ulvor::dci
