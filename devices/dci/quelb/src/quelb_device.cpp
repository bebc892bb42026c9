/*
 * Connects the busylight's public state to its vendor protocol. The device creates one protocol
 * object on first use under its mutex, and the LED, volume and ringtone calls and the detail query
 * all go through it. CBusylight checks a whole state first, then sends it as three requests in a
 * fixed order. Invalidating drops the protocol object so that the next use opens a new one.
 */
#include "dci/quelb/quelb_device.h"

#include "dci/common/logger.h"
#include "dci/common/text.h"
#include "dci/io/raw_device_io.h"
#include "dci/quelb/busylight_lists.h"
#include "dci/quelb/quelb_firmware_update.h"

namespace ulvor::dci {

namespace {

constexpr usage_t quelb_usage{0xFF00, 0x0001};

// What the busylight's LED modes send: breath and the two flash patterns.
constexpr std::int64_t breath_time_ms = 100000;
constexpr std::uint32_t flash_duration_ms = 100000;
constexpr std::int64_t fast_flash_on_ms = 100;
// Together with the on time this makes a 300 ms cycle; the slow flash uses its time for both
// halves, a 1200 ms cycle.
constexpr std::int64_t fast_flash_off_ms = 200;
constexpr std::int64_t slow_flash_ms = 600;

}  // namespace

QuelbDevice::QuelbDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, const internal_device_details_t& details)
    : CDevice(std::move(enumerator), details, device_family_e::Quelb, 1, device_connection_e::USB) {}

std::unique_ptr<RawDeviceIO> QuelbDevice::create_io_interface() { return create_raw_interface_by_usage(quelb_usage); }

std::shared_ptr<quelb::Protocol> QuelbDevice::get_protocol() {
    // Held while the interface is opened, so two first callers cannot create two protocol objects.
    // If opening throws, the member stays empty and the next call tries again.
    std::lock_guard lock(mutex_);
    if (!protocol_) {
        protocol_ = std::make_shared<quelb::Protocol>(std::shared_ptr<RawDeviceIO>(create_io_interface()));
    }
    return protocol_;
}

void QuelbDevice::invalidate_io_interfaces() {
    CDevice::invalidate_io_interfaces();
    std::lock_guard lock(mutex_);
    // Callers that already hold the shared pointer keep the old protocol alive until they let go
    // of it.
    protocol_.reset();
}

void QuelbDevice::abort_io() {
    CDevice::abort_io();
    // An exchange does not hold this mutex, since get_protocol releases it on return; a cancel can
    // therefore reach an exchange still waiting for its reply.
    std::lock_guard lock(mutex_);
    if (protocol_) {
        // The pipe is spent for good: the device is going away.
        protocol_->io().cancel_io();
    }
}

std::shared_ptr<FirmwareUpdate> QuelbDevice::get_fwupdate_interface() {
    return keep_firmware_update([this] {
        // Building a shared_ptr from the weak one throws std::bad_weak_ptr if nobody owns the
        // device any more. The static cast is valid because the object is this QuelbDevice.
        auto self = std::static_pointer_cast<QuelbDevice>(std::shared_ptr<CDevice>(weak_from_this()));
        return std::make_shared<QuelbFirmwareUpdate>(self);
    });
}

std::unique_ptr<Busylight> QuelbDevice::get_busylight_interface() {
    return std::make_unique<CBusylight>(std::shared_ptr<CDevice>(weak_from_this()));
}

result_e QuelbDevice::play_ringtone(const quelb::PlayRingtone::Request& request) {
    return get_protocol()->play_ringtone(request);
}

result_e QuelbDevice::set_volume(const quelb::SetVolume::Request& request) {
    return get_protocol()->set_volume(request);
}

result_e QuelbDevice::set_led_lights(const quelb::LedLights::Request& request) {
    return get_protocol()->set_led_lights(request);
}

