/*
 * Talks to the hub board in single request and reply reports and presents its ports as settings.
 * The version query and the reading and switching of a port all build a report with request_of()
 * and pass through retried() to YkushDevice::execute_request, checking the reply inside the
 * attempt so that a wrong answer is retried like a failed transfer. request_mutex_ is held for a
 * whole request, io_mutex_ only briefly around the pointer to the current I/O, which lets
 * abort_io() reach a request that is still running.
 */
#include "dci/ykush/ykush_device.h"

#include <algorithm>
#include <span>
#include <thread>

#include "dci/common/deferred_call.h"
#include "dci/common/logger.h"
#include "dci/common/retry.h"
#include "dci/io/hex_string.h"
#include "dci/io/raw_device_io.h"
#include "dci/ykush/ykush_features.h"

namespace ulvor::dci {

namespace {

constexpr usage_t ykush_usage{0xFF00, 0x0001};
constexpr std::chrono::milliseconds pause_before_request{20};
constexpr int request_retries = 3;
constexpr std::chrono::milliseconds retry_delay{100};

constexpr std::uint8_t version_command = 0x61;
constexpr std::uint8_t version_argument = 0x02;
constexpr std::uint8_t reply_ok = 0x01;
constexpr std::uint8_t port_on_bit = 0x10;
constexpr std::uint8_t all_ports = 0x0A;

// Byte 0 stays 0 as the report id, so the command sits in byte 1: request_of(0x61, 0x02) gives 00
// 61 02 and zeros up to 65 bytes.
ykush::report_t request_of(std::uint8_t command, std::uint8_t argument = 0) {
    ykush::report_t r{};
    r[1] = command;
    r[2] = argument;
    return r;
}

// The attempt may run several times, so it must not depend on what an earlier run left behind. The
// delay is a parameter because it comes from the device's virtual retry_pause().
template <typename F>
result_e retried(F attempt, std::string name, std::chrono::milliseconds delay) {
    Retry retry(std::move(attempt));
    retry.retries = request_retries;
    retry.delay = delay;
    retry.message = std::move(name);
    // A board that is gone is not asked again.
    retry.predicates.push_back([](const result_e& r) { return r != result_e::Success && r != result_e::DeviceRemoved; });
    return retry();
}

// The port number of a feature, 0 for YkushPortAll's code; false for another feature.
bool port_code(device_feature_e feature, std::uint8_t& code) {
    switch (feature) {
    case device_feature_e::YkushPort1:
        code = 1;
        return true;
    case device_feature_e::YkushPort2:
        code = 2;
        return true;
    case device_feature_e::YkushPort3:
        code = 3;
        return true;
    case device_feature_e::YkushPortAll:
        // Takes the place of a port number in the low four bits, so the on bit combines with it in
        // the same way: 0x0A | 0x10 = 0x1A.
        code = all_ports;
        return true;
    default:
        return false;
    }
}

}  // namespace

YkushDevice::YkushDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, const internal_device_details_t& details)
    : CDevice(std::move(enumerator), details, device_family_e::Ykush, 1, device_connection_e::USB) {}

// Building the shared_ptr from the weak_ptr throws when there is no owner, where lock() would give
// null and the settings object would answer as if it had no device.
std::unique_ptr<DeviceSettings> YkushDevice::create_settings_interface() {
    return std::make_unique<YkushSettings>(std::shared_ptr<CDevice>(weak_from_this()));
}

std::unique_ptr<RawDeviceIO> YkushDevice::open_io() { return create_raw_interface_by_usage(ykush_usage); }

std::chrono::milliseconds YkushDevice::request_pause() const { return pause_before_request; }

std::chrono::milliseconds YkushDevice::retry_pause() const { return retry_delay; }

