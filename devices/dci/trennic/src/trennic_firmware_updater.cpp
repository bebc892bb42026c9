#include "dci/trennic/trennic_firmware_updater.h"

#include <fmt/format.h>

#include "dci/common/deferred_call.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/retry.h"
#include "dci/qtil/qtil_application_update.h"
#include "dci/qtil/qtil_hid_dfu_transport.h"
#include "dci/rtx/kelbrin_fwu.h"
#include "dci/trennic/trennic_base_station_device.h"
#include "dci/trennic/trennic_dongle_device.h"
#include "dci/trennic/trennic_dongle_device_io.h"
#include "dci/trennic/trennic_usb_host.h"
#include "dci/trennic/trennic_versions.h"
#include "dci/update/dfu_updater.h"

namespace ulvor::dci {

namespace {

using slave_e = ITrennicPelnarparser::slave_e;
using namespace trennic_fwu;

constexpr std::uint8_t host_address = static_cast<std::uint8_t>(slave_e::host);
constexpr std::uint8_t usb_a_address = static_cast<std::uint8_t>(slave_e::dongle);

std::string version_text(CDevice& device) {
    const FirmwareVersion v = device.details().firmware_version();
    return v.is_valid() ? v.to_string() : std::string();
}

}  // namespace

TrennicFirmwareUpdater::TrennicFirmwareUpdater(std::shared_ptr<TrennicBaseStationDevice> base,
                                               std::shared_ptr<const RtxTiming> timing)
    : CFirmwareUpdate(base), base_station(base.get()), timing(std::move(timing)) {
    cancel_requested = false;
    update_running = false;
}

fw_update_capabilities_t TrennicFirmwareUpdater::get_update_capabilities(component_type_e component) {
    fw_update_capabilities_t caps;
    switch (component) {
    case component_type_e::Firmware:
    case component_type_e::BaseStationFirmware:
        caps.can_be_updated_now = true;
        return caps;
    case component_type_e::FirmwareLegacy:
        caps.requires_usb_connection = true;
        return caps;
    case component_type_e::HeadsetKrevaFirmware:
    case component_type_e::Headset3in1Firmware:
        break;
    default:
        throw dci_exception(result_e::InvalidComponent, "Invalid component requested");
    }
    std::uint8_t state = 0;
    std::uint8_t status = 0;
    result_e r = result_e::Success;
    try {
        r = base_station->get_pelnarparser_interface()->Trennic_Device_GetDockingState(state, status, slave_e::host);
    } catch (const dci_exception& e) {
        r = e.code();
    }
    if (r == result_e::Success && status != 0) {
        r = result_e::CommandFailed;
    }
    if (r != result_e::Success) {
        GlobalLogger::error("TrennicFirmwareUpdater::get_update_capabilities Trennic_Device_GetDockingState failed: {}",
                            r);
        return caps;
    }
    if (state == 1 || state == 3) {
        caps.can_be_updated_now = true;
        return caps;
    }
    GlobalLogger::info("TrennicFirmwareUpdater::get_update_capabilities: Docking state is {}, indicate that the "
                       "headset should be docked",
                       state);
    caps.requires_docking = true;
    return caps;
}

std::vector<TrennicFirmwareUpdater::update_component_t> TrennicFirmwareUpdater::get_list_of_components() {
    std::vector<update_component_t> list;
    const auto entry = [](const std::shared_ptr<CDevice>& device, bool is_base) {
        return update_component_t{device, device->get_firmware_component(), is_base,
                                  device->get_hardware_id().product_id, version_text(*device)};
    };
    for (const auto& nested : list_nested_devices()) {
        // Throws bad_weak_ptr for a device no longer owned.
        list.push_back(entry(nested->shared_from_this(), false));
    }
    list.push_back(entry(base_station->shared_from_this(), true));
    return list;
}

std::vector<std::shared_ptr<CDevice>> TrennicFirmwareUpdater::list_nested_devices() {
    std::vector<std::shared_ptr<CDevice>> devices;
    for (auto& nested : base_station->get_nested_devices()) {
        devices.push_back(std::move(nested));
    }
    return devices;
}

std::optional<dfu_type_e> TrennicFirmwareUpdater::usb_a_dfu_type(CDevice& device) {
    const auto* dongle = dynamic_cast<const TrennicDongleDevice*>(&device);
    if (dongle == nullptr) {
        return std::nullopt;
    }
    return static_cast<dfu_type_e>(dongle->get_dfu_type());
}

std::pair<std::vector<TrennicFirmwareUpdater::update_component_t>,
          std::vector<TrennicFirmwareUpdater::update_component_t>>
TrennicFirmwareUpdater::classify_components(FirmwareBundle& bundle, const fw_update_options_t& options) {
    std::vector<update_component_t> usb_a_components;
    std::vector<update_component_t> dect_components;
    for (auto& entry : get_list_of_components()) {
        // True: leave this component alone.
        if (is_update_required(entry.component, entry.firmware_version, bundle, options, false)) {
            continue;
        }
        if (is_trennic_usb_host_device(entry.device->get_hardware_id().vendor_id, entry.product_id)) {
            usb_a_components.push_back(std::move(entry));
        } else {
            dect_components.push_back(std::move(entry));
        }
    }
    return {std::move(usb_a_components), std::move(dect_components)};
}

void TrennicFirmwareUpdater::perform_actual_firmware_update(FirmwareBundle& bundle,
                                                            const fw_update_options_t& options,
                                                            UpdateProgress& progress) {
    GlobalLogger::info("TRENNICFWU: .... performing TRENNIC firmware update ...");
    auto [usb_a_components, dect_components] = classify_components(bundle, options);
    if (usb_a_components.empty() && dect_components.empty()) {
        GlobalLogger::info("TRENNICFWU: None of the components require update, skipping FWU request");
        return;
    }
    update_running.exchange(true);
    // However the run ends: a cancel after it must not be taken by the next update.
    deferred_call not_running([this] { update_running = false; });
    try {
        enter_update_mode(progress);
        bool updated = false;
        const auto note_updated = [&progress, &updated] {
            const auto status = progress.status();
            updated |= status == fw_update_status_e::DeviceRebooted || status == fw_update_status_e::UpdatedWithoutReboot;
        };
        for (const auto& entry : usb_a_components) {
            try {
                update_usb_a_device(entry, bundle, progress);
            } catch (const dci_exception& e) {
                if (e.code() == result_e::DeviceRemoved) {
                    throw;
                }
                GlobalLogger::error("TRENNICFWU: failed to upgrade TRENNIC USB-A device, error {}, message: {}",
                                    e.code(), e.message());
                progress.complete_component(e.code(), fw_update_status_e::Unknown, e.message());
                continue;
            }
            note_updated();
        }
        for (const auto& entry : dect_components) {
            if (update_component(entry, bundle, progress) == update_component_result_e::Cancelled) {
                break;
            }
            note_updated();
        }
        if (updated) {
            progress.set_completed(fw_update_status_e::UpdatedWithoutReboot);
        } else {
            progress.set_completed();
        }
    } catch (const dci_exception& e) {
        if (e.code() == result_e::DeviceRemoved || e.code() == result_e::DeviceDidNotReturn) {
            throw;
        }
        // The base is still here: it goes back to normal mode below. The failure stays on the
        // record, so the update is not taken for a success.
        GlobalLogger::error("TRENNICFWU: update ended early, error {}, message: {}", e.code(), e.message());
        progress.set_result(e.code(), e.message());
    }
    if (reboot_into_normal_mode_required) {
        reboot_into_normal_mode();
    }
    GlobalLogger::info("TRENNICFWU: initialize i/o and refresh device state");
    base_station->set_state(device_state_e::Unknown);
    base_station->invalidate_io_interfaces();
    base_station->initialize_io();
    base_station->send_event_to_enumerator(
        enumerator_event_t(enumerator_event_t::event_e::DeviceStateChanged, base_station->get_device_state()));
}

void TrennicFirmwareUpdater::enter_update_mode(UpdateProgress& progress) {
    base_station->enter_maintenance();
    const std::uint16_t product_id = base_station->get_hardware_id().product_id;
    if (TrennicBaseStationDevice::is_recovery_product_id(product_id)) {
        GlobalLogger::info("TRENNICFWU: device already in update mode, proceeding");
        reboot_into_normal_mode_required = true;
        return;
    }
    if (!base_station->is_pelnarparser_available()) {
        GlobalLogger::info("TRENNICFWU: lack of pelnarparser prevents device from entering update mode, proceeding");
        reboot_into_normal_mode_required = true;
        return;
    }
    const FirmwareVersion version = base_station->details().firmware_version();
    if (version < trennic_enter_update_mode_fw) {
        GlobalLogger::info("TRENNICFWU: device firmware {} does not support enter update mode, proceeding",
                           version.to_string());
        reboot_into_normal_mode_required = true;
        return;
    }
    GlobalLogger::info("TRENNICFWU: rebooting base station device into update mode (EnterDfu)");
    progress.set_text_stage_percent("Putting device into firmware update mode",
                                    fw_update_stage_e::PutDeviceIntoUpdateMode, 0, false);
    // The base restarts into its update mode as it takes the switch, often before its answer
    // reaches the host (the request's write refused, or its answer lost): then the base back
    // in its update mode is the switch's answer, and a base that does not come back ends the
    // update below. Any other failure leaves the base as it was, and no restart expected.
    const result_e r = base_station->restarting_exchange(1, [this] { return enter_dfu(host_address); });
    if (r != result_e::Success) {
        throw dci_exception(result_e::DeviceCannotEnterDFUMode,
                            fmt::format("Failed to put TRENNIC base station into update mode (error: {})", r));
    }
    reboot_into_normal_mode_required = true;
    progress.set_text_stage_percent("Waiting for device to reboot", fw_update_stage_e::WaitingForDeviceInUpdateMode,
                                    0, false);
    base_station->wait_for_fwu_reboot(update_mode_wait, CDevice::fwu_reboot_expectation_e::RebootAndReturn);
    progress.set_text_stage_percent("Firmware update in progress", fw_update_stage_e::UpdateInProgress, 0, false);
}

result_e TrennicFirmwareUpdater::enter_dfu(std::uint8_t address) {
    std::uint8_t status = 2;
    const result_e r = base_station->get_pelnarparser_interface()->Service_EnterDfu(2, status,
                                                                                     static_cast<slave_e>(address));
    if (r != result_e::Success) {
        GlobalLogger::error("TRENNICFWU: failed to execute Service_EnterDfu, result {}", r);
        return r;
    }
    if (status != 1) {
        GlobalLogger::error("TRENNICFWU: Service_EnterDfu returned error status {}", status);
        return result_e::CommandFailed;
    }
    return result_e::Success;
}

bool TrennicFirmwareUpdater::dongle_connected() {
    return trennic_usb_host::is_dongle_connected(*base_station->get_pelnarparser_interface());
}

void TrennicFirmwareUpdater::update_usb_a_device(const update_component_t& entry, FirmwareBundle& bundle,
                                                 UpdateProgress& progress) {
    GlobalLogger::info("TrennicFirmwareUpdater::update_usb_a_device: update is required for USB-A device component "
                       "type {}",
                       entry.component.type);
    if (!progress.ask_can_proceed()) {
        return;
    }
    GlobalLogger::info("TrennicFirmwareUpdater::update_usb_a_device: initialize base station i/o to enable "
                       "pelnarparser protocol");
    progress.start_component(entry.component, entry.device);
    base_station->initialize_io();
    if (base_station->is_pelnarparser_available()) {
        base_station->enable_events(false);
    }
    wait_for_usb_device_to_be_accessible(usb_device_accessible_wait);
    if (entry.device->get_device_state() != device_state_e::Maintenance) {
        entry.device->enter_maintenance();
    }
    GlobalLogger::info("TrennicFirmwareUpdater::update_usb_a_device: starting USB-A device update");
    const std::optional<dfu_type_e> type = usb_a_dfu_type(*entry.device);
    if (!type) {
        throw dci_exception(result_e::DeviceIsInaccessible, "Unable to fetch Trennic USB-A device");
    }
    switch (*type) {
    case dfu_type_e::None:
        throw dci_exception(result_e::DeviceUnsupported, "USB-A device reported an unexpected DFU update mode");
    case dfu_type_e::LegacyQtil:
        throw dci_exception(result_e::DeviceUnsupported, "FWU of a legacy Qtil device is not supported via TRENNIC");
    case dfu_type_e::HidDfu: hid_dfu_update(entry, bundle, progress); return;
    case dfu_type_e::ApplicationUpdate: application_update(entry, bundle, progress); return;
    }
}

void TrennicFirmwareUpdater::wait_for_usb_device_to_be_accessible(std::chrono::milliseconds timeout) {
    const auto deadline = timing->now() + timeout;
    for (;;) {
        timing->sleep(usb_device_accessible_poll);
        if (timing->now() > deadline) {
            throw dci_exception(result_e::DeviceIsInaccessible,
                                "TrennicFirmwareUpdater::wait_for_usb_device_to_be_accessible: no dongle found in "
                                "TRENNIC base station\n");
        }
        if (dongle_connected()) {
            return;
        }
    }
}

bool TrennicFirmwareUpdater::wait_for_usb_device_to_return(std::chrono::milliseconds timeout, bool expect_update_mode) {
    const auto deadline = timing->now() + timeout;
    while (timing->now() < deadline) {
        timing->sleep(usb_device_poll);
        if (!dongle_connected()) {
            continue;
        }
        hardware_id_t id;
        std::uint8_t run_mode = 0;
        const result_e r =
            trennic_usb_host::query_usb_host_vid_pid(*base_station->get_pelnarparser_interface(), id, run_mode);
        if (r != result_e::Success) {
            GlobalLogger::warning("TrennicFirmwareUpdater::wait_for_usb_device_to_return: Failed to query PID & VID "
                                  "for USB-A device, result: {}",
                                  r);
            continue;
        }
        const bool update_mode = TrennicBaseStationDevice::is_recovery_product_id(id.product_id);
        if (expect_update_mode && update_mode) {
            GlobalLogger::info("TrennicFirmwareUpdater::wait_for_usb_device_to_return: USB-A device entered into DFU "
                               "mode");
            return true;
        }
        if (!expect_update_mode && !update_mode) {
            GlobalLogger::info("TrennicFirmwareUpdater::wait_for_usb_device_to_return: USB-A device rebooted after FWU");
            return true;
        }
    }
    return false;
}

void TrennicFirmwareUpdater::hid_dfu_update(const update_component_t& entry, FirmwareBundle& bundle,
                                            UpdateProgress& progress) {
    const auto image = bundle.get_component(entry.component);
    if (!image) {
        throw dci_exception(result_e::FirmwareBundleInvalid, "Invalid firmware bundle: DFU component not found");
    }
    // The parser stays ours for the whole transfer, whatever becomes of the base's I/O.
    const std::shared_ptr<ITrennicPelnarparser> parser = base_station->get_pelnarparser_interface();
    hardware_id_t id;
    std::uint8_t run_mode = 0;
    if (const result_e r = trennic_usb_host::query_usb_host_vid_pid(*parser, id, run_mode); r != result_e::Success) {
        throw dci_exception(r, "Unable to fetch PID & VID for USB-A device");
    }
    if (TrennicBaseStationDevice::is_recovery_product_id(id.product_id)) {
        GlobalLogger::info("TrennicFirmwareUpdater::hid_dfu_update: USB-A device already in update mode, proceeding");
    } else {
        auto attempt = [this] {
            const result_e r = enter_dfu(usb_a_address);
            if (r != result_e::Success) {
                return r;
            }
            return wait_for_usb_device_to_return(usb_device_return_wait, true) ? result_e::Success
                                                                                : result_e::DeviceCannotEnterDFUMode;
        };
        Retry<decltype(attempt)> retry(attempt);
        retry.message = "TrennicFirmwareUpdater::hid_dfu_update: wait_for_usb_device_to_return";
        retry.retries = usb_device_dfu_retries;
        retry.retry_if(result_e::DeviceCannotEnterDFUMode);
        retry.delay = usb_device_dfu_retry_delay;
        retry.sleep = [this](std::chrono::milliseconds d) { timing->sleep(d); };
        if (const result_e r = retry(); r != result_e::Success) {
            throw dci_exception(result_e::DeviceCannotEnterDFUMode,
                                fmt::format("Failed to put TRENNIC USB-A device into update mode (error: {})", r));
        }
    }
    TrennicDongleDeviceIO::report_lengths_t lengths{0, 0, default_dfu_feature_length};
    if (base_station->usb_host_report_info_supported()) {
        int size = 0;
        if (const result_e r = trennic_usb_host::query_report_size_for_usb_device(
                *parser, usb_device_report_id, report_tag_feature, usage_t{usb_device_usage_page, usb_device_usage},
                size);
            r != result_e::Success) {
            throw dci_exception(r, "Unable to fetch feature size details for USB-A device");
        }
        lengths.feature = static_cast<std::uint32_t>(size);
    }
    TrennicDongleDeviceIO::options_t io_options;
    io_options.get_feature_mode = 0;
    io_options.events = false;
    auto io = std::make_unique<TrennicDongleDeviceIO>(base_station->get_trennic_datagram_io(), io_options, lengths);
    retry_counters_t counters;
    counters.state = fwu_state_e::InProgress;
    DfuUpdater updater(counters, progress, *image, std::nullopt,
                       dfu_clock_t{[this] { return timing->now(); },
                                   [this](std::chrono::milliseconds d) { timing->sleep(d); }});
    updater.set_transport(std::make_unique<QtilHidDfuTransport>(std::move(io)));
    for (;;) {
        int answer = DfuUpdater::kCallAgain;
        while ((answer = updater.run()) == DfuUpdater::kCallAgain) {
        }
        if (answer == DfuUpdater::kFinished) {
            GlobalLogger::info("TrennicFirmwareUpdater::hid_dfu_update: USB-A device updated finished");
            if (!wait_for_usb_device_to_return(usb_device_return_wait, false)) {
                throw dci_exception(result_e::DeviceDidNotReturn,
                                    "TrennicFirmwareUpdater::hid_dfu_update: USB-A device did not return after FWU "
                                    "reboot");
            }
            progress.set_update_result(counters.state, fw_update_status_e::UpdatedWithoutReboot);
            progress.notify_component_complete();
            return;
        }
        if (answer == DfuUpdater::kBusyCallAgain) {
            if (!trennic_usb_host::is_dongle_connected(*parser)) {
                GlobalLogger::error("TrennicFirmwareUpdater::hid_dfu_update: USB-A device was removed");
                progress.complete_component(result_e::DeviceRemoved, fw_update_status_e::Unknown,
                                            "USB-A device removed during firmware upgrade");
                return;
            }
            // The dongle is still there and only busy: the updater waits its poll timeouts
            // and gives up on its own once it has been busy too long.
            continue;
        }
        GlobalLogger::critical("TrennicFirmwareUpdater::hid_dfu_update: unexpected HID state [{}]", answer);
        throw dci_exception(result_e::GenericFailure, "Invalid state while updating USB-A device");
    }
}

void TrennicFirmwareUpdater::application_update(const update_component_t& entry, FirmwareBundle& bundle,
                                                UpdateProgress& progress) {
    const std::shared_ptr<ITrennicPelnarparser> parser = base_station->get_pelnarparser_interface();
    const usage_t usage{usb_device_usage_page, usb_device_usage};
    int input = 0;
    if (const result_e r = trennic_usb_host::query_report_size_for_usb_device(*parser, usb_device_report_id,
                                                                              report_tag_input, usage, input);
        r != result_e::Success) {
        throw dci_exception(r, "TrennicFirmwareUpdater::application_update: Unable to fetch input report size details "
                               "from device");
    }
    int output = 0;
    if (const result_e r = trennic_usb_host::query_report_size_for_usb_device(*parser, usb_device_report_id,
                                                                              report_tag_output, usage, output);
        r != result_e::Success) {
        throw dci_exception(r, "TrennicFirmwareUpdater::application_update: Unable to fetch output report size "
                               "details from device");
    }
    TrennicDongleDeviceIO::options_t io_options;
    io_options.get_feature_mode = 1;
    io_options.events = true;
    const TrennicDongleDeviceIO::report_lengths_t lengths{static_cast<std::uint32_t>(input),
                                                          static_cast<std::uint32_t>(output), 0};
    const auto make_io = [this, io_options, lengths] {
        return std::make_shared<TrennicDongleDeviceIO>(base_station->get_trennic_datagram_io(), io_options, lengths);
    };
    std::shared_ptr<HIDDeviceIO> io = make_io();
    QtilApplicationUpdate upgrade(io, progress);
    upgrade.now = [this] { return timing->now(); };
    upgrade.sleep = [this](std::chrono::milliseconds d) { timing->sleep(d); };
    deferred_call events_off([this] { base_station->enable_events(false); });
    base_station->enable_events(true);
    try {
        reset_usb_device_reboot_counter();
        // The transfer's own running flag: the update as a whole runs on after it.
        std::atomic<bool> transfer_running{false};
        upgrade.perform_upgrade(bundle, entry.component, upgrade_flags_t{cancel_requested, transfer_running},
                                [this, &make_io](std::shared_ptr<HIDDeviceIO>& current, std::chrono::milliseconds t) {
                                    current.reset();
                                    GlobalLogger::info("TrennicFirmwareUpdater::application_update: Waiting for "
                                                       "USB-A device to reboot(timeout: {})",
                                                       t);
                                    wait_for_usb_device_to_reboot(t);
                                    current = make_io();
                                });
    } catch (const dci_exception& e) {
        if (e.code() == result_e::DeviceRejectedFirmware || e.code() == result_e::FirmwareFailedBatteryLow) {
            GlobalLogger::info("TrennicFirmwareUpdater::application_update: device failed FWU due to {}, set it back "
                               "to normal",
                               e.code());
            entry.device->exit_maintenance();
        }
        throw;
    }
    events_off.run();
    GlobalLogger::info("TrennicFirmwareUpdater::application_update: Success");
    entry.device->exit_maintenance();
    progress.complete_component(result_e::Success, fw_update_status_e::UpdatedWithoutReboot,
                                "Component update completed");
}

void TrennicFirmwareUpdater::reset_usb_device_reboot_counter() {
    std::uint8_t count = 0;
    std::uint8_t status = 1;
    const result_e r =
        base_station->get_pelnarparser_interface()->Trennic_Usb_Host_GetNumberOfReboots(count, status, slave_e::host);
    if (r != result_e::Success || status != 0) {
        throw dci_exception(result_e::CommandFailed,
                            fmt::format("TrennicFirmwareUpdater::reset_usb_device_reboot_counter: Failed to reset "
                                        "reboot count, result: {}, status: {}\n",
                                        r, status));
    }
}

void TrennicFirmwareUpdater::wait_for_usb_device_to_reboot(std::chrono::milliseconds timeout) {
    const auto deadline = timing->now() + timeout;
    while (timing->now() < deadline) {
        timing->sleep(usb_device_poll);
        std::uint8_t count = 0;
        std::uint8_t status = 1;
        const result_e r = base_station->get_pelnarparser_interface()->Trennic_Usb_Host_GetNumberOfReboots(
            count, status, slave_e::host);
        if (r != result_e::Success) {
            throw dci_exception(result_e::DeviceNotRebooted,
                                fmt::format("TrennicFirmwareUpdater::wait_for_usb_device_to_reboot: Error sending "
                                            "command, result: {}\n",
                                            r));
        }
        if (status != 0) {
            throw dci_exception(result_e::DeviceNotRebooted,
                                fmt::format("TrennicFirmwareUpdater::wait_for_usb_device_to_reboot: Unexpected "
                                            "response received, status: {}\n",
                                            status));
        }
        if (count >= 1) {
            GlobalLogger::info("TrennicFirmwareUpdater::wait_for_usb_device_to_reboot: USB-A device rebooted");
            return;
        }
    }
    throw dci_exception(result_e::DeviceNotRebooted,
                        "TrennicFirmwareUpdater::wait_for_usb_device_to_reboot: USB-A device didn't reboot");
}

TrennicFirmwareUpdater::update_component_result_e TrennicFirmwareUpdater::update_component(
    const update_component_t& entry, FirmwareBundle& bundle, UpdateProgress& progress) {
    GlobalLogger::info("TRENNICFWU: update is required for component type {}", entry.component.type);
    if (!progress.ask_can_proceed()) {
        return update_component_result_e::Cancelled;
    }
    progress.start_component(entry.component, entry.device);
    if (entry.device->get_device_state() != device_state_e::Maintenance) {
        entry.device->enter_maintenance();
    }
    GlobalLogger::info("TRENNICFWU: wait {} for TRENNIC to stabilize before enabling RTX firmware updater",
                       dect_stabilize_wait);
    timing->sleep(dect_stabilize_wait);
    kelbrin::KelbFwuType<protocol::Trennic> engine(bundle, cancel_requested, timing);
    // The base restarts as soon as it has answered the end of its own transfer: its restart
    // is expected before that exchange, and taken back when the run ends otherwise.
    bool restart_expected = false;
    engine.on_base_restart([this, &restart_expected](bool expected) {
        restart_expected = expected;
        if (expected) {
            base_station->set_reboot_requested(1);
        } else {
            base_station->clear_reboot_requested();
        }
    });
    deferred_call not_restarting([this, &restart_expected] {
        if (restart_expected) {
            base_station->clear_reboot_requested();
        }
    });
    GlobalLogger::info("TRENNICFWU: starting KelbFwu.update");
    if (entry.is_base_station) {
        base_station->mark_pelnarparser_unavailable();
    }
    kelbrin::fwu_target_t target;
    target.base_station = entry.is_base_station;
    target.component = entry.component;
    kelbrin::fwu_result_t result = engine.update(
        base_station->get_rtx_protocol(), target,
        [&progress](const kelbrin::KelbFwuDeviceType<protocol::Trennic>& d) { progress.set_percent(d.percent, true); },
        dect_update_timeout);
    if (result.status == fw_update_status_e::DeviceRebooted) {
        not_restarting.release();
        if (!restart_expected) {
            base_station->set_reboot_requested(1);
        }
        progress.set_text_stage_percent("Waiting for device to reenumerate",
                                        fw_update_stage_e::WaitingForDeviceToReenumerate, 0, false);
        GlobalLogger::info("TRENNICFWU: waiting for the first reboot (into normal mode)");
        base_station->wait_for_fwu_reboot(dect_first_reboot_wait, CDevice::fwu_reboot_expectation_e::RebootAndReturn);
        reboot_into_normal_mode_required = false;
        progress.set_stage_and_text("TRENNICFWU: Finalizing update", fw_update_stage_e::UpdateInProgress);
        GlobalLogger::info("TRENNICFWU: waiting for the second reboot (optional, after internal update)");
        base_station->set_reboot_requested(1);
        base_station->wait_for_fwu_reboot(dect_second_reboot_wait, CDevice::fwu_reboot_expectation_e::RebootOptional);
        GlobalLogger::info("TRENNICFWU: finalizing update");
        result = engine.finalize(base_station->get_rtx_protocol(), dect_finalize_timeout);
    }
    GlobalLogger::info("TRENNICFWU: KelbFwu.update completed, result={}, status={}", result.code, result.status);
    progress.complete_component(result.code, result.status, result.message);
    return result.code == result_e::UpdateCancelled ? update_component_result_e::Cancelled
                                                     : update_component_result_e::Continue;
}

void TrennicFirmwareUpdater::reboot_into_normal_mode() {
    GlobalLogger::info("TRENNICFWU: need to reboot device back into normal mode");
    // As with the switch into update mode, the base may restart before its answer reaches
    // the host: then it is waited for below and read again as it comes back.
    const result_e r = base_station->restarting_exchange(1, [this] { return base_station->reboot(); });
    if (r != result_e::Success) {
        GlobalLogger::error("TRENNICFWU: failed to reboot device: {}", r);
        base_station->set_state(device_state_e::NotResponding);
        throw dci_exception(result_e::DeviceNotRebooted, "Failed to reboot base station from FWU into normal mode");
    }
    base_station->wait_for_fwu_reboot(normal_mode_reboot_wait, CDevice::fwu_reboot_expectation_e::RebootAndReturn);
}

}  // namespace ulvor::dci
