/*
 * Writes new firmware to the main chip and to the DSP behind it, choosing the procedure by
 * chipset, product and running version. perform_actual_firmware_update decides which parts to
 * write, enters maintenance, updates the DSP and then the main chip. For the main chip, a header
 * builder checks image_ and sets the payload and signature ranges; start, send_signature and
 * send_firmware depend on those ranges, so the builder must run first. finalize closes the
 * transfer and restarts the device through reset. Errors are thrown by fail(), and
 * verify_after_update checks separately that the chip answers again.
 */
#include "dci/conexant/cxnt31993_firmware_update.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "dci/common/checksum.h"
#include "dci/common/deferred_call.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/product_ids.h"
#include "dci/common/retry.h"
#include "dci/conexant/cxnt31993_device.h"
#include "dci/conexant/cxnt_as33970_fast_update.h"
#include "dci/conexant/cxnt_as33970_updater.h"
#include "dci/conexant/cxnt_spi_updater.h"
#include "dci/update/update_progress.h"

namespace ulvor::dci {
namespace {

using namespace std::chrono_literals;
using chipset_e = CxntZoltrikProtocol::chipset_e;

// Command bytes for send_firmware_packet. A SingleImage chip gets start, signature if there is
// one, data, CRC check, end and reset in that order; a DualPartition chip gets start, data, end
// and reset.
constexpr std::uint8_t cmd_fwu_start = 200;
constexpr std::uint8_t cmd_fwu_data = 201;
constexpr std::uint8_t cmd_fwu_end = 202;
constexpr std::uint8_t cmd_check_crc = 205;
constexpr std::uint8_t cmd_fwu_signature = 220;
constexpr std::uint8_t cmd_reset = 175;
constexpr std::uint8_t crc_check_argument = 2;
// A packet the chip keeps putting off is given up after 20 attempts with 12 ms after each, so
// about 240 ms plus transfer time.
constexpr int packet_attempts = 20;
constexpr auto packet_retry_pause = 12ms;
// Payload bytes in one packet, for firmware and signature alike. A signature packet adds 8 bytes
// in front, so it has at most 40.
constexpr std::uint32_t data_packet = 32;
constexpr std::uint32_t signature_closing_packet = 48;
// Size of the header in front of a dual-partition image; the payload starts right behind it.
constexpr std::size_t dual_header_size = 32;
constexpr std::uint32_t sngl_type_sfs = 2;
constexpr std::uint32_t sngl_file_version = 1;
constexpr std::uint32_t sngl_update_type = 2;
constexpr std::uint32_t sngl_signature = 16;
// The entry table starts at byte 80 with 16 bytes per entry, so entry 2 lies at 80 + 2 * 16 = 112.
constexpr std::size_t sngl_entries_at = 80;
constexpr std::size_t sngl_entry_size = 16;
constexpr auto crc_check_wait = 5000ms;
constexpr auto end_wait = 1000ms;
constexpr auto reboot_wait = 12000ms;
constexpr int verify_retries = 3;
constexpr auto verify_retry_pause = 1000ms;
constexpr std::uint16_t spi_flash_product = 0x0784;
// Compared as whole strings with the running version, so a version that differs in any of its
// numbers does not match.
constexpr std::array<std::string_view, 7> spi_flash_versions{"7.52.60.0", "7.52.61.0", "7.52.62.0", "7.52.63.0",
                                                              "7.52.64.0", "7.52.65.0", "7.52.66.0"};

// Reads little-endian whatever the host's byte order: 78 56 34 12 gives 0x12345678. The casts come
// before the shifts because a byte would otherwise be promoted to int, and shifting by 24 could
// reach its sign bit. The caller must make sure that four bytes are there.
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Inverse of le32; writes four bytes, lowest first.
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
// Compares exactly four bytes and checks no length, so p must have four readable bytes and id at
// least four characters.
bool is_id(const std::uint8_t* p, std::string_view id) { return std::memcmp(p, id.data(), 4) == 0; }

// Marked noreturn, so code after a call can rely on the checked condition.
[[noreturn]] void fail(result_e r, const std::string& text) { throw dci_exception(r, text); }

void log_header(const Cxnt31993FirmwareUpdate::cx31993_header_t& h) {
    GlobalLogger::info("crc:            {:#010x}", h.crc);
    GlobalLogger::info("fw_signature:   {:#010x}", h.fw_signature);
    GlobalLogger::info("fw_update_type: {:#010x}", h.fw_update_type);
    GlobalLogger::info("vid:            {:#06x}", h.vid);
    GlobalLogger::info("pid:            {:#06x}", h.pid);
}

}  // namespace

// Lays out the start command's 20 bytes as five little-endian words. create_cx31993_header reads
// its five words in this same order, so a dual-partition chip receives the first 20 bytes of its
// image unchanged.
std::vector<std::uint8_t> Cxnt31993FirmwareUpdate::cx31993_header_t::bytes() const {
    std::vector<std::uint8_t> out(20);
    put32(out.data(), vid);
    put32(out.data() + 4, pid);
    put32(out.data() + 8, fw_update_type);
    put32(out.data() + 12, fw_signature);
    put32(out.data() + 16, crc);
    return out;
}

// cxnt_ is a bare pointer to the same device and owns nothing; it is valid only while the device
// lives.
Cxnt31993FirmwareUpdate::Cxnt31993FirmwareUpdate(std::shared_ptr<Cxnt31993Device> device)
    : CFirmwareUpdate(device), cxnt_(device.get()) {}

// Resends the identical packet while the chip answers CommandRetry. Another result, success or
// failure, goes back at once, and using up the attempts gives CommandFailed, so callers never see
// CommandRetry.
result_e Cxnt31993FirmwareUpdate::send_firmware_packet(std::uint8_t command, const std::uint8_t* payload,
                                                       std::uint32_t length) {
    auto& protocol = cxnt_->get_protocol();
    for (int attempt = 0; attempt < packet_attempts; ++attempt) {
        const auto r = protocol.send_firmware_packet(command, payload, length);
        if (r == result_e::CommandRetry) {
            GlobalLogger::debug(
                "Cxnt31993FirmwareUpdate::send_firmware_packet_impl: firmware update command again received, retry {}",
                attempt);
            cxnt_->timing().sleep(packet_retry_pause);
            continue;
        }
        // Only adds a log line with the packet size; the error is still returned below and not
        // retried.
        if (r == result_e::CommandValueOutOfRange) {
            GlobalLogger::error(
                "Cxnt31993FirmwareUpdate::send_firmware_packet_impl: command {:#04x} failed with out of range error, "
                "packet size: {}",
                command, length);
        }
        return r;
    }
    return result_e::CommandFailed;
}

// Reads the header of a dual-partition image and sets the ranges for the transfer. The size check
// comes first because the reads below touch fixed offsets and the payload size is a subtraction
// that would wrap for a shorter image.
Cxnt31993FirmwareUpdate::cx31993_header_t Cxnt31993FirmwareUpdate::create_cx31993_header() {
    const auto& image = *image_;
    if (image.size() < dual_header_size) {
        fail(result_e::FirmwareBundleInvalid, "Cxnt31993FirmwareUpdate::create_cx31993_header: header too small");
    }
    const std::uint8_t* p = image.data();
    cx31993_header_t h{le32(p), le32(p + 4), le32(p + 8), le32(p + 12), le32(p + 16)};
    payload_offset_ = dual_header_size;
    payload_size_ = static_cast<std::uint32_t>(image.size() - dual_header_size);
    // Clearing the signature range makes start() and send_firmware count progress for the payload
    // alone.
    signature_offset_ = 0;
    signature_size_ = 0;
    // The version words are stored lowest part first: 0, 60, 52, 7 is logged as 7.52.60.0.
    const auto w = le16(p + 20), x = le16(p + 22), y = le16(p + 24), z = le16(p + 26);
    GlobalLogger::info("Cxnt31993FirmwareUpdate::create_cx31993_header: fw image information:");
    log_header(h);
    GlobalLogger::info("version {}.{}.{}.{} (W: {:#06x} X: {:#06x} Y: {:#06x} Z: {:#06x})", z, y, x, w, w, x, y, z);
    return h;
}

// Checks one entry of the container: it must start behind the header, end inside the image and
// match its CRC. The bounds have to be checked before the CRC, which reads the whole range.
void Cxnt31993FirmwareUpdate::validate_sngl_file_header(const sngl_entry_t& entry) {
    const std::string prefix = "Cxnt31993FirmwareUpdate::validate_sngl_file_header: ";
    const auto& image = *image_;
    if (entry.offset < sngl_header_size) {
        fail(result_e::FirmwareBundleInvalid,
             prefix + fmt::format("file offset is less than header size, {} vs {}", entry.offset, sngl_header_size));
    }
    // Offset and size are summed in 64 bits: a wrapped sum would pass the check.
    const std::uint64_t end = static_cast<std::uint64_t>(entry.offset) + entry.size;
    // Offset 0xFFFFFFF0 with size 0x20 gives 0x100000010 here and is refused; in 32 bits it would
    // wrap to 0x10. An entry may end exactly at the end of the image.
    if (end > image.size()) {
        fail(result_e::FirmwareBundleInvalid,
             prefix + fmt::format("file size is greater than fw image size, {} vs {}", end, image.size()));
    }
    const auto crc = crc32(image.data() + entry.offset, entry.size);
    if (crc != entry.crc) {
        fail(result_e::FirmwareBundleInvalid,
             prefix + fmt::format("calculated crc does not match fw image crc, {:#010x} vs {:#010x}", crc, entry.crc));
    }
}

// Checks a SNGL container against itself and against the connected device, then finds the firmware
// and the optional signature in it. refuse() throws, so each check may assume that the earlier
// ones held.
Cxnt31993FirmwareUpdate::cx31993_header_t Cxnt31993FirmwareUpdate::create_cx2088x_header_sngl() {
    const std::string prefix = "Cxnt31993FirmwareUpdate::create_cx2088x_header_sngl: ";
    auto refuse = [&](const std::string& text) { fail(result_e::FirmwareBundleInvalid, prefix + text); };
    const auto& image = *image_;
    if (image.size() < sngl_header_size) {
        refuse("fw image too small");
    }
    const std::uint8_t* p = image.data();
    // The CRC starts at byte 8, because the first eight bytes hold the id and the stored CRC
    // itself. It is compared further down, so an image of the wrong kind or for another device is
    // reported as such and not as a CRC mismatch.
    const auto computed = crc32(p + 8, image.size() - 8);
    if (!is_id(p, "SNGL")) {
        refuse("fw image id is not SNGL");
    }
    if (!is_id(p + 12, "SNGL")) {
        refuse("fw image id2 is not SNGL");
    }
    const auto id = cxnt_->get_hardware_id();
    const auto vid = le16(p + 24), pid = le16(p + 26);
    // The product and vendor ids in the image must equal those of the connected device, so an
    // image built for another product stops here before a packet is sent.
    if (pid != id.product_id) {
        refuse(fmt::format("pid in fw image does not match device pid, {:#06x} vs {:#06x}", pid, id.product_id));
    }
    if (vid != id.vendor_id) {
        refuse(fmt::format("vid in fw image does not match device vid, {:#06x} vs {:#06x}", vid, id.vendor_id));
    }
    const auto type = le32(p + 16);
    if (type != sngl_type_sfs) {
        refuse(fmt::format("fw image type is not SFS, {} vs {}", type, sngl_type_sfs));
    }
    const auto entries = le16(p + 28);
    if (entries == 0) {
        refuse("sfs file doesn't contain any file");
    }
    if (computed != le32(p + 4)) {
        refuse(fmt::format("calculated crc does not match fw image crc, {:#010x} vs {:#010x}", computed, le32(p + 4)));
    }
    const auto version = le32(p + 32);
    if (version != sngl_file_version) {
        refuse(fmt::format("fw file version {} is not supported", version));
    }
    const auto total = le32(p + 8);
    // The stored total must equal the real size exactly; a truncated image and one with extra
    // bytes at its end are both refused.
    if (total != image.size()) {
        refuse(fmt::format("fw image size does not match file size, {} vs {}", total, image.size()));
    }
    std::optional<sngl_entry_t> firmware, signature;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = sngl_entries_at + i * sngl_entry_size;
        // An entry table that runs past the image is a malformed container.
        if (at + sngl_entry_size > image.size()) {
            refuse(fmt::format("file entry {} is beyond the fw image", i));
        }
        const sngl_entry_t e{le32(p + at + 4), le32(p + at + 8), le32(p + at + 12)};
        // Entries with other tags are skipped. If a tag occurs twice, the later entry replaces the
        // earlier one.
        if (is_id(p + at, "SFSX")) {
            GlobalLogger::info("Cxnt31993FirmwareUpdate::create_cx2088x_header_sngl: found SFS file index {}", i);
            firmware = e;
        } else if (is_id(p + at, "SIGN")) {
            GlobalLogger::info("Cxnt31993FirmwareUpdate::create_cx2088x_header_sngl: found SIGN file index {}", i);
            signature = e;
        }
    }
    if (!firmware) {
        refuse("sfs file doesn't contain any SFSX files");
    }
    // A container with a single entry may come unsigned; from two entries on, a SIGN entry is
    // required.
    if (entries >= 2 && !signature) {
        refuse(fmt::format("sfs file doesn't contain any SIGN files, but it has {} files", entries));
    }
    // Both entries are checked before the members below change, so a refused image leaves the
    // earlier ranges in place.
    validate_sngl_file_header(*firmware);
    if (signature) {
        validate_sngl_file_header(*signature);
    }
    payload_offset_ = firmware->offset;
    payload_size_ = firmware->size;
    signature_offset_ = 0;
    signature_size_ = 0;
    // The CRC word sent to the chip comes from byte 36 of the container; it is neither the
    // container CRC at byte 4 nor the CRC of an entry. Update type and signature word are fixed
    // for this format.
    cx31993_header_t h{vid, pid, sngl_update_type, sngl_signature, le32(p + 36)};
    GlobalLogger::info("Cxnt31993FirmwareUpdate::create_cx2088x_header: fw image information:");
    log_header(h);
    // The signature range was set to zero above, so an unsigned image cannot inherit one from an
    // earlier run.
    if (signature) {
        signature_offset_ = signature->offset;
        signature_size_ = signature->size;
        GlobalLogger::info("Detected singed firmware image");
        GlobalLogger::info("signature size:            {:#010x}", signature->size);
        GlobalLogger::info("signature crc:             {:#010x}", signature->crc);
        GlobalLogger::info("signature offset:          {:#010x}", signature->offset);
    }
    return h;
}

