/*
 * Reads and writes the RAM and EEPROM of a Conexant chip through numbered reports, and builds
 * version, serial number, call status and settings access on top. Each transfer runs through
 * memory_operation, which cuts it into chunks, sends them with cxnt_mem_op and collects answers
 * with read_response. attach_io has to come first, because it leads to detect_device_type, which
 * selects the report layout and address map. mutex_ serialises whole transfers, while abort_mutex_
 * guards just the abort flag and the pointer used for cancelling, so that abort_io can interrupt a
 * transfer in progress. Where both are needed, mutex_ is taken first.
 */
#include "dci/conexant/cxnt_memory_operation.h"

#include <algorithm>
#include <vector>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/text.h"
#include "dci/conexant/cxnt_versions.h"
#include "dci/io/raw_device_io.h"

namespace ulvor::dci {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t request_report_id = 4;
constexpr std::uint8_t response_report_id = 5;
// Report id, flags, count and two address bytes come ahead of the data; with 32 data bytes that
// makes the 37 of the CX2077x request.
constexpr std::uint32_t request_data_offset = 5;
// An answer has only its report id ahead of the data, so 32 bytes fit in the 33 of the shorter
// response.
constexpr std::uint32_t response_data_offset = 1;
constexpr std::uint32_t bytes_per_request = 32;
// The request has room for 16 address bits, so this flag is all that tells the chip of an address
// above 0xFFFF.
constexpr std::uint8_t high_address_flag = 0x10;
constexpr auto send_timeout = 4000ms;
constexpr auto pause_before_send = 1ms;
constexpr auto pause_before_verify = 5ms;
// Applies to sends that time out. The EEPROM helpers at the end repeat whole transfers on top of
// this.
constexpr int send_attempts = 3;
constexpr int verify_attempts = 3;

constexpr std::uint32_t firmware_version_address = 0x0022;
constexpr std::uint32_t custom_info_address = 0x0020;
constexpr std::uint32_t custom_info_length = 26;
constexpr std::uint32_t default_serial_address = 0x0042;
constexpr std::uint32_t serial_descriptor_length = 90;
// 44 characters of two bytes and the two bytes of head make up exactly the 90 bytes that
// get_serial reads.
constexpr std::size_t serial_max_read = 44;
constexpr std::size_t serial_max_write = 45;
constexpr std::uint32_t reg_addr_firmware_version = 0x1001;
constexpr std::uint32_t reg_addr_patch_version = 0x155F;
constexpr std::uint32_t status_address = 0x1000;
constexpr std::uint32_t subfamily_address = 0x1005;
constexpr std::uint32_t restart_address = 0x0400;
constexpr std::uint8_t restart_byte = 0x40;
constexpr std::uint32_t eu_limiter_ee = 0x02C0;
constexpr std::uint32_t proximity_ram = 0x15C9;
constexpr std::uint32_t proximity_ee = 0x0408;
constexpr std::uint32_t led_color_ee = 0x02C0;
constexpr std::uint32_t cx21988_limiter_bit_address = 0x11C8;
constexpr std::uint8_t update_flag = 0x80;
constexpr std::uint8_t led_color_3 = 0xC8;
constexpr std::uint8_t led_color_4 = 0xE0;

// Request and response lengths, write and EEPROM flags; the CX2077x record serves 0x33,
// 0x3332 and 0x3333.
const struct {
    std::uint32_t request_length, response_length;
    std::uint8_t write_flag, eeprom_flag;
} cx2077x_record_values{37, 33, 0x40, 0x20}, cx2198x_record_values{39, 35, 0x40, 0x20};

std::string on_off(bool on) { return on ? "ON " : "OFF"; }

// Decodes UTF-8 by the lead byte: 0xC3 0xA9 becomes 0x00E9. A lead byte with too few bytes after
// it falls through to a shorter form and at last stands for its own value, so the loop moves on by
// at least one and does not read past the end.
std::vector<std::uint16_t> utf16_units(const std::string& text) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        std::uint32_t cp = b;
        std::size_t n = 1;
        if (b >= 0xF0 && i + 3 < text.size()) {
            cp = ((b & 0x07u) << 18) | ((static_cast<std::uint8_t>(text[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<std::uint8_t>(text[i + 2]) & 0x3Fu) << 6) | (static_cast<std::uint8_t>(text[i + 3]) & 0x3Fu);
            n = 4;
        } else if (b >= 0xE0 && i + 2 < text.size()) {
            cp = ((b & 0x0Fu) << 12) | ((static_cast<std::uint8_t>(text[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<std::uint8_t>(text[i + 2]) & 0x3Fu);
            n = 3;
        } else if (b >= 0xC0 && i + 1 < text.size()) {
            cp = ((b & 0x1Fu) << 6) | (static_cast<std::uint8_t>(text[i + 1]) & 0x3Fu);
            n = 2;
        }
        // Code points above 0xFFFF need a surrogate pair. For 0x1F600 the rest is 0xF600, which
        // gives 0xD83D and 0xDE00. Each pair counts as two units against the length limit of
        // set_serial.
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(cp));
        }
        i += n;
    }
    return units;
}

// The characters of a string descriptor read back: at most `limit`, cut at a zero one.
std::string descriptor_text(const std::uint8_t* descriptor, std::size_t limit) {
    // The first byte counts itself, the type byte and two bytes per character, so 22 means 10
    // characters. The caller must have checked that it is at least 2, as the unsigned subtraction
    // would wrap.
    const std::size_t available = (descriptor[0] - 2u) / 2u;
    return wstring_from_utf16le(descriptor + 2, std::min(limit, available));
}

}  // namespace

CxntMemoryOperation::CxntMemoryOperation(std::shared_ptr<const CxntTiming> timing) : timing_(std::move(timing)) {}

// Takes over the I/O object and identifies the chip behind it. Throws DeviceRemoved once abort_io
// has been called, because nothing here clears aborted_ again, and passes on what
// detect_device_type throws.
void CxntMemoryOperation::attach_io(std::uint32_t device_type, std::unique_ptr<RawDeviceIO> io) {
    {
        std::lock_guard lock(mutex_);
        device_type_ = device_type;
        {
            std::lock_guard abort_lock(abort_mutex_);
            if (aborted_) {
                // The device's own thread may still be starting: it must not hold its node again.
                throw dci_exception(result_e::DeviceRemoved, "the device has been removed, its I/O is closed");
            }
            // The pointer is cleared before the old I/O object is reset below, so that abort_io
            // cannot call into one that is being destroyed.
            cancellable_ = nullptr;
        }
        if (io_.has_io()) {
            GlobalLogger::error(
                "ManagedDeviceIO::attach_io: [{}] device io has already been attached. Overwrite and delete existing "
                "managed device io. ",
                "Cxnt31993");
            io_.reset();
        }
        std::lock_guard abort_lock(abort_mutex_);
        // The raw pointer has to be taken before the move empties io. An abort that arrived since
        // the check above is still noticed, because memory_operation asks aborted() before it
        // transfers.
        cancellable_ = io.get();
        io_.attach(std::move(io));
    }
    // Runs after the block has released mutex_, since detection takes that mutex itself, both
    // directly and through read.
    detect_device_type();
}

// Waits on mutex_ until a running transfer has ended, then withdraws the cancel pointer before the
// object goes. Unlike abort_io it leaves aborted_ alone, so a new I/O object can be attached
// later.
void CxntMemoryOperation::detach_io() {
    std::lock_guard lock(mutex_);
    {
        std::lock_guard abort_lock(abort_mutex_);
        cancellable_ = nullptr;
    }
    io_.reset();
}

// Must not take mutex_: a transfer holds that for its whole duration, and waiting for it would
// defeat the cancelling. The flag is set before cancel_io so that the interrupted call finds it
// and reports a removal.
void CxntMemoryOperation::abort_io() {
    std::lock_guard abort_lock(abort_mutex_);
    aborted_ = true;
    if (cancellable_ != nullptr) {
        cancellable_->cancel_io();
    }
}

// Called by code that already holds mutex_, which keeps to the order of mutex_ before
// abort_mutex_.
bool CxntMemoryOperation::aborted() {
    std::lock_guard abort_lock(abort_mutex_);
    return aborted_;
}

bool CxntMemoryOperation::is_attached() {
    std::lock_guard lock(mutex_);
    return io_.has_io();
}

// Detection replaces the general type by one of the two subfamily types, so all three have to
// count as this family.
bool CxntMemoryOperation::is_cx2077x() const {
    return device_type_ == cxnt_type_cx2077x || device_type_ == cxnt_type_cx2077x_2 ||
           device_type_ == cxnt_type_cx2077x_3;
}

// The records and maps are static because record_ and map_ keep pointing at them after the return.
// Throws when the type is unknown or the subfamily cannot be read or is neither 2 nor 3.
void CxntMemoryOperation::detect_device_type() {
    static const type_record_t cx2077x{cx2077x_record_values.request_length, cx2077x_record_values.response_length,
                                       cx2077x_record_values.write_flag, cx2077x_record_values.eeprom_flag};
    static const type_record_t cx2198x{cx2198x_record_values.request_length, cx2198x_record_values.response_length,
                                       cx2198x_record_values.write_flag, cx2198x_record_values.eeprom_flag};
    static const address_map_t cx2077x_map{0x00BF, 0x10E9, 0x10E9, 0x02};
    static const address_map_t cx2198x_map{0x00A2, 0x119F, 0x0001, 0x3B};
    if (is_cx2077x()) {
        {
            std::lock_guard lock(mutex_);
            // The layout must be in place before the subfamily is read, as memory_operation
            // refuses to work without a record. The inner block ends first because read locks
            // mutex_ again.
            record_ = &cx2077x;
            map_ = &cx2077x_map;
        }
        std::uint8_t subfamily = 0;
        const auto r = read(memory_e::Ram, subfamily_address, 1, &subfamily);
        if (r != result_e::Success) {
            GlobalLogger::error("CxntMemoryOperation::detect_device_type: memory_operation failed with code {} ", r);
            throw dci_exception(r, "memory_operation failed");
        }
        std::lock_guard lock(mutex_);
        if (subfamily == 2) {
            device_type_ = cxnt_type_cx2077x_2;
        } else if (subfamily == 3) {
            device_type_ = cxnt_type_cx2077x_3;
        } else {
            throw dci_exception(result_e::DeviceIsInaccessible, "Subfamily of Conexant device is not detected");
        }
    } else if (device_type_ == cxnt_type_cx2198x) {
        std::lock_guard lock(mutex_);
        record_ = &cx2198x;
        map_ = &cx2198x_map;
    } else {
        throw dci_exception(result_e::DeviceIsInaccessible, "Subfamily of Conexant device is not detected");
    }
}

// Sends one request and repeats it only after a timeout; other errors go back at once. A removal,
// or any failure after an abort, is thrown instead of returned, so that callers do not go on with
// a device that is gone. Three timeouts of 4000 ms can keep the caller, and with it mutex_, busy
// for about 12 seconds.
result_e CxntMemoryOperation::cxnt_mem_op(RawDeviceIO& io, const std::uint8_t* report, std::uint32_t length) {
    for (int left = send_attempts; left > 0;) {
        timing_->sleep(pause_before_send);
        std::uint32_t sent = 0;
        const auto r = io.send_data(report, length, sent, send_timeout);
        if (r == result_e::Success) {
            return r;
        }
        if (r == result_e::DeviceRemoved || aborted()) {
            throw dci_exception(result_e::DeviceRemoved, "Device was removed while sending cxnt_mem_op command");
        }
        if (r == result_e::IoTimedOut || r == result_e::IoSyncTimeOut) {
            --left;
            GlobalLogger::error("cxnt_mem_op: send_retry {}", left);
            if (left == 0) {
                return r;
            }
            continue;
        }
        GlobalLogger::error("cxnt_mem_op: send_retry {}", 0);
        return r;
    }
    return result_e::IoTimedOut;
}

// Waits for the report that answers the last request and leaves it in buffer, id included. Running
// out of time is returned as IoTimedOut, whereas a removal or an abort is thrown.
result_e CxntMemoryOperation::read_response(RawDeviceIO& io, std::uint8_t* buffer, std::uint32_t length,
                                            std::uint8_t report_id) {
    // Reports of another id are skipped, but only until the response's deadline.
    const auto deadline = timing_->now() + cxnt_response_timeout;
    for (;;) {
        const auto now = timing_->now();
        // The time left is worked out anew for each report, so skipped ones do not extend the
        // wait. Less than a whole millisecond is cut to 0 and counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        auto r = result_e::IoTimedOut;
        if (left.count() > 0) {
            // Cleared on each round, so that a short report does not leave bytes of a skipped one
            // behind it.
            std::fill_n(buffer, length, std::uint8_t{0});
            std::uint32_t received = 0;
            r = io.recv_data(buffer, length, received, left);
            if (r == result_e::Success && buffer[0] != report_id) {
                continue;
            }
        }
        if (r == result_e::Success) {
            return r;
        }
        if (r == result_e::DeviceRemoved || aborted()) {
            throw dci_exception(result_e::DeviceRemoved, "Device was removed while receiving cxnt_mem_op response");
        }
        GlobalLogger::error("cxnt_mem_op: failed to read {} bytes of data, result: {}", length, r);
        return r;
    }
}

// Carries out a read, a write or a write with read-back in chunks. data is the source for writes
// and the target for reads; WriteVerify uses it as both. A count of 0 sends nothing and succeeds.
// After an error the earlier chunks have already taken effect, in the device or in data.
result_e CxntMemoryOperation::memory_operation(memory_op_e op, memory_e memory, std::uint32_t address,
                                               std::uint32_t count, std::uint8_t* data, std::uint32_t length) {
    // Held over all chunks, so that requests and answers of two threads cannot mix.
    std::lock_guard lock(mutex_);
    if (aborted()) {
        throw dci_exception(result_e::DeviceRemoved, "the device has been removed");
    }
    auto& io = io_.get();
    if (record_ == nullptr) {
        return result_e::DeviceUnsupported;
    }
    const std::uint32_t buffer_length = std::max(io.get_output_report_length(), io.get_input_report_length());
    // Sized for the larger of the I/O object's report lengths and the chip's own, so the fixed
    // offsets and the length sent stay within the buffer.
    std::vector<std::uint8_t> report(std::max({buffer_length, record_->request_length, record_->response_length}));
    std::uint32_t chunk_size = bytes_per_request;
    // On a CX2077x the EEPROM is accessed one byte per request until get_firmware_version has set
    // payload_flag_. Reading the 90-byte serial descriptor then takes 90 requests instead of three
    // of 32, 32 and 26 bytes.
    if (memory == memory_e::Eeprom && is_cx2077x() && !payload_flag_) {
        chunk_size = 1;
    }
    // The count never runs past the caller's buffer.
    count = std::min(count, length);
    std::uint32_t position = 0;
    while (position < count) {
        const std::uint32_t chunk = std::min(chunk_size, count - position);
        // The report is reused, so data of the previous chunk must not remain behind a shorter
        // last one.
        std::fill(report.begin(), report.end(), std::uint8_t{0});
        report[0] = request_report_id;
        std::uint8_t flags = 0;
        if (address > 0xFFFF) {
            flags |= high_address_flag;
        }
        if (op != memory_op_e::Read) {
            flags |= record_->write_flag;
        }
        if (memory == memory_e::Eeprom) {
            flags |= record_->eeprom_flag;
        }
        // A write to EEPROM address 0x0042 gets the flags 0x40 | 0x20 = 0x60, and the address
        // bytes that follow are 0x00 and 0x42.
        report[1] = flags;
        report[2] = static_cast<std::uint8_t>(chunk);
        report[3] = static_cast<std::uint8_t>(address >> 8);
        report[4] = static_cast<std::uint8_t>(address);
        if (op != memory_op_e::Read) {
            std::copy_n(data + position, chunk, report.begin() + request_data_offset);
        }
        auto r = cxnt_mem_op(io, report.data(), record_->request_length);
        if (r != result_e::Success) {
            return r;
        }
        if (op == memory_op_e::WriteVerify) {
            timing_->sleep(pause_before_verify);
            // With the write flag cleared the same report becomes a read of the same range, so
            // address and count need not be built again.
            report[1] = static_cast<std::uint8_t>(report[1] & ~record_->write_flag);
            r = cxnt_mem_op(io, report.data(), record_->request_length);
            if (r != result_e::Success) {
                return r;
            }
        }
        // A plain Write expects no answer; waiting for one would run into the response timeout.
        if (op != memory_op_e::Write) {
            std::vector<std::uint8_t> response(std::max(report.size(), std::size_t{record_->response_length}));
            r = read_response(io, response.data(), record_->response_length, response_report_id);
            if (r != result_e::Success) {
                return r;
            }
            // For WriteVerify this replaces the caller's bytes with those read back. They are not
            // compared here, so a caller that needs the comparison must keep its own copy.
            std::copy_n(response.begin() + response_data_offset, chunk, data + position);
        }
        position += chunk;
        address += chunk;
    }
    return result_e::Success;
}

result_e CxntMemoryOperation::read(memory_e memory, std::uint32_t address, std::uint32_t count, std::uint8_t* data) {
    return memory_operation(memory_op_e::Read, memory, address, count, data, count);
}

result_e CxntMemoryOperation::write_verify(memory_e memory, std::uint32_t address, std::uint32_t count,
                                           std::uint8_t* data) {
    return memory_operation(memory_op_e::WriteVerify, memory, address, count, data, count);
}

// Depends on firmware_version_, which get_firmware_version fills in; versions below the limit get
// FeatureUnsupported and nothing is sent.
result_e CxntMemoryOperation::restart_device() {
    if (firmware_version_ < cxnt_memop_status_fw) {
        return result_e::FeatureUnsupported;
    }
    std::uint8_t byte = restart_byte;
    // Write is used without read-back, because a chip that is restarting cannot be relied on to
    // answer.
    const result_e r = memory_operation(memory_op_e::Write, memory_e::Ram, restart_address, 1, &byte, 1);
    if (r == result_e::Success) {
        GlobalLogger::debug("cxnt_memop: RESTART COMMAND");
    }
    return r;
}

// Changes one bit of the status byte by reading, altering and writing it, so the other bits keep
// their values: 0x05 becomes 0x85 when the flag is set and 0x05 again when it is cleared. True
// means that the transfers went through; the status read at the end is just logged.
bool CxntMemoryOperation::device_command(command_e command) {
    if (command == command_e::Restart) {
        return restart_device() == result_e::Success;
    }
    std::uint8_t status = 0;
    if (read(memory_e::Ram, status_address, 1, &status) != result_e::Success) {
        return false;
    }
    GlobalLogger::debug("cxnt_memop: device status: {:#04x}", status);
    if (command == command_e::QueryStatus) {
        return true;
    }
    if (command != command_e::SetUpdateFlag && command != command_e::ClearUpdateFlag) {
        return false;
    }
    status = command == command_e::SetUpdateFlag ? static_cast<std::uint8_t>(status | update_flag)
                                                 : static_cast<std::uint8_t>(status & ~update_flag);
    if (write_verify(memory_e::Ram, status_address, 1, &status) != result_e::Success) {
        return false;
    }
    if (read(memory_e::Ram, status_address, 1, &status) != result_e::Success) {
        return false;
    }
    GlobalLogger::debug("cxnt_memop: cmd: {} status: {:#04x}", static_cast<int>(command), status);
    return true;
}

// Offsets into b are EEPROM addresses less 0x0020, so the serial pointer at offset 24 lies at
// 0x0038. If the read fails, custom_info_ keeps its earlier content.
result_e CxntMemoryOperation::read_custom_info() {
    std::array<std::uint8_t, custom_info_length> b{};
    const auto r = read(memory_e::Eeprom, custom_info_address, custom_info_length, b.data());
    if (r != result_e::Success) {
        return r;
    }
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); };
    custom_info_t& c = custom_info_;
    c.ver_str_addr = u16(0);
    std::copy_n(b.begin() + 2, 3, c.cpx_patch_ver.begin());
    std::copy_n(b.begin() + 5, 4, c.spx_patch_ver.begin());
    c.lay_sign = b[9];
    c.layver = b[10];
    c.applic_status = b[11];
    c.vendor_id = u16(12);
    c.product_id = u16(14);
    c.rev_id = u16(16);
    c.lang = u16(18);
    c.man = u16(20);
    c.prod = u16(22);
    c.ser = u16(24);
    GlobalLogger::debug("CxntDevice: reading CustomInfo from eeprom:");
    GlobalLogger::debug("CxntDevice: VerStrAddr {:#06x} CpxPatchVer {:#04x} {:#04x} {:#04x}", c.ver_str_addr,
                        c.cpx_patch_ver[0], c.cpx_patch_ver[1], c.cpx_patch_ver[2]);
    GlobalLogger::debug("CxntDevice: SpxPatchVer {:#04x} {:#04x} {:#04x} {:#04x}", c.spx_patch_ver[0],
                        c.spx_patch_ver[1], c.spx_patch_ver[2], c.spx_patch_ver[3]);
    GlobalLogger::debug("CxntDevice: LaySign {:#04x} Layver {:#04x} ApplicStatus {:#04x}", c.lay_sign, c.layver,
                        c.applic_status);
    GlobalLogger::debug("CxntDevice: VendorID {:#06x} ProductID {:#06x} RevID {:#06x}", c.vendor_id, c.product_id,
                        c.rev_id);
    GlobalLogger::debug("CxntDevice: Lang {:#06x} Man {:#06x} Prod {:#06x} Ser {:#06x}", c.lang, c.man, c.prod, c.ser);
    return r;
}

