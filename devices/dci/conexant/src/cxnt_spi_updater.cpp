#include "dci/conexant/cxnt_spi_updater.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/update/update_progress.h"

namespace ulvor::dci {
namespace {

constexpr std::uint32_t magic(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[0])) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[3])) << 24);
}

constexpr std::uint32_t sfse = magic("SFSE");
constexpr std::uint32_t sfsa = magic("SFSA");
constexpr std::uint32_t sfsf = magic("SFSF");
constexpr std::uint32_t sfsh = magic("SFSH");
constexpr std::uint32_t sfsj = magic("SFSJ");
constexpr std::uint32_t sfsk = magic("SFSK");
constexpr std::uint32_t sfsl = magic("SFSL");
constexpr std::uint32_t sfsm = magic("SFSM");
constexpr std::uint32_t sfso = magic("SFSO");
constexpr std::uint32_t sfsg = magic("SFSG");
constexpr std::uint32_t sfsn = magic("SFSN");
constexpr std::uint32_t sfs_deleted = 0x40534653;
constexpr std::uint32_t empty_word = 0xFFFFFFFF;
constexpr std::uint32_t min_dual_version = 0x30000;
constexpr std::uint16_t min_sfs_size = 4;
constexpr std::uint16_t max_sfs_size = 4096;
constexpr std::uint32_t tunnel_buffer = 4096;

constexpr std::uint32_t action_verify = 0x100;
constexpr std::uint32_t action_write = 0x200;
constexpr std::uint32_t action_validate = 0x300;
constexpr std::uint32_t action_invalidate = 0x400;
constexpr std::uint32_t action_partition_1 = 0x010;

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

[[noreturn]] void fail(result_e r, const std::string& text) { throw dci_exception(r, text); }

std::uint16_t area_blocks(const std::uint8_t* header) {
    return static_cast<std::uint16_t>(le16(header + 46) - le16(header + 44) + 1);
}

}  // namespace

CxntSpiUpdater::CxntSpiUpdater(const std::uint8_t* image, std::size_t length, CxntZoltrikProtocol& protocol,
                               UpdateProgress& progress, std::size_t stage)
    : image_(image), length_(length), protocol_(protocol), progress_(progress), stage_(stage) {
    GlobalLogger::debug("CxntSpiUpdater::validate_sfs_image: validating SFS image");
    if (image_ == nullptr || length_ < 4) {
        fail(result_e::FirmwareBundleInvalid,
             fmt::format("CxntSpiUpdater::validate_sfs_image: firmware image too small: {} bytes", length_));
    }
    if (le32(image_) != sfse) {
        fail(result_e::FirmwareBundleInvalid,
             fmt::format("CxntSpiUpdater::validate_sfs_image: invalid SFS magic header {:#010x}, expected {:#010x}",
                         le32(image_), sfse));
    }
    GlobalLogger::info("CxntSpiUpdater::validate_sfs_image: SFS image validated successfully");
}

void CxntSpiUpdater::update() {
    initialize();
    validate_firmware();
    prepare_for_update();
    execute_upgrade_actions();
    finalize_update();
}

void CxntSpiUpdater::initialize() {
    const auto r = protocol_.spimem_tunnel_auto_configure();
    if (r != result_e::Success || !protocol_.spimem_supported()) {
        GlobalLogger::error("CxntSpiUpdater::initialize: SPIMEM tunneling not supported {}", r);
        fail(result_e::SpiUpdateNotSupported, "SPIMEM tunneling not supported");
    }
}

void CxntSpiUpdater::validate_firmware() {
    if (length_ < block_size) {
        GlobalLogger::error("CxntSpiUpdater::validate_firmware: file too small: {} bytes", length_);
        fail(result_e::FirmwareBundleInvalid,
             fmt::format("CxntSpiUpdater::validate_firmware: firmware image too small: {} bytes", length_));
    }
    image_info_ = get_fw_file_info();
    const std::size_t sfs_bytes = static_cast<std::size_t>(image_info_.sfs_size) * block_size;
    if (sfs_bytes < length_) {
        GlobalLogger::error("CxntSpiUpdater::validate_firmware: file too large: {} > {}", length_, sfs_bytes);
        fail(result_e::FirmwareBundleInvalid, "CxntSpiUpdater::validate_firmware: firmware image too large");
    }
    GlobalLogger::debug("CxntSpiUpdater::validate_firmware: firmware validation passed");
    GlobalLogger::debug("CxntSpiUpdater::validate_firmware: file size: {} bytes", length_);
}

