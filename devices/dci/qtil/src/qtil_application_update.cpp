#include "dci/qtil/qtil_application_update.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "dci/common/deferred_call.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/retry.h"
#include "dci/io/raw_device_io.h"
#include "dci/qtil/qtil_value_lists.h"

namespace ulvor::dci {
namespace {

constexpr std::uint8_t connect_command = 0x02;
constexpr std::uint8_t disconnect_command = 0x07;
// Report id, size, opcode and the two length bytes.
constexpr std::size_t header_size = 5;
// The header and the last-chunk flag of a data message.
constexpr std::uint32_t data_overhead = 6;
constexpr std::uint8_t connect_answer = 0x01;
constexpr std::chrono::milliseconds skipped_answer_pause{10};
constexpr std::chrono::milliseconds stalled_write_pause{500};
constexpr int stalled_write_retries = 3;

int as_int(upgrade_state_e s) { return static_cast<int>(s); }
int as_int(resume_point_e r) { return static_cast<int>(r); }

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

[[noreturn]] void fail(result_e code, const std::string& text) { throw dci_exception(code, text); }

}  // namespace

QtilApplicationUpdate::QtilApplicationUpdate(std::shared_ptr<HIDDeviceIO> io, UpdateProgress& progress)
    : sleep([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }),
      io_(std::move(io)),
      progress_(progress) {}

result_e QtilApplicationUpdate::set_command(std::uint8_t command) {
    const std::uint8_t report[4] = {command_report_id, 0x01, command, 0x00};
    return io_->set_feature(report, sizeof report);
}

result_e QtilApplicationUpdate::send_data(upgrade_protocol_opcode_e opcode, const std::vector<std::uint8_t>& payload) {
    const auto length = io_->get_output_report_length();
    if (length < payload.size() + header_size) {
        GlobalLogger::error("QtilApplicationUpdate::send_message: unexpected output report size ({}) vs {}+{}, "
                            "possibly bad descriptor",
                            length, header_size, payload.size());
        return result_e::IoBadDescriptor;
    }
    std::vector<std::uint8_t> report(length, 0);
    report[0] = request_report_id;
    report[1] = static_cast<std::uint8_t>(payload.size() + 3);
    report[2] = static_cast<std::uint8_t>(opcode);
    report[3] = static_cast<std::uint8_t>(payload.size() >> 8);
    report[4] = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), report.begin() + header_size);
    Retry write([&] {
        std::uint32_t transferred = 0;
        return io_->send_data(report.data(), length, transferred, answer_timeout);
    });
    write.message = "QtilApplicationUpdate::send_data: set_output_report";
    write.retries = stalled_write_retries;
    write.delay = stalled_write_pause;
    write.sleep = sleep;
    write.retry_if(result_e::IoPipeStalled);
    return write();
}

