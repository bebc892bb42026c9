#include "dci/update/update_progress.h"

#include <fmt/format.h>

#include <stdexcept>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/progress.h"

namespace ulvor::dci {

const enum_name_table<fwu_state_e>& enum_names<fwu_state_e>::table() {
    static const auto table = make_enum_name_table<fwu_state_e>(fwu_state_e_names);
    return table;
}

UpdateProgress::UpdateProgress(std::shared_ptr<Device> device, std::shared_ptr<UpdateListener> listener)
    : device_(std::move(device)), listener_(std::move(listener)) {}

void UpdateProgress::notify_progress() { listener_->update_progress(reporting_or_device(), status_); }

void UpdateProgress::set_started() {
    status_.stage = fw_update_stage_e::UpdateStarted;
    status_.percent.reset();
    status_.text = "Firmware update started";
    listener_->update_started(device_, status_);
}

bool UpdateProgress::ask_can_proceed() {
    if (listener_->can_proceed_with_update(device_, status_)) {
        return true;
    }
    GlobalLogger::info("UpdateProgress: firmware update cancelled by user");
    status_.result = result_e::UpdateCancelled;
    status_.text = "Update cancelled";
    listener_->update_complete(device_, status_);
    return false;
}

void UpdateProgress::notify_update_complete() { listener_->update_complete(device_, status_); }

void UpdateProgress::notify_component_complete() {
    listener_->component_update_complete(reporting_or_device(), status_);
    reporting_device_.reset();
    last_offset_.reset();
}

void UpdateProgress::start_component(const component_t& component, std::shared_ptr<Device> reporting) {
    start_component(component, "Firmware update in progress", std::move(reporting));
}

void UpdateProgress::start_component(const component_t& component, const std::string& text,
                                     std::shared_ptr<Device> reporting) {
    status_.component_type = component.type;
    status_.component_name = component.name;
    status_.hardware_id.vendor_id = component.vendor_id;
    status_.hardware_id.product_id = component.product_id;
    status_.hardware_id.version_number = static_cast<std::uint16_t>(component.version_number);
    status_.stage = fw_update_stage_e::UpdateInProgress;
    status_.text = text;
    status_.percent.reset();
    if (reporting) {
        reporting_device_ = std::move(reporting);
    }
}

void UpdateProgress::skip_component(const component_t& component, std::shared_ptr<Device> reporting) {
    start_component(component, std::move(reporting));
    status_.text = "Component update completed";
    status_.result = result_e::Success;
    status_.status = fw_update_status_e::RunningSameFirmware;
    notify_component_complete();
}

void UpdateProgress::complete_component(result_e result, const std::string& text) {
    status_.result = result;
    status_.text = text;
    notify_component_complete();
}

void UpdateProgress::complete_component(result_e result, fw_update_status_e status) {
    complete_component(result, status, "Component update completed");
}

void UpdateProgress::complete_component(result_e result, fw_update_status_e status, const std::string& text) {
    status_.result = result;
    status_.status = status;
    status_.text = text;
    notify_component_complete();
}

void UpdateProgress::set_result(result_e result, const std::string& text) {
    status_.result = result;
    status_.text = text;
}

void UpdateProgress::set_completed() {
    status_.text = "Update completed";
    status_.stage = fw_update_stage_e::UpdateCompleted;
}

void UpdateProgress::set_completed(fw_update_status_e status) {
    set_completed();
    status_.status = status;
}

void UpdateProgress::set_update_result(fwu_state_e state, std::optional<fw_update_status_e> status) {
    switch (state) {
        case fwu_state_e::NotStarted:
        case fwu_state_e::Starting:
        case fwu_state_e::InProgress:
        case fwu_state_e::Reserved:
            // An intermediate state never overwrites a failure already stored.
            if (status_.result == result_e::Success) {
                status_.result = result_e::GenericFailure;
                status_.text = "Update failed";
                GlobalLogger::critical("UpdateProgress::set_update_result: device state is '{}', need to supply "
                                       "correct error code/message for this case",
                                       static_cast<int>(state));
            }
            break;
        case fwu_state_e::UpToDate:
            status_.result = result_e::Success;
            status_.status = fw_update_status_e::RunningLatestFirmware;
            status_.stage = fw_update_stage_e::UpdateCompleted;
            GlobalLogger::info(
                "UpdateProgress::set_update_result: firmware update not required, device is running latest fw");
            break;
        case fwu_state_e::CancelRequested:
            status_.result = result_e::UpdateCancelled;
            status_.text = "Update cancelled";
            GlobalLogger::info("UpdateProgress::set_update_result: cancel requested");
            break;
        case fwu_state_e::InvalidImage:
            throw dci_exception(result_e::FirmwareBundleInvalid, "Firmware bundle contains invalid firmware image");
        case fwu_state_e::Failed:
            status_.result = result_e::GenericFailure;
            status_.text = "Firmware update failed, generic failure";
            break;
        case fwu_state_e::InvalidState:
            status_.result = result_e::DeviceIsInInvalidState;
            status_.text = "Firmware update failed, because device is in invalid state during firmware update which "
                           "could not be cleared";
            break;
        case fwu_state_e::Rejected:
            status_.result = result_e::DeviceRejectedFirmware;
            status_.text = "Firmware update failed, because device rejected firmware binary";
            break;
        case fwu_state_e::Succeeded:
            status_.result = result_e::Success;
            if (status) {
                status_.status = *status;
            }
            break;
    }
}

void UpdateProgress::finish_success() {
    if (status_.stage != fw_update_stage_e::UpdateCompleted) {
        status_.text = "Update completed";
        GlobalLogger::critical("UpdateProgress: unexpected stage [{}] for a successful firmware update", status_.stage);
        return;
    }
    switch (status_.status) {
        case fw_update_status_e::DeviceRebooted: status_.text = "Update completed, device rebooted"; break;
        case fw_update_status_e::UpdatedWithoutReboot:
            status_.text = "Update completed, device does not require reboot and activated the update";
            break;
        case fw_update_status_e::WillActivateWhenIdle:
            status_.text = "Update completed, device will activate firmware when idle";
            break;
        case fw_update_status_e::RequiresManualActivation:
            status_.text = "Update completed, device requires manual activation";
            break;
        case fw_update_status_e::RequiresPowerCycle:
            status_.text = "Update completed, device requires a power cycle";
            break;
        case fw_update_status_e::RunningLatestFirmware:
            status_.text = "Update completed, device is already running latest firmware";
            break;
        case fw_update_status_e::RunningSameFirmware:
            status_.text = "Update completed, device is already running same firmware";
            break;
        default:
            status_.text = "Update completed";
            GlobalLogger::critical("UpdateProgress: unexpected status [{}] for a successful firmware update",
                                   status_.status);
            break;
    }
}

void UpdateProgress::set_text(const std::string& text) {
    status_.text = text;
    notify_progress();
}

void UpdateProgress::set_stage_and_text(const std::string& text, fw_update_stage_e stage) {
    status_.text = text;
    status_.stage = stage;
    notify_progress();
}

void UpdateProgress::set_percent(std::uint32_t percent, bool valid) {
    if (valid && status_.percent && *status_.percent == percent) {
        return;
    }
    if (valid) {
        status_.percent = percent;
    } else {
        status_.percent.reset();
    }
    notify_progress();
}

void UpdateProgress::set_percent(std::uint64_t done, std::uint64_t total) { set_percent(percent_of(done, total), true); }

void UpdateProgress::set_text_and_percent(const std::string& text, std::uint32_t percent, bool valid) {
    status_.text = text;
    set_percent(percent, valid);
}

void UpdateProgress::set_text_stage_percent(const std::string& text, fw_update_stage_e stage, std::uint32_t percent,
                                            bool valid) {
    status_.text = text;
    status_.stage = stage;
    set_percent(percent, valid);
}

void UpdateProgress::report_progress(std::uint64_t offset, std::uint64_t total) {
    report_progress(offset, total, percent_of(offset, total));
}

void UpdateProgress::report_progress(std::uint64_t offset, std::uint64_t total, std::uint32_t percent) {
    if (!last_offset_) {
        GlobalLogger::debug("UpdateProgress: update in progress, offset: {}, total: {}, progress: {}%", offset, total,
                            percent);
        last_offset_ = offset;
        last_time_ = now();
        return;
    }
    if (status_.percent && *status_.percent == percent) {
        return;
    }
    status_.percent = percent;
    notify_progress();
    const auto t = now();
    const double seconds = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t - last_time_).count()) / 1e9;
    last_time_ = t;
    const double bytes = static_cast<double>(offset) - static_cast<double>(*last_offset_);
    const double speed = seconds > 0 ? bytes / seconds / 1024 : 0;
    GlobalLogger::debug("UpdateProgress: update in progress, offset: {} -> {}, {:.1f} KiB/s, progress: {}%",
                        *last_offset_, offset, speed, percent);
    last_offset_ = offset;
}