std::vector<std::uint8_t> CxntSpiUpdater::image_block(std::uint32_t block) const {
    if (block >= image_blocks()) {
        fail(result_e::FirmwareBundleInvalid, "Block out of range");
    }
    std::vector<std::uint8_t> copy(block_size, 0xFF);
    const std::size_t at = static_cast<std::size_t>(block) * block_size;
    std::copy_n(image_ + at, std::min<std::size_t>(block_size, length_ - at), copy.begin());
    return copy;
}

CxntSpiUpdater::sfs_combined_info_t CxntSpiUpdater::generate_combined_info(const std::uint8_t* header) {
    if (le32(header) != sfse) {
        fail(result_e::FirmwareBundleInvalid,
             fmt::format("CxntSpiUpdater::generate_combined_info: invalid header magic {:#010x}", le32(header)));
    }
    if (le32(header + 32) == empty_word) {
        fail(result_e::FirmwareBundleInvalid, "CxntSpiUpdater::generate_combined_info: empty CRC seed");
    }
    const auto version = le32(header + 28);
    if (version == 0 || version == 0x00010100 || version == empty_word) {
        fail(result_e::FirmwareBundleInvalid,
             fmt::format("CxntSpiUpdater::generate_combined_info: invalid version: {:#010x}", version));
    }
    sfs_combined_info_t info;
    info.version = version;
    for (std::size_t i = 0; i < info.words.size(); ++i) {
        info.words[i] = le16(header + 12 + 2 * i);
    }
    return info;
}

