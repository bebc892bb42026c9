#pragma once
// The record of one firmware update and the only caller of its UpdateListener: the
// update's base and the families' transfers tell it what happens (component started,
// percent, stage, result) and it turns that into listener calls with the status record.
// It also works out percentages from byte offsets or from stages that count equally, in
// 64-bit arithmetic, and logs the transfer speed. Used by one update thread at a time;
// held by shared_ptr by the update thread, the transfer and the completion tasks.
// Listener calls are made on the calling thread and must not call back into the record.

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dci/common/component.h"
#include "dci/common/device.h"
#include "dci/common/enum_names.h"
#include "dci/common/update_listener.h"

namespace ulvor::dci {

// The outcome state a transfer keeps during an update and hands to set_update_result.
enum class fwu_state_e : std::int32_t {
    NotStarted = 0,
    Starting = 1,
    InProgress = 2,
    UpToDate = 3,
    CancelRequested = 4,
    Reserved = 5,
    InvalidImage = 6,
    Failed = 7,
    InvalidState = 8,
    Rejected = 9,
    Succeeded = 10,
};

inline constexpr enum_name_entry<fwu_state_e> fwu_state_e_names[] = {
    {fwu_state_e::NotStarted, "NotStarted"},       {fwu_state_e::Starting, "Starting"},
    {fwu_state_e::InProgress, "InProgress"},       {fwu_state_e::UpToDate, "UpToDate"},
    {fwu_state_e::CancelRequested, "CancelRequested"}, {fwu_state_e::Reserved, "Reserved"},
    {fwu_state_e::InvalidImage, "InvalidImage"},   {fwu_state_e::Failed, "Failed"},
    {fwu_state_e::InvalidState, "InvalidState"},   {fwu_state_e::Rejected, "Rejected"},
    {fwu_state_e::Succeeded, "Succeeded"},
};

template <>
struct enum_names<fwu_state_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::fwu_state_e";
    static const enum_name_table<fwu_state_e>& table();
};

class UpdateProgress {
public:
    using clock_t = std::chrono::steady_clock;

    UpdateProgress(std::shared_ptr<Device> device, std::shared_ptr<UpdateListener> listener);

    // Notifications.
    void set_started();
    // False when the listener declined; the cancellation has then been reported.
    bool ask_can_proceed();
    void notify_update_complete();
    void notify_component_complete();

    // Components; `reporting` (a nested device, say) is named in progress and component
    // notifications until the component completes.
    void start_component(const component_t& component, std::shared_ptr<Device> reporting = nullptr);
    void start_component(const component_t& component, const std::string& text,
                         std::shared_ptr<Device> reporting = nullptr);
    void skip_component(const component_t& component, std::shared_ptr<Device> reporting = nullptr);
    void complete_component(result_e result, const std::string& text);
    void complete_component(result_e result, fw_update_status_e status);
    void complete_component(result_e result, fw_update_status_e status, const std::string& text);

    // Results, without notification.
    void set_result(result_e result, const std::string& text);
    void set_completed();
    void set_completed(fw_update_status_e status);
    // Throws dci_exception FirmwareBundleInvalid for InvalidImage.
    void set_update_result(fwu_state_e state, std::optional<fw_update_status_e> status = std::nullopt);
    void finish_success();

    // Text, stage and percent.
    void set_text(const std::string& text);
    void set_stage_and_text(const std::string& text, fw_update_stage_e stage);
    void set_percent(std::uint32_t percent, bool valid);
    void set_percent(std::uint64_t done, std::uint64_t total);
    void set_text_and_percent(const std::string& text, std::uint32_t percent, bool valid);
    void set_text_stage_percent(const std::string& text, fw_update_stage_e stage, std::uint32_t percent, bool valid);
    void report_progress(std::uint64_t offset, std::uint64_t total);
    void report_progress(std::uint64_t offset, std::uint64_t total, std::uint32_t percent);
    // Throws std::logic_error without a current stage.
    void report_stage_progress(std::uint64_t done);

    // Stages that count equally; each stage's size is its own total.
    std::size_t add_stage();
    std::size_t add_stage(const std::string& name, std::uint64_t size);
    // Throw std::logic_error for an index at or past the end.
    void set_stage(std::size_t index, const std::string& name, std::uint64_t size);
    void set_current_stage(std::size_t index);
    void clear_stages();

    fw_update_stage_e stage() const { return status_.stage; }
    fw_update_status_e status() const { return status_.status; }
    result_e result() const { return status_.result; }
    component_type_e component_type() const { return status_.component_type; }
    const update_status_t& status_record() const { return status_; }
    const std::shared_ptr<Device>& device() const { return device_; }

    // The clock of the speed measurement; tests replace it.
    std::function<clock_t::time_point()> now = [] { return clock_t::now(); };

private:
    struct stage_t {
        std::string name;
        std::uint64_t size = 0;
    };

    void notify_progress();
    std::shared_ptr<Device> reporting_or_device() const { return reporting_device_ ? reporting_device_ : device_; }

    std::shared_ptr<Device> device_;
    std::shared_ptr<Device> reporting_device_;
    std::shared_ptr<UpdateListener> listener_;
    update_status_t status_;
    std::vector<stage_t> stages_;
    std::optional<std::size_t> current_stage_;
    std::optional<std::uint64_t> last_offset_;
    clock_t::time_point last_time_{};
};

}  // namespace ulvor::dci