// Besides returning the version this prepares later calls: firmware_version_ decides whether
// restart_device may act, and payload_flag_ sets the EEPROM chunk size. The result reflects the
// EEPROM read alone; on failure the three outputs are left as they were.
result_e CxntMemoryOperation::get_firmware_version(std::uint16_t& major, std::uint16_t& minor, std::uint16_t& build) {
    device_command(command_e::QueryStatus);
    std::array<std::uint8_t, 4> b{};
    // Three bytes are read into an array of four, so the last one logged below stays 0.
    const auto result = read(memory_e::Eeprom, firmware_version_address, 3, b.data());
    if (result != result_e::Success) {
        GlobalLogger::debug("cxnt_memop: maxpayloadsize ({})", payload_flag_ ? "true" : "false");
    } else {
        GlobalLogger::info("cxnt_memop: get firmware version: ({:#06x}) {:#04x}:{:#04x}:{:#04x}:{:#04x}",
                           firmware_version_address, b[0], b[1], b[2], b[3]);
        major = b[0];
        minor = b[1];
        build = b[2];
        firmware_version_ = FirmwareVersion::cxnt(b[0], b[1], b[2], 0);
    }
    if (is_cx2077x()) {
        std::array<std::uint8_t, 4> reg{};
        if (read(memory_e::Ram, reg_addr_firmware_version, 4, reg.data()) == result_e::Success) {
            GlobalLogger::debug("cxnt_memop: get RegAddrFirmwareVersion: ({:#06x}) {:#04x}:{:#04x}:{:#04x}:{:#04x}",
                                reg_addr_firmware_version, reg[0], reg[1], reg[2], reg[3]);
            // From this value on the chip may be given 32-byte EEPROM chunks. The flag is not
            // lowered again here, so it holds for all later transfers.
            if (reg[0] >= 15) {
                GlobalLogger::debug("cxnt_memop: safe to use maxpayloadsize ({})->true",
                                    payload_flag_ ? "true" : "false");
                payload_flag_ = true;
            }
        }
        reg.fill(0);
        if (read(memory_e::Ram, reg_addr_patch_version, 4, reg.data()) == result_e::Success) {
            GlobalLogger::debug("cxnt_memop: get RegAddrPatchVersion: ({:#06x}) {:#04x}:{:#04x}:{:#04x}:{:#04x}",
                                reg_addr_patch_version, reg[0], reg[1], reg[2], reg[3]);
        }
    }
    return result;
}

