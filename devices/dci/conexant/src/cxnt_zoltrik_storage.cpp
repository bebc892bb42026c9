// The paths to the device's storage: the I2C tunnel to the DSP and its bootloader, the
// tunnel to the serial flash, and the chip's own serial-flash upgrade commands.

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "dci/common/errors.h"
#include "dci/common/formatters.h"
#include "dci/common/logger.h"
#include "dci/common/retry.h"
#include "dci/conexant/cxnt_zoltrik_protocol.h"
#include "dci/conexant/fletcher32.h"

namespace ulvor::dci {
namespace {

using namespace std::chrono_literals;
using P = CxntZoltrikProtocol;

constexpr std::uint16_t cmd_i2c_write = 0xD4;
constexpr std::uint16_t cmd_i2c_read = 0x1D4;
constexpr std::uint16_t cmd_set_boot_status = 0xD8;
constexpr std::uint16_t cmd_get_boot_status = 0x1D8;
constexpr std::uint16_t cmd_i2c_tunnel_config = 0x08;
constexpr std::uint32_t i2c_transfer_word = 0x01900200;

constexpr std::uint16_t cmd_spimem_config = 0x0C;
constexpr std::uint16_t cmd_spimem_write_buffer = 0x0D;
constexpr std::uint16_t cmd_spimem_write = 0x0E;
constexpr std::uint16_t cmd_spimem_erase_block = 0x0F;
constexpr std::uint16_t cmd_spimem_protect = 0x10;
constexpr std::uint16_t cmd_spimem_read_buffer = 0x10D;
constexpr std::uint16_t cmd_spimem_read = 0x10E;
constexpr std::uint16_t cmd_flash_config = 0x402;
constexpr std::uint16_t cmd_soft_reset = 0x403;
constexpr std::uint16_t cmd_flash_erase = 0x405;
constexpr std::uint32_t spimem_read_piece = 52;
constexpr std::uint32_t spimem_write_piece = 48;
constexpr int header_config_attempts = 5;

constexpr std::uint16_t cmd_sfwug_erase_block = 0x423;
constexpr std::uint16_t cmd_sfwug_write_flash = 0x424;
constexpr std::uint16_t cmd_sfwug_page_frame = 0x428;
constexpr std::uint16_t cmd_sfwug_start = 0x436;
constexpr std::uint16_t cmd_sfwug_firmware_version = 0x501;
constexpr std::uint16_t cmd_sfwug_bootloader_version = 0x51A;
constexpr std::uint16_t cmd_sfwug_get_config = 0x526;
constexpr std::uint16_t cmd_sfwug_get_status = 0x527;
constexpr auto sfwug_start_pause = 3ms;
constexpr auto sfwug_status_poll = 10ms;
constexpr auto sfwug_block_timeout = 10000ms;
constexpr int sfwug_page_retries = 5;
constexpr auto sfwug_page_retry_pause = 100ms;

constexpr std::uint8_t msg_ping = 0;
constexpr std::uint8_t msg_read_status = 1;
constexpr std::uint8_t msg_write_status = 2;
constexpr std::uint8_t msg_erase_sector = 3;
constexpr std::uint8_t msg_write_verify = 8;
constexpr std::uint8_t msg_protect = 9;
constexpr std::uint8_t msg_reboot = 14;
constexpr std::uint8_t msg_load_image_start = 21;
constexpr std::uint32_t header_length = 8;
constexpr std::uint32_t short_message = 8;
constexpr std::uint32_t long_message = 12;
constexpr std::uint32_t status_reply = 12;
constexpr std::uint32_t ping_reply = 28;
constexpr std::size_t ping_extra = 16;
constexpr std::uint8_t reply_present = 0x80;
constexpr std::uint8_t reply_error = 0x40;
constexpr int reply_polls = 30000;
constexpr auto reply_poll_pause = 1ms;

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Bytes as little-endian words, the last one padded with zeros.
std::vector<std::uint32_t> words_of(const std::uint8_t* data, std::uint32_t length) {
    std::vector<std::uint32_t> words((length + 3) / 4, 0);
    for (std::uint32_t i = 0; i < length; ++i) {
        words[i / 4] |= static_cast<std::uint32_t>(data[i]) << (8 * (i % 4));
    }
    return words;
}

// One exchange; `reply` holds the device's answer frame afterwards.
result_e run(P& p, P::protocol_buffer_t& reply, std::uint16_t command_id, const std::vector<std::uint32_t>& payload,
             std::uint32_t module = zoltrik_module_device, bool sized = false, std::uint16_t count = 0) {
    reply = P::make_buffer(command_id, count, sized, payload, module);
    return p.command(reply);
}

result_e run(P& p, std::uint16_t command_id, const std::vector<std::uint32_t>& payload,
             std::uint32_t module = zoltrik_module_device, bool sized = false, std::uint16_t count = 0) {
    P::protocol_buffer_t reply;
    return run(p, reply, command_id, payload, module, sized, count);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// I2C tunnel

result_e CxntZoltrikProtocol::i2c_write(std::uint8_t target, std::uint32_t offset, const std::uint8_t* data,
                                        std::uint32_t length) {
    if (length == 0) {
        GlobalLogger::error("CxntZoltrikProtocol::i2c_write: Empty payload data");
        return result_e::InvalidParameter;
    }
    std::vector<std::uint32_t> payload{i2c_transfer_word | target, offset, length};
    const auto data_words = words_of(data, length);
    payload.insert(payload.end(), data_words.begin(), data_words.end());
    const auto r = run(*this, cmd_i2c_write, payload);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::i2c_write failed with result {}", r);
    }
    return r;
}

result_e CxntZoltrikProtocol::i2c_read(std::uint16_t offset, std::uint8_t* out, std::uint32_t words) {
    const std::uint32_t bytes = 4 * words;
    if (bytes > i2c_max_bytes) {
        GlobalLogger::error("CxntZoltrikProtocol::i2c_read: Read size {} bytes exceeds the maximum packet size {}\n",
                            bytes, i2c_max_bytes);
        return result_e::InvalidParameter;
    }
    protocol_buffer_t reply;
    const auto r = run(*this, reply, cmd_i2c_read, {i2c_transfer_word | i2c_bootloader_target, offset, bytes});
    if (r == result_e::FirmwareUpdateFailedDueTimeout || r == result_e::IoPending) {
        GlobalLogger::debug("CxntZoltrikProtocol::i2c_read: command failed {}", r);
        return r;
    }
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::i2c_read: command failed {}", r);
        return r;
    }
    if (reply.word_count() < words) {
        GlobalLogger::error("CxntZoltrikProtocol::i2c_read: Insufficient response data, expected {}, got {}", words,
                            reply.word_count());
        return result_e::CommandInvalidPacket;
    }
    std::memcpy(out, reply.bytes.data() + 10, bytes);
    return result_e::Success;
}

result_e CxntZoltrikProtocol::i2c_write_message(const std::uint8_t* message, std::uint32_t length,
                                                const std::uint8_t* data, std::uint32_t data_length) {
    for (std::uint32_t at = 0; at < data_length; at += i2c_max_bytes) {
        const auto n = std::min(i2c_max_bytes, data_length - at);
        const auto r = i2c_write(i2c_bootloader_target, length + at, data + at, n);
        if (r != result_e::Success) {
            GlobalLogger::error("CxntZoltrikProtocol::i2c_write_message: payload write failed at offset {}", at);
            return r;
        }
    }
    if (length > 4) {
        const auto r = i2c_write(i2c_bootloader_target, 4, message + 4, length - 4);
        if (r != result_e::Success) {
            GlobalLogger::error("CxntZoltrikProtocol::i2c_write_message: header tail write failed");
            return r;
        }
    }
    const auto r = i2c_write(i2c_bootloader_target, 0, message, std::min<std::uint32_t>(length, 4));
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::i2c_write_message: header trigger write failed");
    }
    return r;
}