// The two queries are independent: a failed serial query is logged and the version is still read.
// A failure to open the interface throws before either.
void QuelbDevice::query_details() {
    auto protocol = get_protocol();
    std::string serial;
    if (const result_e r = protocol->query_serial(serial); r != result_e::Success) {
        GlobalLogger::error("QuelbDevice::query_details: could not query quelb serial, error: {}", r);
    } else {
        details().set_protocol_serial(serial, [this](const std::string& s) {
            if (!validate_serial_number(s)) {
                GlobalLogger::error("QuelbDevice::query_details: quelb serial '{}' via protocol does not pass "
                                    "validation",
                                    mask_serial_number(s));
                return false;
            }
            return true;
        });
    }
    FirmwareVersion version;
    if (const result_e r = protocol->query_firmware_version(version); r != result_e::Success) {
        GlobalLogger::error("QuelbDevice::query_details: could not query fw version, error: {}", r);
    } else {
        details().set_firmware_version(version);
    }
}

// A null device or one of another type leaves quelb_ null, which set_state answers with
// InvalidParameter. device_ must stay declared before quelb_, because the cast reads it.
CBusylight::CBusylight(std::shared_ptr<CDevice> device)
    : device_(std::move(device)), quelb_(dynamic_cast<QuelbDevice*>(device_.get())) {}

// For example, led_mode 3, volume 2, ringtone 1, stop_ringtone 0 and ringtone_variant 1 send the
// fast flash, then volume byte 3, then slot 1 in play mode 3 with duration 1.
result_e CBusylight::set_state(const busylight_state_t& state) {
    busylight_command_t command;
    command.light_mode = state.led_mode;
    command.play_flag_a = state.stop_ringtone;
    command.play_flag_b = state.ringtone_variant;
    command.volume = state.volume;
    command.ringtone = state.ringtone;
    busylight_bytes_t bytes;
    if (quelb_ == nullptr || check_busylight_command(command, bytes) != result_e::Success) {
        return result_e::InvalidParameter;
    }

    const auto& color = state.color;
    // Optional because a request has no default constructor; each branch below fills it.
    std::optional<quelb::LedLights::Request> led;
    // The state's modes are not the wire modes: 0 and 1 pass unchanged, 2 is sent as 3, and 3 and
    // 4 are both sent as 2 with different timings. The check above leaves only 4 for the default
    // branch.
    switch (state.led_mode) {
    case 0:
    case 1:
        led.emplace(color, color, static_cast<std::uint8_t>(state.led_mode));
        break;
    case 2:
        led.emplace(color, color, std::uint8_t{3}, breath_time_ms);
        break;
    case 3:
        led.emplace(color, color, std::uint8_t{2}, flash_duration_ms, fast_flash_on_ms, fast_flash_off_ms);
        break;
    default:
        led.emplace(color, color, std::uint8_t{2}, flash_duration_ms, slow_flash_ms, slow_flash_ms);
        break;
    }
    // A failure ends the sequence without undoing what went before, so a failed volume request
    // leaves the new LED state in place.
    if (const result_e r = quelb_->set_led_lights(*led); r != result_e::Success) {
        return r;
    }
    if (const result_e r = quelb_->set_volume(quelb::SetVolume::Request(static_cast<std::uint8_t>(bytes.volume_byte)));
        r != result_e::Success) {
        return r;
    }
    const auto slot = static_cast<std::uint8_t>(bytes.ringtone_byte);
    // Stopping takes precedence over the variant. The typed zeros select the constructor taking a
    // 32-bit duration; a plain 0 would be ambiguous with the 64-bit one.
    if (state.stop_ringtone == 1) {
        return quelb_->play_ringtone(quelb::PlayRingtone::Request(slot, std::uint8_t{0}, std::uint32_t{0}));
    }
    if (state.ringtone_variant == 0) {
        return quelb_->play_ringtone(quelb::PlayRingtone::Request(slot, std::uint8_t{1}, std::uint32_t{0}));
    }
    return quelb_->play_ringtone(quelb::PlayRingtone::Request(slot, std::uint8_t{3}, std::uint32_t{1}));
}

}  // namespace ulvor::dci
