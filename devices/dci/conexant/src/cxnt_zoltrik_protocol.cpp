#include "dci/conexant/cxnt_zoltrik_protocol.h"

#include <algorithm>

#include <fmt/format.h>

#include "dci/common/errors.h"
#include "dci/common/formatters.h"
#include "dci/common/logger.h"
#include "dci/common/product_ids.h"
#include "dci/common/retry.h"
#include "dci/common/zoltrik_errors.h"
#include "dci/io/raw_device_io.h"

namespace ulvor::dci {
namespace {

using namespace std::chrono_literals;
using Z = zoltrik_errors_e;

constexpr std::uint8_t request_report_id = 1;
constexpr std::uint32_t frame_length = 62;
constexpr std::uint16_t reply_bit = 0x8000;
constexpr std::uint16_t command_bulk_packet = 0xC9;
constexpr std::uint16_t command_no_reply = 0xAF;
constexpr std::uint16_t command_no_echo = 0xE9;
constexpr auto pause_after_write = 5ms;
constexpr auto busy_poll_pause = 5ms;
constexpr auto busy_limit = 5000ms;
constexpr std::int64_t settle_delay_ms = 1500;
constexpr std::uint16_t settle_free_product = 0x0980;

template <typename List>
bool listed(const List& ids, std::uint16_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

CxntZoltrikProtocol::CxntZoltrikProtocol(const hardware_id_t& id, std::shared_ptr<const CxntTiming> timing)
    : timing_(std::move(timing)),
      chipset_(detect_chipset(id)),
      settle_delay_(id.product_id == settle_free_product ? 0 : settle_delay_ms) {}

CxntZoltrikProtocol::chipset_e CxntZoltrikProtocol::detect_chipset(const hardware_id_t& id) {
    const auto p = id.product_id;
    if (listed(zoltrik_product_ids_1, p) || p == settle_free_product) {
        return chipset_e::DualPartition;
    }
    if (listed(zoltrik_product_ids_2, p)) {
        return chipset_e::SingleImage;
    }
    throw dci_exception(
        result_e::DeviceUnsupported,
        fmt::format("CxntZoltrikProtocol::detect_chipset: chipset not supported or is not a EstrovyIII device - {:#04x}",
                    p));
}

ICxntZoltrikProtocol::protocol_buffer_t CxntZoltrikProtocol::make_buffer(std::uint16_t command_id, std::uint16_t count,
                                                                          bool sized,
                                                                          const std::vector<std::uint32_t>& payload,
                                                                          std::uint32_t module_id) {
    if (payload.size() * 4 > max_payload_bytes) {
        throw dci_exception(result_e::InvalidParameter,
                            fmt::format("CxntZoltrikProtocol::Payload size {} exceeds maximum capacity of {} bytes",
                                        payload.size() * 4, max_payload_bytes));
    }
    protocol_buffer_t b;
    b.bytes[0] = request_report_id;
    b.set_command_id(command_id);
    b.set_module_id(module_id);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        b.set_word(i, payload[i]);
    }
    const auto unsized = static_cast<std::uint16_t>(max_payload_words);
    if (!payload.empty()) {
        b.set_word_count(sized ? static_cast<std::uint16_t>(payload.size()) : unsized);
    } else {
        b.set_word_count(sized ? count : unsized);
    }
    return b;
}

HIDDeviceIO& CxntZoltrikProtocol::io() {
    if (aborted()) {
        throw dci_exception(result_e::DeviceRemoved, "[Cxnt] device has been removed");
    }
    if (!io_) {
        if (attached_once_) {
            throw dci_exception(result_e::DeviceRemoved, "[Cxnt] device has been removed");
        }
        throw dci_exception(result_e::DeviceIsInaccessible, "[Cxnt] device io has not been initialized");
    }
    return *io_;
}

result_e CxntZoltrikProtocol::send(const protocol_buffer_t& buffer) {
    auto attempt = [&] {
        std::uint32_t sent = 0;
        return io().send_data(buffer.bytes.data(), frame_length, sent, zoltrik_write_timeout);
    };
    Retry retry(attempt);
    retry.retries = 2;
    retry.retry_if(result_e::IoTimedOut).retry_if(result_e::IoSyncTimeOut);
    retry.sleep = [this](std::chrono::milliseconds d) { timing_->sleep(d); };
    return retry();
}

result_e CxntZoltrikProtocol::command(protocol_buffer_t& buffer) {
    std::lock_guard lock(mutex_);
    const std::uint8_t report_id = buffer.report_id();
    const std::uint16_t command_id = buffer.command_id();
    const auto sent = send(buffer);
    if (sent == result_e::DeviceRemoved || aborted()) {
        throw dci_exception(result_e::DeviceRemoved,
                            "CxntZoltrikProtocol::send: Device was removed while sending CxntZoltrikProtocol command");
    }
    if (sent != result_e::Success) {
        return result_e::IoTimedOut;
    }
    if (!(chipset_ == chipset_e::SingleImage && command_id == command_bulk_packet)) {
        timing_->sleep(pause_after_write);
    }
    const auto start = timing_->now();
    for (;;) {
        buffer.bytes.fill(0);
        buffer.bytes[0] = report_id;
        auto& hid = io();
        const bool interrupt = hid.recv_mode == 1;
        std::uint32_t received = 0;
        result_e r;
        if (interrupt) {
            if (command_id == command_no_reply) {
                return result_e::Success;
            }
            r = hid.recv_data(buffer.bytes.data(), frame_length, received, zoltrik_read_timeout);
        } else {
            r = hid.recv_data(buffer.bytes.data(), frame_length, received);
            if (r == result_e::NotImplemented) {
                GlobalLogger::warning("CxntZoltrikProtocol::command: fallback using interrupt EP");
                hid.recv_mode = 1;
                continue;
            }
        }
        if (r == result_e::DeviceRemoved || aborted()) {
            throw dci_exception(result_e::DeviceRemoved, "Device was removed");
        }
        if (r != result_e::Success) {
            GlobalLogger::error("CxntZoltrikProtocol::command: failed [{}]", r);
            return r;
        }
        const bool foreign = buffer.report_id() != report_id;
        if (!foreign && (buffer.command_id() & reply_bit) != 0) {
            return check_for_errors(buffer.word_count());
        }
        if (!foreign) {
            GlobalLogger::debug("CxntZoltrikProtocol::command: command {:#04x} responded with {:#04x}, delay",
                                command_id, buffer.command_id());
            if (chipset_ == chipset_e::DualPartition && !interrupt) {
                timing_->sleep(busy_poll_pause);
            }
        }
        // Busy replies and frames of another report id alike end at the busy limit.
        if (timing_->now() - start > busy_limit) {
            GlobalLogger::error("CxntZoltrikProtocol::command: command {:#04x} timed out", command_id);
            return result_e::IoTimedOut;
        }
    }
}

result_e CxntZoltrikProtocol::check_for_errors(std::uint16_t code) {
    if ((code & reply_bit) == 0) {
        return result_e::Success;
    }
    const auto z = static_cast<Z>(code);
    auto log_a = [&] {
        GlobalLogger::error("CxntZoltrikProtocol::check_for_errors: command failed with error code '{}' [{:#04x}]", z,
                            code);
    };
    auto log_b = [&] {
        GlobalLogger::error("CxntZoltrikProtocol::check_for_errors: command failed with error code {} [{:#04x}]", z,
                            code);
    };
    switch (z) {
    case Z::ErrorAgain: return result_e::CommandRetry;
    case Z::TaskNotRuning:
    case Z::NotReady: log_b(); return result_e::CommandRetry;
    case Z::InvalidStringDescriptor:
    case Z::ModuleLibNotLoaded:
        GlobalLogger::warning(
            "CxntZoltrikProtocol::check_for_errors: String descriptor index not supported by device {}", z);
        return result_e::InvalidStringDescriptor;
    case Z::AlreadyActive:
    case Z::AlreadyExist:
    case Z::BadAppId:
    case Z::BadMagicNumber:
    case Z::CmdCodeUnsupported:
    case Z::CmdModeUnsupported:
    case Z::CrcError:
    case Z::DigitalSignatureVerificationFailed:
    case Z::Fail:
    case Z::FirmwareIsNotSigned:
    case Z::GenericFailure:
    case Z::HeaderCorruption:
    case Z::ImageCorruption:
    case Z::ModuleTypeHasNoApi:
    case Z::NullAppPointer:
    case Z::NullModulePointer:
    case Z::NullPointer:
    case Z::NullStreamPointer:
    case Z::ReadFail:
    case Z::SignTransferCorruption:
    case Z::UsbIdNotMatch:
    case Z::VersionDowngrade:
    case Z::WriteFail: log_a(); return result_e::CommandFailed;
    case Z::I2cReadError: return result_e::IoPending;
    case Z::I2cTimedOut: return result_e::FirmwareUpdateFailedDueTimeout;
    case Z::ModuleAllocFailure: return result_e::FirmwareMemoryAllocationFailed;
    case Z::BrelvoNotBooted: return result_e::DeviceNotRebooted;
    case Z::CommandFailed:
        GlobalLogger::debug("CxntZoltrikProtocol::check_for_errors: command failed with error code {} [{:#04x}]", z,
                            code);
        return result_e::CommandNotSupported;
    default: break;
    }
    if (code == 0xFFEA || code == 0xFFFB) {
        GlobalLogger::debug("CxntZoltrikProtocol::check_for_errors: command failed with error code {} [{:#04x}]", z,
                            code);
        return result_e::CommandNotSupported;
    }
    if (code == 0xFBDC) {
        log_b();
        return result_e::CommandValueOutOfRange;
    }
    GlobalLogger::error("CxntZoltrikProtocol::check_for_errors: command failed with unknown error code {:#04x}", code);
    return result_e::CommandUnexpectedPacket;
}

result_e CxntZoltrikProtocol::get_command(std::uint16_t command_id, std::vector<std::uint32_t>& words,
                                          std::uint16_t count) {
    auto b = make_buffer(command_id, count, true, {}, zoltrik_module_device);
    const auto r = command(b);
    if (r != result_e::Success) {
        return r;
    }
    if (b.word_count() >= 14) {
        GlobalLogger::error("CxntZoltrikProtocol::get_command: Unexpected packet size");
        return result_e::CommandUnexpectedPacket;
    }
    words.clear();
    for (std::size_t i = 0; i < b.word_count(); ++i) {
        words.push_back(b.word(i));
    }
    return result_e::Success;
}

result_e CxntZoltrikProtocol::set_command(std::uint16_t command_id, const std::vector<std::uint32_t>& words) {
    if (words.size() > max_payload_words) {
        GlobalLogger::error("CxntZoltrikProtocol::set_command: Too many parameters: {}", words.size());
        return result_e::InvalidParameter;
    }
    auto b = make_buffer(command_id, 0, true, words, zoltrik_module_device);
    const auto r = command(b);
    if (r != result_e::Success) {
        return r;
    }
    if (!words.empty() && command_id != command_no_echo) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (words[i] != b.word(i)) {
                GlobalLogger::critical("CxntZoltrikProtocol::set_command: setting failed {:#08x} != {:#08x}", words[i],
                                       b.word(i));
            }
        }
    }
    return result_e::Success;
}