void CxntZoltrikProtocol::prepare_iflash_msg(std::uint8_t* message, std::uint32_t length, std::uint8_t code) {
    message[0] = code & 0x3F;
    message[1] = static_cast<std::uint8_t>(block_counter);
    put16(message + 2, static_cast<std::uint16_t>(length));
    put32(message + 4, 0);
    const auto crc = fletcher32({message, length}, word_order_e::LittleEndian).value();
    put32(message + 4, crc);
    GlobalLogger::debug("CxntZoltrikProtocol::prepare_iflash_msg: command {:#04x}, block: {}, length: {}, crc {:#010x}",
                        code, block_counter, length, crc);
}

result_e CxntZoltrikProtocol::wait_iflash_reply(std::vector<std::uint8_t>& reply, std::uint32_t length) {
    reply.assign(length, 0);
    const std::uint32_t words = (length + 3) / 4;
    std::vector<std::uint8_t> read(4 * words, 0);
    for (int poll = 0; poll < reply_polls; ++poll) {
        const auto r = i2c_read(0, read.data(), words);
        if (r == result_e::Success) {
            std::copy_n(read.begin(), length, reply.begin());
            if ((reply[0] & reply_present) != 0) {
                ++block_counter;
                if ((reply[0] & reply_error) == 0) {
                    return result_e::Success;
                }
                const auto status = length >= 12 ? le32(reply.data() + 8) : 0u;
                GlobalLogger::error(
                    "CxntZoltrikProtocol::wait_iflash_reply: bootloader error, status {:#010x}, bootloader expected "
                    "block: {}, received block: {}",
                    status, block_counter, reply[1]);
                return check_for_errors(static_cast<std::uint16_t>(status));
            }
            std::fill(reply.begin(), reply.end(), 0);
        } else if (r != result_e::FirmwareUpdateFailedDueTimeout && r != result_e::IoPending) {
            GlobalLogger::error("CxntZoltrikProtocol::wait_iflash_reply: i2c_read failed: {}", r);
            return r;
        }
        timing_->sleep(reply_poll_pause);
    }
    std::fill(reply.begin(), reply.end(), 0);
    GlobalLogger::error("CxntZoltrikProtocol::wait_iflash_reply: timeout after {} ms", reply_polls);
    return result_e::IoTimedOut;
}

