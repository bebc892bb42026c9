#include "dci/conexant/cxnt_as33970_fast_update.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/update/update_progress.h"

namespace ulvor::dci {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t magic_sfsh = 'S' | ('F' << 8) | ('S' << 16) | ('H' << 24);
constexpr std::uint32_t magic_eflc = 'E' | ('F' << 8) | ('L' << 16) | ('C' << 24);
constexpr std::uint32_t block_command = 82;
constexpr std::uint32_t block_words = 1024;
constexpr std::uint32_t file_done = 68;
constexpr std::uint32_t file_abort = 65;
constexpr std::uint8_t state_ready = 'S';
constexpr std::uint8_t state_loader = 0x80;
constexpr std::uint8_t state_download = 'D';
constexpr std::uint8_t state_receive = 'R';
constexpr std::uint8_t state_bad_packet = 'T';
constexpr std::uint8_t state_fatal = 'F';
constexpr std::uint8_t state_finished = 'O';
constexpr int max_block_retries = 3;
constexpr auto boot_rom_timeout = 10000ms;
// How long one block may go without any answer from the boot ROM.
constexpr auto block_answer_timeout = 10000ms;
constexpr int iflash_polls = 200;
constexpr auto state_poll = 1ms;
constexpr auto reboot_settle = 2000ms;
constexpr std::uint32_t i2c_piece = 40;

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

[[noreturn]] void fail(result_e r, const std::string& text) { throw dci_exception(r, text); }

}  // namespace

CxntAS33970FastUpdate::CxntAS33970FastUpdate(const std::uint8_t* dsp, std::size_t dsp_length,
                                             const std::uint8_t* bootloader, std::size_t bootloader_length,
                                             CxntZoltrikProtocol& protocol, UpdateProgress& progress,
                                             std::size_t dsp_stage, const component_t& dsp_component,
                                             std::size_t bootloader_stage, const component_t& bootloader_component)
    : dsp_(dsp),
      dsp_length_(dsp_length),
      bootloader_(bootloader),
      bootloader_length_(bootloader_length),
      protocol_(protocol),
      progress_(progress),
      dsp_stage_(dsp_stage),
      dsp_component_(dsp_component),
      bootloader_stage_(bootloader_stage),
      bootloader_component_(bootloader_component) {
    if (dsp_ == nullptr || dsp_length_ == 0) {
        fail(result_e::FirmwareBundleInvalid, "CxntAS33970FastUpdate: firmware image is empty");
    }
    if (bootloader_ == nullptr || bootloader_length_ == 0) {
        fail(result_e::FirmwareBundleInvalid, "CxntAS33970FastUpdate: bootloader image is empty");
    }
    validate_bootloader();
    validate_firmware();
}

void CxntAS33970FastUpdate::validate_bootloader() {
    if (bootloader_length_ < 4) {
        fail(result_e::FirmwareBundleInvalid, "validate_bootloader: file too small");
    }
    const auto found = le32(bootloader_);
    if (found != magic_sfsh) {
        fail(result_e::FirmwareBundleInvalid,
             fmt::format("validate_bootloader: expected SFSH ({:#010x}), got {:#010x}", magic_sfsh, found));
    }
    GlobalLogger::info("CxntAS33970FastUpdate::validate_bootloader: SFSH magic OK");
}

void CxntAS33970FastUpdate::validate_firmware() {
    if (dsp_length_ < 4) {
        fail(result_e::FirmwareBundleInvalid, "validate_firmware: file too small");
    }
    const auto found = le32(dsp_);
    if (found != magic_eflc) {
        fail(result_e::FirmwareBundleInvalid,
             fmt::format("validate_firmware: expected EFLC ({:#010x}), got {:#010x}", magic_eflc, found));
    }
    // The image is written in whole sectors, sector 0 last: anything else would leave a
    // tail unwritten or, under one sector, erase sector 0 and report success.
    if (dsp_length_ < sector_size || dsp_length_ % sector_size != 0) {
        fail(result_e::FirmwareBundleInvalid,
             fmt::format("validate_firmware: image of {} bytes is not a whole number of {}-byte sectors", dsp_length_,
                         sector_size));
    }
    GlobalLogger::info("CxntAS33970FastUpdate::validate_firmware: EFLC magic OK");
}