// Follows the pointer from the custom info and falls back on the default when that is 0.
// get_serial and set_serial call read_custom_info first to have the pointer current.
std::uint32_t CxntMemoryOperation::serial_address() const {
    return custom_info_.ser != 0 ? custom_info_.ser : default_serial_address;
}

result_e CxntMemoryOperation::get_serial(std::string& serial) {
    read_custom_info();
    std::array<std::uint8_t, serial_descriptor_length> d{};
    const auto r = read(memory_e::Eeprom, serial_address(), serial_descriptor_length, d.data());
    if (r != result_e::Success) {
        return r;
    }
    // Guards descriptor_text, whose subtraction needs a length of at least 2. The caller's string
    // is not changed on this path or after a failed read.
    if (d[0] < 2) {
        GlobalLogger::error("cxnt_memop:get_serial: length is too small [{}]", d[0]);
        return result_e::CommandUnexpectedPacket;
    }
    serial = descriptor_text(d.data(), serial_max_read);
    GlobalLogger::info("cxnt_memop:get_serial: got eeprom serial number: '{}'", serial);
    return result_e::Success;
}

// Writes the serial number as a string descriptor and succeeds only if the text read back equals
// the one given.
result_e CxntMemoryOperation::set_serial(const std::string& serial) {
    const auto units = utf16_units(serial);
    // Counted in UTF-16 units, not in bytes of the UTF-8 text, and checked before any transfer so
    // that an overlong serial leaves the EEPROM untouched.
    if (units.size() > serial_max_write) {
        GlobalLogger::error("CxntMemoryOperation::set_serial: attempted to write too long serial ({} vs {})",
                            serial_max_write, units.size());
        return result_e::CommandUnexpectedPacket;
    }
    read_custom_info();
    std::vector<std::uint8_t> d(2 + 2 * units.size());
    // Ten units give 2 * (10 + 1) = 22, the size of the whole descriptor. The largest permitted
    // serial gives 92, which still fits in the byte.
    d[0] = static_cast<std::uint8_t>(2 * (units.size() + 1));
    // 3 is the USB descriptor type for strings.
    d[1] = 3;
    for (std::size_t i = 0; i < units.size(); ++i) {
        d[2 + 2 * i] = static_cast<std::uint8_t>(units[i]);
        d[3 + 2 * i] = static_cast<std::uint8_t>(units[i] >> 8);
    }
    const auto r = write_verify(memory_e::Eeprom, serial_address(), static_cast<std::uint32_t>(d.size()), d.data());
    if (r != result_e::Success) {
        return r;
    }
    // Since write_verify, d holds what the device returned, so the length has to be checked again
    // before it is used.
    if (d[0] < 2) {
        GlobalLogger::error("cxnt_memop:set_serial: length is too small [{}]", d[0]);
        return result_e::CommandUnexpectedPacket;
    }
    // What was read back can be no longer than what was written.
    const std::size_t room = (d.size() - 2) / 2;
    const std::size_t available = std::min<std::size_t>((d[0] - 2u) / 2u, room);
    const std::string back = wstring_from_utf16le(d.data() + 2, std::min(units.size(), available));
    if (back != serial) {
        GlobalLogger::error("cxnt_memop:set_serial: serials don't match ('{}' vs '{}')", mask_serial_number(serial),
                            mask_serial_number(back));
        return result_e::CommandUnexpectedPacket;
    }
    GlobalLogger::info("cxnt_memop:set_serial: set eeprom serial number: '{}'", back);
    return result_e::Success;
}