namespace {

struct bootloader_texts_t {
    const char* write_failed;
    const char* wait_failed;
};

// One bootloader message: header, mailbox write, reply; the reply's status word.
result_e bootloader_exchange(P& p, std::vector<std::uint8_t> message, std::uint8_t code, const std::uint8_t* data,
                             std::uint32_t data_length, std::uint32_t reply_length, std::vector<std::uint8_t>& reply,
                             const bootloader_texts_t& texts, const std::optional<std::string>& arg) {
    const auto m = static_cast<std::uint32_t>(message.size());
    p.prepare_iflash_msg(message.data(), m, code);
    auto r = p.i2c_write_message(message.data(), m, data, data_length);
    if (r != result_e::Success) {
        GlobalLogger::error(fmt::runtime(texts.write_failed), arg ? *arg : fmt::format("{}", r));
        return r;
    }
    r = p.wait_iflash_reply(reply, reply_length);
    if (r != result_e::Success) {
        GlobalLogger::error(fmt::runtime(texts.wait_failed), arg ? *arg : fmt::format("{}", r));
    }
    return r;
}

std::vector<std::uint8_t> message_with(std::uint32_t length, std::uint32_t body) {
    std::vector<std::uint8_t> m(length, 0);
    if (length >= long_message) {
        put32(m.data() + header_length, body);
    }
    return m;
}

const std::optional<std::string> no_arg;

}  // namespace

result_e CxntZoltrikProtocol::i2c_ping(std::uint32_t& status, std::uint8_t* out, std::size_t out_size) {
    if (out == nullptr || out_size < ping_extra) {
        return result_e::InvalidParameter;
    }
    std::vector<std::uint8_t> reply;
    const auto r = bootloader_exchange(*this, message_with(short_message, 0), msg_ping, nullptr, 0, ping_reply, reply,
                                       {"CxntZoltrikProtocol::i2c_ping: i2c_write_message failed: {}",
                                        "CxntZoltrikProtocol::i2c_ping: wait reply failed: {}"},
                                       no_arg);
    if (r == result_e::Success) {
        status = le32(reply.data() + 8);
        std::copy_n(reply.begin() + 12, ping_extra, out);
    }
    return r;
}

result_e CxntZoltrikProtocol::i2c_read_status(std::uint32_t& status) {
    std::vector<std::uint8_t> reply;
    const auto r = bootloader_exchange(*this, message_with(short_message, 0), msg_read_status, nullptr, 0,
                                       status_reply, reply,
                                       {"CxntZoltrikProtocol::i2c_read_status: i2c_write_message failed: {}",
                                        "CxntZoltrikProtocol::i2c_read_status: wait reply failed: {}"},
                                       no_arg);
    if (r == result_e::Success) {
        status = le32(reply.data() + 8);
    }
    return r;
}

result_e CxntZoltrikProtocol::i2c_write_status(std::uint32_t value, std::uint32_t& status) {
    std::vector<std::uint8_t> reply;
    const auto r = bootloader_exchange(*this, message_with(long_message, value), msg_write_status, nullptr, 0,
                                       status_reply, reply,
                                       {"CxntZoltrikProtocol::i2c_write_status: i2c_write_message failed: {}",
                                        "CxntZoltrikProtocol::i2c_write_status: wait reply failed: {}"},
                                       no_arg);
    if (r == result_e::Success) {
        status = le32(reply.data() + 8);
    }
    return r;
}

result_e CxntZoltrikProtocol::i2c_erase_sector(std::uint16_t sector, std::uint32_t& status) {
    std::vector<std::uint8_t> reply;
    const auto r = bootloader_exchange(
        *this, message_with(long_message, sector), msg_erase_sector, nullptr, 0, status_reply, reply,
        {"CxntZoltrikProtocol::i2c_erase_sector: i2c_write_message failed for sector {}",
         "CxntZoltrikProtocol::i2c_erase_sector: wait reply failed for sector {}"},
        std::optional<std::string>(std::to_string(sector)));
    if (r == result_e::Success) {
        status = le32(reply.data() + 8);
    }
    return r;
}

