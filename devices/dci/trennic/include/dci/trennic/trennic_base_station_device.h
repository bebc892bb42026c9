#pragma once
// The Trennic DECT base station: one vendor HID interface (page 0xFF58, usage 1) carrying
// the Trennic command protocol (reports 0x48) for nearly everything and the RTX protocol
// (reports 0x58) for the firmware version and for a reboot while the Trennic protocol is
// not available. At start the boot mode decides whether the Trennic protocol is usable
// and whether the base runs normally, in safe mode or in service mode.
// Threads: the device's own thread runs the device tasks; settings and updates call in
// from theirs. The device lock (recursive) guards availability, mode, the parser hand-out
// and the I/O attach; the device state is exchanged atomically.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dci/common/response_error_counter.h"
#include "dci/rtx/rtx_datagram_io.h"
#include "dci/rtx/rtx_protocol.h"
#include "dci/trennic/trennic_device_common.h"
#include "dci/trennic/trennic_event_reader.h"

namespace ulvor::dci {

inline constexpr usage_t trennic_base_usage{0xFF58, 0x0001};
// The pause after a change of the units behind the base before they are looked at.
inline constexpr std::chrono::milliseconds trennic_subdevice_change_delay{200};

// The vendor text of the DECT headsets the base creates, and of a dongle that gives none.
inline constexpr const char* trennic_default_vendor = "Ulvor";
// How often the base is asked for a dongle's string while its USB stack is busy, and the
// pause between the tries.
inline constexpr int trennic_string_descriptor_attempts = 5;
inline constexpr std::chrono::milliseconds trennic_string_descriptor_retry_delay{200};
// How long the components may stay incomplete while the nested units are first detected.
inline constexpr std::chrono::milliseconds trennic_definite_component_timeout{30000};
// The wait of one event read of the nested enumeration.
inline constexpr std::chrono::milliseconds trennic_event_read_timeout{1000};

// Which nested units a pass of the enumeration looks at again.
enum class trennic_nested_devices_changed_e : std::int32_t { None = 0, All = 1, UsbHost = 2, DectHeadsets = 3 };

class TrennicDongleDevice;
class TrennicHeadsetDevice;
class TrennicBtHeadsetDevice;

// One detection's outcome: a new unit not yet listed, a listed unit gone, or nothing.
struct nested_device_change_t {
    enum class kind_e : std::int32_t { NoChange = 0, Added = 1, Removed = 2 };
    kind_e kind = kind_e::NoChange;
    std::shared_ptr<TrennicDeviceCommon> device;
};

enum class pelnarparser_availability_e : std::int32_t { Unknown = 0, Available = 1, Unavailable = 2 };
enum class base_mode_e : std::int32_t { Unknown = 0, SafeMode = 1, Normal = 2 };

class TrennicBaseStationDevice : public TrennicDeviceCommon {
public:
    // `response_timeout` is the wait of one Trennic attempt, `rtx_confirm_timeout` that of
    // one RTX try (tests shorten both).
    TrennicBaseStationDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator,
                             const internal_device_details_t& details, bool skip_bt_headset_detection,
                             std::chrono::milliseconds response_timeout = trennic_response_timeout,
                             std::chrono::milliseconds rtx_timeout = rtx_confirm_timeout);
    ~TrennicBaseStationDevice() override;

    // Throws dci_exception DeviceIsInaccessible unless the Trennic protocol is available.
    std::shared_ptr<ITrennicPelnarparser> get_pelnarparser_interface() override;
    result_e enable_events(bool enable) override;
    component_type_e get_component_type() override { return component_type_e::BaseStationFirmware; }
    device_status_e get_device_status() override;
    bool supports_callcontrol() override { return true; }
    bool supports_settings() override { return true; }
    // The base's own settings (address 5); the caller owns them.
    std::unique_ptr<DeviceSettings> create_settings_interface() override;
    bool has_update_capability() override { return true; }
    // The cached updater, or a new one that the base keeps only weakly.
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override;
    void invalidate_io_interfaces() override;
    bool matches_recovery_id(const hardware_id_t& id) override;

    void initialize_io() override;
    void query_details() override;
    void query_components() override;

    // Re-reads the boot mode and moves between normal and safe mode.
    virtual void detect_safe_mode();
    virtual std::chrono::milliseconds get_subdevice_change_delay() { return trennic_subdevice_change_delay; }

    bool is_pelnarparser_available();
    void mark_pelnarparser_unavailable();
    static result_e query_boot_mode(ITrennicPelnarparser& parser, std::uint8_t& mode);
    std::shared_ptr<IRtxProtocol<protocol::Trennic>> get_rtx_protocol();
    const std::shared_ptr<TrennicDatagramIO>& get_trennic_datagram_io() const { return datagram_io; }
    result_e reboot();
    bool usb_host_report_info_supported();
    static bool is_recovery_product_id(std::uint16_t product_id) { return (product_id & 0x8000) != 0; }