// Reduces two bits of the chip's state to a number: 2 for both set, 3 for the second alone, 4 for
// the first alone, 1 for neither. A failed read leaves 0.
result_e CxntMemoryOperation::get_call_status(std::uint32_t& status) {
    status = 0;
    std::array<std::uint8_t, 5> b{};
    const std::uint32_t address = map_ != nullptr ? map_->call_status : 0x00A2;
    const auto r = read(memory_e::Ram, address, 5, b.data());
    if (r != result_e::Success) {
        return r;
    }
    GlobalLogger::debug("cxnt_memop: get call status: {:#010x} {:#04x}:{:#04x}:{:#04x}:{:#04x}:{:#04x}", address, b[0],
                        b[1], b[2], b[3], b[4]);
    status = 1;
    bool a = false;
    bool bb = false;
    // The address tells the chip families apart, because the two bits lie in different bytes on
    // each. At 0x00BF the bytes 0x40 0x00 set just the first bit and give 4; at 0x00A2 a first
    // byte of 0x06 sets both and gives 2.
    if (address == 0x00BF) {
        a = (b[0] & 0x40) != 0;
        bb = (b[1] & 0x01) != 0;
        GlobalLogger::debug(" BF.6 {} C0.0 {}", on_off(a), on_off(bb));
    } else {
        a = (b[0] & 0x04) != 0;
        bb = (b[0] & 0x02) != 0;
        GlobalLogger::debug(" A2.2 {} A2.1 {}", on_off(a), on_off(bb));
    }
    if (a && bb) {
        status = 2;
    } else if (bb) {
        status = 3;
    } else if (a) {
        status = 4;
    }
    return r;
}

