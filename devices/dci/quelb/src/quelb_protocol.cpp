#include "dci/quelb/quelb_protocol.h"

#include <algorithm>
#include <chrono>

#include "dci/common/logger.h"
#include "dci/io/raw_device_io.h"

namespace ulvor::dci::quelb {

namespace {

// Stale input is read away with this timeout before a long-wait exchange.
constexpr std::chrono::milliseconds drain_timeout{1};
constexpr int long_wait_attempts = 25;

namespace cmd {
constexpr std::uint8_t device_info = 0x01;
constexpr std::uint8_t led_lights = 0x02;
constexpr std::uint8_t play_ringtone = 0x04;
constexpr std::uint8_t transmit_data = 0x05;
constexpr std::uint8_t checksum = 0x06;
constexpr std::uint8_t upgrade_firmware = 0x07;
constexpr std::uint8_t set_volume = 0x08;
}  // namespace cmd

constexpr std::uint8_t flash_mode = 2;
constexpr std::uint8_t breath_mode = 3;
constexpr std::int64_t flash_time_max = 65535;
constexpr std::int64_t flash_time_min = 20;
constexpr std::int64_t u32_max = 0xFFFFFFFF;

void header(OutputStream& out, std::uint8_t length, std::uint8_t command) {
    out.u8(report_id).u8(length).u8(command);
}

// Bytes 0 to 3 of a reply: report id, length, command, status.
struct reply_head_t {
    std::uint8_t length;
    std::uint8_t command;
    std::uint8_t status;
};

reply_head_t read_head(InputStream& in) {
    in.u8();
    reply_head_t h{};
    h.length = in.u8();
    h.command = in.u8();
    h.status = in.u8();
    return h;
}

[[noreturn]] void fail(result_e code, const char* text) { throw quelb_request_exception(code, text); }

}  // namespace

// Streams

OutputStream& OutputStream::u8(std::uint8_t v) { return bytes(&v, 1); }
OutputStream& OutputStream::u16(std::uint16_t v) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    return bytes(b, 2);
}
OutputStream& OutputStream::u32(std::uint32_t v) {
    std::uint8_t b[4];
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    return bytes(b, 4);
}
OutputStream& OutputStream::u64(std::uint64_t v) {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) {
        b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    return bytes(b, 8);
}
OutputStream& OutputStream::bytes(const std::uint8_t* data, std::size_t size) {
    if (size > report_.size() - position_) {
        fail(result_e::CommandInvalidPacket, "Attempting to write past the end of output stream");
    }
    std::copy(data, data + size, report_.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += size;
    return *this;
}

void InputStream::need(std::size_t n) const {
    if (n > report_.size() - position_) {
        fail(result_e::CommandInvalidPacket, "Attempting to read past the end of input stream");
    }
}
std::uint8_t InputStream::u8() {
    need(1);
    return report_[position_++];
}
std::uint16_t InputStream::u16() {
    need(2);
    const auto v = static_cast<std::uint16_t>(report_[position_] | (report_[position_ + 1] << 8));
    position_ += 2;
    return v;
}
std::uint32_t InputStream::u32() {
    need(4);
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | report_[position_ + static_cast<std::size_t>(i)];
    }
    position_ += 4;
    return v;
}
void InputStream::skip(std::size_t n) {
    need(n);
    position_ += n;
}

// One exchange