result_e QtilApplicationUpdate::get_response(const std::vector<std::uint8_t>& expected, upgrade_state_e new_state,
                                             std::uint8_t* payload, std::size_t payload_size, std::uint8_t& received,
                                             std::chrono::milliseconds timeout) {
    const auto length = io_->get_input_report_length();
    if (length < header_size + payload_size) {
        GlobalLogger::error("QtilApplicationUpdate::get_response: unexpected input report size ({}) vs {}+{}, "
                            "possibly bad descriptor",
                            length, header_size, payload_size);
        return result_e::IoBadDescriptor;
    }
    const std::uint8_t first = expected.empty() ? 0 : expected.front();
    std::vector<std::uint8_t> buffer(length, 0);
    const auto deadline = now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now());
        if (left.count() <= 0) {
            GlobalLogger::error("QtilApplicationUpdate::get_response: timedout after {} milliseconds", timeout.count());
            return result_e::CommandTimedOut;
        }
        std::fill(buffer.begin(), buffer.end(), 0);
        buffer[0] = response_report_id;
        std::uint32_t read = 0;
        const auto r = io_->recv_data(buffer.data(), length, read, left);
        if (r != result_e::Success) {
            GlobalLogger::error("QtilApplicationUpdate::get_response: failed [{}], expected opcode: {:#04x}, new state: {}",
                                r, first, as_int(new_state));
            return r;
        }
        if (read < header_size) {
            GlobalLogger::error("QtilApplicationUpdate::get_response: packet too small, no header [{}]", read);
            return result_e::CommandUnexpectedPacket;
        }
        if (buffer[0] == response_report_id && buffer[1] == connect_answer && first == 0) {
            std::memcpy(payload, buffer.data(), payload_size);
            return result_e::Success;
        }
        const std::uint8_t opcode = buffer[2];
        received = opcode;
        const std::size_t payload_length = be16(&buffer[3]);
        GlobalLogger::debug("QtilApplicationUpdate::get_response: got repID:{} size:{} op:{:#04x} size: {:#04x}{:#04x}",
                            buffer[0], buffer[1], opcode, buffer[3], buffer[4]);
        if (std::find(expected.begin(), expected.end(), opcode) != expected.end()) {
            if (opcode == static_cast<std::uint8_t>(upgrade_protocol_opcode_e::transfer_complete_ind)) {
                state_ = new_state;
                return result_e::Success;
            }
            if (payload_length < payload_size) {
                GlobalLogger::error("QtilApplicationUpdate::get_response: packet size is invalid [{} read, {} payload, "
                                    "{} expected]",
                                    read, payload_length, payload_size);
                return result_e::CommandUnexpectedPacket;
            }
            if (payload_size > 0) {
                std::memcpy(payload, buffer.data() + header_size, payload_size);
            }
            state_ = new_state;
            return result_e::Success;
        }
        GlobalLogger::warning("QtilApplicationUpdate::get_response: unexpected opcode {:#04x}->{:#04x}", first, opcode);
        sleep(skipped_answer_pause);
        if (opcode == static_cast<std::uint8_t>(upgrade_protocol_opcode_e::error_ind)) {
            // The code is two bytes after the header; a report without room for them is a
            // malformed answer, and nothing past the report is read.
            if (length < header_size + 2 || read < header_size + 2) {
                GlobalLogger::error("QtilApplicationUpdate::get_response: error indication without its code [{}]",
                                    read);
                return result_e::CommandUnexpectedPacket;
            }
            const auto code = be16(&buffer[header_size]);
            const auto mapped = convert_app_error_to_dci(code);
            send_data(upgrade_protocol_opcode_e::error_res,
                      {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)});
            state_ = upgrade_state_e::idle;
            disconnect();
            return mapped;
        }
        GlobalLogger::info("QtilApplicationUpdate::get_response: invalid opcode, try parsing a new response");
    }
}

void QtilApplicationUpdate::connect(bool reconnect) {
    if (state_ != upgrade_state_e::idle) {
        GlobalLogger::error("QtilApplicationUpdate::connect: invalid sequence [state: {}]", as_int(state_));
        fail(result_e::GenericFailure, "QtilApplicationUpdate::connect invalid sequence");
    }
    if (const auto r = set_command(connect_command); r != result_e::Success) {
        fail(r, "QtilApplicationUpdate::connect: failed to set feature");
    }
    std::uint8_t answer[3] = {};
    std::uint8_t received = 0;
    if (const auto r = get_response({0}, upgrade_state_e::connected, answer, sizeof answer, received, answer_timeout);
        r != result_e::Success) {
        GlobalLogger::error("QtilApplicationUpdate::connect: failed to get response from the device {}", r);
        fail(r, "QtilApplicationUpdate::connect: failed to connect to the device");
    }
    const auto status = answer[2];
    if (status == 0) {
        state_ = upgrade_state_e::connected;
        connected_ = true;
        return;
    }
    if (status == 2) {
        if (reconnect) {
            fail(result_e::DeviceIsInInvalidState, "QtilApplicationUpdate::connect: already connected at reconnect");
        }
        connected_ = true;
        GlobalLogger::info("QtilApplicationUpdate::connect: already connected, try to reconnect");
        disconnect();
        connect(true);
        return;
    }
    GlobalLogger::error("QtilApplicationUpdate::connect: device is in invalid state when trying to connect, returned "
                        "{:#04x} {:#04x}",
                        answer[1], answer[2]);
    if (answer[1] != connect_answer) {
        fail(result_e::GenericFailure, "QtilApplication::connect: unexpected response, could not connect");
    }
    switch (status) {
    case 3:
        fail(result_e::DeviceIsInInvalidState, "QtilApplication::connect: invalid state");
    case 4:
        fail(result_e::DeviceBusy, "QtilApplication::connect: busy");
    case 5:
        fail(result_e::CannotStartUpdateInvalidPowerState, "QtilApplication::connect: invalid power state");
    default:
        fail(result_e::GenericFailure, "QtilApplication::connect: unexpected error");
    }
}