// Reads a setting from RAM and translates the chip's byte into the caller's number. The switches
// give 1 for on and 2 for off, and the LED colour is 3 or 4; value is written only on success.
result_e CxntMemoryOperation::read_value(value_e item, std::uint32_t& value) {
    if (map_ == nullptr) {
        io_.get();
        return result_e::DeviceUnsupported;
    }
    std::uint32_t address = 0;
    switch (item) {
    case value_e::EULimiter: address = map_->eu_limiter_ram; break;
    case value_e::ProximitySensor: address = proximity_ram; break;
    case value_e::LEDColor: address = map_->led_color_ram; break;
    default: return result_e::FeatureUnsupported;
    }
    std::uint8_t byte = 0;
    const auto r = read(memory_e::Ram, address, 1, &byte);
    if (r != result_e::Success) {
        return r;
    }
    GlobalLogger::debug("cxnt_memop: read settings address: {:#010x} value: {:#04x}", address, byte);
    switch (item) {
    case value_e::EULimiter: value = byte == map_->eu_limiter_on ? 1 : 2; break;
    // Either of the two low bits counts as on. This agrees with write_value, whose bytes are 0x03
    // for on and 0xFC, with both bits clear, for off.
    case value_e::ProximitySensor: value = (byte & 0x03) != 0 ? 1 : 2; break;
    case value_e::LEDColor:
        if (byte == led_color_3) {
            value = 3;
        } else if (byte == led_color_4) {
            value = 4;
        } else {
            // A byte that is neither of the two known colours is reported as an error, not mapped
            // to one of them.
            return result_e::CommandUnexpectedPacket;
        }
        break;
    }
    return result_e::Success;
}