    // Tells the enumerator the base setting a configuration event reports.
    void handle_configuration_changed(const trennic_events::Device_ConnectionEvents_ConfigurationChanged_t& event);
    // The setting of a configuration key and its value byte; the feature stays with an
    // unknown value, and an unknown key gives an undefined feature.
    static device_setting_t configuration_setting(std::uint8_t parameter_id, std::uint8_t value);

    // The nested units: the master DECT headset (0x15), the dongle in the USB port (9) and
    // the Bluetooth headset behind it (0x19). They run on the nested-enumeration thread;
    // other threads only read the list. The list's mutex is never held while the device
    // lock is taken or another device is called.
    bool supports_nested_devices() override { return true; }
    bool has_nested_devices() override;
    void enumerate_nested_devices() override;
    // To the master DECT headset.
    void post_audio_event(const enumerator_event_t& event) override;
    trennic_nested_devices_changed_e handle_event(const trennic_event_t& event);

    virtual void update_trennic_headset_configuration(const std::list<device_setting_t>& settings);
    virtual result_e update_trennic_headset_battery_status();
    virtual std::vector<nested_device_change_t> detect_nested_device_changes(trennic_nested_devices_changed_e code);
    virtual std::vector<nested_device_change_t> detect_usb_host_devices();
    virtual nested_device_change_t detect_dect_headset();
    virtual nested_device_change_t detect_dongle();
    virtual nested_device_change_t detect_jastel_dongle(const hardware_id_t& id);
    virtual nested_device_change_t detect_jastel_dongle_in_normal_mode(const hardware_id_t& id);
    virtual nested_device_change_t detect_bt_headset(const std::shared_ptr<TrennicDongleDevice>& dongle);
    virtual std::shared_ptr<TrennicDeviceCommon> find_nested_device(std::uint16_t address);

    template <typename T = TrennicDeviceCommon>
    std::vector<std::shared_ptr<T>> get_nested_devices() {
        std::vector<std::shared_ptr<T>> found;
        std::lock_guard lock(nested_mutex);
        for (const auto& weak : nested_devices) {
            if (auto typed = std::dynamic_pointer_cast<T>(weak.lock())) {
                found.push_back(std::move(typed));
            }
        }
        return found;
    }
    template <typename T = TrennicDeviceCommon>
    std::size_t for_each_nested_device(const std::function<void(T&)>& visit) {
        const auto devices = get_nested_devices<T>();
        for (const auto& device : devices) {
            visit(*device);
        }
        return devices.size();
    }
    void remove_nested_devices();
    void enable_subdevice_events(bool enable);
    void apply_nested_device_changes(trennic_nested_devices_changed_e code);

    static bool is_dongle_connected(ITrennicPelnarparser& parser);
    result_e query_usb_host_vid_pid(hardware_id_t& id, std::uint8_t& run_mode);
    std::string get_trennic_dongle_string_descriptor(ITrennicPelnarparser& parser, std::uint8_t type);
    static std::string get_nested_device_product_string(ITrennicPelnarparser& parser, slave_e address);
    result_e query_report_size_for_usb_device(std::uint8_t report_id, std::uint8_t report_tag, const usage_t& usage,
                                              int& size);
    result_e query_bt_headset_hw_id(hardware_id_t& id);

    bool skips_bt_headset_detection() const { return skip_bt_headset_detection; }
    pelnarparser_availability_e get_availability();
    base_mode_e get_base_mode();

protected:
    friend class TrennicFirmwareUpdater;
    // A new updater over this base; tests give theirs a stepped clock.
    virtual std::shared_ptr<FirmwareUpdate> create_firmware_updater();
    // The base's vendor interface; tests open a simulated one.
    virtual std::unique_ptr<RawDeviceIO> create_protocol_io() {
        return create_raw_interface_by_usage(trennic_base_usage);
    }

    // The base's pauses (after a change of its units, between busy string reads); tests
    // make them free.
    virtual void pause_for(std::chrono::milliseconds delay);

private:
    void ensure_io();
    void run_dynamic_enumeration();
    // Called with nested_mutex held.
    std::size_t remove_trennic_nested_device(const std::shared_ptr<TrennicDeviceCommon>& device);
    nested_device_change_t make_removed_change(std::uint16_t address);
    std::shared_ptr<TrennicHeadsetDevice> find_master_headset();

    std::recursive_mutex device_mutex;
    std::shared_ptr<RtxDatagramIo> rtx_io;
    std::shared_ptr<TrennicDatagramIO> datagram_io;
    std::shared_ptr<RtxProtocol<protocol::Trennic>> rtx_protocol;
    std::shared_ptr<TrennicPelnarparser> pelnarparser;
    const bool skip_bt_headset_detection;
    pelnarparser_availability_e pelnarparser_availability = pelnarparser_availability_e::Unknown;
    base_mode_e base_mode = base_mode_e::Unknown;
    std::optional<bool> last_mic_mute;
    response_error_counter query_errors{1};
    std::mutex nested_mutex;
    std::list<std::weak_ptr<TrennicDeviceCommon>> nested_devices;
};

}  // namespace ulvor::dci
