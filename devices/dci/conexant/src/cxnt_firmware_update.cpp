/*
 * Writes an S-record image from a firmware bundle into the EEPROM of a Conexant chip.
 * perform_actual_firmware_update drives the work and runs parse_fwbundle twice over the text held
 * in image_. The Parse pass writes no image data to the device; it collects totals, the chip
 * family, a copy of the first 1024 bytes and the address ranges to spare, and the Write pass
 * relies on all of these. The order is therefore fixed: Parse has to reach its S7 record before
 * Write starts. Malformed or unsuitable images end in an exception, while a failed EEPROM write
 * makes the Write pass return false.
 */
#include "dci/conexant/cxnt_firmware_update.h"

#include <algorithm>
#include <string>

#include "dci/common/deferred_call.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/conexant/cxnt_device.h"
#include "dci/update/update_progress.h"

namespace ulvor::dci {
namespace {

using namespace std::chrono_literals;

// The fixed head of an S3 record: two characters of type, two of byte count and eight of address.
// The data digits start at this offset from the record's S.
constexpr std::size_t min_record_characters = 12;
constexpr std::uint32_t image_copy_size = 1024;
constexpr std::uint32_t ser_field = 0x0038;
// Parsing accounts for the first 10 percent of the progress bar; write_progress spreads the
// remaining 90 over the payload.
constexpr std::uint32_t writing_start_percent = 10;
constexpr auto reenumeration_wait = 15000ms;

bool is_line_break(char c) { return c == '\r' || c == '\n'; }

}  // namespace

// The base gets a copy of the shared pointer, not a moved one, because device.get() is evaluated
// after it and would otherwise yield null. cxnt_ owns nothing, so the device has to outlive this
// object.
CxntFirmwareUpdate::CxntFirmwareUpdate(std::shared_ptr<CxntDevice> device) : CFirmwareUpdate(device), cxnt_(device.get()) {}

fw_update_capabilities_t CxntFirmwareUpdate::get_update_capabilities(component_type_e component) {
    // A device in recovery is offered for update at once by the legacy DFU way, without asking the
    // base class.
    if (cxnt_->is_recovery_device()) {
        fw_update_capabilities_t c;
        c.can_be_updated_now = true;
        c.legacy_dfu_update = true;
        return c;
    }
    return CFirmwareUpdate::get_update_capabilities(component);
}

// The fields of a record follow each other without separators, so the count alone tells where a
// number ends. std::stoul throws std::invalid_argument when the characters do not begin with a
// number.
unsigned long CxntFirmwareUpdate::parse_hex(const char* characters, std::size_t count) {
    return std::stoul(std::string(characters, count), nullptr, 16);
}

// Tests whether the range overlaps an entry of ignore_, whose ends are inclusive. The length must
// be at least 1, since 0 would put the last address before the first. The sum is made in 64 bits
// so that a record near the top of the address space does not wrap.
bool CxntFirmwareUpdate::is_ignored(std::uint32_t address, std::uint32_t length) const {
    const std::uint64_t last = static_cast<std::uint64_t>(address) + length - 1;
    for (const auto& e : ignore_) {
        if (e.end >= address && e.start <= last) {
            return true;
        }
    }
    return false;
}

// Works on copy_ alone, so Parse must have gone through all records first. The two-byte fields are
// stored low byte first: 0x42 0x00 reads as 0x0042.
std::size_t CxntFirmwareUpdate::build_ignore_list() {
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(copy_[at] | (copy_[at + 1] << 8)); };
    const std::uint16_t ser = u16(ser_field);
    GlobalLogger::debug("CxntFirmwareUpdate: CustomInfo:");
    GlobalLogger::debug("CxntFirmwareUpdate: VerStrAddr {:#06x} CpxPatchVer {:#04x} {:#04x} {:#04x}", u16(0x20),
                        copy_[0x22], copy_[0x23], copy_[0x24]);
    GlobalLogger::debug("CxntFirmwareUpdate: SpxPatchVer {:#04x} {:#04x} {:#04x} {:#04x}", copy_[0x25], copy_[0x26],
                        copy_[0x27], copy_[0x28]);
    GlobalLogger::debug("CxntFirmwareUpdate: LaySign {:#04x} Layver {:#04x} ApplicStatus {:#04x}", copy_[0x29],
                        copy_[0x2A], copy_[0x2B]);
    GlobalLogger::debug("CxntFirmwareUpdate: VendorID {:#06x} ProductID {:#06x} RevID {:#06x}", u16(0x2C), u16(0x2E),
                        u16(0x30));
    GlobalLogger::debug("CxntFirmwareUpdate: Lang {:#06x} Man {:#06x} Prod {:#06x} Ser {:#06x}", u16(0x32), u16(0x34),
                        u16(0x36), ser);
    ignore_.clear();
    // This byte is the one logged above as ApplicStatus; the device keeps its own value through
    // the update.
    ignore_.push_back({0x002B, 0x002B});
    // A descriptor beyond the image copy cannot be measured: it counts as no entry.
    if (ser != 0 && ser < image_copy_size) {
        GlobalLogger::debug("CxntFirmwareUpdate: SerialNumberString Length {:#04x} Type {:#04x}", copy_[ser],
                            static_cast<std::uint32_t>(ser) + 1 < image_copy_size ? copy_[ser + 1] : 0);
        // The first byte of the descriptor is its whole length, so the last address is start plus
        // length minus one: 0x0042 with length 0x16 gives 0x0042-0x0057. A length of 0 still
        // spares the single byte at the start instead of ending before it.
        const std::uint32_t end = std::max<std::uint32_t>(ser, ser + copy_[ser]) - (copy_[ser] > 0 ? 1 : 0);
        ignore_.push_back({ser, static_cast<std::uint16_t>(std::min<std::uint32_t>(end, 0xFFFF))});
    }
    ignore_.push_back({0x0000, 0x0002});
    GlobalLogger::debug("CxntFirmwareUpdate: Ignore list no of entries: {:02}", ignore_.size());
    for (std::size_t i = 0; i < ignore_.size(); ++i) {
        GlobalLogger::debug("CxntFirmwareUpdate: Entry {:02} Address {:#06x}-{:#06x}", i, ignore_[i].start,
                            ignore_[i].end);
    }
    return ignore_.size();
}