CxntSpiUpdater::sfs_info_t CxntSpiUpdater::get_fw_file_info() {
    const std::string prefix = "CxntSpiUpdater::get_fw_file_info: ";
    auto refuse = [&](const std::string& text) { fail(result_e::FirmwareBundleInvalid, text); };
    const auto blocks = static_cast<std::uint32_t>(image_blocks());
    GlobalLogger::info("CxntSpiUpdater::get_fw_file_info: parsing {} blocks", blocks);
    auto available = [&](std::uint32_t block) {
        const std::size_t at = static_cast<std::size_t>(block) * block_size;
        return at < length_ ? std::min<std::size_t>(block_size, length_ - at) : 0;
    };
    sfs_info_t info;
    std::uint32_t headers = 0;
    for (std::uint32_t b = 0; b < 2; ++b) {
        if (available(b) < header_size) {
            refuse(prefix + fmt::format("header block {} is too small (size received {} bytes, expected at least {} bytes)",
                                        b, available(b), header_size));
        }
        const std::uint8_t* h = image_ + static_cast<std::size_t>(b) * block_size;
        const auto m = le32(h);
        if (m == sfse) {
            const auto size = le16(h + 6);
            if (size < min_sfs_size || size > max_sfs_size) {
                refuse(prefix + fmt::format("invalid sfs size: {}", size));
            }
            std::copy_n(h, header_size, info.partitions[b].header.begin());
            ++headers;
        } else if (m != empty_word) {
            refuse(prefix + fmt::format("unexpected magic in header {}: {:#010x}", b, m));
        }
    }
    info.combined = generate_combined_info(info.partitions[0].header.data());
    if (info.combined.version < min_dual_version) {
        refuse(prefix + fmt::format("dual partition not supported for version: {:#010x}", info.combined.version));
    }
    if (headers != 1 && headers != 2) {
        refuse(prefix + fmt::format("invalid number of partitions: {}", headers));
    }
    const std::uint8_t* h0 = info.partitions[0].header.data();
    info.version = info.combined.version;
    info.partition_count = 2;
    info.kind = headers;
    info.partition_size = static_cast<std::uint16_t>(area_blocks(h0) / headers);
    info.sfs_size = le16(h0 + 6);
    info.whole_sfs = le16(h0 + 6) == blocks;
    info.partial_sfs = !info.whole_sfs;

    const std::uint32_t test_partition = info.whole_sfs ? headers - 1 : 0;
    std::uint32_t p = 0;
    for (std::uint32_t b = 2; b < blocks;) {
        if (p > 1) {
            refuse(prefix + fmt::format("too many partitions at block {}", b));
        }
        if (available(b) < 8) {
            refuse(fmt::format("get_fw_file_info: insufficient data at block {}", b));
        }
        const std::uint8_t* e = image_ + static_cast<std::size_t>(b) * block_size;
        const auto m = le32(e);
        const auto length = le16(e + 4);
        const entry_t here{static_cast<std::uint16_t>(b), length};
        auto& part = info.partitions[p];
        // An entry that claims no blocks still moves on by one.
        const std::uint32_t step = std::max<std::uint32_t>(length, 1);
        if (m == sfsj) {
            part.sfsj = here;
            b += step;
        } else if (m == sfsh) {
            part.sfsh = here;
            b += step;
        } else if (m == sfsm) {
            part.sfsm = here;
            part.file_count = 0;
            b += 1;
        } else if (m == sfsk) {
            part.sfsk = here;
            b += info.whole_sfs ? step : 1;
            ++p;
        } else if (m == sfso) {
            part.sfso = {static_cast<std::uint16_t>(b), 1};
            if (p == 1) {
                info.partitions[0].sfso = part.sfso;
            }
            b += 1;
        } else if (m == sfsf) {
            if (info.partitions[test_partition].sfsk.length == 0 && info.partitions[test_partition].sfsk.first == 0) {
                ++part.file_count;
            } else {
                if (info.trailing_count == 0) {
                    info.trailing_first = static_cast<std::uint16_t>(b);
                }
                info.trailing_length += length;
                ++info.trailing_count;
            }
            b += step;
        } else if (m == sfsl) {
            b += step;
        } else if (m == empty_word) {
            b += 1;
        } else if (m == sfs_deleted || m == sfsa || m == sfsg || m == sfsn) {
            refuse(prefix + fmt::format("unexpected deleted block: {:#010x}", m));
        } else if (m == sfse) {
            refuse("CxntSpiUpdater::get_fw_file_info: unexpected header block");
        } else {
            refuse(prefix + fmt::format("unexpected magic: {:#010x} at block {}", m, b));
        }
    }
    if (headers == 2 && !info.whole_sfs) {
        const auto& p0 = info.partitions[0];
        auto& p1 = info.partitions[1];
        auto shifted = [&](entry_t e) {
            return entry_t{static_cast<std::uint16_t>(e.first + info.partition_size), e.length};
        };
        p1.sfsj = shifted(p0.sfsj);
        p1.sfsh = shifted(p0.sfsh);
        p1.sfsm = shifted(p0.sfsm);
        p1.sfsk = shifted(p0.sfsk);
        p1.sfso = shifted(p0.sfso);
        p1.file_count = p0.file_count;
    }
    return info;
}