result_e CxntZoltrikProtocol::i2c_write_verify(std::uint16_t sector, std::uint32_t words, const std::uint8_t* data,
                                               std::size_t size, std::uint32_t& status) {
    const auto byte_count = static_cast<std::uint16_t>(4 * words);
    if (byte_count > size) {
        GlobalLogger::error("CxntZoltrikProtocol::i2c_write_verify: byte_count {} exceeds data size {}", byte_count,
                            size);
        return result_e::FirmwareBundleInvalid;
    }
    std::vector<std::uint8_t> reply;
    const auto r = bootloader_exchange(
        *this, message_with(long_message, sector | (static_cast<std::uint32_t>(byte_count) << 16)), msg_write_verify,
        data, byte_count, status_reply, reply,
        {"CxntZoltrikProtocol::i2c_write_verify: i2c_write_message failed for sector {}",
         "CxntZoltrikProtocol::i2c_write_verify: wait reply failed at sector {}"},
        std::optional<std::string>(std::to_string(sector)));
    if (r == result_e::Success) {
        status = le32(reply.data() + 8);
    }
    return r;
}

result_e CxntZoltrikProtocol::i2c_protect(std::uint32_t state) {
    std::vector<std::uint8_t> reply;
    const auto r = bootloader_exchange(*this, message_with(long_message, state), msg_protect, nullptr, 0,
                                       status_reply, reply,
                                       {"CxntZoltrikProtocol::i2c_protect: i2c_write_message failed with state {}",
                                        "CxntZoltrikProtocol::i2c_protect: wait reply failed for state {}"},
                                       std::optional<std::string>(std::to_string(state)));
    if (r == result_e::Success) {
        GlobalLogger::info("CxntZoltrikProtocol::i2c_protect: requested state {:#010x}", state);
    }
    return r;
}

result_e CxntZoltrikProtocol::i2c_reboot() {
    std::vector<std::uint8_t> reply;
    const auto r = bootloader_exchange(*this, message_with(short_message, 0), msg_reboot, nullptr, 0, status_reply,
                                       reply,
                                       {"CxntZoltrikProtocol::i2c_reboot: i2c_write_message failed: {}",
                                        "CxntZoltrikProtocol::i2c_reboot: wait reply failed: {}"},
                                       no_arg);
    if (r == result_e::Success) {
        GlobalLogger::info("CxntZoltrikProtocol::i2c_reboot: status {:#010x}", le32(reply.data() + 8));
    }
    return r;
}

result_e CxntZoltrikProtocol::i2c_load_image_start(std::uint16_t start, std::uint16_t first_sector,
                                                   std::uint16_t total_sectors, std::uint32_t& status) {
    const std::uint32_t word = (static_cast<std::uint32_t>(start) << 28) |
                               ((static_cast<std::uint32_t>(total_sectors) & 0x3FFF) << 14) |
                               (static_cast<std::uint32_t>(first_sector) & 0x3FFF);
    std::vector<std::uint8_t> reply;
    const auto r = bootloader_exchange(*this, message_with(long_message, word), msg_load_image_start, nullptr, 0,
                                       status_reply, reply,
                                       {"CxntZoltrikProtocol::i2c_load_image_start: i2c_write_message failed: {}",
                                        "CxntZoltrikProtocol::i2c_load_image_start: wait reply failed: {}"},
                                       no_arg);
    if (r != result_e::Success) {
        return r;
    }
    status = le32(reply.data() + 8);
    if (static_cast<std::int32_t>(status) < 0) {
        GlobalLogger::error("CxntZoltrikProtocol::i2c_load_image_start: error status {:#010x}", status);
        return result_e::FirmwareBundleInvalid;
    }
    return result_e::Success;
}

result_e CxntZoltrikProtocol::get_i2c_slave_boot_status(std::uint32_t& status) {
    protocol_buffer_t reply;
    const auto r = run(*this, reply, cmd_get_boot_status, {}, zoltrik_module_device, true, 1);
    if (r == result_e::DeviceNotRebooted) {
        GlobalLogger::error("get_i2c_slave_boot_status: Brelvo DSP not booted");
        status = 0;
        return result_e::Success;
    }
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::get_i2c_slave_boot_status: command failed with result {}", r);
        return r;
    }
    status = reply.word(0);
    return result_e::Success;
}

result_e CxntZoltrikProtocol::set_i2c_slave_boot_status(std::uint32_t value) {
    const auto r = run(*this, cmd_set_boot_status, {value});
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::set_i2c_slave_boot_status: command failed with result {}", r);
    }
    return r;
}

result_e CxntZoltrikProtocol::set_i2c_tunnel_config() {
    const auto r = run(*this, cmd_i2c_tunnel_config, {0});
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::set_i2c_tunnel_config: Command failed with result {}", r);
    }
    return r;
}

// ---------------------------------------------------------------------------------------
// SPI-memory tunnel