// Stores a setting in RAM first, where read_value looks for it, and then in EEPROM, which keeps it
// without power. If the RAM write fails the EEPROM is not touched; if the EEPROM write fails, RAM
// already has the new value.
result_e CxntMemoryOperation::write_value(value_e item, std::uint32_t value) {
    std::uint32_t current = 0;
    // The value read is not used further. The call sorts out unsupported items and a missing map_,
    // which the code below dereferences without a check, and it also stops the write when the
    // present setting cannot be read or interpreted.
    if (const auto r = read_value(item, current); r != result_e::Success) {
        return r;
    }
    // byte is a copy, so the read-back of write_verify lands in it and the log shows what the
    // device returned.
    auto write_byte = [&](memory_e memory, std::uint32_t address, std::uint8_t byte, const char* text) {
        const auto r = write_verify(memory, address, 1, &byte);
        if (r == result_e::Success) {
            GlobalLogger::debug(fmt::runtime(text), address, byte);
        }
        return r;
    };
    switch (item) {
    case value_e::EULimiter: {
        const std::uint8_t byte = value == 1 ? map_->eu_limiter_on : 0x00;
        if (auto r = write_byte(memory_e::Ram, map_->eu_limiter_ram, byte,
                                "cxnt_memop: set EULimiterRam address: {:#010x} value: {:#04x}");
            r != result_e::Success) {
            return r;
        }
        // This extra step for the CX2198x is optional: if its read or write fails, the setting is
        // still stored in EEPROM and the result does not show it.
        if (device_type_ == cxnt_type_cx2198x) {
            std::uint8_t bit = 0;
            if (read(memory_e::Ram, cx21988_limiter_bit_address, 1, &bit) == result_e::Success) {
                bit = static_cast<std::uint8_t>(bit | 0x01);
                if (write_verify(memory_e::Ram, cx21988_limiter_bit_address, 1, &bit) == result_e::Success) {
                    GlobalLogger::debug("cxnt_memop: set EULimiter new bit for CX21988");
                }
            }
        }
        return write_byte(memory_e::Eeprom, eu_limiter_ee, byte,
                          "cxnt_memop: set EULimiterEe address: {:#010x} value: {:#04x}");
    }
    case value_e::ProximitySensor: {
        // Any value other than 1 switches the sensor off.
        const std::uint8_t byte = value == 1 ? 0x03 : 0xFC;
        if (auto r = write_byte(memory_e::Ram, proximity_ram, byte,
                                "cxnt_memop: set ProximitySensorRam address: {:#010x} value: {:#04x}");
            r != result_e::Success) {
            return r;
        }
        return write_byte(memory_e::Eeprom, proximity_ee, byte,
                          "cxnt_memop: set ProximitySensorEe address: {:#010x} value: {:#04x}");
    }
    case value_e::LEDColor: {
        // Checked before the first write, so a wrong colour number changes neither memory.
        if (value != 3 && value != 4) {
            return result_e::InvalidParameter;
        }
        const std::uint8_t byte = value == 3 ? led_color_3 : led_color_4;
        if (auto r = write_byte(memory_e::Ram, map_->led_color_ram, byte,
                                "cxnt_memop: set LEDColorRam address: {:#010x} value: {:#04x}");
            r != result_e::Success) {
            return r;
        }
        return write_byte(memory_e::Eeprom, led_color_ee, byte,
                          "cxnt_memop: set LEDColorEe address: {:#010x} value: {:#04x}");
    }
    }
    return result_e::FeatureUnsupported;
}