result_e CxntSpiUpdater::get_flash_info(sfs_info_t& info) {
    info = sfs_info_t{};
    for (std::uint32_t b = 0; b < 2; ++b) {
        const auto r = protocol_.spimem_operation(false, b * block_size, info.partitions[b].header.data(), header_size);
        if (r != result_e::Success) {
            GlobalLogger::error("CxntSpiUpdater::get_flash_info: failed to read header {}", b);
            return r;
        }
    }
    const std::uint8_t* h0 = info.partitions[0].header.data();
    const std::uint8_t* h1 = info.partitions[1].header.data();
    if (le32(h0) == sfse) {
        GlobalLogger::debug("CxntSpiUpdater::get_flash_info: Partition 0 has valid header, setting as active");
        info.active_partition = 0;
    } else if (le32(h1) == sfse) {
        GlobalLogger::debug("CxntSpiUpdater::get_flash_info: Partition 1 has valid header, setting as active");
        info.active_partition = 1;
    } else {
        GlobalLogger::error(
            "CxntSpiUpdater::get_flash_info: no valid partition header found. Header[0].magic = 0x{:08X}, "
            "Header[1].magic = 0x{:08X}",
            le32(h0), le32(h1));
        return result_e::UnexpectedPartitionTable;
    }
    const std::uint8_t* active = info.partitions[info.active_partition].header.data();
    try {
        info.combined = generate_combined_info(active);
    } catch (const dci_exception& e) {
        GlobalLogger::error("CxntSpiUpdater::get_flash_info: {}", e.message());
        return result_e::UnexpectedPartitionTable;
    }
    info.version = info.combined.version;
    info.sfs_size = le16(active + 6);
    const bool p0_invalidated = le32(h0) == sfsa;
    const auto next_header = le16(active + 8);
    if (next_header == 1 || p0_invalidated) {
        GlobalLogger::debug("CxntSpiUpdater::get_flash_info: Dual partition system detected (nxthdr={}, p0_invalidated={})",
                            next_header, p0_invalidated);
        info.kind = 2;
    } else {
        GlobalLogger::debug("CxntSpiUpdater::get_flash_info: Single partition system detected");
        info.kind = 1;
    }
    info.partition_count = info.kind;
    if (info.version < min_dual_version) {
        GlobalLogger::error("CxntSpiUpdater::get_flash_info: dual partition not supported");
        return result_e::UnexpectedPartitionTable;
    }
    const auto area = area_blocks(active);
    info.partition_size = static_cast<std::uint16_t>(info.active_partition == 0 ? area / info.kind : area);
    GlobalLogger::debug(
        "CxntSpiUpdater::get_flash_info: active partition: {}, flash version {:#010x}, partitions: {}, partition size: "
        "{} blocks ",
        info.active_partition, info.version, info.partition_count, info.partition_size);
    return result_e::Success;
}

CxntSpiUpdater::upgrade_info_t CxntSpiUpdater::generate_upgrade_info(const sfs_info_t& flash) {
    upgrade_info_t u;
    u.type = static_cast<int>(3 * flash.kind + image_info_.kind + 1);
    if (u.type == 9 && image_info_.partition_size != flash.partition_size) {
        u.type = 10;
    }
    const auto m0 = image_info_.partitions[0].sfsm.first;
    const auto k0 = image_info_.partitions[0].sfsk.first;
    const auto m1 = image_info_.partitions[1].sfsm.first;
    const auto n = static_cast<std::uint16_t>(k0 - m0 + 1);
    const step_t header1{{1, 1}, {{{0, 0}, {1, 1}}}};
    const step_t body1{{m0, n}, {{{0, 0}, {m1, n}}}};
    const step_t header0{{0, 1}, {{{0, 1}, {0, 0}}}};
    const step_t body0{{m0, n}, {{{m0, n}, {0, 0}}}};
    switch (u.type) {
    case 6:
    case 8:
    case 10:
        // Partition 1 is written, verified and made valid before partition 0 is
        // invalidated, so one header reads "SFSE" over checked blocks wherever the run
        // stops; invalidating a partition needs the other one valid.
        u.actions = {0x410, 0x210, 0x110, 0x310, 0x400, 0x200, 0x100, 0x300};
        u.steps = {header1, body1, header0, body0};
        break;
    case 9:
        u.half_upgrade = true;
        if (flash.active_partition == 1) {
            u.actions = {0x400, 0x200, 0x100, 0x300, 0x410};
            u.steps = {header0, body0};
        } else {
            u.actions = {0x410, 0x210, 0x110, 0x310, 0x400};
            u.steps = {header1, body1};
        }
        break;
    default: GlobalLogger::warning("CxntSpiUpdater::generate_upgrade_info: unsupported upgrade type {}", u.type); break;
    }
    for (const auto& s : u.steps) {
        u.block_operations += 2u * s.image.length;
    }
    return u;
}

