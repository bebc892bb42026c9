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
#include <memory>
#include <mutex>
#include <optional>

#include "dci/common/response_error_counter.h"
#include "dci/rtx/rtx_datagram_io.h"
#include "dci/rtx/rtx_protocol.h"
#include "dci/trennic/trennic_device_common.h"
#include "dci/trennic/trennic_event_reader.h"

namespace ulvor::dci {

inline constexpr usage_t trennic_base_usage{0xFF58, 0x0001};
// The pause after a change of the units behind the base before they are looked at.
inline constexpr std::chrono::milliseconds trennic_subdevice_change_delay{200};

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

private:
    void ensure_io();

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
};

}  // namespace ulvor::dci
