#include "dci/qtil/qtil_firmware_update.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "dci/common/deferred_call.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/version_text.h"
#include "dci/io/raw_device_io.h"
#include "dci/qtil/qtil_application_update.h"
#include "dci/qtil/qtil_device.h"
#include "dci/qtil/legacy_dfu_transport.h"
#include "dci/qtil/qtil_hid_dfu_transport.h"
#include "dci/qtil/qtil_pelnar_parser.h"
#include "dci/qtil/qtil_upgrade_lock.h"
#include "dci/io/usb_io.h"

namespace ulvor::dci {
namespace {

std::optional<fw_update_value_e> option(const fw_update_options_t& options, fw_update_feature_e feature) {
    for (const auto& [f, v] : options.feature_values) {
        if (f == feature) {
            if (v == fw_update_value_e::Undefined) {
                return std::nullopt;
            }
            return v;
        }
    }
    return std::nullopt;
}

// A stage of the DFU road, told with a real percent: the share of the image the device has
// taken so far (0 before the download), never an unknown one.
void enter_stage(UpdateProgress& progress, const std::string& text, fw_update_stage_e stage) {
    if (progress.status_record().percent) {
        progress.set_stage_and_text(text, stage);
    } else {
        progress.set_text_stage_percent(text, stage, 0, true);
    }
}

}  // namespace

void qtil_update_timing_t::real_pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

QtilFirmwareUpdate::QtilFirmwareUpdate(std::shared_ptr<QtilDevice> device, qtil_update_timing_t timing)
    : CFirmwareUpdate(device), qtil_(device.get()), timing_(std::move(timing)) {}

update_support_t QtilFirmwareUpdate::support() const {
    std::lock_guard lock(mutex_);
    return support_;
}

update_method_e QtilFirmwareUpdate::update_method() const {
    std::lock_guard lock(mutex_);
    return update_method_;
}

bool QtilFirmwareUpdate::usb_connection() { return qtil_->get_device_connection() == device_connection_e::USB; }

bool QtilFirmwareUpdate::has_application_update_interface() {
    const auto usages = qtil_->get_hid_usages();
    return std::any_of(usages.begin(), usages.end(), [](const usage_t& u) {
        return u.usage_page == qtil_update_usage.usage_page && u.usage == qtil_update_usage.usage;
    });
}

bool QtilFirmwareUpdate::connected_in_shared_mode() {
    if (!qtil_->is_nested()) {
        return false;
    }
    if (qtil_->connected_in_shared_mode()) {
        return true;
    }
    const auto parent = qtil_->get_parent_device();
    if (!parent) {
        GlobalLogger::error("QtilFirmwareUpdate::connected_in_shared_mode: Device has no valid parent");
        return false;
    }
    auto qtil_parent = std::dynamic_pointer_cast<QtilDevice>(parent);
    if (parent->get_device_family() != device_family_e::Qtil || !qtil_parent) {
        GlobalLogger::debug("QtilFirmwareUpdate::connected_in_shared_mode: Parent device is not a Qtil device");
        return false;
    }
    return qtil_parent->connected_in_shared_mode();
}

void QtilFirmwareUpdate::detect_otau(IQtilPelnarParser& parser) {
    GlobalLogger::info("QtilFirmwareUpdate::detect_otau: checking for OTAU availability");
    {
        std::lock_guard lock(mutex_);
        components_missing_ = false;
    }
    const auto r = parser.upgrade_is_supported();
    std::lock_guard lock(mutex_);
    switch (r) {
    case result_e::Success:
        GlobalLogger::info("QtilFirmwareUpdate::detect_otau: Upgrade_IsSupported succeeded");
        support_.otau = supported;
        break;
    case result_e::FirmwareTemporarilyMissingComponents:
        support_.otau = supported;
        components_missing_ = true;
        GlobalLogger::info("QtilFirmwareUpdate::detect_otau: Upgrade_IsSupported returned 'temporarily missing "
                           "components', the application should wait and retry");
        break;
    case result_e::CommandUnknown:
    case result_e::CommandNotSupported:
        GlobalLogger::info("QtilFirmwareUpdate::detect_otau: Upgrade_IsSupported is not supported [kovrand responded "
                           "with '{}' code]",
                           r);
        support_.otau = not_supported;
        break;
    case result_e::CommandFailedDeviceBusy:
        GlobalLogger::info("QtilFirmwareUpdate::detect_otau: Upgrade_IsSupported returned 'busy', device is probably in "
                           "charging-only state, we don't need to do anything until user powers on the device");
        throw dci_exception(result_e::DeviceIsInChargingOnly,
                            "Device is in charging-only state, cannot update firmware");
    default:
        GlobalLogger::error("QtilFirmwareUpdate::detect_otau: Upgrade_IsSupported returned unexpected result: {}", r);
        break;
    }
}

void QtilFirmwareUpdate::detect_update_method(IQtilPelnarParser& parser) {
    if (support().otau != not_supported) {
        detect_otau(parser);
    }
    auto s = support();
    if (s.hid_dfu == support_unknown || s.application == support_unknown || s.legacy_dfu == support_unknown) {
        // Left alone on failure: the next detection asks again.
        qtil_->detect_dfu_type(s.hid_dfu, s.application, s.legacy_dfu);
    }
    const bool usb = usb_connection();
    if (s.hid_dfu != supported && s.application != supported && s.otau != supported && s.legacy_dfu != supported) {
        GlobalLogger::error("QtilFirmwareUpdate::detect_update_method: Device does not support "
                            "OTAU/HIDDFU/Application/Legacy, it currently cannot be updated by DCI");
        std::lock_guard lock(mutex_);
        support_.hid_dfu = s.hid_dfu;
        support_.application = s.application;
        support_.legacy_dfu = s.legacy_dfu;
        throw dci_exception(result_e::DeviceUnsupported, "Device is not supported");
    }
    if (!usb && s.otau != supported) {
        GlobalLogger::error("QtilFirmwareUpdate::detect_update_method: device does not support OTAU and is connected "
                            "wirelessly, requires wired connection");
        std::lock_guard lock(mutex_);
        support_.hid_dfu = s.hid_dfu;
        support_.application = s.application;
        support_.legacy_dfu = s.legacy_dfu;
        throw dci_exception(result_e::FirmwareUpdateRequiresPlugIn, "Firmware update requires wired connection");
    }
    const bool application_interface = usb && s.application == supported ? has_application_update_interface() : true;
    std::lock_guard lock(mutex_);
    support_.hid_dfu = s.hid_dfu;
    support_.application = s.application;
    support_.legacy_dfu = s.legacy_dfu;
    if (support_.hid_dfu == supported) {
        expect_dfu_activation_ = true;
        expect_activation_status_ = true;
    }
    if (support_.application_reported == support_unknown) {
        support_.application_reported = support_.application;
    }
    if (!usb) {
        support_.hid_dfu = not_supported;
        support_.application = not_supported;
        support_.legacy_dfu = not_supported;
    } else if (support_.application == supported && !application_interface) {
        support_.application = not_supported;
        GlobalLogger::warning("QtilFirmwareUpdate::detect_update_method: Device supports Application update but the "
                              "corresponding interface was not enumerated");
    }
}

void QtilFirmwareUpdate::choose_upgrade_method(const fw_update_options_t& options, FirmwareBundle& bundle) {
    const bool usb = usb_connection();
    bool need_vp = false;
    if (qtil_->supports_vp_components()) {
        for (const auto type : voice_prompt_types) {
            if (bundle.has_component(qtil_->make_component(type))) {
                GlobalLogger::info("QtilFirmwareUpdate::choose_upgrade_method: voice prompts [{}] are part of the "
                                   "bundle, prefer OTAU over HIDDFU/Application",
                                   static_cast<std::int32_t>(type));
                need_vp = true;
                break;
            }
        }
    } else {
        GlobalLogger::info("QtilFirmwareUpdate::choose_upgrade_method: device does not support upgradeable VPs");
    }
    const auto background = option(options, fw_update_feature_e::BackgroundUpdate).value_or(fw_update_value_e::Undefined);
    const auto method = choose_update_method(support(), usb, need_vp, background);
    std::lock_guard lock(mutex_);
    update_method_ = method;
}

void QtilFirmwareUpdate::adjust_update_method(std::uint16_t required) {
    const auto method = dci::adjust_update_method(support(), usb_connection(), required);
    std::lock_guard lock(mutex_);
    update_method_ = method;
}

bool QtilFirmwareUpdate::get_component_version(FirmwareBundle& bundle, std::uint16_t& major, std::uint16_t& minor,
                                               std::uint16_t& patch) {
    std::string text;
    if (!bundle.get_component_details(qtil_->get_firmware_component(), "", text)) {
        return false;
    }
    std::vector<std::uint16_t> numbers;
    parse_version_numbers(text, numbers, false);
    if (numbers.size() != 3) {
        return false;
    }
    major = numbers[0];
    minor = numbers[1];
    patch = numbers[2];
    return true;
}

void QtilFirmwareUpdate::check_firmware_compatibility(IQtilPelnarParser& parser, FirmwareBundle& bundle) {
    std::uint16_t major = 0, minor = 0, patch = 0;
    if (!get_component_version(bundle, major, minor, patch)) {
        throw dci_exception(result_e::UnrecognizedFirmwareVersion,
                            "QtilFirmwareUpdate::check_firmware_compatibility: firmware bundle does not contain valid "
                            "component version");
    }
    const auto method = update_method();
    if (method == update_method_e::Undefined) {
        throw dci_exception(result_e::InvalidFirmwareUpdateMethod,
                            "QtilFirmwareUpdate::check_firmware_compatibility: firmware upgrade method is Undefined");
    }
    std::uint16_t status = 0;
    std::optional<std::uint16_t> required;
    const auto r = parser.is_firmware_compatible(major, minor, patch, compatibility_method_code(method), status, required);
    if (r == result_e::CommandUnknown || r == result_e::CommandNotSupported) {
        GlobalLogger::debug("QtilFirmwareUpdate::check_firmware_compatibility: command not supported, proceeding with "
                            "update");
        return;
    }
    if (r != result_e::Success) {
        throw dci_exception(r, "QtilFirmwareUpdate::check_firmware_compatibility: Failed to query device for firmware "
                               "compatibility");
    }
    if (status == 0) {
        GlobalLogger::info("QtilFirmwareUpdate::check_firmware_compatibility: firmware is compatible, proceeding with "
                           "update");
        return;
    }
    if (status == 1) {
        throw dci_exception(result_e::DeviceRejectedFirmware,
                            "QtilFirmwareUpdate::check_firmware_compatibility: firmware is not compatible");
    }
    if (status != 2) {
        return;
    }
    GlobalLogger::info("QtilFirmwareUpdate::check_firmware_compatibility: device requires different DFU method ({}), "
                       "attempting to adjust",
                       required ? fmt::format("optional({})", *required) : std::string{});
    if (!required) {
        throw dci_exception(result_e::InvalidFirmwareUpdateMethod,
                            "QtilFirmwareUpdate::check_firmware_compatibility: device returned empty expected update "
                            "method");
    }
    adjust_update_method(*required);
    GlobalLogger::info("QtilFirmwareUpdate::check_firmware_compatibility: update method adjusted: {}",
                       static_cast<std::int32_t>(update_method()));
}

void QtilFirmwareUpdate::check_encryption_status(IQtilPelnarParser& parser, FirmwareBundle& bundle,
                                                 const fw_update_options_t& options) {
    const auto method = update_method();
    if ((method != update_method_e::Application && method != update_method_e::OTAU) ||
        support().application_reported != supported) {
        return;
    }
    if (options.update_component != component_type_e::Unknown && options.update_component != component_type_e::Firmware) {
        return;
    }
    const auto image = bundle.get_component(qtil_->get_firmware_component());
    if (!image) {
        throw dci_exception(result_e::FirmwareBundleInvalid,
                            "Invalid firmware bundle: expected firmware component to be present while checking for "
                            "encryption state");
    }
    if (image->size() < encryption_check_size) {
        throw dci_exception(result_e::FirmwareBundleInvalid, "Firmware image too small when checking for encryption state");
    }
    std::uint16_t state = 0;
    if (const auto r = parser.get_encryption_state(state); r != result_e::Success) {
        GlobalLogger::error("QtilFirmwareUpdate::check_encryption_status: failed to get encryption state, error code {}",
                            r);
        return;
    }
    const int image_state = image_is_encrypted(*image) ? 1 : 0;
    const int device_state = state == 1 ? 1 : 0;
    if (device_state != image_state) {
        GlobalLogger::error("QtilFirmwareUpdate::check_encryption_status: encryption state mismatch: device state is {}, "
                            "firmware image state is {}",
                            state, image_state);
        throw dci_exception(result_e::FirmwareEncryptionMismatch, "Firmware encryption state mismatch");
    }
}

fw_update_capabilities_t QtilFirmwareUpdate::get_update_capabilities(component_type_e component) {
    fw_update_capabilities_t caps;
    if (qtil_->is_legacy_recovery()) {
        if (component != component_type_e::FirmwareLegacy) {
            GlobalLogger::critical("QtilDevice::get_update_capabilities: device is in legacy mode. Requested unsupported "
                                   "component type ({})",
                                   static_cast<std::int32_t>(component));
            throw dci_exception(result_e::InvalidComponent, "Invalid component requested");
        }
        caps.can_be_updated_now = true;
        caps.legacy_dfu_update = true;
        return caps;
    }
    if (qtil_->is_hid_dfu_recovery()) {
        if (component != component_type_e::Firmware) {
            GlobalLogger::critical("QtilDevice::get_update_capabilities: device is in HID recovery mode. Requested "
                                   "unsupported component type ({})",
                                   static_cast<std::int32_t>(component));
            throw dci_exception(result_e::InvalidComponent, "Invalid component requested");
        }
        caps.can_be_updated_now = true;
        caps.recovery_mode_update = true;
        return caps;
    }
    try {
        detect_update_method(qtil_->get_pelnarparser_interface());
        const auto s = support();
        bool missing = false;
        {
            std::lock_guard lock(mutex_);
            missing = components_missing_;
        }
        if (s.otau != supported) {
            caps.can_be_updated_now = true;
            caps.background_update_mode = 0;
        } else if (s.hid_dfu == supported || s.application == supported || s.legacy_dfu == supported) {
            caps.can_be_updated_now = true;
            caps.background_update_mode = is_voice_prompt_type(component) ? 2 : 1;
        } else {
            caps.background_update_mode = 2;
            caps.can_be_updated_now = !missing;
            caps.temporarily_missing_components = missing;
        }
        if (s.otau == supported) {
            caps.over_the_air_flags[0] = caps.over_the_air_flags[1] = caps.over_the_air_flags[2] = true;
        }
    } catch (const dci_exception& e) {
        caps.can_be_updated_now = false;
        switch (e.code()) {
        case result_e::FirmwareUpdateRequiresLegacyTool:
            caps.requires_legacy_tool = true;
            break;
        case result_e::FirmwareUpdateRequiresPlugIn:
            caps.requires_usb_connection = true;
            break;
        case result_e::DeviceIsInChargingOnly:
            caps.charging_only_mode = true;
            break;
        case result_e::MultipleDevicesConnected:
            caps.multiple_devices_connected = true;
            break;
        case result_e::DeviceUnsupported:
        case result_e::InvalidFirmwareUpdateMethod:
            break;
        case result_e::DeviceRemoved:
            throw;
        default:
            GlobalLogger::critical("QtilDevice::get_update_capabilities: unexpected exception {}", e.code());
            break;
        }
    }
    return caps;
}

void QtilFirmwareUpdate::perform_actual_firmware_update(FirmwareBundle& bundle, const fw_update_options_t& options,
                                                        UpdateProgress& progress) {
    if (qtil_->is_legacy_recovery() || qtil_->is_hid_dfu_recovery()) {
        const bool recovery = !qtil_->is_legacy_recovery();
        if (recovery) {
            GlobalLogger::info("QtilFirmwareUpdate::perform_actual_firmware_update: device is already in HIDDFU recovery");
        } else {
            GlobalLogger::info("QtilFirmwareUpdate::perform_actual_firmware_update: device is already in legacy DFU mode");
        }
        {
            std::lock_guard lock(mutex_);
            update_method_ = recovery ? update_method_e::HIDDFU : update_method_e::LegacyDFU;
        }
        qtil_->enter_maintenance();
        deferred_call maintenance([this] { qtil_->exit_maintenance(); });
        dfu_update(bundle, progress, qtil_->get_firmware_component());
    } else {
        shared_mode_ = connected_in_shared_mode();
        auto& parser = qtil_->get_pelnarparser_interface();
        detect_update_method(parser);
        choose_upgrade_method(options, bundle);
        check_encryption_status(parser, bundle, options);
        // Voice prompts asked for alone bring no firmware whose compatibility the device could
        // judge (their bundle may hold nothing else).
        if (!is_voice_prompt_type(options.update_component)) {
            check_firmware_compatibility(parser, bundle);
        }
        perform_update(parser, bundle, options, progress);
    }

    progress.set_update_result(update_state_.state);
    if (update_state_.state == fwu_state_e::UpToDate) {
        if (progress.component_type() != component_type_e::Unknown) {
            progress.notify_component_complete();
        } else {
            GlobalLogger::info("QtilFirmwareUpdate::perform_actual_firmware_update: component is unknown, notification "
                               "should have been sent already");
        }
    }
}

void QtilFirmwareUpdate::perform_update(IQtilPelnarParser& parser, FirmwareBundle& bundle,
                                        const fw_update_options_t& options, UpdateProgress& progress) {
    const auto method = update_method();
    QtilUpgradeLock lock(method, qtil_->get_device_connection(), parser);
    switch (method) {
    case update_method_e::HIDDFU:
    case update_method_e::Application:
    case update_method_e::LegacyDFU: {
        GlobalLogger::info("QtilFirmwareUpdate::perform_update: here we will perform HIDDFU/Application/Legacy update");
        const auto version = qtil_->details().firmware_version();
        const auto component = qtil_->get_firmware_component();
        if (is_update_required(component, version.is_valid() ? version.to_string() : std::string(), bundle, options,
                               true)) {
            return;
        }
        sync_nested_firmware_update();
        qtil_->enter_maintenance();
        deferred_call maintenance([this] { qtil_->exit_maintenance(); });
        GlobalLogger::info("QtilFirmwareUpdate::perform_update: terminating nested enumeration because device is about "
                           "to reboot in DFU mode");
        enter_stage(progress, "Waiting for nested devices", fw_update_stage_e::WaitingForNestedDevices);
        qtil_->terminate_nested_enumeration();
        if (method == update_method_e::Application) {
            qtil_->invalidate_io_interfaces();
            application_update(bundle, progress, component, lock);
            return;
        }
        // The device leaves its application: the claim ends with it.
        lock.dismiss();
        if (method == update_method_e::LegacyDFU) {
            qtil_->set_reboot_requested();
        }
        enter_dfu_mode(parser, progress);
        dfu_update(bundle, progress, component);
        return;
    }
    case update_method_e::OTAU:
        perform_otau_update(parser, bundle, options, progress, lock);
        return;
    default:
        break;
    }
    const auto s = support();
    GlobalLogger::error("QtilFirmwareUpdate::perform_update: device currently cannot be updated by DCI [method: {}, "
                        "supported: otau: {}, hiddfu: {}, application: {} legacy: {}]",
                        static_cast<std::int32_t>(method), s.otau, s.hid_dfu, s.application, s.legacy_dfu);
    throw dci_exception(result_e::DeviceUnsupported, "Device is not supported");
}

void QtilFirmwareUpdate::enter_dfu_mode(IQtilPelnarParser& parser, UpdateProgress& progress) {
    GlobalLogger::info("QtilFirmwareUpdate::enter_dfu_mode: enter DFU mode and set reboot requested flag to true");
    enter_stage(progress, "Putting device into firmware update mode", fw_update_stage_e::PutDeviceIntoUpdateMode);
    qtil_->set_reboot_requested(0);
    if (parser.enter_dfu() != result_e::Success) {
        GlobalLogger::error("QtilFirmwareUpdate::enter_dfu_mode: failed to execute Service_EnterDfu, cannot continue");
        qtil_->clear_reboot_requested();
        throw dci_exception(result_e::DeviceCannotEnterDFUMode, "Device could not enter DFU mode");
    }
    qtil_->invalidate_io_interfaces();
    GlobalLogger::info("==== waiting for device to reboot...");
    enter_stage(progress, "Waiting for device to reboot", fw_update_stage_e::WaitingForDeviceInUpdateMode);
    const bool legacy = update_method() == update_method_e::LegacyDFU;
    qtil_->wait_for_fwu_reboot(legacy ? legacy_dfu_reboot_timeout : dfu_reboot_timeout,
                               CDevice::fwu_reboot_expectation_e::RebootAndReturn);
}

void QtilFirmwareUpdate::sync_nested_firmware_update() {
    if (!qtil_->has_nested_devices()) {
        return;
    }
    if (auto nested = qtil_->get_nested_fwupdate_interface()) {
        GlobalLogger::info("QtilFirmwareUpdate::sync_nested_firmware_update: nested device has running FWU, syncing "
                           "before stopping nested enumeration");
        nested->wait_for_update();
    }
}

std::unique_ptr<DfuTransport> QtilFirmwareUpdate::make_dfu_transport(bool legacy) {
    if (legacy) {
        return std::make_unique<LegacyDfuTransport>(qtil_->create_dfu_interface());
    }
    auto io = qtil_->create_hid_update_interface();
    if (!io) {
        throw dci_exception(result_e::DeviceIsInaccessible, "QtilFirmwareUpdate::dfu_update: no DFU interface");
    }
    return std::make_unique<QtilHidDfuTransport>(std::move(io));
}

void QtilFirmwareUpdate::wait_for_device(std::chrono::milliseconds timeout) {
    if (!qtil_->wait_for_fwu_reboot(timeout, CDevice::fwu_reboot_expectation_e::RebootAndReturn)) {
        throw dci_exception(result_e::DeviceDidNotReturn, "QtilFirmwareUpdate: device did not return");
    }
}

void QtilFirmwareUpdate::dfu_update(FirmwareBundle& bundle, UpdateProgress& progress, const component_t& component) {
    const bool legacy = update_method() == update_method_e::LegacyDFU;
    GlobalLogger::info("QtilFirmwareUpdate::dfu_update: performing {} update", legacy ? "Legacy" : "HID");
    const auto image = bundle.get_component(component);
    if (!image) {
        throw dci_exception(result_e::FirmwareBundleInvalid, "Invalid firmware bundle: DFU component not found");
    }
    DfuUpdater updater(update_state_, progress, *image, std::nullopt, timing_.dfu);
    updater.set_transport(make_dfu_transport(legacy));
    // The device restarts as soon as it has taken a detach or a reset: its restart is
    // expected before that request, so that a device that leaves the bus at once is kept for
    // its return. Expected again after it has happened, it would lose a return already seen.
    bool restart_expected = false;
    const auto expect_restart = [this, legacy, &restart_expected] {
        restart_expected = true;
        qtil_->set_reboot_requested(0);
        if (legacy) {
            qtil_->set_reboot_requested();
        }
    };
    updater.on_restart([this, &restart_expected, &expect_restart](bool expected) {
        if (expected) {
            expect_restart();
        } else {
            restart_expected = false;
            qtil_->clear_reboot_requested();
        }
    });
    update_state_.state = fwu_state_e::InProgress;
    progress.start_component(component);
    for (;;) {
        const int answer = updater.run();
        switch (answer) {
        case DfuUpdater::kCallAgain:
        case DfuUpdater::kBusyCallAgain:
            break;
        case DfuUpdater::kWaitForReenumeration:
            GlobalLogger::info("QtilFirmwareUpdate::dfu_update: wait for legacy device to re-enumerate and set reboot "
                               "requested flag to true");
            if (!restart_expected) {
                expect_restart();
            }
            restart_expected = false;
            updater.set_transport(nullptr);
            wait_for_device(dfu_reboot_timeout);
            GlobalLogger::info("QtilFirmwareUpdate::dfu_update: switching transport");
            updater.set_transport(make_dfu_transport(legacy));
            break;
        case DfuUpdater::kFinished:
            GlobalLogger::info("QtilFirmwareUpdate::dfu_update: waiting for device to reboot");
            enter_stage(progress, "Waiting for device to reenumerate", fw_update_stage_e::WaitingForDeviceToReenumerate);
            if (!restart_expected) {
                expect_restart();
            }
            restart_expected = false;
            updater.set_transport(nullptr);
            wait_for_device(dfu_reboot_timeout);
            GlobalLogger::info("QtilFirmwareUpdate::dfu_update: finished");
            if (update_state_.state == fwu_state_e::Succeeded) {
                progress.complete_component(result_e::Success, fw_update_status_e::UpdatedWithoutReboot);
                progress.set_completed();
            }
            return;
        default:
            GlobalLogger::critical("QtilFirmwareUpdate::dfu_update: unexpected HID state [{}]", answer);
            throw dci_exception(result_e::GenericFailure, "Invalid state while updating firmware");
        }
    }
}

void QtilFirmwareUpdate::application_update(FirmwareBundle& bundle, UpdateProgress& progress,
                                            const component_t& component, QtilUpgradeLock& lock) {
    GlobalLogger::info("QtilFirmwareUpdate::application_update: perform Application update");
    std::shared_ptr<HIDDeviceIO> io = qtil_->create_hid_update_interface();
    if (!io) {
        throw dci_exception(result_e::DeviceIsInaccessible, "QtilFirmwareUpdate::application_update: no update interface");
    }
    QtilApplicationUpdate update(io, progress);
    // The device restarts into its new image as soon as it has taken the end of its
    // transfer: its restart is expected before that exchange.
    update.restart_expected = [this](bool expected) {
        if (expected) {
            GlobalLogger::info("QtilFirmwareUpdate::application_update: set reboot requested flag to true");
            qtil_->set_reboot_requested(0);
        } else {
            qtil_->clear_reboot_requested();
        }
    };
    update_state_.state = fwu_state_e::InProgress;
    progress.start_component(component);
    update.perform_upgrade(bundle, component, {cancel_requested, update_running},
                           [this, &progress](std::shared_ptr<HIDDeviceIO>& current, std::chrono::milliseconds wait) {
                               progress.set_text_stage_percent("Waiting for device to reenumerate",
                                                               fw_update_stage_e::WaitingForDeviceToReenumerate, 0,
                                                               false);
                               current.reset();
                               if (!qtil_->wait_for_fwu_reboot(wait, CDevice::fwu_reboot_expectation_e::RebootAndReturn)) {
                                   throw dci_exception(result_e::DeviceDidNotReturn,
                                                       "QtilFirmwareUpdate::application_update: device did not return");
                               }
                               current = qtil_->create_hid_update_interface();
                               if (!current) {
                                   throw dci_exception(result_e::DeviceIsInaccessible,
                                                       "QtilFirmwareUpdate::application_update: no update interface "
                                                       "after the reboot");
                               }
                               progress.set_stage_and_text("Committing firmware", fw_update_stage_e::Activation);
                           });
    // The device rebooted into its new image: the claim ended with the old one.
    lock.dismiss();
    GlobalLogger::info("QtilFirmwareUpdate::application_update: success");
    update_state_.state = fwu_state_e::Succeeded;
    progress.complete_component(result_e::Success, fw_update_status_e::UpdatedWithoutReboot);
    progress.set_completed();
}

}  // namespace ulvor::dci