void CxntSpiUpdater::prepare_for_update() {
    auto r = protocol_.spimem_tunnel_open(tunnel_buffer);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntSpiUpdater::prepare_for_update: failed to open tunnel: {}", r);
        fail(r, "CxntSpiUpdater::prepare_for_update: failed to open tunnel");
    }
    const auto size = protocol_.spimem_buffer_size();
    GlobalLogger::info("CxntSpiUpdater::prepare_for_update: tunnel opened with {} byte buffer", size);
    if (size != tunnel_buffer) {
        GlobalLogger::error("CxntSpiUpdater::prepare_for_update: unexpected buffer size: {} bytes (expected: {})", size,
                            tunnel_buffer);
        fail(result_e::SpiUpdateNotSupported,
             fmt::format("CxntSpiUpdater::prepare_for_update: unexpected buffer size: {} bytes (expected: {})", size,
                         tunnel_buffer));
    }
    r = protocol_.spimem_tunnel_protect(false);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntSpiUpdater::prepare_for_update: failed to unprotect memory: {}", r);
        fail(r, "CxntSpiUpdater::prepare_for_update: failed to unprotect memory");
    }
    GlobalLogger::info("CxntSpiUpdater::prepare_for_update: preparation completed");
}

void CxntSpiUpdater::execute_upgrade_actions() {
    sfs_info_t flash;
    auto r = get_flash_info(flash);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntSpiUpdater::execute_upgrade_actions: failed to get flash info: {}", r);
        fail(r, "Failed to retrieve flash information from device");
    }
    const auto upgrade = generate_upgrade_info(flash);
    GlobalLogger::debug("CxntSpiUpdater::execute_upgrade_actions: upgrade type: {}", upgrade.type);
    GlobalLogger::debug(
        "CxntSpiUpdater::execute_upgrade_actions: total blocks to handle: {}, number of actions: {}, number of steps: {}",
        upgrade.block_operations, upgrade.actions.size(), upgrade.steps.size());
    if (upgrade.actions.empty()) {
        // Nothing this layout pair can be upgraded with: put the protection back and say
        // so, rather than report an update that wrote nothing.
        protocol_.spimem_tunnel_protect(true);
        fail(result_e::InvalidFirmwareUpdateMethod,
             fmt::format("CxntSpiUpdater::execute_upgrade_actions: upgrade type {} has no actions", upgrade.type));
    }
    progress_.set_stage(stage_, "spi_flash", static_cast<std::uint64_t>(upgrade.block_operations) * block_size);
    progress_.set_current_stage(stage_);
    std::uint64_t operations = 0;
    std::vector<std::uint8_t> flash_copy(block_size);
    for (const auto action : upgrade.actions) {
        GlobalLogger::debug("CxntSpiUpdater::execute_upgrade_actions: executing action {}", action);
        const auto kind = action & 0xF00;
        const std::uint32_t p = (action & 0x0F0) == action_partition_1 ? 1 : 0;
        const bool known_partition = (action & 0x0F0) == 0 || (action & 0x0F0) == action_partition_1;
        if ((kind == action_write || kind == action_verify) && (action & 0x00F) == 0) {
            const bool writing = kind == action_write;
            GlobalLogger::info("CxntSpiUpdater::execute_upgrade_actions: {} partition {}", writing ? "writing" : "verifying",
                               p);
            for (const auto& step : upgrade.steps) {
                const auto& target = step.flash[p];
                if (target.length == 0) {
                    continue;
                }
                GlobalLogger::info(
                    "CxntSpiUpdater::execute_upgrade_actions: reading from file blocks ({}-{}), writing to device blocks "
                    "({}-{})",
                    step.image.first, step.image.first + step.image.length - 1, target.first,
                    target.first + target.length - 1);
                for (std::uint16_t k = 0; k < step.image.length; ++k) {
                    const std::uint32_t image_index = step.image.first + k;
                    const std::uint32_t flash_index = target.first + k;
                    auto block = image_block(image_index);
                    // Blocks 0 and 1 hold the partition headers: only the image's own
                    // header of that position may go there, never an entry block (an
                    // image without a second partition's entries maps them onto block 0).
                    if (flash_index <= 1 && flash_index != image_index) {
                        fail(result_e::FirmwareVerificationFailed, "Header block position mismatch");
                    }
                    if (flash_index <= 1 && le32(block.data()) == sfse) {
                        put32(block.data(), sfsa);
                        GlobalLogger::info("CxntSpiUpdater::execute_upgrade_actions: marking header block {} as temporary",
                                           flash_index);
                    }
                    if (writing) {
                        r = write_block(flash_index, block.data(), block.size());
                        if (r != result_e::Success) {
                            fail(r, fmt::format("Failed to write block {}", flash_index));
                        }
                        GlobalLogger::info("CxntSpiUpdater::execute_upgrade_actions: wrote block {}", flash_index);
                    } else {
                        r = read_block(flash_index, flash_copy.data(), flash_copy.size());
                        if (r != result_e::Success) {
                            fail(r, fmt::format("Failed to read block {} for verification", flash_index));
                        }
                        if (flash_copy != block) {
                            GlobalLogger::error("CxntSpiUpdater::execute_upgrade_actions: block {} verification failed",
                                                flash_index);
                            fail(result_e::FirmwareVerificationFailed,
                                 fmt::format("Block {} verification failed", flash_index));
                        }
                        GlobalLogger::info("CxntSpiUpdater::execute_upgrade_actions: verified block {}", flash_index);
                    }
                    ++operations;
                    progress_.report_stage_progress(operations * block_size);
                }
            }
        } else if (kind == action_validate && (action & 0x0EF) == 0 && known_partition) {
            GlobalLogger::info("CxntSpiUpdater::execute_upgrade_actions: validating partition {} header", p);
            auto block = image_block(p);
            r = write_block(p, block.data(), block.size());
            if (r != result_e::Success) {
                fail(r, fmt::format("Failed to validate partition {} header", p));
            }
            if (read_and_verify_magic(p, sfse) != result_e::Success) {
                fail(result_e::FirmwareVerificationFailed, fmt::format("Failed to verify validated partition {} header", p));
            }
        } else if (kind == action_invalidate && (action & 0x0EF) == 0 && known_partition) {
            const std::uint32_t other = 1 - p;
            GlobalLogger::debug("CxntSpiUpdater::execute_upgrade_actions: invalidating partition {} header", other);
            if (read_and_verify_magic(other, sfse) != result_e::Success) {
                GlobalLogger::error("CxntSpiUpdater::execute_upgrade_actions: other partition header invalid");
                fail(result_e::FirmwareVerificationFailed, "Cannot invalidate partition - other partition is not valid");
            }
            auto block = image_block(p);
            put32(block.data(), sfsa);
            GlobalLogger::info("CxntSpiUpdater::execute_upgrade_actions: invalidating partition {} header", p);
            r = write_block(p, block.data(), block.size());
            if (r != result_e::Success) {
                fail(r, fmt::format("Failed to invalidate partition {} header", p));
            }
            if (read_and_verify_magic(p, sfsa) != result_e::Success) {
                fail(result_e::FirmwareVerificationFailed,
                     fmt::format("Failed to verify invalidated partition {} header", p));
            }
            GlobalLogger::info("CxntSpiUpdater::execute_upgrade_actions: invalidated partition {} header successfully", p);
        } else if (action != 0) {
            fail(result_e::FirmwareVerificationFailed, fmt::format("Invalid upgrade action: {}", action));
        }
    }
    progress_.set_percent(0, false);
    GlobalLogger::info("CxntSpiUpdater::execute_upgrade_actions: all actions completed successfully");
}