// Compares a range of the EEPROM with the expected bytes. Only failed transfers are repeated, up
// to three attempts in all; a difference is final and gives false.
bool CxntMemoryOperation::verify_eeprom(std::uint32_t address, std::uint32_t length, const std::uint8_t* expected) {
    std::vector<std::uint8_t> held(length);
    for (int left = verify_attempts - 1;; --left) {
        if (read(memory_e::Eeprom, address, length, held.data()) == result_e::Success) {
            break;
        }
        if (left == 0) {
            GlobalLogger::error("cxnt_memop: verify address eeprom retry address: {:#010x}", address);
            return false;
        }
        GlobalLogger::debug("cxnt_memop: verify address eeprom retry left: {} address:  {:#010x}", left, address);
    }
    // The loop goes on after a difference so that the log lists each address that deviates.
    bool same = true;
    for (std::uint32_t i = 0; i < length; ++i) {
        if (held[i] != expected[i]) {
            GlobalLogger::info("cxnt_memop: verify address: {:#010x} eeprom/expected {:#04x}/{:#04x}", address + i,
                               held[i], expected[i]);
            same = false;
        }
    }
    return same;
}

// Writes a range, reads it back and compares, leaving the caller's bytes unchanged. The firmware
// update relies on the result to stop at the first record that did not arrive.
bool CxntMemoryOperation::write_verify_eeprom(std::uint32_t address, std::uint32_t length, const std::uint8_t* bytes) {
    std::vector<std::uint8_t> held;
    for (int left = verify_attempts - 1;; --left) {
        // Filled afresh for each attempt, because a write_verify that failed midway may already
        // have put read-back bytes into held, and those would be written on the next try.
        held.assign(bytes, bytes + length);
        if (write_verify(memory_e::Eeprom, address, length, held.data()) == result_e::Success) {
            break;
        }
        if (left == 0) {
            GlobalLogger::error("cxnt_memop: write/verify address eeprom retry address: {:#010x}", address);
            return false;
        }
        GlobalLogger::debug("cxnt_memop: write/verify address eeprom retry left: {} address:  {:#010x}", left,
                            address);
    }
    bool same = true;
    for (std::uint32_t i = 0; i < length; ++i) {
        // write_verify succeeding means only that the transfers worked; whether the EEPROM took
        // the bytes is decided by this comparison, and a difference is not retried.
        if (held[i] != bytes[i]) {
            GlobalLogger::info("cxnt_memop: write address: {:#010x} eeprom/expected {:#04x}/{:#04x}", address + i,
                               held[i], bytes[i]);
            same = false;
        }
    }
    return same;
}

}  // namespace ulvor::dci