void QtilApplicationUpdate::disconnect() {
    if (!connected_) {
        return;
    }
    connected_ = false;
    const auto r = set_command(disconnect_command);
    state_ = upgrade_state_e::idle;
    if (r != result_e::Success) {
        GlobalLogger::error("QtilApplicationUpdate::disconnect set_feature failed");
    }
    GlobalLogger::info("QtilApplicationUpdate::disconnect ok");
}

void QtilApplicationUpdate::reconnect() {
    disconnect();
    connect(true);
}

void QtilApplicationUpdate::upgrade_abort_req() {
    std::uint8_t received = 0;
    auto r = send_data(upgrade_protocol_opcode_e::abort_req, {});
    if (r == result_e::Success) {
        r = get_response({static_cast<std::uint8_t>(upgrade_protocol_opcode_e::abort_cfm)}, upgrade_state_e::idle,
                         nullptr, 0, received, long_answer_timeout);
    }
    if (r != result_e::Success) {
        fail(r, "QtilApplicationUpdate::upgrade_abort_req failed");
    }
    if (state_ == upgrade_state_e::idle) {
        state_ = upgrade_state_e::connected;
    }
}

void QtilApplicationUpdate::initial_upgrade_sequence() {
    if (state_ == upgrade_state_e::idle) {
        GlobalLogger::info("QtilApplicationUpdate::initial_upgrade_sequence: idle -> attempting to connect");
        connect(false);
    }
    if (resume_point_ != resume_point_e::start) {
        GlobalLogger::info("QtilApplicationUpdate::initial_upgrade_sequence: resume_point = {}, not 'start'",
                           as_int(resume_point_));
    } else if (state_ == upgrade_state_e::connected) {
        GlobalLogger::info("QtilApplicationUpdate::initial_upgrade_sequence: connected, aborting any pending requests");
        upgrade_abort_req();
    }
    if (state_ == upgrade_state_e::connected) {
        GlobalLogger::info("QtilApplicationUpdate::initial_upgrade_sequence: connected, sync_req");
        upgrade_sync_req();
    }
    if (state_ == upgrade_state_e::ready) {
        GlobalLogger::info("QtilApplicationUpdate::initial_upgrade_sequence: ready, start_req");
        upgrade_start_req();
    }
}

void QtilApplicationUpdate::upgrade_sync_req() {
    if (const auto r =
            send_data(upgrade_protocol_opcode_e::sync_req, std::vector<std::uint8_t>(std::begin(file_id), std::end(file_id)));
        r != result_e::Success) {
        fail(r, "QtilApplicationUpdate::upgrade_sync_req(): send failed");
    }
    std::uint8_t answer[6] = {};
    std::uint8_t received = 0;
    if (get_response({static_cast<std::uint8_t>(upgrade_protocol_opcode_e::sync_cfm)}, upgrade_state_e::ready, answer,
                     sizeof answer, received, answer_timeout) != result_e::Success) {
        fail(result_e::GenericFailure, "QtilApplicationUpdate::upgrade_sync_req: Failed to get response for SyncCfm");
    }
    resume_point_ = static_cast<resume_point_e>(answer[0]);
    const auto got = be32(&answer[1]);
    const auto want = be32(file_id);
    if (got != want) {
        GlobalLogger::error("QtilApplicationUpdate::upgrade_sync_req: expected file_id {:#010x}, got {:#010x}", want, got);
        fail(result_e::InvalidFirmwareFileId, "QtilApplicationUpdate::upgrade_sync_req: unexpected file_id");
    }
    if (resume_point_ == resume_point_e::start || resume_point_ == resume_point_e::post_reboot) {
        state_ = upgrade_state_e::ready;
        GlobalLogger::info("QtilApplicationUpdate::upgrade_sync_req: resume point from device [{}], file id: {:#010x}",
                           answer[0], got);
        return;
    }
    GlobalLogger::error("QtilApplicationUpdate::upgrade_sync_req: unexpected resume point [{}]", answer[0]);
    fail(result_e::GenericFailure, "QtilApplicationUpdate::upgrade_sync_req: unexpected resume point");
}