// Opens the transfer on the chip and sizes the progress stage only after the chip has accepted.
// The header builder must already have set payload_size_ and signature_size_.
void Cxnt31993FirmwareUpdate::start(const cx31993_header_t& header, UpdateProgress& progress, std::size_t stage) {
    const auto bytes = header.bytes();
    const auto r = send_firmware_packet(cmd_fwu_start, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (r != result_e::Success) {
        fail(result_e::CommandFailed, fmt::format("Cxnt31993FirmwareUpdate::start: could not start fwu (fwu_start) - {}", r));
    }
    // Signature and payload share one stage: 256 signature bytes and a payload of 100000 make a
    // total of 100256. send_firmware adds the signature size to its position to match.
    if (signature_size_ > 0) {
        progress.set_stage(stage, "fm3+sig", static_cast<std::uint64_t>(signature_size_) + payload_size_);
    } else {
        progress.set_stage(stage, "fm3", payload_size_);
    }
    progress.set_current_stage(stage);
}

// Sends the signature in chunks, each preceded by its offset and length. A 70-byte signature goes
// out as offsets 0, 32 and 64 with lengths 32, 32 and 6, followed by a closing packet.
void Cxnt31993FirmwareUpdate::send_signature(UpdateProgress& progress) {
    progress.set_text("Firmware update: Sending signature");
    const std::uint8_t* signature = image_->data() + signature_offset_;
    std::array<std::uint8_t, 8 + data_packet> packet{};
    for (std::uint32_t sent = 0; sent < signature_size_; sent += data_packet) {
        const auto n = std::min(data_packet, signature_size_ - sent);
        put32(packet.data(), sent);
        put32(packet.data() + 4, n);
        std::memcpy(packet.data() + 8, signature + sent, n);
        // Sends just the 8 + n bytes in use; the buffer is reused, so after a short last chunk its
        // tail still holds bytes of the previous one.
        const auto r = send_firmware_packet(cmd_fwu_signature, packet.data(), 8 + n);
        if (r != result_e::Success) {
            fail(result_e::CommandFailed,
                 fmt::format("Cxnt31993FirmwareUpdate::send_signature: failed to send fwu packet (fwu_cont) - {}", r));
        }
        progress.report_stage_progress(sent);
    }
    GlobalLogger::info("Cxnt31993FirmwareUpdate::send_signature: sending empty signature packet");
    std::array<std::uint8_t, signature_closing_packet> closing{};
    // The closing packet carries the full signature size as its offset and zeros elsewhere, so its
    // length field is 0. It always has 48 bytes.
    put32(closing.data(), signature_size_);
    const auto r = send_firmware_packet(cmd_fwu_signature, closing.data(), signature_closing_packet);
    if (r != result_e::Success) {
        fail(result_e::CommandFailed,
             fmt::format("Cxnt31993FirmwareUpdate::send_signature: failed to send fwu packet (fwu_cont) - {}", r));
    }
}

// Data packets carry no offset, unlike signature packets, so the order of sending alone places
// them and none may be skipped or sent out of turn.
void Cxnt31993FirmwareUpdate::send_firmware(UpdateProgress& progress) {
    progress.set_text("Firmware update in progress");
    const std::uint8_t* payload = image_->data() + payload_offset_;
    std::array<std::uint8_t, data_packet> packet{};
    std::uint32_t counter = 0;
    for (std::uint32_t at = 0; at < payload_size_; at += data_packet, ++counter) {
        // The last packet is sent at full size too, so it needs clearing first: a 70-byte payload
        // takes three packets, the last with 6 data bytes and 26 zeros. Without this, bytes of the
        // previous packet would follow the data.
        packet.fill(0);
        std::memcpy(packet.data(), payload + at, std::min(data_packet, payload_size_ - at));
        GlobalLogger::debug("Cxnt31993FirmwareUpdate::send_firmware: Update blocknumber {}:{:#04x}{:#04x}{:#04x}",
                            counter, packet[0], packet[1], packet[2]);
        const auto r = send_firmware_packet(cmd_fwu_data, packet.data(), data_packet);
        if (r != result_e::Success) {
            fail(result_e::CommandFailed,
                 fmt::format("Cxnt31993FirmwareUpdate::send_firmware: failed to send fwu packet (fwu_cont) - {}", r));
        }
        // The position counts from the start of the signature, because that was sent first within
        // the same stage.
        progress.report_stage_progress(static_cast<std::uint64_t>(at) + signature_size_);
    }
}

// Asks the chip to validate what it received. An error answer stops the update before finalize
// sends the end command; after a good one the chip gets a fixed 5 s to work.
void Cxnt31993FirmwareUpdate::check_crc(UpdateProgress& progress) {
    progress.set_text_and_percent("Firmware validation", 0, false);
    const std::uint8_t argument = crc_check_argument;
    const auto r = send_firmware_packet(cmd_check_crc, &argument, 1);
    if (r != result_e::Success) {
        fail(result_e::CommandFailed, fmt::format("Cxnt31993FirmwareUpdate::check_crc: failed to validate crc - {}", r));
    }
    cxnt_->timing().sleep(crc_check_wait);
}

// Ends the transfer and also restarts the device, so callers must not call reset() again. The
// one-second pause lets the chip finish before the reset command reaches it.
void Cxnt31993FirmwareUpdate::finalize(UpdateProgress& progress) {
    progress.set_percent(100, true);
    const auto r = send_firmware_packet(cmd_fwu_end, nullptr, 0);
    if (r != result_e::Success) {
        fail(result_e::CommandFailed,
             fmt::format("Cxnt31993FirmwareUpdate::finalize: could not complete FWU (fwu_end) - {}", r));
    }
    cxnt_->timing().sleep(end_wait);
    reset(progress);
}

// Called from finalize, and directly after an SPI update, which does not go through finalize. A
// refused reset is reported as DeviceNotRebooted, which sets it apart from a failed transfer.
void Cxnt31993FirmwareUpdate::reset(UpdateProgress& progress) {
    GlobalLogger::info("Cxnt31993FirmwareUpdate::reset: Updated completed, now requesting device to reset");
    // The chip restarts as soon as it has taken the reset, often before its answer reaches
    // the host.
    const auto r = cxnt_->restarting_exchange(1, [this] { return send_firmware_packet(cmd_reset, nullptr, 0); });
    if (r != result_e::Success) {
        fail(result_e::DeviceNotRebooted, fmt::format("Cxnt31993FirmwareUpdate::reset: failed to reset device - {}", r));
    }
    progress.set_text_stage_percent("Waiting for device to reenumerate", fw_update_stage_e::WaitingForDeviceToReenumerate,
                                    0, false);
    GlobalLogger::info("Cxnt31993FirmwareUpdate::reset: Waiting for device to reboot after RESET command");
    // Waits up to the given 12 s for the device to go and come back. Code that talks to the chip
    // afterwards calls initialize_io first, since the restart can take the interface away.
    cxnt_->wait_for_fwu_reboot(reboot_wait, CDevice::fwu_reboot_expectation_e::RebootAndReturn);
}

// Checks that the updated chip answers a version query; the numbers themselves are not compared.
// If both parts were updated, the DSP is the one asked, and without an update nothing is sent.
void Cxnt31993FirmwareUpdate::verify_after_update(bool fm3_updated, bool dsp_updated) {
    if (!fm3_updated && !dsp_updated) {
        return;
    }
    const bool dsp = dsp_updated && cxnt_->has_dsp();
    cxnt_->initialize_io();
    auto& protocol = cxnt_->get_protocol();
    std::uint16_t a = 0, b = 0, c = 0, d = 0;
    auto attempt = [&] {
        return dsp ? protocol.get_dsp_firmware_version(a, b, c, d) : protocol.get_firmware_version(a, b, c, d);
    };
    Retry retry(attempt);
    retry.message = dsp ? "Cxnt31993FirmwareUpdate::verify_after_update: DSP I2C not ready, retrying"
                        : "Cxnt31993FirmwareUpdate::verify_after_update: FM3 not ready, retrying";
    retry.retries = verify_retries;
    retry.delay = verify_retry_pause;
    retry.sleep = [this](std::chrono::milliseconds ms) { cxnt_->timing().sleep(ms); };
    // Only the two packet errors are seen as a chip still starting up and retried; other errors
    // end the wait at once.
    retry.retry_if(result_e::CommandInvalidPacket).retry_if(result_e::CommandUnexpectedPacket);
    auto r = retry();
    if (r == result_e::Success) {
        return;
    }
    // A packet error that outlasts the retries is turned into DeviceNotRespondingAfterUpdate;
    // other errors keep their own code.
    if (r == result_e::CommandInvalidPacket || r == result_e::CommandUnexpectedPacket) {
        r = result_e::DeviceNotRespondingAfterUpdate;
    }
    fail(r, fmt::format("Cxnt31993FirmwareUpdate::verify_after_update: device did not recover after firmware update "
                        "({}): {}",
                        dsp ? "DSP" : "FM3", r));
}

// Compares the bundle with the device first and enters maintenance only after that, so a DSP image
// for a device without a DSP is refused before the device is touched. The DSP is written before
// the main chip, whose update ends with a restart.
void Cxnt31993FirmwareUpdate::perform_actual_firmware_update(FirmwareBundle& bundle,
                                                             const fw_update_options_t& options,
                                                             UpdateProgress& progress) {
    const std::string prefix = "Cxnt31993FirmwareUpdate::perform_actual_firmware_update: ";
    GlobalLogger::info("Cxnt31993FirmwareUpdate::perform_actual_firmware_update");
    const auto fm3 = cxnt_->get_main_component();
    const auto dsp_component = cxnt_->get_dsp_component();
    const bool has_dsp = cxnt_->has_dsp();
    const auto bootloader = cxnt_->get_bootloader_component();
    // A bare component stands in when the device has none, so the bundle can still be searched;
    // this is how a DSP image for a device without a DSP is noticed.
    const auto dsp_asked = dsp_component.value_or(cxnt_->make_component(component_type_e::DSP));
    const auto bootloader_asked = bootloader.value_or(cxnt_->make_component(component_type_e::FirmwareBootloader));

    const bool fm3_wanted = bundle.has_component(fm3);
    const bool dsp_supplied = bundle.has_component(dsp_asked);
    const bool bootloader_supplied = bundle.has_component(bootloader_asked);
    bool update_fm3 = false;
    bool update_dsp = false;
    if (fm3_wanted) {
        update_fm3 = !is_update_required(fm3, fm3.version, bundle, options, false);
    }
    if (dsp_supplied) {
        if (!has_dsp || !dsp_component) {
            fail(result_e::FirmwareBundleInvalid, prefix + "DSP payload supplied to non-DSP device");
        }
        update_dsp = !is_update_required(*dsp_component, dsp_component->version, bundle, options, false);
    } else if (has_dsp) {
        GlobalLogger::warning("Cxnt31993FirmwareUpdate::perform_actual_firmware_update: DSP is detected, but DSP component not supplied");
    }
    if (!fm3_wanted) {
        GlobalLogger::warning("Cxnt31993FirmwareUpdate::perform_actual_firmware_update: FM3 component missing in bundle");
    }
    GlobalLogger::info("CxntFirmwareUpdate::perform_actual_firmware_update: performing CX3199x firmware update");
    cxnt_->enter_maintenance();
    // Runs when the function is left, also when fail() throws, so the device does not stay in
    // maintenance after an error.
    deferred_call leave_maintenance([this] { cxnt_->exit_maintenance(); });

    // Stages are added in the order in which they will run. A bootloader gets one only together
    // with a DSP update; on its own in the bundle it is not written. An index left at 0 is not
    // used.
    std::size_t bootloader_stage = 0, dsp_stage = 0, fm3_stage = 0;
    if (update_dsp) {
        if (bootloader_supplied) {
            bootloader_stage = progress.add_stage();
        }
        dsp_stage = progress.add_stage();
    }
    if (update_fm3) {
        fm3_stage = progress.add_stage();
    }
    auto& protocol = cxnt_->get_protocol();
    if (update_dsp) {
        const auto dsp_image = bundle.get_component(*dsp_component);
        if (!dsp_image) {
            fail(result_e::FirmwareBundleInvalid, prefix + "Invalid DSP firmware bundle");
        }
        progress.start_component(*dsp_component);
        // With a bootloader in the bundle, both images go to the fast updater in one run;
        // otherwise the regular updater writes the DSP image alone.
        if (bootloader_supplied) {
            GlobalLogger::debug("Cxnt31993FirmwareUpdate::perform_actual_firmware_update: bootloader found in bundle using i2c fast update");
            const auto boot_image = bundle.get_component(bootloader_asked);
            if (!boot_image) {
                fail(result_e::FirmwareBundleInvalid, prefix + "Invalid bootloader bundle");
            }
            GlobalLogger::debug("Cxnt31993FirmwareUpdate::perform_actual_firmware_update: DSP firmware size: {} bytes", dsp_image->size());
            GlobalLogger::debug("Cxnt31993FirmwareUpdate::perform_actual_firmware_update: Bootloader size: {} bytes", boot_image->size());
            CxntAS33970FastUpdate fast(dsp_image->data(), dsp_image->size(), boot_image->data(), boot_image->size(),
                                       protocol, progress, dsp_stage, *dsp_component, bootloader_stage,
                                       bootloader_asked);
            fast.update();
        } else {
            GlobalLogger::debug("Cxnt31993FirmwareUpdate::perform_actual_firmware_update: no bootloader in the bundle, using regular update");
            CxntAs33970Updater updater(dsp_image->data(), dsp_image->size(), protocol, progress, dsp_stage);
            updater.run();
        }
        progress.complete_component(result_e::Success, fw_update_status_e::UpdatedWithoutReboot);
    }
    if (update_fm3) {
        progress.start_component(fm3);
        auto image = bundle.get_component(fm3);
        if (!image) {
            fail(result_e::FirmwareBundleInvalid, prefix + "Invalid FM3 firmware bundle");
        }
        // The header builders and send methods work on image_, so it must be set before they are
        // called.
        image_ = std::move(image);
        const auto chipset = protocol.chipset();
        // Read before the update starts, this is the version the device was running. It selects
        // the SPI path and is named in the error if the old firmware comes back.
        const auto version = cxnt_->details().firmware_version().to_string();
        const bool spi_release = std::find(spi_flash_versions.begin(), spi_flash_versions.end(), version) !=
                                 spi_flash_versions.end();
        if (chipset == chipset_e::DualPartition) {
            // A chip that left before it took the reset (its write failing as it went) is
            // back running from the partition it ran: the image did not take. What it says it
            // runs is the outcome; a chip that cannot be asked is left to its listing.
            using words_t = std::array<std::uint16_t, 4>;
            const auto running = [this](words_t& w) {
                return cxnt_->get_protocol().get_firmware_version(w[0], w[1], w[2], w[3]);
            };
            std::string offered;
            bundle.get_component_details(fm3, "", offered);
            words_t before{};
            // The comparison makes sense only if the bundle names a version other than the running
            // one and the chip answered beforehand; with equal versions, unchanged numbers would
            // prove nothing.
            const bool known = !offered.empty() && offered != version && running(before) == result_e::Success;
            const auto header = create_cx31993_header();
            start(header, progress, fm3_stage);
            send_firmware(progress);
            finalize(progress);
            words_t after{};
            if (known) {
                // The restart may have closed the interface, so it is opened again before the chip
                // is asked.
                cxnt_->initialize_io();
                if (running(after) == result_e::Success && after == before) {
                    fail(result_e::DeviceRejectedFirmware,
                         fmt::format("Cxnt31993FirmwareUpdate::perform_actual_firmware_update: the device came back "
                                     "at {}, not at {}",
                                     version, offered));
                }
            }
        } else if (chipset == chipset_e::SingleImage && cxnt_->get_product_id() == spi_flash_product && spi_release) {
            // This path hands over the whole image without a header builder, so the container
            // checks do not apply to it. It restarts the device itself because finalize is not
            // called.
            CxntSpiUpdater spi(image_->data(), image_->size(), protocol, progress, fm3_stage);
            spi.update();
            reset(progress);
        } else if (chipset == chipset_e::SingleImage) {
            // The builder has to come first: it refuses a bad image before the chip is told to
            // start, and it sets the ranges that the steps below use.
            const auto header = create_cx2088x_header_sngl();
            start(header, progress, fm3_stage);
            // An unsigned image leaves the size at 0; skipping the call also avoids sending the
            // closing packet.
            if (signature_size_ > 0) {
                send_signature(progress);
            }
            send_firmware(progress);
            check_crc(progress);
            finalize(progress);
        } else {
            fail(result_e::DeviceUnsupported, prefix + "unsupported device");
        }
        progress.complete_component(result_e::Success, fw_update_status_e::UpdatedWithoutReboot);
    }
    GlobalLogger::info("Cxnt31993FirmwareUpdate::perform_actual_firmware_update: Firmware update ok");
    // Also reached when nothing needed updating, so progress ends as completed in that case too.
    progress.set_completed();
}

}  // namespace ulvor::dci
