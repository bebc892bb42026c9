#pragma once
// The firmware update of a Trennic DECT base station and the units behind it. The dongle in
// the base's USB-A port goes first, through the base's own HID link: by HID DFU or by the
// Qtil application update, as the dongle's DFU type says. Every other component (the base
// itself, its DECT headsets) goes through the DECT update engine over the base's RTX
// protocol. Around both it puts the base into its update mode, waits for the reboots the
// updates cause, brings the base back into normal mode and refreshes its I/O at the end.
// Runs on the update thread of its base class; the capabilities are asked on the caller's.
// All pauses and deadlines go through the injected timing, so tests step them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dci/rtx/rtx_timing.h"
#include "dci/update/firmware_update.h"

namespace ulvor::dci {

class CDevice;
class TrennicBaseStationDevice;

namespace trennic_fwu {
// The waits of one update.
inline constexpr std::chrono::milliseconds update_mode_wait{45000};
inline constexpr std::chrono::milliseconds usb_device_accessible_wait{20000};
inline constexpr std::chrono::milliseconds usb_device_accessible_poll{1000};
inline constexpr std::chrono::milliseconds usb_device_return_wait{20000};
inline constexpr std::chrono::milliseconds usb_device_poll{500};
inline constexpr int usb_device_dfu_retries = 3;
inline constexpr std::chrono::milliseconds usb_device_dfu_retry_delay{500};
inline constexpr std::chrono::seconds dect_stabilize_wait{11};
inline constexpr std::chrono::seconds dect_update_timeout{1500};
inline constexpr std::chrono::milliseconds dect_first_reboot_wait{90000};
inline constexpr std::chrono::milliseconds dect_second_reboot_wait{60000};
inline constexpr std::chrono::seconds dect_finalize_timeout{10};
inline constexpr std::chrono::milliseconds normal_mode_reboot_wait{45000};
// The feature report length of a dongle behind a base too old to tell it.
inline constexpr std::uint32_t default_dfu_feature_length = 1023;
// The dongle's vendor HID interface, as the base describes its reports.
inline constexpr std::uint8_t usb_device_report_id = 255;
inline constexpr std::uint8_t report_tag_input = 8;
inline constexpr std::uint8_t report_tag_output = 9;
inline constexpr std::uint8_t report_tag_feature = 11;
inline constexpr std::uint16_t usb_device_usage_page = 0xFF00;
inline constexpr std::uint16_t usb_device_usage = 0x0002;
// The dongle's firmware-update types.
enum class dfu_type_e : std::uint8_t { None = 0, LegacyQtil = 1, HidDfu = 2, ApplicationUpdate = 3 };
}  // namespace trennic_fwu

class TrennicFirmwareUpdater : public CFirmwareUpdate {
public:
    struct update_component_t {
        std::shared_ptr<CDevice> device;
        component_t component;
        bool is_base_station = false;
        std::uint16_t product_id = 0;
        std::string firmware_version;
    };
    enum class update_component_result_e : std::int32_t { Continue = 0, Cancelled = 1 };

    explicit TrennicFirmwareUpdater(std::shared_ptr<TrennicBaseStationDevice> base,
                                    std::shared_ptr<const RtxTiming> timing = RtxTiming::system());

    fw_update_capabilities_t get_update_capabilities(component_type_e component) override;

    std::vector<update_component_t> get_list_of_components();
    // The components to update: the dongle's first, then every other one.
    std::pair<std::vector<update_component_t>, std::vector<update_component_t>> classify_components(
        FirmwareBundle& bundle, const fw_update_options_t& options);

    bool reboot_into_normal_mode_is_required() const { return reboot_into_normal_mode_required; }

protected:
    void perform_actual_firmware_update(FirmwareBundle& bundle, const fw_update_options_t& options,
                                        UpdateProgress& progress) override;

    // The units behind the base (its DECT headsets, the dongle in its USB-A port), in the
    // order the base lists them.
    virtual std::vector<std::shared_ptr<CDevice>> list_nested_devices();
    // The DFU type the dongle in the USB-A port read from itself; none when the device is
    // no dongle.
    virtual std::optional<trennic_fwu::dfu_type_e> usb_a_dfu_type(CDevice& device);

    TrennicBaseStationDevice* base_station;

private:
    void enter_update_mode(UpdateProgress& progress);
    result_e enter_dfu(std::uint8_t address);
    void update_usb_a_device(const update_component_t& entry, FirmwareBundle& bundle, UpdateProgress& progress);
    void hid_dfu_update(const update_component_t& entry, FirmwareBundle& bundle, UpdateProgress& progress);
    void application_update(const update_component_t& entry, FirmwareBundle& bundle, UpdateProgress& progress);
    update_component_result_e update_component(const update_component_t& entry, FirmwareBundle& bundle,
                                               UpdateProgress& progress);
    void reset_usb_device_reboot_counter();
    void wait_for_usb_device_to_be_accessible(std::chrono::milliseconds timeout);
    bool wait_for_usb_device_to_return(std::chrono::milliseconds timeout, bool expect_update_mode);
    void wait_for_usb_device_to_reboot(std::chrono::milliseconds timeout);
    void reboot_into_normal_mode();
    bool dongle_connected();

    bool reboot_into_normal_mode_required = false;
    const std::shared_ptr<const RtxTiming> timing;
};

}  // namespace ulvor::dci