void CxntAS33970FastUpdate::update() {
    GlobalLogger::info("CxntAS33970FastUpdate::update: starting AS33970 DSP firmware update");
    progress_.start_component(bootloader_component_);
    progress_.set_stage(bootloader_stage_, "bootloader", bootloader_length_);
    progress_.set_current_stage(bootloader_stage_);
    prepare_download();
    download_bootloader();
    progress_.start_component(dsp_component_);
    progress_.set_stage(dsp_stage_, "dsp_firmware", dsp_length_);
    progress_.set_current_stage(dsp_stage_);
    wait_for_iflash();
    download_firmware();
    GlobalLogger::info("CxntAS33970FastUpdate::update: complete");
}

void CxntAS33970FastUpdate::prepare_download() {
    GlobalLogger::debug("CxntAS33970FastUpdate::prepare_download: disabling F3 event handler");
    auto r = protocol_.event_handler_enable(false);
    if (r != result_e::Success) {
        fail(r, "CxntAS33970FastUpdate::prepare_download: failed to disable event handler");
    }
    GlobalLogger::debug("CxntAS33970FastUpdate::prepare_download: entering DFU download mode");
    r = protocol_.reset_dsp(1, 0);
    if (r != result_e::Success) {
        fail(r, "CxntAS33970FastUpdate::prepare_download: failed to enter download mode");
    }
    GlobalLogger::info("CxntAS33970FastUpdate::prepare_download: DSP reset in Download mode");
}

result_e CxntAS33970FastUpdate::read_device_state(std::optional<std::uint8_t>& state) {
    state.reset();
    std::array<std::uint8_t, 4> word{};
    const auto r = protocol_.i2c_read(0, word.data(), 1);
    if (r == result_e::Success) {
        state = word[0];
        return r;
    }
    if (r == result_e::IoPending || r == result_e::FirmwareUpdateFailedDueTimeout) {
        GlobalLogger::debug("CxntAS33970FastUpdate::read_device_state: DSP not ready yet ({}), retrying", r);
        return result_e::Success;
    }
    GlobalLogger::info("CxntAS33970FastUpdate::read_device_state: i2c_read returned {}", r);
    return r;
}