result_e QuelbRequestResponse::send_command(Protocol& protocol, Response& response, bool long_wait) {
    const int attempts = long_wait ? long_wait_attempts : 1;
    std::lock_guard lock(protocol.exchange_mutex());
    auto& io = protocol.io();
    if (long_wait) {
        int discarded = 0;
        for (;;) {
            report_t stale{};
            std::uint32_t got = 0;
            const result_e r = io.recv_data(stale.data(), report_size, got, drain_timeout);
            if (r == result_e::Success) {
                ++discarded;
                continue;
            }
            if (r == result_e::IoTimedOut) {
                break;
            }
            GlobalLogger::error("QuelbRequestResponse::send_command failed with code {}", r);
            return r;
        }
        if (discarded > 0) {
            GlobalLogger::info("QUELB empty recv buffer cnt: {} ", discarded);
        }
    }

    report_t request{};
    OutputStream out(request);
    get_request().serialize(out);
    std::uint32_t sent = 0;
    result_e result = io.send_data(request.data(), report_size, sent, io_timeout);
    if (result == result_e::DeviceRemoved) {
        throw dci_exception(result_e::DeviceRemoved, "Failed to send QUELB device request");
    }
    if (result == result_e::Success && sent < report_size) {
        GlobalLogger::error("QUELB send_data failed to write all bytes to device");
        result = result_e::CommandUnexpectedPacket;
    }
    if (result != result_e::Success) {
        GlobalLogger::info("QuelbRequestResponse::send_command: send_request failed with code {}", result);
        GlobalLogger::error("QuelbRequestResponse::send_command failed with code {}", result);
        return result;
    }

    int failures = 0;
    for (;;) {
        if (failures == attempts) {
            result = result_e::CommandUnexpectedPacket;
            break;
        }
        result = receive_response(protocol, response);
        if (result == result_e::Success) {
            break;
        }
        ++failures;
        GlobalLogger::info("QuelbRequestResponse::send_command: receive_response failed with code {} cnt {}", result,
                           failures);
        if (result != result_e::CommandUnexpectedPacket) {
            break;
        }
    }
    if (result != result_e::Success) {
        GlobalLogger::error("QuelbRequestResponse::send_command failed with code {}", result);
    }
    return result;
}

result_e QuelbRequestResponse::receive_response(Protocol& protocol, Response& response) {
    report_t reply{};
    std::uint32_t got = 0;
    const result_e r = protocol.io().recv_data(reply.data(), report_size, got, io_timeout);
    if (r == result_e::DeviceRemoved) {
        throw dci_exception(result_e::DeviceRemoved, "Failed to receive QUELB device response");
    }
    if (r != result_e::Success) {
        return r;
    }
    if (got < report_size) {
        GlobalLogger::error("QUELB recv_data failed to read all bytes from device");
        return result_e::CommandUnexpectedPacket;
    }
    try {
        InputStream in(reply);
        response.parse(in);
    } catch (const quelb_request_exception& e) {
        GlobalLogger::info("QUELB retry i/o code: {}, message: {}", e.code(), e.message());
        return e.code();
    }
    return result_e::Success;
}

// Requests and replies

void DeviceInfo::Request::serialize(OutputStream& out) const { header(out, 0x03, cmd::device_info); }

void DeviceInfo::Response::parse(InputStream& in) {
    in.u8();
    in.u8();
    if (in.u8() != cmd::device_info) {
        fail(result_e::CommandUnexpectedPacket, "DeviceInfo: Unexpected reply received");
    }
    patch = in.u8();
    minor = in.u8();
    major = in.u8();
    for (auto& b : state) {
        b = in.u8();
    }
    flags.clear();
    if ((state.back() & 0x01) != 0) {
        flags.insert(0);
    }
    invalid_command = in.u8() == 1;
    in.skip(44 - in.position());
    serial.clear();
    for (int i = 0; i < 20; ++i) {
        const auto c = in.u8();
        if (c == 0) {
            break;
        }
        serial.push_back(static_cast<char>(c));
    }
}

LedLights::Request::Request(color_t color_1, color_t color_2, std::uint8_t mode)
    : color_1(color_1), color_2(color_2), mode(mode) {}

LedLights::Request::Request(color_t color_1, color_t color_2, std::uint8_t mode, std::uint32_t duration_ms,
                            std::int64_t on_ms, std::int64_t off_ms)
    : color_1(color_1), color_2(color_2), mode(mode), duration_ms(duration_ms), on_ms(on_ms), off_ms(off_ms) {}

LedLights::Request::Request(color_t color_1, color_t color_2, std::uint8_t mode, std::int64_t breath_ms)
    : color_1(color_1), color_2(color_2), mode(mode), breath_ms(breath_ms) {}

