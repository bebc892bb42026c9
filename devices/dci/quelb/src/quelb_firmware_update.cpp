#include "dci/quelb/quelb_firmware_update.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "dci/common/deferred_call.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/quelb/quelb_device.h"
#include "dci/quelb/quelb_protocol.h"

namespace ulvor::dci {

namespace quelb {

namespace {

constexpr std::uint32_t small_slot_limit = 0x30000;
constexpr std::uint32_t large_slot_limit = 0x60000;
constexpr std::uint8_t default_ringtone_slot = 3;
constexpr std::size_t wav_header_size = 44;
constexpr std::chrono::milliseconds reboot_wait{10000};

std::uint32_t u32_le(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint32_t u32_be(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
           (static_cast<std::uint32_t>(b[at + 2]) << 8) | static_cast<std::uint32_t>(b[at + 3]);
}
std::uint16_t u16_le(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint8_t slot_of(const fw_update_options_t& options) {
    for (const auto& [feature, value] : options.feature_values) {
        if (feature != fw_update_feature_e::RingtoneSlot) {
            continue;
        }
        switch (value) {
        case fw_update_value_e::RingtoneSlot0:
            return 0;
        case fw_update_value_e::RingtoneSlot1:
            return 1;
        case fw_update_value_e::RingtoneSlot2:
            return 2;
        case fw_update_value_e::RingtoneSlot3:
        case fw_update_value_e::Undefined:
            return default_ringtone_slot;
        default:
            GlobalLogger::error("*** Invalid ringtone slot: {}", static_cast<int>(value));
            return default_ringtone_slot;
        }
    }
    return default_ringtone_slot;
}

}  // namespace

std::uint32_t image_checksum(const std::vector<std::uint8_t>& image) {
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < image.size(); ++k) {
        sum += static_cast<std::uint32_t>(image[k]) << (8 * (k % 4));
    }
    return sum;
}

std::uint32_t ringtone_slot_limit(std::uint8_t slot) { return slot == 3 ? large_slot_limit : small_slot_limit; }

std::string check_ringtone(const std::vector<std::uint8_t>& wav, std::uint8_t slot) {
    const std::uint32_t limit = ringtone_slot_limit(slot);
    if (wav.size() > limit) {
        return fmt::format("Wav file must fit in the memory slot on the device, which is {} bytes", limit);
    }
    if (wav.size() < wav_header_size) {
        return "Wav file is corrupted";
    }
    const std::uint32_t magic = u32_be(wav, 0);
    const std::uint32_t header = u32_be(wav, 8);
    const std::uint16_t channels = u16_le(wav, 22);
    const std::uint32_t rate = u32_le(wav, 24);
    const std::uint16_t bits = u16_le(wav, 34);
    constexpr std::uint32_t riff = 0x52494646;  // "RIFF"
    constexpr std::uint32_t wave = 0x57415645;  // "WAVE"
    if (magic != riff || header != wave || channels != 1 || (rate != 16000 && rate != 8000) || bits != 16) {
        GlobalLogger::error("invalid wav file: sampling rate = {}, header = {:#0x}, magic = {:#0x}, n_channels = {}, "
                            "bit per sample = {}",
                            rate, header, magic, channels, bits);
        return "Wav file is corrupted";
    }
    return {};
}

}  // namespace quelb

QuelbFirmwareUpdate::QuelbFirmwareUpdate(std::shared_ptr<QuelbDevice> device)
    : CFirmwareUpdate(device), quelb_(device.get()) {}

void QuelbFirmwareUpdate::perform_actual_firmware_update(FirmwareBundle& bundle, const fw_update_options_t& options,
                                                         UpdateProgress& progress) {
    const FirmwareVersion current = quelb_->details().firmware_version();
    const component_type_e type =
        options.update_component == component_type_e::Unknown ? component_type_e::Firmware : options.update_component;
    const component_t component = quelb_->make_component(type);
    if (is_update_required(component, current.to_string(), bundle, options, true)) {
        return;
    }
    const auto image = bundle.get_component(component);
    if (!image) {
        throw dci_exception(result_e::FirmwareBundleInvalid, "Invalid firmware bundle");
    }
    const bool ringtone = component.type == component_type_e::Ringtone;
    const std::uint8_t slot = ringtone ? quelb::slot_of(options) : quelb::firmware_slot;
    if (ringtone) {
        if (const std::string refused = quelb::check_ringtone(*image, slot); !refused.empty()) {
            progress.complete_component(result_e::FirmwareBundleInvalid, refused);
            return;
        }
    }

    quelb_->enter_maintenance();
    deferred_call leave_maintenance([this] { quelb_->exit_maintenance(); });
    if (ringtone) {
        progress.start_component(component, "Ringtone update in progress");
    } else {
        progress.start_component(component);
    }

    auto protocol = quelb_->get_protocol();
    const auto& bytes = *image;
    const std::uint32_t checksum = quelb::image_checksum(bytes);
    for (std::size_t offset = 0; offset < bytes.size(); offset += quelb::data_chunk_size) {
        progress.set_percent(static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(bytes.size()));
        quelb::TransmitData::chunk_t chunk{};
        const std::size_t n = std::min(quelb::data_chunk_size, bytes.size() - offset);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, chunk.begin());
        if (const result_e r = protocol->transmit_data(quelb::TransmitData::Request(slot, chunk));
            r != result_e::Success) {
            progress.complete_component(r, "Error: Transferring firmware to the device has failed");
            GlobalLogger::error("QuelbFirmwareUpdate::perform_actual_firmware_update: Failed to transfer firmware to "
                                "device, error {}",
                                r);
            return;
        }
    }
    if (const result_e r = protocol->transmit_data(quelb::TransmitData::Request(slot)); r != result_e::Success) {
        progress.complete_component(result_e::DeviceRejectedFirmware, "Error: Complete firmware transfer has failed");
        GlobalLogger::error("QuelbFirmwareUpdate::perform_actual_firmware_update: Failed to complete firmware "
                            "transfer, error {}",
                            r);
        return;
    }
    if (ringtone) {
        progress.complete_component(result_e::Success, fw_update_status_e::UpdatedWithoutReboot);
        progress.set_completed();
        return;
    }