void UpdateProgress::report_stage_progress(std::uint64_t done) {
    if (!current_stage_) {
        throw std::logic_error("No progress stage(s) available");
    }
    const std::uint64_t size = stages_[*current_stage_].size;
    report_progress(done, size, stage_percent(*current_stage_, stages_.size(), done, size));
}

std::size_t UpdateProgress::add_stage() {
    stages_.push_back({});
    return stages_.size() - 1;
}

std::size_t UpdateProgress::add_stage(const std::string& name, std::uint64_t size) {
    stages_.push_back({name, size});
    return stages_.size() - 1;
}

void UpdateProgress::set_stage(std::size_t index, const std::string& name, std::uint64_t size) {
    if (index >= stages_.size()) {
        throw std::logic_error(fmt::format("Invalid stage id {}, only have {} stages", index, stages_.size()));
    }
    stages_[index] = {name, size};
}

void UpdateProgress::set_current_stage(std::size_t index) {
    if (index >= stages_.size()) {
        throw std::logic_error(fmt::format("Invalid stage selected [{}], only have {} stages", index, stages_.size()));
    }
    current_stage_ = index;
}

void UpdateProgress::clear_stages() {
    stages_.clear();
    current_stage_.reset();
    last_offset_.reset();
    status_.percent.reset();
}

}  // namespace ulvor::dci