result_e CxntSpiUpdater::read_and_verify_magic(std::uint32_t block, std::uint32_t expected) {
    std::array<std::uint8_t, 4> word{};
    const auto r = protocol_.spimem_operation(false, block * block_size, word.data(), 4);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntSpiUpdater::read_and_verify_magic: failed to read block {}", block);
        return r;
    }
    if (le32(word.data()) != expected) {
        GlobalLogger::error("CxntSpiUpdater::read_and_verify_magic: magic mismatch - expected {:#010x}, got {:#010x}",
                            expected, le32(word.data()));
        return result_e::FirmwareVerificationFailed;
    }
    return result_e::Success;
}

result_e CxntSpiUpdater::read_block(std::uint32_t block, std::uint8_t* buffer, std::size_t length) {
    if (length < block_size) {
        GlobalLogger::error("CxntSpiUpdater::read_block: buffer too small: {} bytes", length);
        return result_e::InvalidParameter;
    }
    const std::uint32_t address = block * block_size;
    GlobalLogger::debug("CxntSpiUpdater::read_block: reading block {} from address {:#010x}", block, address);
    const auto r = protocol_.spimem_operation(false, address, buffer, static_cast<std::uint32_t>(block_size));
    if (r != result_e::Success) {
        GlobalLogger::warning("CxntSpiUpdater::read_block: failed to read memory: {} at offset {:#010x}, block: {}", r,
                              address, block);
        return r;
    }
    GlobalLogger::debug(
        "CxntSpiUpdater::read_block: read data starts with: {:02x} {:02x} {:02x} {:02x} {:02x} {:02x} {:02x} {:02x}",
        buffer[0], buffer[1], buffer[2], buffer[3], buffer[4], buffer[5], buffer[6], buffer[7]);
    return r;
}