    std::uint32_t device_checksum = 0;
    result_e committed = protocol->read_checksum(quelb::Checksum::Request(quelb::firmware_slot, checksum), device_checksum);
    if (committed == result_e::Success && device_checksum != checksum) {
        GlobalLogger::error("QuelbFirmwareUpdate::commit_firmware_checksum: Checksums do not match");
        committed = result_e::DeviceRejectedFirmware;
    }
    if (committed != result_e::Success) {
        progress.complete_component(committed, "Error: Checksums do not match");
        GlobalLogger::error("QuelbFirmwareUpdate::perform_actual_firmware_update: Failed to commit firmware, error {}",
                            committed);
        return;
    }

    // The busylight restarts into the image it has taken whole as it takes the upgrade
    // request, often before its answer reaches the host.
    if (const result_e r = quelb_->restarting_exchange(1, [&] { return protocol->upgrade_firmware(); });
        r != result_e::Success) {
        progress.complete_component(r, "Error: Rebooting device has failed");
        GlobalLogger::error("QuelbFirmwareUpdate::perform_actual_firmware_update: Failed to reboot device, error {}", r);
        return;
    }
    progress.set_text_stage_percent("Waiting for device to reenumerate",
                                    fw_update_stage_e::WaitingForDeviceToReenumerate, 0, false);
    quelb_->wait_for_fwu_reboot(quelb::reboot_wait, CDevice::fwu_reboot_expectation_e::RebootAndReturn);
    // A busylight that left before it took the upgrade request (its write failing as it went)
    // is back running the version it ran: the image did not take. What it says it runs is
    // the outcome; a busylight that cannot be asked is left to its listing.
    FirmwareVersion back;
    const bool asked = quelb_->get_protocol()->query_firmware_version(back) == result_e::Success;
    if (const auto offered = asked ? release_not_taken(component, current, back, bundle) : std::string();
        !offered.empty()) {
        progress.complete_component(result_e::DeviceRejectedFirmware, "Error: the device came back at its old version");
        GlobalLogger::error("QuelbFirmwareUpdate::perform_actual_firmware_update: the device came back at {}, not at {}",
                            back.to_string(), offered);
        return;
    }
    progress.complete_component(result_e::Success, fw_update_status_e::UpdatedWithoutReboot);
    progress.set_completed();
}

}  // namespace ulvor::dci
