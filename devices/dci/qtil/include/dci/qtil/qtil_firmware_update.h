#pragma once
// The firmware-update object of a Qtil device: made by the device, at most one per device
// while anyone holds it, and keeps its device alive. Before anything is written it finds
// out which update methods the device offers (HID DFU, the application upgrade, legacy
// DFU, over the air), chooses one from the connection, the bundle and the caller's
// options, and checks the image's encryption and the device's view of its compatibility;
// then it runs the chosen path. What it learnt of the methods is kept for the object's
// life and guarded by its mutex, as the capability query may run beside an update. Its
// pauses and waits are the device's, fixed when it is made.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "dci/qtil/qtil_otau.h"
#include "dci/qtil/qtil_update_method.h"
#include "dci/qtil/qtil_update_timing.h"
#include "dci/update/dfu_updater.h"
#include "dci/update/firmware_update.h"

namespace ulvor::dci {

class QtilDevice;
class IQtilPelnarParser;
class QtilUpgradeLock;

class QtilFirmwareUpdate : public CFirmwareUpdate {
public:
    explicit QtilFirmwareUpdate(std::shared_ptr<QtilDevice> device, qtil_update_timing_t timing = {});

    // The wait for a device rebooting into or out of its DFU mode, and the longer one for
    // a device rebooting into its legacy DFU mode.
    static constexpr std::chrono::milliseconds dfu_reboot_timeout{40000};
    static constexpr std::chrono::milliseconds legacy_dfu_reboot_timeout{60000};

    fw_update_capabilities_t get_update_capabilities(component_type_e component) override;

    QtilDevice* device() const { return qtil_; }

    // The retries of the activation status while components are missing, and of the
    // device state while it has limited functionality after an activation.
    static constexpr int activation_status_retries = 10;
    static constexpr std::chrono::milliseconds activation_status_delay{2000};
    static constexpr int normal_state_retries = 6;
    static constexpr std::chrono::milliseconds normal_state_delay{5000};
    // A battery below this level blocks the activation.
    static constexpr std::uint8_t activation_battery_minimum = 50;
    update_support_t support() const;
    update_method_e update_method() const;

    // The steps before an update; each throws dci_exception to end it.
    void detect_update_method(IQtilPelnarParser& parser);
    void detect_otau(IQtilPelnarParser& parser);
    void choose_upgrade_method(const fw_update_options_t& options, FirmwareBundle& bundle);
    void adjust_update_method(std::uint16_t required);
    void check_firmware_compatibility(IQtilPelnarParser& parser, FirmwareBundle& bundle);
    void check_encryption_status(IQtilPelnarParser& parser, FirmwareBundle& bundle, const fw_update_options_t& options);
    bool get_component_version(FirmwareBundle& bundle, std::uint16_t& major, std::uint16_t& minor, std::uint16_t& patch);
    bool has_application_update_interface();
    bool connected_in_shared_mode();

protected:
    void perform_actual_firmware_update(FirmwareBundle& bundle, const fw_update_options_t& options,
                                        UpdateProgress& progress) override;
    void perform_update(IQtilPelnarParser& parser, FirmwareBundle& bundle, const fw_update_options_t& options,
                        UpdateProgress& progress);
    void application_update(FirmwareBundle& bundle, UpdateProgress& progress, const component_t& component,
                            QtilUpgradeLock& lock);
    void dfu_update(FirmwareBundle& bundle, UpdateProgress& progress, const component_t& component);
    void enter_dfu_mode(IQtilPelnarParser& parser, UpdateProgress& progress);
    void perform_otau_update(IQtilPelnarParser& parser, FirmwareBundle& bundle, const fw_update_options_t& options,
                             UpdateProgress& progress, QtilUpgradeLock& lock);
    // The data command and block size of the transfer, agreed with the parent's when the
    // device is reached through one.
    upgrade_capabilities_t get_upgrade_capabilities();
    void handle_activation(UpdateProgress& progress, bool was_in_recovery);
    // True when the device came back within the pairing wait.
    bool handle_reestablish_pairing(UpdateProgress& progress);
    result_e check_activation_result(IQtilPelnarParser& parser);
    result_e set_active_voice_prompt_language(component_type_e type);
    void refresh_parent_nested_devices();
    // Waits until a running update of the nested device has ended.
    void sync_nested_firmware_update();

private:
    bool usb_connection();
    // Throws FirmwareFailedBatteryLow when a battery the updaters' subcomponents run on is low.
    void check_battery_before_activation(IQtilPelnarParser& parser, const component_updaters_t& updaters);
    void sleep_for(std::chrono::milliseconds duration);
    std::unique_ptr<DfuTransport> make_dfu_transport(bool legacy);
    // Throws DeviceDidNotReturn.
    void wait_for_device(std::chrono::milliseconds timeout);

    QtilDevice* qtil_;
    const qtil_update_timing_t timing_;
    mutable std::mutex mutex_;
    update_support_t support_;
    update_method_e update_method_ = update_method_e::Undefined;
    bool expect_dfu_activation_ = false;
    bool expect_activation_status_ = false;
    bool components_missing_ = false;
    bool shared_mode_ = false;
    retry_counters_t update_state_;
};

}  // namespace ulvor::dci