void QtilApplicationUpdate::upgrade_start_req() {
    if (const auto r = send_data(upgrade_protocol_opcode_e::start_req, {}); r != result_e::Success) {
        fail(r, "QtilApplicationUpdate::upgrade_start_req(): send failed");
    }
    std::uint8_t answer[3] = {};
    std::uint8_t received = 0;
    if (const auto r = get_response({static_cast<std::uint8_t>(upgrade_protocol_opcode_e::start_cfm)},
                                    upgrade_state_e::started, answer, sizeof answer, received, answer_timeout);
        r != result_e::Success) {
        fail(r, "QtilApplicationUpdate::upgrade_start_req(): get failed");
    }
    if (resume_point_ == resume_point_e::post_reboot) {
        state_ = upgrade_state_e::host_continue;
    }
    if (answer[0] != 0) {
        GlobalLogger::error("QtilApplicationUpdate::upgrade_start_req(): StartCfm response status={:#04x}", answer[0]);
        fail(result_e::GenericFailure, "QtilApplicationUpdate::upgrade_start_req(): StartCfm returned error code");
    }
    GlobalLogger::info("QtilApplicationUpdate::upgrade_start_req(): StartCfm ok, battery level: {}", be16(&answer[1]));
}

void QtilApplicationUpdate::upgrade_start_data_req() {
    if (const auto r = send_data(upgrade_protocol_opcode_e::start_data_req, {}); r != result_e::Success) {
        fail(r, "QtilApplicationUpdate::upgrade_start_data_req failed");
    }
    state_ = upgrade_state_e::data_requested;
}

void QtilApplicationUpdate::upgrade_is_image_valid(std::uint32_t& wait_ms) {
    if (const auto r = send_data(upgrade_protocol_opcode_e::is_image_valid_req, {}); r != result_e::Success) {
        fail(r, "QtilApplicationUpdate::upgrade_is_image_valid: send failed");
    }
    std::uint8_t answer[1] = {};
    std::uint8_t received = 0;
    if (const auto r = get_response({static_cast<std::uint8_t>(upgrade_protocol_opcode_e::transfer_complete_ind),
                                     static_cast<std::uint8_t>(upgrade_protocol_opcode_e::is_image_valid_cfm)},
                                    upgrade_state_e::validated, answer, sizeof answer, received, long_answer_timeout);
        r != result_e::Success) {
        fail(r, "QtilApplicationUpdate::upgrade_is_image_valid: get_response");
    }
    if (received == static_cast<std::uint8_t>(upgrade_protocol_opcode_e::transfer_complete_ind)) {
        resume_point_ = resume_point_e::preboot;
        GlobalLogger::info("QtilApplicationUpdate::upgrade_is_image_valid: transfer complete, resume point -> preboot");
        return;
    }
    GlobalLogger::info("QtilApplicationUpdate::upgrade_is_image_valid: still validating...");
    wait_ms = answer[0];
    state_ = upgrade_state_e::validating;
}

void QtilApplicationUpdate::upgrade_transfer_complete_resp() {
    if (const auto r = send_data(upgrade_protocol_opcode_e::transfer_complete_resp, {0x00}); r != result_e::Success) {
        fail(r, "QtilApplicationUpdate::upgrade_transfer_complete_resp failed");
    }
    state_ = upgrade_state_e::idle;
}

void QtilApplicationUpdate::upgrade_proceed_to_commit() {
    if (const auto r = send_data(upgrade_protocol_opcode_e::proceed_to_commit, {0x00}); r != result_e::Success) {
        fail(r, "QtilApplicationUpdate::upgrade_proceed_to_commit failed");
    }
    std::uint8_t received = 0;
    if (const auto r = get_response({static_cast<std::uint8_t>(upgrade_protocol_opcode_e::commit_req)},
                                    upgrade_state_e::commit_verification, nullptr, 0, received, answer_timeout);
        r != result_e::Success) {
        fail(r, "QtilApplicationUpdate::upgrade_proceed_to_commit: get failed\n");
    }
}