// Turns the character found after "CX" in the image into a device type. Without a known character
// the type is 0, and the Write pass goes on only if the device reports the same type as the file.
void CxntFirmwareUpdate::get_devicefamily() {
    if (family_character_ == '3') {
        file_type_ = cxnt_type_cx2077x;
        GlobalLogger::info(
            "CxntFirmwareUpdate::get_devicefamily: s37_file.FileType: CX2077x bb (Overwritten by signature)");
    } else if (family_character_ == 'A') {
        file_type_ = cxnt_type_cx2198x;
        GlobalLogger::info("CxntFirmwareUpdate::get_devicefamily: s37_file.FileType: CX2198x (Overwritten by signature)");
    } else {
        file_type_ = 0;
        GlobalLogger::info(
            "CxntFirmwareUpdate::get_devicefamily: s37_file.FileType: Not supported (Overwritten by signature)");
    }
}

// One walk over the records serves each pass, so what Parse has checked is cut up in the same way
// when it is written. Returns false only after a failed write; status is changed only by a Write
// pass that reaches the S7 record.
bool CxntFirmwareUpdate::parse_fwbundle(pass_e pass, fw_update_status_e& status, UpdateProgress& progress) {
    auto& memop = cxnt_->get_memory_operation();
    if (pass != pass_e::Parse) {
        // file_type_ comes from the Parse pass. The comparison stands ahead of the loop so that an
        // image for another chip family is refused before its first record is written.
        if (file_type_ != cxnt_->get_device_type()) {
            GlobalLogger::error(
                "CxntFirmwareUpdate::parse_fwbundle: Conexant device type: {} doesn't match with the firmware file: {}",
                cxnt_->get_device_type(), file_type_);
            throw dci_exception(result_e::DeviceIsInaccessible,
                                "Conexant device type doesn't match with the firmware file");
        }
        // Parse leaves handled_ at the full payload; without this reset the writing progress would
        // start at its end.
        handled_ = 0;
    } else {
        // The state belongs to one image, so nothing from an earlier run may leak into the totals,
        // the family or the ranges to spare.
        records_ = payload_ = handled_ = high_address_ = checksum_errors_ = write_failures_ = 0;
        file_type_ = 0;
        family_character_ = 0;
        ignore_.clear();
        copy_.fill(0);
    }
    const std::vector<std::uint8_t> empty;
    const auto& image = image_ ? *image_ : empty;
    const char* text = reinterpret_cast<const char*>(image.data());
    const std::size_t size = image.size();
    bool ok = true;
    std::size_t pos = 0;
    auto write_progress = [&] {
        // A payload of 0 would divide by zero. With 4096 of 8192 bytes handled the result is 4096
        // * 90 / 8192 + 10 = 55 percent; the product is made in 64 bits so that it cannot overflow
        // for large images.
        if (pass == pass_e::Write && payload_ > 0) {
            progress.set_percent(static_cast<std::uint32_t>(static_cast<std::uint64_t>(handled_) * 90 / payload_ +
                                                            writing_start_percent),
                                 true);
        }
    };
    for (;;) {
        while (pos < size && is_line_break(text[pos])) {
            ++pos;
        }
        // pos never exceeds size here, so the subtraction cannot wrap. An empty image, or one
        // whose text ends before an S7 record, is caught by this test.
        if (size - pos < min_record_characters) {
            GlobalLogger::error("CxntFirmwareUpdate::Invalid firmware file");
            throw dci_exception(result_e::FirmwareBundleInvalid, "Invalid firmware file");
        }
        if (text[pos] != 'S' && text[pos] != 's') {
            throw dci_exception(result_e::FirmwareBundleInvalid, "Invalid firmware bundle: SType is not S");
        }
        const char type = text[pos + 1];
        std::size_t advance = 0;
        // The S7 record ends the image. Its fields are not read, and the work that closes a pass
        // follows the loop.
        if (type == '7') {
            break;
        }
        const std::size_t remaining = size - pos - min_record_characters;
        const unsigned long n = parse_hex(text + pos + 2, 2);
        if (type == '3') {
            // The window of 2n+2 characters is wider than the 2n-8 that data and checksum occupy.
            // The search for the line feed below looks through all of it, so it has to lie within
            // the image.
            if (2 * n + 2 > remaining) {
                GlobalLogger::error(
                    "CxntFirmwareUpdate::Payload size: {} is bigger than the size of remaining firmware data {}",
                    2 * n + 2, remaining);
                throw dci_exception(result_e::FirmwareBundleInvalid,
                                    "Payload size is bigger than the remaining firmware data");
            }
            const auto address = static_cast<std::uint32_t>(parse_hex(text + pos + 4, 8));
            // The checksum covers the count, the four address bytes and the data, so the sum
            // starts with the first two and grows as the data is decoded.
            std::uint32_t sum = static_cast<std::uint32_t>(n) + (address >> 24) + ((address >> 16) & 0xFF) +
                                ((address >> 8) & 0xFF) + (address & 0xFF);
            if (pass == pass_e::Parse) {
                GlobalLogger::debug("CxntFirmwareUpdate::S3 record Byte count: {:#04x} Address {:#010x}", n, address);
            }
            const std::size_t data_start = pos + 12;
            // Without a line feed in the window this start value remains; half is then n+1 and the
            // record is refused below.
            std::size_t line_feed = 2 * n + 2;
            for (std::size_t i = 0; i < 2 * n + 2; ++i) {
                if (text[data_start + i] == '\n') {
                    line_feed = i;
                    break;
                }
            }
            // Halving absorbs an optional carriage return. With n = 6 there are four characters of
            // data and checksum, so the line feed is at index 4, or 5 after a carriage return, and
            // both give 2 = n - 4.
            const long half = static_cast<long>(line_feed / 2);
            // The test for n < 4 comes first because n is unsigned and n - 4 would wrap.
            if (n < 4 || half != static_cast<long>(n - 4)) {
                const long expected = static_cast<long>(n) - 4;
                GlobalLogger::error(
                    "CxntFirmwareUpdate::Payload size: {} is not matching with the length of actual payload record "
                    "data {}",
                    expected, half);
                throw dci_exception(
                    result_e::FirmwareBundleInvalid,
                    fmt::format("Payload size: {} is not matching with the length of actual payload record data {}",
                                expected, half));
            }
            std::vector<std::uint8_t> data;
            if (n >= 5) {
                // The count includes four address bytes and one checksum byte, which leaves n - 5
                // bytes of data.
                for (unsigned long i = 0; i < n - 5; ++i) {
                    const auto b = static_cast<std::uint8_t>(parse_hex(text + data_start + 2 * i, 2));
                    data.push_back(b);
                    sum += b;
                }
            }
            const auto checksum = parse_hex(text + data_start + 2 * data.size(), 2);
            // The checksum is the ones' complement of the sum's low byte, so both add up to 0xFF.
            // For S3 06 00000040 12 A7 the sum is 0x06 + 0x40 + 0x12 = 0x58, and 0x58 + 0xA7 =
            // 0xFF. An error is only counted here; Parse reports the total after the loop and
            // throws.
            if (((sum + checksum) & 0xFF) != 0xFF) {
                GlobalLogger::debug("CxntFirmwareUpdate::S37 record checksum error record address {:#010x}", address);
                ++checksum_errors_;
            }
            // Type and count take four characters and each counted byte two more, which leads to
            // the line break behind the record.
            advance = 2 * n + 4;
            const auto length = static_cast<std::uint32_t>(data.size());
            if (pass == pass_e::Parse) {
                ++records_;
                payload_ += length;
                handled_ += length;
                // This is one past the last byte while records are gathered, and is turned into
                // the last address after the loop.
                high_address_ = std::max(high_address_, address + length);
                // The signature is recognised only at the start of a record's data; if several
                // records carry one, the last decides.
                if (length >= 3 && data[0] == 'C' && data[1] == 'X') {
                    family_character_ = data[2];
                    GlobalLogger::info("CxntFirmwareUpdate::CX {}", family_character_);
                }
                // The sum is widened to 64 bits so that a very high address cannot wrap round and
                // land in the copy.
                for (std::uint32_t i = 0; i < length && static_cast<std::uint64_t>(address) + i < image_copy_size; ++i) {
                    copy_[address + i] = data[i];
                }
            } else if (pass == pass_e::Write) {
                handled_ += length;
                // A record that touches a spared range is written byte by byte. Sixteen bytes at
                // 0x0020 overlap 0x002B, so fifteen single writes are made and that one address
                // keeps its content.
                if (length > 0 && is_ignored(address, length)) {
                    GlobalLogger::debug(
                        "CxntFirmwareUpdate::part of record shall be ignored address {:#010x} size {:#04x}", address,
                        length);
                    for (std::uint32_t i = 0; i < length; ++i) {
                        if (is_ignored(address + i, 1)) {
                            GlobalLogger::debug("CxntFirmwareUpdate::ignore address {:#010x} payload {:#04x}",
                                                address + i, data[i]);
                        } else if (memop.write_verify_eeprom(address + i, 1, &data[i])) {
                            GlobalLogger::debug("CxntFirmwareUpdate::Splitted record OK address {:#010x}", address + i);
                        } else {
                            GlobalLogger::error("CxntFirmwareUpdate::Splitted record FAILED {:#010x}", address + i);
                            ok = false;
                            ++write_failures_;
                        }
                    }
                } else if (length > 0 && !memop.write_verify_eeprom(address, length, data.data())) {
                    GlobalLogger::error("CxntFirmwareUpdate::FAILED unsplitted record {:#010x} {:#04x}", address,
                                        length);
                    ok = false;
                    ++write_failures_;
                }
                write_progress();
            } else if (length > 0 && !memop.verify_eeprom(address, length, data.data())) {
                GlobalLogger::info("CxntFirmwareUpdate::Verification FAILED record: {:#010x}:{:#04x}", address, length);
            }
        } else {
            // Other records (an S0 header, say) are passed over by their own byte count.
            advance = 2 * n + 4;
            write_progress();
        }
        pos += advance;
        // A failed write leaves here once its own record is done, so neither later records nor the
        // restart are reached.
        if (pos >= size || !ok) {
            return ok;
        }
    }
    if (pass == pass_e::Parse) {
        high_address_ = high_address_ > 0 ? high_address_ - 1 : 0;
        // Records may come in any address order, so the list is built only when copy_ is complete.
        build_ignore_list();
        GlobalLogger::debug("CxntFirmwareUpdate::S37 file statistics:     No of S3 {:04}", records_);
        GlobalLogger::debug("CxntFirmwareUpdate::S37 file statistics:      Payload {:06}", payload_);
        GlobalLogger::debug("CxntFirmwareUpdate::S37 file statistics: High address {:#010x}", high_address_);
        get_devicefamily();
        const std::uint16_t ser = static_cast<std::uint16_t>(copy_[ser_field] | (copy_[ser_field + 1] << 8));
        // The descriptor has two bytes of head and two per character: a length of 22 means 10
        // characters. Lengths below 2 count as 0, as the subtraction would wrap.
        const std::size_t image_length = ser < image_copy_size ? (copy_[ser] >= 2 ? (copy_[ser] - 2u) / 2u : 0) : 0;
        std::string current;
        if (cxnt_->get_device_serial_number(current) != result_e::Success) {
            // A serial number that cannot be read counts as length 0, so an image with a
            // 10-character serial is refused in that case too.
            current.clear();
        }
        GlobalLogger::info("CxntFirmwareUpdate::Firmware serial number length {} Current serial number length {}",
                           image_length, current.size());
        if (image_length == 10 && current.size() != 10) {
            GlobalLogger::error("CxntFirmwareUpdate::Firmware serial number length not accepted");
            throw dci_exception(result_e::FirmwareDowngradeNotSupported,
                                "Firmware only supports 10-character serial, while device has longer serial");
        }
        // Both refusals, for the serial length and for checksums, come before Write has touched
        // the EEPROM.
        if (checksum_errors_ > 0) {
            GlobalLogger::error("CxntFirmwareUpdate::Firmware checksum error: {} ", checksum_errors_);
            throw dci_exception(result_e::FirmwareDowngradeNotSupported, "Checksum error in firmware bundle");
        }
        progress.set_text_and_percent("CxntFirmwareUpdate::binary file verified", writing_start_percent, true);
        return true;
    }
    if (pass == pass_e::Write) {
        GlobalLogger::debug("CxntFirmwareUpdate::S37 file statistics:           S3 {:04}", records_);
        GlobalLogger::debug("CxntFirmwareUpdate::S37 file statistics:      Payload {:06}", payload_);
        GlobalLogger::debug("CxntFirmwareUpdate::S37 file statistics: High address {:#010x}", high_address_);
        GlobalLogger::info("CxntFirmwareUpdate::soft reset device if no errors {}", write_failures_);
        // The chip restarts as soon as it has taken the restart byte, often before the write
        // is done for the host.
        if (cxnt_->restarting_exchange(1, [&] { return memop.restart_device(); }) == result_e::Success) {
            progress.set_text_stage_percent("Waiting for device to reenumerate",
                                            fw_update_stage_e::WaitingForDeviceToReenumerate, 0, false);
            GlobalLogger::info("CxntFirmwareUpdate::Updated completed, device rebooted, should now re-enumerate");
            status = fw_update_status_e::UpdatedWithoutReboot;
            cxnt_->wait_for_fwu_reboot(reenumeration_wait, CDevice::fwu_reboot_expectation_e::RebootAndReturn);
            return true;
        }
        // The records have all been written by now, so a restart that does not succeed is still a
        // finished update; the status asks for a power cycle instead.
        GlobalLogger::info("CxntFirmwareUpdate::Updated completed, device should be manually disconnected");
        status = fw_update_status_e::RequiresPowerCycle;
        return true;
    }
    return true;
}