result_e CxntZoltrikProtocol::spimem_tunnel_config(std::optional<std::uint32_t> buffer_size) {
    GlobalLogger::info("CxntZoltrikProtocol::spimem_tunnel_config: Configuring tunnel (buffer_size: {}, has_value: {})",
                       buffer_size.value_or(0), buffer_size.has_value());
    std::vector<std::uint32_t> payload;
    if (buffer_size) {
        payload = {0, 1, *buffer_size, *buffer_size, 0};
    }
    protocol_buffer_t reply;
    const auto r = run(*this, reply, cmd_spimem_config, payload);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::spimem_tunnel_config: Failed to perform spimem tunnel config {}", r);
        return r;
    }
    GlobalLogger::info(
        "CxntZoltrikProtocol::spimem_tunnel_config: Config successful (read/write: {}, response size: {} words)",
        buffer_size.value_or(0), reply.word_count());
    if (!buffer_size) {
        spimem_supported_ = true;
    } else if (*buffer_size != 0) {
        spimem_configured_ = true;
        spimem_buffer_size_ = *buffer_size;
    } else {
        spimem_configured_ = false;
        spimem_buffer_size_ = 0;
    }
    return r;
}

result_e CxntZoltrikProtocol::spimem_tunnel_config(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                                   std::uint32_t d) {
    const auto r = run(*this, cmd_flash_config, {a, b, c, d}, zoltrik_module_flash);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::spimem_tunnel_config: command failed with result {}", r);
    }
    return r;
}

result_e CxntZoltrikProtocol::spimem_tunnel_auto_configure() {
    const auto r = spimem_tunnel_config(std::nullopt);
    if (r == result_e::Success && spimem_supported_) {
        return spimem_tunnel_config(0u);
    }
    GlobalLogger::error("CxntZoltrikProtocol::spimem_tunnel_auto_configure: SPIMEM tunneling not supported: {}", r);
    return r;
}

result_e CxntZoltrikProtocol::spimem_tunnel_open(std::uint32_t buffer_size) {
    if (!spimem_supported_) {
        GlobalLogger::error("CxntZoltrikProtocol::spimem_tunnel_open: spimem tunneling is not supported");
        return result_e::SpiUpdateNotSupported;
    }
    GlobalLogger::info("CxntZoltrikProtocol::spimem_tunnel_open: Starting with buffer size: {}, step: {}", buffer_size,
                       buffer_size / 4);
    const auto r = spimem_tunnel_config(buffer_size);
    if (r == result_e::FirmwareMemoryAllocationFailed) {
        GlobalLogger::error("CxntZoltrikProtocol::spimem_tunnel_open: Allocation failed for size {}, should reduce by {}",
                            buffer_size, buffer_size / 4);
        return r;
    }
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::spimem_tunnel_open: Configuration failed with error {}", r);
        return r;
    }
    spimem_buffer_size_ = buffer_size;
    GlobalLogger::info("CxntZoltrikProtocol::spimem_tunnel_open: Successfully opened tunnel with {} byte buffer",
                       buffer_size);
    return r;
}

result_e CxntZoltrikProtocol::spimem_tunnel_close() { return spimem_tunnel_config(0u); }

result_e CxntZoltrikProtocol::spimem_tunnel_erase_block(std::uint32_t address) {
    protocol_buffer_t reply;
    const auto r = run(*this, reply, cmd_spimem_erase_block, {0, address});
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::spimem_tunnel_erase_block: command failed {}", r);
        return r;
    }
    GlobalLogger::debug(
        "CxntZoltrikProtocol::spimem_tunnel_erase_block: Successfully erased block at {:#08x} (response size: {} "
        "words)",
        address, reply.word_count());
    return r;
}

result_e CxntZoltrikProtocol::spimem_tunnel_erase(std::uint32_t a, std::uint32_t b) {
    const auto r = run(*this, cmd_flash_erase, {a, b}, zoltrik_module_flash);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::spimem_tunnel_erase: command failed with result {}", r);
    }
    return r;
}

result_e CxntZoltrikProtocol::spimem_tunnel_protect(bool protect) {
    const auto r = run(*this, cmd_spimem_protect, {0, protect ? 1u : 0u});
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::spimem_tunnel_protect: command failed {} with mode {}", r,
                            protect ? "protect" : "unprotect");
    }
    return r;
}

result_e CxntZoltrikProtocol::spimem_tunnel_read(std::uint32_t address, std::uint32_t length) {
    const auto r = run(*this, cmd_spimem_read, {0, address, length});
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::spimem_tunnel_read: command failed {}", r);
    }
    return r;
}