void LedLights::Request::serialize(OutputStream& out) const {
    // The length byte says 0x12 whatever the mode carries.
    header(out, 0x12, cmd::led_lights);
    out.bytes(color_1.data(), 3).bytes(color_2.data(), 3).u8(mode).u32(duration_ms);
    if (mode == flash_mode) {
        std::int64_t on = on_ms;
        std::int64_t off = off_ms;
        if (on > flash_time_max) {
            on = flash_time_max;
            GlobalLogger::error("QUELB flash on time exceeds limit: {} ms", flash_time_max);
        }
        if (off > flash_time_max) {
            off = flash_time_max;
            GlobalLogger::error("QUELB flash off time exceeds limit: {} ms", flash_time_max);
        }
        if (on < flash_time_min) {
            on = flash_time_min;
            GlobalLogger::error("QUELB flash on time must be >= 20 ms");
        }
        if (off < flash_time_min) {
            off = flash_time_min;
            GlobalLogger::error("QUELB flash off time must be >= 20 ms");
        }
        out.u16(static_cast<std::uint16_t>(on)).u16(static_cast<std::uint16_t>(off));
    } else if (mode == breath_mode) {
        std::int64_t breath = breath_ms;
        if (breath > u32_max) {
            breath = u32_max;
            GlobalLogger::error("QUELB breath duration exceeds limit: {} ms", u32_max);
        } else if (breath < 0) {
            breath = 0;
            GlobalLogger::error("QUELB breath duration must be positive, >= 0 ms");
        }
        out.u64(static_cast<std::uint64_t>(breath));
    }
}

void LedLights::Response::parse(InputStream& in) {
    const auto h = read_head(in);
    if (h.length < 4) {
        fail(result_e::CommandInvalidPacket, "Set LED light failed: Invalid reply packet received");
    }
    if (h.command != cmd::led_lights) {
        fail(result_e::CommandUnexpectedPacket, "Set LED light failed: Unexpected reply received");
    }
    if (h.status == 1) {
        fail(result_e::CommandFailed, "Set LED light failed: Device reports mode unsupported by device");
    }
    if (h.status != 0) {
        fail(result_e::CommandFailed, "Set LED light failed: unknown error");
    }
}

PlayRingtone::Request::Request(std::uint8_t slot, std::uint8_t mode, std::int64_t duration)
    : slot(slot), mode(mode) {
    if (duration > u32_max) {
        GlobalLogger::error("QUELB Play Ringtone duration exceeds limit: {} ms", u32_max);
        duration = u32_max;
    } else if (duration < 0) {
        GlobalLogger::error("QUELB Play Ringtone duration must be positive, >= 0 ms");
        duration = 0;
    }
    duration_ms = static_cast<std::uint32_t>(duration);
}

void PlayRingtone::Request::serialize(OutputStream& out) const {
    header(out, 0x09, cmd::play_ringtone);
    out.u8(slot).u8(mode).u32(duration_ms);
}

void PlayRingtone::Response::parse(InputStream& in) {
    const auto h = read_head(in);
    if (h.length < 4) {
        fail(result_e::CommandInvalidPacket, "Play Ringtone failed: Invalid packet received");
    }
    if (h.command != cmd::play_ringtone) {
        fail(result_e::CommandUnexpectedPacket, "PlayRingtone: Unexpected reply received");
    }
    switch (h.status) {
    case 0:
        return;
    case 1:
        fail(result_e::CommandFailed, "Play Ringtone failed: Ringtone is invalid");
    case 2:
        fail(result_e::CommandFailed, "Play Ringtone failed: Device reports unsupported mode");
    default:
        fail(result_e::CommandFailed, "Play Ringtone failed: unknown error");
    }
}

void SetVolume::Request::serialize(OutputStream& out) const {
    header(out, 0x04, cmd::set_volume);
    out.u8(volume);
}