void CxntFirmwareUpdate::perform_actual_firmware_update(FirmwareBundle& bundle, const fw_update_options_t& options,
                                                        UpdateProgress& progress) {
    const component_t component = cxnt_->get_firmware_component();
    const std::string version = cxnt_->details().firmware_version().to_string();
    if (is_update_required(component, version, bundle, options, true)) {
        return;
    }
    auto image = bundle.get_component(component);
    if (!image) {
        throw dci_exception(result_e::FirmwareBundleInvalid, "Invalid firmware bundle");
    }
    // Both passes read the image through this member, so it must be set before the first of them.
    image_ = std::move(image);
    GlobalLogger::info("CxntFirmwareUpdate::perform_actual_firmware_update: performing Conexant firmware update");
    progress.start_component(component);
    cxnt_->enter_maintenance();
    // Registered only after enter_maintenance has returned, so that leaving is paired with an
    // entry that took place.
    deferred_call leave_maintenance([this] { cxnt_->exit_maintenance(); });
    GlobalLogger::info("CxntFirmwareUpdate::perform_actual_firmware_update: parse for device family");
    fw_update_status_e status = fw_update_status_e::UpdatedWithoutReboot;
    if (parse_fwbundle(pass_e::Parse, status, progress)) {
        GlobalLogger::info("CxntFirmwareUpdate::perform_actual_firmware_update: Parsed conexant file ok!");
    }
    auto& memop = cxnt_->get_memory_operation();
    // The flag is set only after Parse, so an image refused there leaves the device's status byte
    // as it was.
    memop.device_command(CxntMemoryOperation::command_e::SetUpdateFlag);
    progress.set_text_and_percent("Firmware update - writing and verification in progress", writing_start_percent,
                                  true);
    if (parse_fwbundle(pass_e::Write, status, progress)) {
        GlobalLogger::info(
            "CxntFirmwareUpdate::perform_actual_firmware_update: Firmware update verified eeprom to file ok");
        progress.set_percent(100, true);
        progress.complete_component(result_e::Success, status);
        progress.set_completed();
        return;
    }
    GlobalLogger::error("CxntFirmwareUpdate::perform_actual_firmware_update: Verified eeprom to file failed!");
    // The flag is taken back before the exception, since a failed Write pass does not get as far
    // as restarting the device.
    memop.device_command(CxntMemoryOperation::command_e::ClearUpdateFlag);
    throw dci_exception(result_e::FirmwareVerificationFailed, "Firmware verification failed");
}

}  // namespace ulvor::dci