void CxntAS33970FastUpdate::download_bootloader() {
    const auto& timing = protocol_.timing();
    GlobalLogger::debug("CxntAS33970FastUpdate::download_bootloader: waiting for boot ROM {:#010x})", state_ready);
    const auto deadline = timing.now() + boot_rom_timeout;
    std::optional<std::uint8_t> state;
    for (;;) {
        const auto r = read_device_state(state);
        if (r != result_e::Success) {
            fail(r, fmt::format("CxntAS33970FastUpdate::download_bootloader: read_device_state failed: {}", r));
        }
        if (state == state_ready) {
            break;
        }
        if (timing.now() > deadline) {
            fail(result_e::DeviceNotResponding, "CxntAS33970FastUpdate::download_bootloader: timeout waiting for boot ROM");
        }
        timing.sleep(state_poll);
    }
    GlobalLogger::debug("CxntAS33970FastUpdate::download_bootloader: boot ROM ready");
    std::uint32_t block = 0;
    std::size_t offset = 0;
    int retries = 0;
    send_bl_block(block, offset);
    auto block_deadline = timing.now() + block_answer_timeout;
    for (;;) {
        timing.sleep(state_poll);
        const auto r = read_device_state(state);
        if (r != result_e::Success) {
            fail(r, fmt::format("download_bootloader: read_device_state failed: {}", r));
        }
        if (!state || *state == state_download || *state == state_receive) {
            // A boot ROM that never acknowledges the block would hold the update forever.
            if (timing.now() > block_deadline) {
                fail(result_e::DeviceNotResponding,
                     fmt::format("CxntAS33970FastUpdate::download_bootloader: timeout waiting for block {}", block));
            }
            continue;
        }
        if (*state == state_ready || *state == state_loader) {
            retries = 0;
            offset += std::min<std::size_t>(sector_size, bootloader_length_ - offset);
            if (offset < bootloader_length_) {
                send_bl_block(++block, offset);
                block_deadline = timing.now() + block_answer_timeout;
                continue;
            }
            GlobalLogger::debug("CxntAS33970FastUpdate::download_bootloader: all blocks acknowledged, writing FILE_DONE");
            std::array<std::uint8_t, 4> done{};
            put32(done.data(), file_done);
            const auto w = protocol_.i2c_write(boot_rom_target, 0, done.data(), 4);
            if (w != result_e::Success) {
                fail(w, "CxntAS33970FastUpdate::download_bootloader: writing FILE_DONE failed");
            }
            break;
        }
        if (*state == state_finished) {
            break;
        }
        if (*state == state_bad_packet) {
            if (++retries > max_block_retries) {
                std::array<std::uint8_t, 4> abort{};
                put32(abort.data(), file_abort);
                protocol_.i2c_write(boot_rom_target, 0, abort.data(), 4);
                fail(result_e::CommandFailed, "CxntAS33970FastUpdate::download_bootloader: max retries exceeded");
            }
            GlobalLogger::warning("CxntAS33970FastUpdate::download_bootloader: bad packet, retry {}/{}", retries,
                                  max_block_retries);
            send_bl_block(block, offset);
            block_deadline = timing.now() + block_answer_timeout;
            continue;
        }
        if (*state == state_fatal) {
            fail(result_e::CommandFailed, "CxntAS33970FastUpdate::download_bootloader: device fatal error");
        }
        GlobalLogger::error("CxntAS33970FastUpdate::download_bootloader: unexpected state {:#04x}", *state);
        if (timing.now() > block_deadline) {
            fail(result_e::DeviceNotResponding,
                 fmt::format("CxntAS33970FastUpdate::download_bootloader: timeout waiting for block {}", block));
        }
    }
    GlobalLogger::info("CxntAS33970FastUpdate::download_bootloader: complete");
}

void CxntAS33970FastUpdate::send_bl_block(std::uint32_t block, std::size_t offset) {
    std::vector<std::uint8_t> data(sector_size, 0xFF);
    const auto n = std::min<std::size_t>(sector_size, bootloader_length_ - offset);
    std::copy_n(bootloader_ + offset, n, data.begin());
    std::uint32_t sum = block_command + block + block_words;
    for (std::uint32_t i = 0; i < block_words; ++i) {
        sum += le32(data.data() + 4 * i);
    }
    const std::uint32_t checksum = ~sum;
    GlobalLogger::debug("CxntAS33970FastUpdate::download_bootloader: sending block {}, offset {}, check sum {:#010x})",
                        block, offset, checksum);
    for (std::uint32_t at = 0; at < sector_size; at += i2c_piece) {
        const auto piece = std::min(i2c_piece, sector_size - at);
        const auto r = protocol_.i2c_write(boot_rom_target, 16 + at, data.data() + at, piece);
        if (r != result_e::Success) {
            fail(r, fmt::format("CxntAS33970FastUpdate::send_bl_block: data write failed at offset {}", at));
        }
        progress_.report_stage_progress(offset + at + piece);
    }
    std::array<std::uint8_t, 12> tail{};
    put32(tail.data(), block);
    put32(tail.data() + 4, checksum);
    put32(tail.data() + 8, block_words);
    auto r = protocol_.i2c_write(boot_rom_target, 4, tail.data(), 12);
    if (r != result_e::Success) {
        fail(r, "CxntAS33970FastUpdate::send_bl_block: header tail write failed");
    }
    std::array<std::uint8_t, 4> trigger{};
    put32(trigger.data(), block_command);
    r = protocol_.i2c_write(boot_rom_target, 0, trigger.data(), 4);
    if (r != result_e::Success) {
        fail(r, "CxntAS33970FastUpdate::send_bl_block: trigger write failed");
    }
}