// The response is meaningful only on Success. It then starts with the first byte after the report
// id and is zero past the end of a short reply; the number of bytes received is not passed on.
result_e YkushDevice::execute_request(const ykush::report_t& request, ykush::report_t& response,
                                      std::uint32_t timeout_seconds) {
    std::lock_guard lock(request_mutex_);
    auto io = open_io();
    {
        // Checking the flag and publishing the I/O happen under one lock. An abort therefore comes
        // either before, and is seen here, or after, and finds current_io_ set; there is no gap in
        // which it could miss both.
        std::lock_guard io_lock(io_mutex_);
        if (aborted_) {
            return result_e::DeviceRemoved;
        }
        current_io_ = io.get();
    }
    // Declared after io, so it is destroyed first: the pointer is cleared on every return path
    // before the I/O goes away, and abort_io() cannot reach a destroyed object.
    deferred_call forget([this] {
        std::lock_guard io_lock(io_mutex_);
        current_io_ = nullptr;
    });
    std::this_thread::sleep_for(request_pause());
    const std::string serial = get_usb_serial_number();
    GlobalLogger::trace("Ykush: Sending to device [{}]: {}", serial, to_hex_string(std::span(request), " "));
    // Widened to 64 bits before multiplying, so a large count of seconds does not wrap; 4 becomes
    // 4000 ms. The send and the receive each get the full time, so a request can last about twice
    // as long.
    const std::chrono::milliseconds timeout{static_cast<std::int64_t>(timeout_seconds) * 1000};
    std::uint32_t sent = 0;
    if (const result_e r = io->send_data(request.data(), ykush::report_size, sent, timeout); r != result_e::Success) {
        return r;
    }
    if (sent < ykush::report_size) {
        return result_e::IoUnexpectedSize;
    }
    // The buffer may still hold the reply of an earlier attempt, which would otherwise show
    // through behind a short one.
    response.fill(0);
    std::uint32_t received = 0;
    if (const result_e r = io->recv_data(response.data(), ykush::report_size, received, timeout);
        r != result_e::Success) {
        return r;
    }
    GlobalLogger::trace("YkushDevice::execute_request: {} raw bytes received from device [{}] including extra initial "
                        "byte: {}",
                        received, serial, to_hex_string(std::span(response.data(), received), " "));
    // Without even the report-id byte there is no reply to take apart.
    if (received == 0) {
        GlobalLogger::error("YkushDevice::execute_request: [{}] received no bytes from device", serial);
        return result_e::IoUnexpectedSize;
    }
    // Moves the reply down over the report id and clears the slot left at the end: 00 01 61 with
    // received = 3 becomes 01 61 00. With one byte nothing is moved and byte 0 is cleared. With
    // none the source range would run backwards, hence the check above. Copying forwards is fine
    // for this overlap, as the target lies before the source.
    std::copy(response.begin() + 1, response.begin() + received, response.begin());
    response[received - 1] = 0;
    return result_e::Success;
}

// Does not take request_mutex_: the running request holds it until it ends, so waiting for it
// would mean waiting for the very read to be cancelled.
void YkushDevice::abort_io() {
    CDevice::abort_io();
    std::lock_guard io_lock(io_mutex_);
    aborted_ = true;
    // cancel_io() is called with io_mutex_ held. The request needs that mutex to clear the pointer
    // before its I/O is destroyed, so the object outlives this call.
    if (current_io_ != nullptr) {
        current_io_->cancel_io();
    }
}

FirmwareVersion YkushDevice::query_firmware_version() {
    const std::string serial = get_usb_serial_number();
    // Lives outside the attempt because the version is read from the last reply once the retries
    // are over.
    ykush::report_t response{};
    const result_e r = retried(
        [&]() {
            const result_e io = execute_request(request_of(version_command, version_argument), response,
                                                ykush::request_timeout_seconds);
            if (io != result_e::Success) {
                return io;
            }
            // The board echoes the command in byte 1, so a reply to something else is not mistaken
            // for a version.
            if (response[0] != reply_ok || response[1] != version_command) {
                GlobalLogger::error("YkushDevice::query_firmware_version: [{}] unexpected response[0] == {:#04x}, "
                                    "response[1] == {:#04x}",
                                    serial, response[0], response[1]);
                return result_e::CommandUnexpectedPacket;
            }
            return result_e::Success;
        },
        fmt::format("YkushDevice::query_firmware_version: [{}] execute_request", serial), retry_pause());
    if (r != result_e::Success) {
        GlobalLogger::error("YkushDevice::query_firmware_version: [{}] unable to retrieve YKush device firmware "
                            "version, error: {}",
                            serial, r);
        // An empty version is how failure reaches query_details(), which tests it with is_valid().
        return {};
    }
    // With the report id gone, bytes 0 and 1 are the status and the echo, and the version's three
    // numbers follow.
    return FirmwareVersion::ykush(response[2], response[3], response[4]);
}

// The serial comes from USB and is stored first, so a board that does not answer the version query
// still has it. An invalid version is not stored, which leaves the details as they were.
void YkushDevice::query_details() {
    const std::string serial = get_usb_serial_number();
    details().set_protocol_serial(serial, [](const std::string& s) { return !s.empty(); });
    const FirmwareVersion version = query_firmware_version();
    if (version.is_valid()) {
        details().set_firmware_version(version);
    }
}

// YkushSettings

YkushSettings::YkushSettings(std::shared_ptr<CDevice> device)
    : CLegacyDeviceSettings(std::dynamic_pointer_cast<YkushDevice>(device)) {}

// device_ is null when the constructor was given another kind of device and its cast failed. The
// name is then empty, which lets callers fetch it before they check the device.
std::string YkushSettings::serial() { return device_ ? device_->get_usb_serial_number() : std::string(); }

// Gives null both without a device and for a port the product lacks. The pointer refers into the
// product's feature list; the caller does not own it.
const feature_description_t* YkushSettings::description_of(device_feature_e feature) {
    if (!device_) {
        return nullptr;
    }
    for (const auto& d : ykush_features_of(device_->get_product_id())) {
        if (d.feature == feature) {
            return &d;
        }
    }
    return nullptr;
}

result_e YkushSettings::_is_feature_supported(device_feature_e feature) {
    return description_of(feature) ? result_e::Success : result_e::FeatureUnsupported;
}

