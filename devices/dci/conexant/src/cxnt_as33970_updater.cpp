#include "dci/conexant/cxnt_as33970_updater.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/update/update_progress.h"

namespace ulvor::dci {
namespace {

using namespace std::chrono_literals;

constexpr std::array<std::uint8_t, 4> magic_flash{'E', 'F', 'L', 'C'};
constexpr std::array<std::uint8_t, 4> magic_partition{'E', 'F', 'S', 'C'};
constexpr std::array<std::uint8_t, 4> magic_written{'E', 'F', 'S', '1'};
constexpr auto settle_before_reset = 10000ms;
constexpr int boot_rounds = 600;
constexpr auto boot_poll = 10ms;
constexpr std::uint16_t boot_register = 4;
constexpr std::uint32_t booted_word = 0x8BADD00D;

bool has_magic(const std::uint8_t* p, const std::array<std::uint8_t, 4>& magic) {
    return std::equal(magic.begin(), magic.end(), p);
}

[[noreturn]] void fail(result_e r, const std::string& text) { throw dci_exception(r, text); }

}  // namespace

CxntAs33970Updater::CxntAs33970Updater(const std::uint8_t* payload, std::size_t length, CxntZoltrikProtocol& protocol,
                                       UpdateProgress& progress, std::size_t stage)
    : progress_(progress),
      partition_(validate_image({payload, length})),
      protocol_(protocol),
      header_(partition_.data()),
      stage_(stage) {}

void CxntAs33970Updater::run() {
    get_as33970_config();
    parse_image();
    perform_update();
}

std::span<const std::uint8_t> CxntAs33970Updater::validate_image(std::span<const std::uint8_t> payload) {
    const std::string prefix = "CxntAs33970Updater::validate_image: ";
    if (payload.size() < 4) {
        fail(result_e::FirmwareBundleInvalid,
             prefix + fmt::format("Firmware image too small to read magic number: {} bytes vs {} bytes", payload.size(),
                                  4));
    }
    if (has_magic(payload.data(), magic_flash)) {
        if (payload.size() <= as33970_block_size) {
            return payload;
        }
        std::size_t offset = as33970_block_size;
        for (; offset < payload.size(); offset += as33970_block_size) {
            if (offset + as33970_block_size > payload.size()) {
                fail(result_e::FirmwareBundleInvalid, prefix + "No system partition found in firmware image");
            }
            if (has_magic(payload.data() + offset, magic_partition)) {
                GlobalLogger::info(
                    "CxntAs33970Updater::validate_image: Found system partition at offset {} (bootloader size: {} "
                    "blocks)",
                    offset, offset / as33970_block_size);
                return payload.subspan(offset);
            }
        }
        return payload;
    }
    if (has_magic(payload.data(), magic_partition)) {
        if (payload.size() < as33970_block_size) {
            fail(result_e::FirmwareBundleInvalid,
                 prefix + fmt::format("system partition image is too small, {} vs {}", payload.size(),
                                      as33970_block_size));
        }
        return payload;
    }
    const auto word = static_cast<std::uint32_t>(payload[0]) | (static_cast<std::uint32_t>(payload[1]) << 8) |
                      (static_cast<std::uint32_t>(payload[2]) << 16) | (static_cast<std::uint32_t>(payload[3]) << 24);
    fail(result_e::FirmwareBundleInvalid, prefix + fmt::format("invalid magic number {:#010x}", word));
}

void CxntAs33970Updater::get_as33970_config() {
    const auto r =
        protocol_.sfwug_get_config(0, config_.active_partition, config_.blk_size, config_.spi_addr);
    if (r != result_e::Success) {
        fail(r, fmt::format("CxntAs33970Updater::get_as33970_config: failed to get config: {}", r));
    }
}

void CxntAs33970Updater::parse_image() {
    const auto blocks = static_cast<std::uint32_t>(partition_.size() / as33970_block_size);
    GlobalLogger::info("CxntAs33970Updater::parse_image: System Partition file, size: {} bytes and {} blocks",
                       partition_.size(), blocks);
    GlobalLogger::debug("CxntAs33970Updater::parse_image: fw image information:");
    GlobalLogger::debug("spi_addr:       {:#010x}", config_.spi_addr);
    GlobalLogger::debug("blk_size:       {} blocks", config_.blk_size);
    GlobalLogger::debug("payload_size:   {} bytes", partition_.size());
    if (config_.blk_size < blocks) {
        fail(result_e::FirmwareBundleInvalid,
             fmt::format("CxntAs33970Updater::parse_image: System Partition does not fit, New: {} blocks vs Available: {}",
                         blocks, config_.blk_size));
    }
    if (partition_.size() < 4 || !has_magic(header_, magic_partition)) {
        fail(result_e::FirmwareBundleInvalid, "CxntAs33970Updater::parse_image: Header magic number mismatch");
    }
    GlobalLogger::debug("CxntAs33970Updater::parse_image: fw_header size: {}", header_size_);
}

void CxntAs33970Updater::perform_update() {
    const std::string prefix = "CxntAs33970Updater::perform_update: ";
    auto r = protocol_.sfwug_start_update();
    if (r != result_e::Success) {
        fail(r, prefix + fmt::format("failed to start update: {}", r));
    }
    progress_.set_stage(stage_, "dsp", partition_.size());
    progress_.set_current_stage(stage_);
    const auto blocks = static_cast<std::uint32_t>(partition_.size() / as33970_block_size);
    for (std::uint32_t i = 1; i < blocks; ++i) {
        const std::uint32_t address = config_.spi_addr + as33970_block_size * i;
        GlobalLogger::debug("CxntAs33970Updater::perform_update: Erasing + Flashing block {}/{} at {:#010x}", i, blocks,
                            address);
        r = protocol_.sfwug_erase_block(address);
        if (r != result_e::Success) {
            fail(r, prefix + fmt::format("failed to erase block {} at {:#010x} : {}", i, address, r));
        }
        const auto block = partition_.subspan(static_cast<std::size_t>(i) * as33970_block_size, as33970_block_size);
        // An erased block already reads 0xFF: only blocks with data are written.
        if (std::any_of(block.begin(), block.end(), [](std::uint8_t b) { return b != 0xFF; })) {
            r = protocol_.sfwug_write_flash_block(block, address);
            if (r != result_e::Success) {
                fail(r, prefix + fmt::format("failed to write block {} at {:#010x} : {}", i, address, r));
            }
        }
        GlobalLogger::debug("CxntAs33970Updater::perform_update: Flashed block {} of {}", i, blocks);
        progress_.report_stage_progress(static_cast<std::uint64_t>(as33970_block_size) * (i - 1));
    }
    std::vector<std::uint8_t> header(header_, header_ + std::min<std::size_t>(header_size_, partition_.size()));
    std::copy(magic_written.begin(), magic_written.end(), header.begin());
    GlobalLogger::info("CxntAs33970Updater::perform_update: Erase header block at {:#010x}", config_.spi_addr);
    r = protocol_.sfwug_erase_block(config_.spi_addr);
    if (r != result_e::Success) {
        fail(r, prefix + fmt::format("failed to erase header block at {:#010x} : {}", config_.spi_addr, r));
    }
    GlobalLogger::info("CxntAs33970Updater::perform_update: Flash header at {:#010x}", config_.spi_addr);
    r = protocol_.sfwug_write_flash_block(header, config_.spi_addr);
    if (r != result_e::Success) {
        fail(r, prefix + fmt::format("failed to write header block at {:#010x} : {}", config_.spi_addr, r));
    }
    progress_.set_percent(0, false);
    GlobalLogger::info("CxntAs33970Updater::perform_update: Image transfer completed successfully, resetting DSP");
    protocol_.timing().sleep(settle_before_reset);

    r = protocol_.reset_dsp(0, 0);
    if (r != result_e::Success) {
        fail(r, prefix + fmt::format("failed first reset: {}", r));
    }
    r = wait_until_bootup();
    if (r != result_e::Success) {
        GlobalLogger::error("CxntAs33970Updater::perform_update: First boot up failed, attempting fallback: {}", r);
    } else {
        GlobalLogger::info("CxntAs33970Updater::perform_update: First boot up successful");
    }
    r = protocol_.reset_dsp(0, 0);
    if (r != result_e::Success) {
        fail(r, prefix + fmt::format("failed second reset: {}", r));
    }
    r = wait_until_bootup();
    if (r != result_e::Success) {
        fail(r, prefix + fmt::format("Second boot up failed: {}", r));
    }
    std::uint16_t a = 0, b = 0, c = 0, d = 0;
    r = protocol_.sfwug_query_firmware_version(a, b, c, d);
    if (r != result_e::Success) {
        fail(r, prefix + fmt::format("failed to get new firmware version: {}", r));
    }
    const auto old_active = config_.active_partition;
    get_as33970_config();
    if (config_.active_partition == 1 - old_active) {
        GlobalLogger::info(
            "CxntAs33970Updater::perform_update: Read device NEW system partition: {} firmware version: {}:{}:{}:{}",
            config_.active_partition, a, b, c, d);
        GlobalLogger::info("CxntAs33970Updater::perform_update: Firmware updated successfully");
        return;
    }
    fail(result_e::FirmwarePartitionNotActivated, "CxntAs33970Updater::perform_update: FW upgrade failed");
}

result_e CxntAs33970Updater::wait_until_bootup() {
    for (int attempt = 0; attempt < boot_rounds; ++attempt) {
        protocol_.timing().sleep(boot_poll);
        std::array<std::uint8_t, 4> word{};
        const auto r = protocol_.i2c_read(boot_register, word.data(), 1);
        if (r == result_e::IoPending) {
            GlobalLogger::debug("CxntAs33970Updater::wait_until_bootup: I2C read failed at attempt {}: {}", attempt, r);
            continue;
        }
        if (r == result_e::FirmwareUpdateFailedDueTimeout) {
            GlobalLogger::debug("CxntAs33970Updater::wait_until_bootup: I2C read timed out at attempt {} with result: {}",
                                attempt, r);
            continue;
        }
        if (r != result_e::Success) {
            GlobalLogger::error("CxntAs33970Updater::wait_until_bootup: I2C read failed at attempt {}: {}", attempt, r);
            return r;
        }
        const std::uint32_t value = word[0] | (word[1] << 8) | (word[2] << 16) | (static_cast<std::uint32_t>(word[3]) << 24);
        if (value == booted_word) {
            return result_e::Success;
        }
    }
    GlobalLogger::error("CxntAs33970Updater::wait_until_bootup: Failed to reboot after {} attempts", boot_rounds);
    return result_e::DeviceNotRebooted;
}

}  // namespace ulvor::dci