void CxntAS33970FastUpdate::wait_for_iflash() {
    GlobalLogger::debug("CxntAS33970FastUpdate::wait_for_iflash: waiting for iflash.bin ready {:#010x}, timeout: {} ms",
                        state_loader, iflash_polls);
    std::optional<std::uint8_t> state;
    for (int poll = 0; poll < iflash_polls; ++poll) {
        protocol_.timing().sleep(state_poll);
        const auto r = read_device_state(state);
        if (r != result_e::Success) {
            fail(r, fmt::format("CxntAS33970FastUpdate::wait_for_iflash: read_device_state failed: {}", r));
        }
        if (state == state_loader) {
            GlobalLogger::info("CxntAS33970FastUpdate::wait_for_iflash: iflash.bin ready after {}", poll);
            return;
        }
    }
    fail(result_e::DeviceNotResponding, "CxntAS33970FastUpdate::wait_for_iflash: timeout waiting for iflash.bin");
}

void CxntAS33970FastUpdate::ping_flash() {
    const auto r = protocol_.i2c_ping(flash_device_id_, ping_data_.data(), ping_data_.size());
    if (r != result_e::Success) {
        GlobalLogger::error("CxntAS33970FastUpdate::ping_flash: i2c_ping failed: {}", r);
        return;
    }
    GlobalLogger::debug("CxntAS33970FastUpdate::ping_flash: device_id {:#010x}", flash_device_id_);
}

void CxntAS33970FastUpdate::write_flash_status(std::uint32_t mode) {
    GlobalLogger::debug("CxntAS33970FastUpdate::write_flash_status: mode: {}", mode);
    std::uint32_t status = 0;
    const auto r = protocol_.i2c_write_status(mode, status);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntAS33970FastUpdate::write_flash_status: i2c_write_status failed: {}", r);
        return;
    }
    GlobalLogger::debug("CxntAS33970FastUpdate::write_flash_status: returned {:#010x}", status);
}

std::uint32_t CxntAS33970FastUpdate::read_flash_status() {
    std::uint32_t status = 0;
    const auto r = protocol_.i2c_read_status(status);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntAS33970FastUpdate::read_flash_status: i2c_read_status failed: {}", r);
        return 0;
    }
    GlobalLogger::debug("CxntAS33970FastUpdate::read_flash_status: flash_status {:#010x}", status);
    return status;
}

void CxntAS33970FastUpdate::download_firmware() {
    GlobalLogger::info("CxntAS33970FastUpdate::download_firmware: download dsp firmware start");
    protocol_.block_counter = 0;
    ping_flash();
    write_flash_status(0);
    const auto status = read_flash_status();
    GlobalLogger::info("CxntAS33970FastUpdate::download_firmware: flash_status {:#010x}", status);
    download_partition(dsp_, dsp_length_);
    auto r = protocol_.i2c_reboot();
    if (r != result_e::Success) {
        // The DSP stays in its flash loader: the update has not taken effect.
        GlobalLogger::error("CxntAS33970FastUpdate::i2c_reboot: failed: {}", r);
        fail(result_e::DeviceNotRebooted, fmt::format("CxntAS33970FastUpdate::i2c_reboot: failed: {}", r));
    }
    GlobalLogger::debug("CxntAS33970FastUpdate::i2c_reboot: success");
    protocol_.timing().sleep(reboot_settle);
    r = protocol_.reset_dsp(0, 0);
    if (r != result_e::Success) {
        GlobalLogger::warning("CxntAS33970FastUpdate::download_firmware: DSP GPIO reset failed: {}", r);
    }
    r = protocol_.event_handler_enable(true);
    if (r != result_e::Success) {
        GlobalLogger::warning("CxntAS33970FastUpdate::download_firmware: failed to enable event handler with result: {}",
                              r);
    }
    GlobalLogger::info("CxntAS33970FastUpdate::download_firmware: download dsp firmware complete");
}