result_e CxntZoltrikProtocol::spimem_tunnel_read_buffer(std::uint8_t* out, std::size_t size,
                                                        std::uint32_t& received) {
    received = 0;
    protocol_buffer_t reply;
    const auto r = run(*this, reply, cmd_spimem_read_buffer, {0, spimem_read_piece});
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::spimem_tunnel_read_buffer: command failed {}", r);
        return r;
    }
    const std::uint32_t bytes = 4u * std::min<std::uint32_t>(reply.word_count(), max_payload_words);
    GlobalLogger::debug("CxntZoltrikProtocol::spimem_tunnel_read_buffer: Received {} words ({} bytes)",
                        reply.word_count(), bytes);
    if (bytes == 0) {
        GlobalLogger::warning("CxntZoltrikProtocol::spimem_tunnel_read_buffer: No data received");
        return result_e::Success;
    }
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(bytes, size));
    if (n == 0) {
        GlobalLogger::warning("CxntZoltrikProtocol::spimem_tunnel_read_buffer: No data to copy");
        return result_e::Success;
    }
    std::memcpy(out, reply.bytes.data() + 10, n);
    received = n;
    return result_e::Success;
}

result_e CxntZoltrikProtocol::spimem_tunnel_write_buffer(const std::uint8_t* data, std::uint32_t length) {
    auto payload = words_of(data, length);
    GlobalLogger::debug("CxntZoltrikProtocol::spimem_tunnel_write_buffer: Writing {} dwords ({} bytes)",
                        payload.size(), length);
    payload.insert(payload.begin(), 0u);
    const auto r = run(*this, cmd_spimem_write_buffer, payload, zoltrik_module_device, true);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::spimem_tunnel_write_buffer: command failed {}", r);
    }
    return r;
}

result_e CxntZoltrikProtocol::spimem_tunnel_write(std::uint32_t address, std::uint32_t length) {
    const auto r = run(*this, cmd_spimem_write, {0, address, length});
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::spimem_tunnel_write: command failed {}", r);
    }
    return r;
}

result_e CxntZoltrikProtocol::spimem_operation(bool write, std::uint32_t address, std::uint8_t* data,
                                               std::uint32_t length) {
    if (!spimem_supported_) {
        GlobalLogger::error("CxntZoltrikProtocol::spimem_operation: SPIMEM tunneling not supported");
        return result_e::SpiUpdateNotSupported;
    }
    if (!spimem_configured_ || spimem_buffer_size_ == 0) {
        GlobalLogger::error("CxntZoltrikProtocol::spimem_operation: Tunnel not configured");
        return result_e::InvalidParameter;
    }
    for (std::uint32_t done = 0; done < length;) {
        const auto chunk = std::min(spimem_buffer_size_, length - done);
        std::uint8_t* at = data + done;
        GlobalLogger::debug("CxntZoltrikProtocol::spimem_operation: Processing chunk of {} bytes at address {:#08x}",
                            chunk, address);
        if (!write) {
            auto r = spimem_tunnel_read(address, chunk);
            if (r != result_e::Success) {
                GlobalLogger::error("CxntZoltrikProtocol::spimem_operation: Read setup failed {}", r);
                return r;
            }
            for (std::uint32_t got = 0; got < chunk;) {
                std::uint32_t received = 0;
                r = spimem_tunnel_read_buffer(at + got, std::min(spimem_read_piece, chunk - got), received);
                if (r != result_e::Success) {
                    return r;
                }
                if (received == 0) {
                    break;
                }
                got += received;
            }
        } else {
            for (std::uint32_t sent = 0; sent < chunk;) {
                const auto n = std::min(spimem_write_piece, chunk - sent);
                const auto r = spimem_tunnel_write_buffer(at + sent, n);
                if (r != result_e::Success) {
                    return r;
                }
                sent += n;
            }
            const auto r = spimem_tunnel_write(address, chunk);
            if (r != result_e::Success) {
                GlobalLogger::error("CxntZoltrikProtocol::spimem_operation: Write commit failed at address {:#08x}, {}",
                                    address, r);
                return r;
            }
            GlobalLogger::info("CxntZoltrikProtocol::spimem_operation: Committed write of {} bytes at {:#08x}", chunk,
                               address);
        }
        address += chunk;
        done += chunk;
    }
    return result_e::Success;
}

result_e CxntZoltrikProtocol::erase_header(bool set_boot_status) {
    if (set_boot_status) {
        const auto r = set_i2c_slave_boot_status(1);
        if (r != result_e::Success) {
            GlobalLogger::error("CxntZoltrikProtocol::erase_header: Failed to set the boot status with result {}", r);
            return r;
        }
    } else {
        std::uint32_t status = 0;
        const auto r = get_i2c_slave_boot_status(status);
        if (r != result_e::Success) {
            GlobalLogger::error("CxntZoltrikProtocol::erase_header: Failed to get the boot status with result {}", r);
            return r;
        }
    }
    result_e r = result_e::GenericFailure;
    for (int attempt = 0; attempt < header_config_attempts; ++attempt) {
        r = run(*this, cmd_flash_config, {0, 1, 12, 12, 0}, zoltrik_module_flash);
        if (r == result_e::Success) {
            break;
        }
        GlobalLogger::error("CxntZoltrikProtocol::spimem_tunnel_config: command failed with result {}", r);
    }
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::erase_header: Failed to configure tunnel with result {}", r);
        return r;
    }
    r = spimem_tunnel_erase(0, 0);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::erase_header: Failed to erase the tunnel with result {}", r);
        return r;
    }
    return soft_reset();
}