void QtilApplicationUpdate::upgrade_commit_cfg() {
    auto r = send_data(upgrade_protocol_opcode_e::commit_cfg, {0x00});
    std::uint8_t received = 0;
    if (r == result_e::Success) {
        r = get_response({static_cast<std::uint8_t>(upgrade_protocol_opcode_e::complete_ind)}, upgrade_state_e::complete,
                         nullptr, 0, received, answer_timeout);
    }
    if (r != result_e::Success) {
        fail(r, "QtilApplicationUpdate::upgrade_commit_cfg: failed");
    }
    resume_point_ = resume_point_e::complete;
}

void QtilApplicationUpdate::upgrade_host_version(std::uint16_t& major, std::uint16_t& minor, std::uint16_t& patch) {
    if (const auto r = send_data(upgrade_protocol_opcode_e::host_version_req, {}); r != result_e::Success) {
        fail(r, "QtilApplicationUpdate::upgrade_host_version failed");
    }
    std::uint8_t answer[6] = {};
    std::uint8_t received = 0;
    if (const auto r = get_response({static_cast<std::uint8_t>(upgrade_protocol_opcode_e::host_version_cfm)}, state_,
                                    answer, sizeof answer, received, answer_timeout);
        r != result_e::Success) {
        fail(r, "QtilApplicationUpdate::upgrade_host_version get failed");
    }
    major = be16(&answer[0]);
    minor = be16(&answer[2]);
    patch = be16(&answer[4]);
}

void QtilApplicationUpdate::transfer_image(const std::vector<std::uint8_t>& image, std::atomic<bool>& cancel) {
    const auto output_length = io_->get_output_report_length();
    const std::uint64_t limit = output_length > data_overhead ? output_length - data_overhead : 0;
    const std::uint64_t size = image.size();
    std::uint64_t position = 0;
    const auto error = [](result_e r) {
        GlobalLogger::error("QtilApplicationUpdate::perform_upgrade: error sending data [{}]", r);
        fail(r, "QtilApplicationUpdate::perform_upgrade: error sending data");
    };
    while (resume_point_ != resume_point_e::validate && !cancel.load()) {
        std::uint8_t request[8] = {};
        std::uint8_t received = 0;
        if (const auto r = get_response({static_cast<std::uint8_t>(upgrade_protocol_opcode_e::data_bytes_req)},
                                        upgrade_state_e::data_bytes_requested, request, sizeof request, received,
                                        long_answer_timeout);
            r != result_e::Success) {
            error(r);
        }
        std::uint64_t remaining = be32(&request[0]);
        const std::uint32_t start_offset = be32(&request[4]);
        position += start_offset;
        if (position > size) {
            GlobalLogger::error("QtilApplicationUpdate::perform_upgrade: device requested data outside bounds [{} vs {}]",
                                position, size);
            fail(result_e::GenericFailure, "QtilApplicationUpdate::perform_upgrade: device requested invalid chunk");
        }
        while (remaining > 0 && !cancel.load()) {
            auto chunk = std::min(remaining, limit);
            bool last = false;
            if (position + chunk >= size) {
                chunk = size - position;
                last = true;
            }
            GlobalLogger::debug("QtilApplicationUpdate::perform_upgrade: start_offset: {}, to_transfer: {}, "
                                "requested_bytes: {}, current offset: {}",
                                start_offset, chunk, remaining, position);
            std::vector<std::uint8_t> payload;
            payload.reserve(chunk + 1);
            payload.push_back(last ? 1 : 0);
            payload.insert(payload.end(), image.begin() + static_cast<std::ptrdiff_t>(position),
                           image.begin() + static_cast<std::ptrdiff_t>(position + chunk));
            if (const auto r = send_data(upgrade_protocol_opcode_e::data, payload); r != result_e::Success) {
                error(r);
            }
            position += chunk;
            remaining -= std::min(remaining, chunk);
            if (last) {
                resume_point_ = resume_point_e::validate;
                state_ = upgrade_state_e::transfer_complete;
                break;
            }
            if (chunk == 0) {
                break;
            }
        }
        progress_.report_progress(position, size);
    }
}