void CxntAS33970FastUpdate::download_partition(const std::uint8_t* image, std::size_t length) {
    const auto n = static_cast<std::uint16_t>(length / sector_size);
    GlobalLogger::info("CxntAS33970FastUpdate::download_partition: {} sectors ({} bytes)", n, length);
    load_image_start(1, 0, n);
    std::vector<std::uint8_t> sector(sector_size);
    for (std::uint16_t c = 1; c <= n; ++c) {
        // Sector 0 goes last: the DSP boots only from a complete image.
        const std::uint16_t s = c == n ? 0 : c;
        const std::size_t at = static_cast<std::size_t>(s) * sector_size;
        std::fill(sector.begin(), sector.end(), 0xFF);
        if (at < length) {
            std::copy_n(image + at, std::min<std::size_t>(sector_size, length - at), sector.begin());
        }
        std::uint32_t w = 0;
        for (std::uint32_t i = sector_size / 4; i > 0; --i) {
            if (le32(sector.data() + 4 * (i - 1)) != 0xFFFFFFFF) {
                w = i;
                break;
            }
        }
        GlobalLogger::info(
            "CxntAS33970FastUpdate::download_partition: sector_counter: {}/{}, flash sector index: {}, count: {}", c, n,
            s, w);
        if (w > 0) {
            write_verify(s, w, sector.data());
        } else {
            erase_sector(s);
        }
        progress_.report_stage_progress(static_cast<std::uint64_t>(sector_size) * c);
    }
    GlobalLogger::info("CxntAS33970FastUpdate::download_partition: erasing 2nd partition header (sector {})", n);
    erase_sector(n);
    load_image_start(0, 0, 0);
    GlobalLogger::info("CxntAS33970FastUpdate::download_partition: complete ({} bytes)", length);
    const auto r = protocol_.i2c_protect(1);
    if (r != result_e::Success) {
        GlobalLogger::warning("CxntAS33970FastUpdate::download_partition: Failed to enable flash protection: {}", r);
    }
}

void CxntAS33970FastUpdate::write_verify(std::uint16_t sector, std::uint32_t words, const std::uint8_t* data) {
    std::uint32_t status = 0;
    const auto r = protocol_.i2c_write_verify(sector, words, data, sector_size, status);
    if (r != result_e::Success) {
        fail(r, fmt::format("CxntAS33970FastUpdate::write_verify: writing failed at sector: {}", sector));
    }
    GlobalLogger::debug("CxntAS33970FastUpdate::write_verify: sector: {}, bytes: {}, and status {:#010x}", sector,
                        4 * words, status);
}

void CxntAS33970FastUpdate::erase_sector(std::uint16_t sector) {
    std::uint32_t status = 0;
    const auto r = protocol_.i2c_erase_sector(sector, status);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntAS33970FastUpdate::erase_sector: failed to erase the sector: {} with result: {}",
                            sector, r);
        fail(r, fmt::format("CxntAS33970FastUpdate::erase_sector: failed to erase sector: {}", sector));
    }
    GlobalLogger::debug("CxntAS33970FastUpdate::erase_sector: sector: {}, status {:#010x}", sector, status);
}

void CxntAS33970FastUpdate::load_image_start(std::uint16_t start, std::uint16_t first_sector,
                                             std::uint16_t total_sectors) {
    std::uint32_t status = 0;
    const auto r = protocol_.i2c_load_image_start(start, first_sector, total_sectors, status);
    if (r != result_e::Success) {
        fail(r, fmt::format("CxntAS33970FastUpdate::load_image_start: failed (start: {}, first sector: {}, total "
                            "sectors: {})",
                            start, first_sector, total_sectors));
    }
    GlobalLogger::debug(
        "CxntAS33970FastUpdate::load_image_start: start flag: {}, first sector: {}, total sectors: {}, status {:#010x}",
        start, first_sector, total_sectors, status);
}

}  // namespace ulvor::dci