result_e CxntZoltrikProtocol::soft_reset() {
    const auto r = run(*this, cmd_soft_reset, {}, zoltrik_module_upgrade, true, 0);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::soft_reset: command failed {}", r);
    }
    return r;
}

// ---------------------------------------------------------------------------------------
// Serial-flash upgrade

result_e CxntZoltrikProtocol::sfwug_start_update() {
    const auto r = run(*this, cmd_sfwug_start, {}, zoltrik_module_upgrade, true, 0);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::sfwug_start_update: command failed {}", r);
        return r;
    }
    timing_->sleep(sfwug_start_pause);
    return result_e::Success;
}

result_e CxntZoltrikProtocol::sfwug_get_status(std::uint32_t& state, std::uint32_t& error_code) {
    protocol_buffer_t reply;
    const auto r = run(*this, reply, cmd_sfwug_get_status, {}, zoltrik_module_flash);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::sfwug_get_status: command failed {}", r);
        return r;
    }
    if (reply.word_count() != 2) {
        GlobalLogger::error("CxntZoltrikProtocol::sfwug_get_status: Status returned with incorrect size {:#04x}",
                            reply.word_count());
        return result_e::CommandUnexpectedPacket;
    }
    state = reply.word(0);
    error_code = reply.word(1);
    return result_e::Success;
}

result_e CxntZoltrikProtocol::sfwug_get_config(std::uint32_t argument, std::uint32_t& a, std::uint32_t& b,
                                               std::uint32_t& c) {
    protocol_buffer_t reply;
    const auto r = run(*this, reply, cmd_sfwug_get_config, {argument}, zoltrik_module_flash);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::sfwug_get_config: command failed {}", r);
        return r;
    }
    if (reply.word_count() != 3) {
        GlobalLogger::error("CxntZoltrikProtocol::sfwug_get_config: Config returned with incorrect size {:#04x}",
                            reply.word_count());
        return result_e::CommandUnexpectedPacket;
    }
    a = reply.word(0);
    b = reply.word(1);
    c = reply.word(2);
    return result_e::Success;
}

result_e CxntZoltrikProtocol::sfwug_wait_for_complete(std::uint32_t state, std::chrono::milliseconds timeout) {
    const auto start = timing_->now();
    for (;;) {
        timing_->sleep(sfwug_status_poll);
        std::uint32_t current = 0, error_code = 0;
        const auto r = sfwug_get_status(current, error_code);
        if (r != result_e::Success) {
            GlobalLogger::error("CxntZoltrikProtocol::sfwug_wait_for_complete: Failed to get status; state: {}, result: {}",
                                state, r);
            return r;
        }
        if (timing_->now() - start > timeout) {
            GlobalLogger::error(
                "CxntZoltrikProtocol::sfwug_wait_for_complete: Timeout while waiting for {} state; current state: {}, "
                "error code: {}",
                state, current, error_code);
            return result_e::CommandTimedOut;
        }
        if (current == state) {
            return result_e::Success;
        }
    }
}

result_e CxntZoltrikProtocol::sfwug_erase_block(std::uint32_t address) {
    const auto r = run(*this, cmd_sfwug_erase_block, {address}, zoltrik_module_flash);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::sfwug_erase_block: command failed {}", r);
        return r;
    }
    return sfwug_wait_for_complete(sfwug_state_block_erased, sfwug_block_timeout);
}