void QtilApplicationUpdate::perform_upgrade(FirmwareBundle& bundle, const component_t& component,
                                            upgrade_flags_t flags, const reconnect_t& reconnect) {
    const auto image = bundle.get_component(component);
    if (!image) {
        fail(result_e::FirmwareBundleInvalid, "Invalid firmware bundle");
    }
    if (image->empty()) {
        fail(result_e::FirmwareBundleInvalid, "Empty firmware file");
    }
    // On every way out: the device is let go and the running flag falls back, so that a
    // late cancel cannot be taken by the next update.
    deferred_call guard([this, &flags] {
        flags.running.exchange(false);
        if (connected_) {
            GlobalLogger::info("QtilApplicationUpdate::perform_upgrade: disconnecting");
            disconnect();
        }
    });
    flags.running.exchange(true);
    initial_upgrade_sequence();

    if (resume_point_ == resume_point_e::start) {
        GlobalLogger::info("QtilApplicationUpdate::perform_upgrade: start (resume point = start)");
        if (state_ == upgrade_state_e::started) {
            upgrade_start_data_req();
        }
        if (state_ == upgrade_state_e::data_requested) {
            transfer_image(*image, flags.cancel);
        }
    }

    if (state_ == upgrade_state_e::transfer_complete) {
        GlobalLogger::info("QtilApplicationUpdate::perform_upgrade: validation started");
        const auto started = now();
        progress_.set_text_and_percent("Validating firmware", 0, false);
        std::uint32_t wait_ms = 0;
        upgrade_is_image_valid(wait_ms);
        while (state_ == upgrade_state_e::validating && now() - started < validation_limit && !flags.cancel.load()) {
            GlobalLogger::info("QtilApplicationUpdate::perform_upgrade: waiting for validation, retrying every {} ms",
                               wait_ms);
            sleep(std::chrono::milliseconds(wait_ms));
            upgrade_is_image_valid(wait_ms);
        }
        if (state_ != upgrade_state_e::validated) {
            GlobalLogger::error("QtilApplicationUpdate::perform_upgrade: validation timed out");
            fail(result_e::FirmwareVerificationFailed, "QtilApplicationUpdate::perform_upgrade: validation timed out");
        }
    }
    if (state_ == upgrade_state_e::validated) {
        GlobalLogger::info("QtilApplicationUpdate::perform_upgrade: validated, completing fwu");
        // The device restarts as soon as it has taken this answer.
        if (restart_expected) {
            restart_expected(true);
        }
        try {
            upgrade_transfer_complete_resp();
        } catch (...) {
            if (restart_expected) {
                restart_expected(false);
            }
            throw;
        }
        flags.running.exchange(false);
        // The device reboots into the new image; its old interface is gone.
        connected_ = false;
        reconnect(io_, reboot_timeout);
    }
    if (flags.cancel.load()) {
        GlobalLogger::info("QtilApplicationUpdate::perform_upgrade: stop requested, disconnect");
        fail(result_e::UpdateCancelled, "QtilApplicationUpdate::perform_upgrade: update was cancelled");
    }

    initial_upgrade_sequence();
    if (resume_point_ != resume_point_e::post_reboot) {
        GlobalLogger::error("QtilApplicationUpdate::perform_upgrade: invalid sequence at exit");
        fail(result_e::GenericFailure,
             fmt::format("QtilApplicationUpdate::perform_upgrade: invalid sequence at exit, {}", as_int(resume_point_)));
    }
    if (state_ == upgrade_state_e::host_continue) {
        GlobalLogger::info("QtilApplicationUpdate::perform_upgrade: host continue -> commit verify");
        upgrade_proceed_to_commit();
    }
    if (state_ == upgrade_state_e::commit_verification) {
        GlobalLogger::info("QtilApplicationUpdate::perform_upgrade: commit verification -> commit");
        upgrade_commit_cfg();
    }
    GlobalLogger::info("QtilApplicationUpdate::perform_upgrade: complete, SUCCESS");
}

}  // namespace ulvor::dci