result_e YkushSettings::_get_feature_properties(device_feature_e feature, feature_description_t& description) {
    const auto* d = description_of(feature);
    if (d == nullptr) {
        return result_e::FeatureUnsupported;
    }
    // Only the properties are filled in; the other fields stay as the caller passed them.
    description.properties = d->properties;
    return result_e::Success;
}

// Appends to the caller's list without clearing it. Having no device is not an error here: the
// result is Success with nothing added.
result_e YkushSettings::_get_list_of_features(std::vector<device_feature_e>& features) {
    if (!device_) {
        return result_e::Success;
    }
    for (const auto& d : ykush_features_of(device_->get_product_id())) {
        // An unsupported feature, or one that needs newer firmware, is left out of the list;
        // another error ends the listing and is returned.
        const result_e r = _is_feature_supported(d.feature);
        if (r == result_e::Success) {
            features.push_back(d.feature);
        } else if (r != result_e::FeatureUnsupported && r != result_e::SettingRequiresFwUpdate) {
            return r;
        }
    }
    return result_e::Success;
}

// An unknown feature adds no values and still returns Success, unlike the properties query, which
// reports it as unsupported.
result_e YkushSettings::_get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) {
    if (const auto* d = description_of(feature)) {
        values.insert(values.end(), d->values.begin(), d->values.end());
    }
    return result_e::Success;
}

result_e YkushSettings::_get_setting(device_setting_t& setting) {
    const std::string sn = serial();
    std::uint8_t code = 0;
    if (!device_ || !port_code(setting.feature, code)) {
        return result_e::FeatureUnsupported;
    }
    // Answered without asking the board: Success with an Undefined value, so a caller that reads
    // every feature does not meet an error here.
    if (setting.feature == device_feature_e::YkushPortAll) {
        GlobalLogger::debug("Get status for all the ports is not supported in YKUSH board");
        setting.value = feature_value_e::Undefined;
        return result_e::Success;
    }
    // A status request is 0x20 with the port number in the low bits: port 3 is asked with 0x23.
    const auto request = request_of(static_cast<std::uint8_t>(0x20 | code));
    ykush::report_t response{};
    const result_e r = retried(
        [&]() {
            if (device_->execute_request(request, response, ykush::request_timeout_seconds) != result_e::Success) {
                return result_e::IoError;
            }
            if (response[0] != reply_ok) {
                GlobalLogger::error("YkushSettings::_get_setting: [{}] unexpected response[0] == {:#04x}, "
                                    "response[1] == {:#04x}",
                                    sn, response[0], response[1]);
                return result_e::CommandUnexpectedPacket;
            }
            return result_e::Success;
        },
        fmt::format("YkushSettings::_get_setting: [{}] execute_request", sn), device_->retry_pause());
    if (r != result_e::Success) {
        GlobalLogger::error("YkushSettings::_get_setting: [{}] Unable to execute request: error: {}", sn, r);
        return r;
    }
    // The state is in the high four bits of the reply: 0x13 gives 1, on, and 0x03 gives 0, off.
    // Another value, such as 2 from 0x23, is an error, and it is not retried because the attempts
    // are already over.
    switch (response[1] >> 4) {
    case 0:
        setting.value = feature_value_e::YkushPortOff;
        return result_e::Success;
    case 1:
        setting.value = feature_value_e::YkushPortOn;
        return result_e::Success;
    default:
        GlobalLogger::error("YkushSettings::_get_setting: [{}] Unexpected response[1] == {:#04x}", sn, response[1]);
        return result_e::CommandUnexpectedPacket;
    }
}

result_e YkushSettings::_set_setting(const device_setting_t& setting) {
    const std::string sn = serial();
    std::uint8_t code = 0;
    if (!device_ || !port_code(setting.feature, code)) {
        return result_e::FeatureUnsupported;
    }
    // Port 2 is sent as 0x12 for on and as 0x02 for off. std::get throws std::bad_variant_access
    // when the setting holds another type than feature_value_e.
    if (std::get<feature_value_e>(setting.value) == feature_value_e::YkushPortOn) {
        code |= port_on_bit;
    }
    const auto request = request_of(code);
    const result_e r = retried(
        [&]() {
            ykush::report_t response{};
            if (device_->execute_request(request, response, ykush::request_timeout_seconds) != result_e::Success) {
                return result_e::IoError;
            }
            // The reply must repeat the whole code, on bit included, so it confirms both the port
            // and the direction: after 0x12 an answer of 0x02 counts as wrong and is tried again.
            if (response[0] != reply_ok || response[1] != code) {
                GlobalLogger::error("YkushSettings::_set_setting: [{}] unexpected response[0] == {:#04x}, "
                                    "response[1] == {:#04x}",
                                    sn, response[0], response[1]);
                return result_e::CommandUnexpectedPacket;
            }
            return result_e::Success;
        },
        fmt::format("YkushSettings::_set_setting: [{}] execute_request", sn), device_->retry_pause());
    if (r != result_e::Success) {
        GlobalLogger::error("YkushSettings::_set_setting: [{}] Unable to set setting, error: {}", sn, r);
        return r;
    }
    return result_e::Success;
}

}  // namespace ulvor::dci