result_e CxntZoltrikProtocol::sfwug_write_page_to_buffer(const std::uint8_t* data, std::uint32_t length) {
    if (length == 0) {
        GlobalLogger::error("CxntZoltrikProtocol::sfwug_write_page_to_buffer: firmware image is empty");
        return result_e::CommandUnexpectedPacket;
    }
    const auto sum = fletcher32({data, length}, word_order_e::BigEndian);
    const std::uint32_t frames = (length + 4) / max_payload_bytes;
    for (std::uint32_t i = 0; i < frames; ++i) {
        auto frame = make_buffer(cmd_sfwug_page_frame, 0, false, {}, zoltrik_module_flash);
        std::uint8_t* payload = frame.bytes.data() + 10;
        const std::uint32_t at = i * static_cast<std::uint32_t>(max_payload_bytes);
        const bool last = i + 1 == frames;
        const std::uint32_t room = last ? max_payload_bytes - 4 : max_payload_bytes;
        const std::uint32_t n = at < length ? std::min(room, length - at) : 0;
        std::memcpy(payload, data + at, n);
        if (last) {
            payload[48] = static_cast<std::uint8_t>(sum.sum1 >> 8);
            payload[49] = static_cast<std::uint8_t>(sum.sum1);
            payload[50] = static_cast<std::uint8_t>(sum.sum2 >> 8);
            payload[51] = static_cast<std::uint8_t>(sum.sum2);
        }
        const auto r = command(frame);
        if (r != result_e::Success) {
            GlobalLogger::error("CxntZoltrikProtocol::sfwug_write_page_to_buffer: Failed to send sub-frame {}: {}", i,
                                r);
            return r;
        }
    }
    std::uint32_t state = 0, error_code = 0;
    const auto r = sfwug_get_status(state, error_code);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::sfwug_write_page_to_buffer: Status check failed {}", r);
        return r;
    }
    if (state != sfwug_state_page_buffered) {
        GlobalLogger::error("CxntZoltrikProtocol::sfwug_write_page_to_buffer: Invalid state: {}, with error message: {}",
                            state, error_code);
        return result_e::CommandUnexpectedPacket;
    }
    return result_e::Success;
}

result_e CxntZoltrikProtocol::sfwug_write_buffer_to_flash_async(std::uint32_t address, std::uint32_t length) {
    const auto r = run(*this, cmd_sfwug_write_flash, {address, length}, zoltrik_module_flash);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::sfwug_write_buffer_to_flash_async: command failed {}", r);
    }
    return r;
}

result_e CxntZoltrikProtocol::sfwug_write_flash_block(std::span<const std::uint8_t> image, std::uint32_t address) {
    const auto pages = static_cast<std::uint32_t>(image.size() / sfwug_page_size);
    for (std::uint32_t i = 0; i < pages; ++i) {
        const std::uint8_t* page = image.data() + static_cast<std::size_t>(i) * sfwug_page_size;
        auto attempt = [&] { return sfwug_write_page_to_buffer(page, sfwug_page_size); };
        Retry retry(attempt);
        retry.message = fmt::format("CxntZoltrikProtocol::sfwug_write_flash_block: {} returned CommandRetry, retrying", i);
        retry.retries = sfwug_page_retries;
        retry.delay = sfwug_page_retry_pause;
        retry.retry_if(result_e::CommandRetry);
        retry.sleep = [this](std::chrono::milliseconds d) { timing_->sleep(d); };
        auto r = retry();
        if (r != result_e::Success) {
            GlobalLogger::error("CxntZoltrikProtocol::sfwug_write_flash_block: Failed to write page {} to buffer: {}", i,
                                r);
            return r;
        }
        r = sfwug_write_buffer_to_flash_async(address + i * sfwug_page_size, sfwug_page_size);
        if (r != result_e::Success) {
            GlobalLogger::error("CxntZoltrikProtocol::sfwug_write_flash_block: Failed to write flash to buffer: {}", r);
            return r;
        }
        r = sfwug_wait_for_complete(sfwug_state_written, sfwug_block_timeout);
        if (r != result_e::Success) {
            return r;
        }
    }
    return result_e::Success;
}

result_e CxntZoltrikProtocol::sfwug_query_firmware_version(std::uint16_t& a, std::uint16_t& b, std::uint16_t& c,
                                                           std::uint16_t& d) {
    protocol_buffer_t reply;
    const auto r = run(*this, reply, cmd_sfwug_firmware_version, {}, zoltrik_module_upgrade, true, 4);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::sfwug_query_firmware_version: command failed {}", r);
        return r;
    }
    return parse_firmware_version_response(reply, a, b, c, d);
}

result_e CxntZoltrikProtocol::sfwug_query_bootloader_version(std::uint16_t& e, std::uint16_t& a, std::uint16_t& b,
                                                             std::uint16_t& c, std::uint16_t& d) {
    protocol_buffer_t reply;
    const auto r = run(*this, reply, cmd_sfwug_bootloader_version, {}, zoltrik_module_upgrade, true, 5);
    if (r != result_e::Success) {
        return r;
    }
    if (reply.word_count() != 5) {
        GlobalLogger::error(
            "CxntZoltrikProtocol::sfwug_query_bootloader_version: Bootloader version returned with incorrect size "
            "{:#04x}",
            reply.word_count());
        return result_e::CommandUnexpectedPacket;
    }
    e = static_cast<std::uint16_t>(reply.word(0));
    a = static_cast<std::uint16_t>(reply.word(1));
    b = static_cast<std::uint16_t>(reply.word(2));
    c = static_cast<std::uint16_t>(reply.word(3));
    d = static_cast<std::uint16_t>(reply.word(4));
    return result_e::Success;
}

}  // namespace ulvor::dci