result_e CxntSpiUpdater::write_block(std::uint32_t block, const std::uint8_t* data, std::size_t length) {
    if (length != block_size) {
        GlobalLogger::error("CxntSpiUpdater::write_block: invalid data size: {} bytes", length);
        return result_e::InvalidParameter;
    }
    const std::uint32_t address = block * block_size;
    GlobalLogger::debug("CxntSpiUpdater::write_block: erasing block {} at address {:#010x}", block, address);
    if (block <= 1) {
        GlobalLogger::debug(
            "CxntSpiUpdater::write_block: header block data magic: {:02x} {:02x} {:02x} {:02x} (expected SFS magic)",
            data[0], data[1], data[2], data[3]);
    }
    GlobalLogger::debug(
        "CxntSpiUpdater::write_block: erasing block {} and data: {:02x} {:02x} {:02x} {:02x} {:02x} {:02x} {:02x} "
        "{:02x}",
        block, data[0], data[1], data[2], data[3], data[4], data[5], data[6], data[7]);
    auto r = protocol_.spimem_tunnel_erase_block(address);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntSpiUpdater::write_block: failed to erase block: {}", r);
        return r;
    }
    GlobalLogger::debug("CxntSpiUpdater::write_block: writing block {} at address {:#010x}", block, address);
    // The tunnel only reads from the buffer while writing.
    r = protocol_.spimem_operation(true, address, const_cast<std::uint8_t*>(data), static_cast<std::uint32_t>(length));
    if (r != result_e::Success) {
        GlobalLogger::error("CxntSpiUpdater::write_block: failed to write memory: {}", r);
        return r;
    }
    GlobalLogger::debug(
        "CxntSpiUpdater::write_block: wrote block {} and data: {:02x} {:02x} {:02x} {:02x} {:02x} {:02x} {:02x} {:02x}",
        block, data[0], data[1], data[2], data[3], data[4], data[5], data[6], data[7]);
    return r;
}

void CxntSpiUpdater::finalize_update() {
    const auto r = protocol_.spimem_tunnel_protect(true);
    if (r != result_e::Success) {
        GlobalLogger::warning("CxntSpiUpdater::finalize_update: failed to protect memory: {}", r);
        fail(r, "CxntSpiUpdater::finalize_update: failed to Protect memory");
    }
    GlobalLogger::info("CxntSpiUpdater::finalize_update: update finalized");
}

}  // namespace ulvor::dci
