#pragma once
// The application upgrade of a Qtil-based device over its HID interface: the running
// application pulls the image through its upgrade service. The host connects (command
// feature report 3), synchronises, starts, answers the device's data requests with data
// messages (output report 5), waits for the validation, lets the device reboot into the new
// image and confirms the commit; the device answers in input report 6. One object serves
// one perform_upgrade call on the caller's update thread; it owns no thread. Failures leave
// as dci_exception. The waits run on the injectable clock and sleep below.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dci/common/component.h"
#include "dci/common/result.h"
#include "dci/update/firmware_bundle.h"
#include "dci/update/update_progress.h"

namespace ulvor::dci {

class HIDDeviceIO;

enum class upgrade_state_e : std::uint8_t {
    idle = 0,
    connected = 1,
    ready = 3,
    started = 4,
    data_requested = 5,
    data_bytes_requested = 6,
    transfer_complete = 7,
    validating = 8,
    validated = 9,
    host_continue = 10,
    commit_verification = 11,
    complete = 12,
};

enum class resume_point_e : std::uint8_t { start = 0, validate = 1, preboot = 2, post_reboot = 3, complete = 4 };

enum class upgrade_protocol_opcode_e : std::uint8_t {
    start_req = 0x01,
    start_cfm = 0x02,
    data_bytes_req = 0x03,
    data = 0x04,
    abort_req = 0x07,
    abort_cfm = 0x08,
    transfer_complete_ind = 0x0B,
    transfer_complete_resp = 0x0C,
    proceed_to_commit = 0x0E,
    commit_req = 0x0F,
    commit_cfg = 0x10,
    error_ind = 0x11,
    complete_ind = 0x12,
    sync_req = 0x13,
    sync_cfm = 0x14,
    start_data_req = 0x15,
    is_image_valid_req = 0x16,
    is_image_valid_cfm = 0x17,
    host_version_req = 0x19,
    host_version_cfm = 0x1A,
    error_res = 0x1F,
};

// The cancel and running flags of the calling firmware update: the cancel flag is only
// read here; the running flag is set at the start and falls back on every way out.
struct upgrade_flags_t {
    std::atomic<bool>& cancel;
    std::atomic<bool>& running;
};

class QtilApplicationUpdate {
public:
    using clock_t = std::chrono::steady_clock;
    // Waits up to the given time for the rebooted device and puts its new HID interface
    // into the pointer, or throws.
    using reconnect_t = std::function<void(std::shared_ptr<HIDDeviceIO>&, std::chrono::milliseconds)>;

    static constexpr std::uint8_t command_report_id = 0x03;
    static constexpr std::uint8_t request_report_id = 0x05;
    static constexpr std::uint8_t response_report_id = 0x06;
    static constexpr std::uint8_t file_id[4] = {0x01, 0x02, 0x03, 0x04};
    static constexpr std::chrono::milliseconds answer_timeout{30000};
    static constexpr std::chrono::milliseconds long_answer_timeout{100000};
    static constexpr std::chrono::milliseconds reboot_timeout{90000};
    static constexpr std::chrono::seconds validation_limit{90};

    QtilApplicationUpdate(std::shared_ptr<HIDDeviceIO> io, UpdateProgress& progress);

    void perform_upgrade(FirmwareBundle& bundle, const component_t& component, upgrade_flags_t flags,
                         const reconnect_t& reconnect);

    void connect(bool reconnect);
    void disconnect();
    void reconnect();
    void initial_upgrade_sequence();

    void upgrade_abort_req();
    void upgrade_sync_req();
    void upgrade_start_req();
    void upgrade_start_data_req();
    void upgrade_is_image_valid(std::uint32_t& wait_ms);
    void upgrade_transfer_complete_resp();
    void upgrade_proceed_to_commit();
    void upgrade_commit_cfg();
    void upgrade_host_version(std::uint16_t& major, std::uint16_t& minor, std::uint16_t& patch);

    result_e send_data(upgrade_protocol_opcode_e opcode, const std::vector<std::uint8_t>& payload);
    // Waits for one of the expected opcodes and copies `payload_size` payload bytes into
    // `payload`; an expected opcode 0 reads the connect answer (06 01 status).
    result_e get_response(const std::vector<std::uint8_t>& expected, upgrade_state_e new_state, std::uint8_t* payload,
                          std::size_t payload_size, std::uint8_t& received, std::chrono::milliseconds timeout);

    upgrade_state_e state() const { return state_; }
    resume_point_e resume_point() const { return resume_point_; }
    bool is_connected() const { return connected_; }

    // Replaceable by tests: the clock of the answer deadlines and the validation limit, and
    // the pause between validation polls, write retries and skipped answers.
    std::function<clock_t::time_point()> now = [] { return clock_t::now(); };
    std::function<void(std::chrono::milliseconds)> sleep;
    // Told true just before the exchange after which the device restarts into its new image
    // (the answer to its transfer's end), false when that exchange failed; empty: not told.
    std::function<void(bool expected)> restart_expected;

private:
    result_e set_command(std::uint8_t command);
    void transfer_image(const std::vector<std::uint8_t>& image, std::atomic<bool>& cancel);

    std::shared_ptr<HIDDeviceIO> io_;
    UpdateProgress& progress_;
    bool connected_ = false;
    upgrade_state_e state_ = upgrade_state_e::idle;
    resume_point_e resume_point_ = resume_point_e::start;
};

}  // namespace ulvor::dci