void SetVolume::Response::parse(InputStream& in) {
    const auto h = read_head(in);
    const auto status = in.u8();
    if (h.length < 4) {
        fail(result_e::CommandInvalidPacket, "Set Volume: Invalid packet received");
    }
    if (h.command != cmd::set_volume) {
        fail(result_e::CommandUnexpectedPacket, "SetVolume: Unexpected reply received");
    }
    if (status != 0) {
        fail(result_e::CommandFailed, "Set Volume: returned unexpected error");
    }
}

void TransmitData::Request::serialize(OutputStream& out) const {
    if (end_of_transfer) {
        header(out, 0x04, cmd::transmit_data);
        out.u8(slot);
        return;
    }
    header(out, 0x40, cmd::transmit_data);
    out.u8(slot).bytes(data.data(), data.size());
}

void TransmitData::Response::parse(InputStream& in) {
    const auto h = read_head(in);
    if (h.command != cmd::transmit_data) {
        fail(result_e::FirmwareUpdateInterruptedByOtherRequests, "TransmitData: Unexpected reply received");
    }
    value = in.u32();
}

void Checksum::Request::serialize(OutputStream& out) const {
    header(out, 0x08, cmd::checksum);
    out.u8(slot).u32(checksum);
}

void Checksum::Response::parse(InputStream& in) {
    const auto h = read_head(in);
    if (h.command != cmd::checksum) {
        fail(result_e::FirmwareUpdateInterruptedByOtherRequests, "Checksum: Unexpected reply received");
    }
    checksum = in.u32();
}

void UpgradeFirmware::Request::serialize(OutputStream& out) const { header(out, 0x03, cmd::upgrade_firmware); }

void UpgradeFirmware::Response::parse(InputStream& in) {
    const auto h = read_head(in);
    if (h.command != cmd::upgrade_firmware) {
        fail(result_e::FirmwareUpdateInterruptedByOtherRequests, "UpgradeFirmware: Unexpected reply received");
    }
}

// Protocol

Protocol::Protocol(std::shared_ptr<RawDeviceIO> io) : io_(std::move(io)) {
    if (!io_) {
        throw dci_exception(result_e::InvalidParameter, "quelb::Protocol: missing I/O interface");
    }
}

result_e Protocol::query_device_info(DeviceInfo::Response& out) {
    const result_e r = device_info_.send_command(*this, device_info_.response, true);
    if (r == result_e::Success) {
        out = device_info_.response;
        if (out.invalid_command) {
            GlobalLogger::error("QUELB device received an invalid command");
        }
    }
    return r;
}

result_e Protocol::query_serial(std::string& serial) {
    DeviceInfo::Response info;
    const result_e r = query_device_info(info);
    if (r == result_e::Success) {
        serial = info.serial;
    }
    return r;
}

result_e Protocol::query_firmware_version(FirmwareVersion& version) {
    DeviceInfo::Response info;
    const result_e r = query_device_info(info);
    if (r == result_e::Success) {
        version = FirmwareVersion::quelb(info.major, info.minor, info.patch);
    }
    return r;
}

result_e Protocol::set_led_lights(const LedLights::Request& request) {
    LedLights exchange(request);
    return exchange.send_command(*this, exchange.response, true);
}

result_e Protocol::play_ringtone(const PlayRingtone::Request& request) {
    PlayRingtone exchange(request);
    return exchange.send_command(*this, exchange.response, true);
}

result_e Protocol::set_volume(const SetVolume::Request& request) {
    SetVolume exchange(request);
    return exchange.send_command(*this, exchange.response, true);
}

result_e Protocol::transmit_data(const TransmitData::Request& request) {
    TransmitData exchange(request);
    return exchange.send_command(*this, exchange.response, request.slot != firmware_slot);
}

result_e Protocol::read_checksum(const Checksum::Request& request, std::uint32_t& device_checksum) {
    Checksum exchange(request);
    const result_e r = exchange.send_command(*this, exchange.response, false);
    if (r == result_e::Success) {
        device_checksum = exchange.response.checksum;
    }
    return r;
}

result_e Protocol::upgrade_firmware() {
    UpgradeFirmware exchange;
    return exchange.send_command(*this, exchange.response, false);
}

}  // namespace ulvor::dci::quelb