void CxntZoltrikProtocol::add_io(std::unique_ptr<HIDDeviceIO> io) {
    std::lock_guard lock(mutex_);
    if (io->get_output_report_length() != frame_length) {
        GlobalLogger::critical("CxntZoltrikProtocol::add_io: output page size is {}, expected {}",
                               io->get_output_report_length(), frame_length);
    }
    io->recv_mode = 0;
    if (io_) {
        GlobalLogger::error(
            "ManagedDeviceIO::attach_io: [{}] device io has already been attached. Overwrite and delete existing "
            "managed device io. ",
            "Cxnt");
    }
    std::lock_guard abort_lock(abort_mutex_);
    if (aborted_) {
        // The device's own thread may still be starting: it must not hold its node again.
        GlobalLogger::debug("CxntZoltrikProtocol::add_io: the device has been removed, its I/O is closed");
        return;
    }
    cancellable_ = io.get();
    io_ = std::move(io);
    attached_once_ = true;
}

void CxntZoltrikProtocol::remove_io() {
    std::lock_guard lock(mutex_);
    {
        std::lock_guard abort_lock(abort_mutex_);
        cancellable_ = nullptr;
    }
    io_.reset();
}

void CxntZoltrikProtocol::abort_io() {
    std::lock_guard abort_lock(abort_mutex_);
    aborted_ = true;
    if (cancellable_ != nullptr) {
        cancellable_->cancel_io();
    }
}

bool CxntZoltrikProtocol::aborted() {
    std::lock_guard abort_lock(abort_mutex_);
    return aborted_;
}

bool CxntZoltrikProtocol::has_io() {
    std::lock_guard lock(mutex_);
    return io_ != nullptr;
}

result_e CxntZoltrikProtocol::flush_io() {
    std::lock_guard lock(mutex_);
    for (;;) {
        protocol_buffer_t b;
        b.bytes[0] = request_report_id;
        std::uint32_t n = 0;
        const auto r = io().recv_data(b.bytes.data(), frame_length, n, 0ms);
        if (r != result_e::Success) {
            return r;
        }
        log_packet("CxntZoltrikProtocol::flush_io: Unexpected packet from device at I/O init", b);
    }
}

void CxntZoltrikProtocol::log_packet(const std::string& text, const protocol_buffer_t& buffer) {
    GlobalLogger::debug("{}: {:02x}", text, fmt::join(buffer.bytes, " "));
}

}  // namespace ulvor::dci
