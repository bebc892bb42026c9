/*
 * Answers the storage commands of a simulated device from in-memory flashes and a mailbox. The
 * constructor registers a handler per command; I2C writes fill the mailbox, and a write at offset
 * 0 makes the boot ROM or the bootloader act on it, whose answer later reads fetch. Tunnel writes
 * and page frames are gathered in buffers until a write command moves them into their flash.
 * Nothing depends on time: busy phases end after a number of reads or status polls. The public
 * fields are both switches and records, and take no lock, so set and read them between requests.
 */
#pragma once
// The storage behind a simulated CX31993 device, on a ZoltrikSimulator's command channel:
// the DSP behind the chip at I2C target 0x41 (running, in its boot ROM's download mode
// taking checksummed bootloader blocks, or in the flash loader whose mailbox takes
// bootloader messages) with its sector flash and its two system partitions, the DSP boot
// status and resets, the tunnel to a serial flash, and the chip's serial-flash upgrade
// commands with their states. Messages and pages are checked as the device checks them
// (Fletcher-32, block numbers, sub-frame checksums). On demand: polls before a reply is
// ready, I2C read errors, bootloader error statuses, an unsupported or small SPI tunnel.
// Handlers run on the thread of the request, under the simulator's lock.

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "dci/conexant/fletcher32.h"
#include "zoltrik_simulator.h"

namespace ulvor::dci::testing {

class ZoltrikStorageSimulator {
public:
    using frame_t = ZoltrikSimulator::frame_t;

    static constexpr std::uint32_t dsp_sector_size = 4096;
    // Serves both serial flashes: the tunnel's erase rounds its address down to such a block, the
    // upgrade erase clears this many bytes from the address as given.
    static constexpr std::uint32_t spi_block_size = 4096;

    // One message as the bootloader took it from the mailbox. The code is without its two flag
    // bits, and data is filled only for code 8, the sector write.
    struct message_t {
        std::uint8_t code;
        std::uint8_t block;
        std::vector<std::uint8_t> bytes;  // the message, header included
        std::vector<std::uint8_t> data;   // what followed it in the mailbox
    };

    // The handlers keep a pointer to this object, so it must stay where it is and live as long as
    // the simulator gets requests. The size applies to two separate flashes, the tunnel's and the
    // upgrade's, both erased (0xFF) at first. The default of 0x40000 holds both system partitions,
    // the second of which starts at 0x30000.
    explicit ZoltrikStorageSimulator(ZoltrikSimulator& sim, std::uint32_t spi_size = 0x40000)
        : mailbox_(mailbox_size, 0), spi_(spi_size, 0xFF), sfwug_flash_(spi_size, 0xFF) {
        sim.on_command(0xD4, [this](const frame_t& r) { return i2c_write(r); });
        sim.on_command(0x1D4, [this](const frame_t& r) { return i2c_read(r); });
        sim.on_command(0x1D8, [this](const frame_t& r) {
            auto f = ZoltrikSimulator::reply_to(r);
            if (!dsp_booted) {
                // The word count of a reply doubles as its error code, here and in the other
                // handlers.
                f.set_word_count(0xFFBA);
                return f;
            }
            f.set_word_count(1);
            f.set_word(0, boot_status);
            return f;
        });
        sim.on_command(0xD8, [this](const frame_t& r) {
            boot_status = r.word(0);
            return ZoltrikSimulator::reply_to(r);
        });
        sim.on_command(0x0C, [this](const frame_t& r) { return spi_config(r); });
        sim.on_command(0x0D, [this](const frame_t& r) {
            auto f = ZoltrikSimulator::reply_to(r);
            // The first word of the frame is not data and is skipped: a frame of 13 words adds 48
            // bytes. Pieces pile up until the commit.
            for (std::size_t i = 4; i < 4u * r.word_count(); ++i) {
                spi_buffer_.push_back(r.bytes[10 + i]);
            }
            write_pieces.push_back(4u * r.word_count() - 4);
            return f;
        });
        sim.on_command(0x0E, [this](const frame_t& r) {
            const auto address = r.word(1), length = r.word(2);
            commits.push_back({address, length});
            for (std::uint32_t i = 0; i < length && i < spi_buffer_.size() && address + i < spi_.size(); ++i) {
                // Writing can only clear bits, as in real flash: 0x0F over 0xF0 leaves 0x00. Data
                // reads back as written only if the block was erased before.
                spi_[address + i] &= spi_buffer_[i];
            }
            // Spoils the byte after a commit that covers it, so that the data no longer reads back
            // as sent. An erase sets it to 0xFF again until the next such commit.
            if (stuck_spi_byte && *stuck_spi_byte >= address && *stuck_spi_byte < address + length) {
                spi_[*stuck_spi_byte] = 0x00;
            }
            // The next chunk starts from an empty buffer; otherwise its commit would write the old
            // bytes again.
            spi_buffer_.clear();
            return ZoltrikSimulator::reply_to(r);
        });
        sim.on_command(0x0F, [this](const frame_t& r) {
            // Any address within a block erases the whole block: 0x1234 gives 0x1000, and that
            // start is what is recorded.
            const auto address = r.word(1) / spi_block_size * spi_block_size;
            std::fill_n(spi_.begin() + address, std::min<std::size_t>(spi_block_size, spi_.size() - address), 0xFF);
            erased_blocks.push_back(address);
            return ZoltrikSimulator::reply_to(r);
        });
        sim.on_command(0x10, [this](const frame_t& r) {
            // Only recorded: commits and erases work whatever its value.
            spi_protected = r.word(1) != 0;
            return ZoltrikSimulator::reply_to(r);
        });
        // Sets the range that the following 0x10D requests read piece by piece. It has to lie
        // inside the flash.
        sim.on_command(0x10E, [this](const frame_t& r) {
            read_at_ = r.word(1);
            read_left_ = r.word(2);
            return ZoltrikSimulator::reply_to(r);
        });
        sim.on_command(0x10D, [this](const frame_t& r) {
            auto f = ZoltrikSimulator::reply_to(r);
            const auto n = std::min<std::uint32_t>(read_left_, 52);
            // Rounded up to whole words: 64 bytes come as 52 (13 words) and then 12 (3 words). The
            // payload is cleared first, because the reply starts as a copy of the request.
            f.set_word_count(static_cast<std::uint16_t>((n + 3) / 4));
            std::fill(f.bytes.begin() + 10, f.bytes.end(), 0);
            std::memcpy(f.bytes.data() + 10, spi_.data() + read_at_, n);
            read_at_ += n;
            read_left_ -= n;
            return f;
        });
        sim.on_command(0x402, [this](const frame_t& r) {
            auto f = ZoltrikSimulator::reply_to(r);
            if (flash_config_failures > 0) {
                --flash_config_failures;
                f.set_word_count(0xFFFE);
            }
            return f;
        });
        sim.on_command(0x405, [this](const frame_t& r) {
            ++header_erases;
            return ZoltrikSimulator::reply_to(r);
        });
        sim.on_command(0x403, [this](const frame_t& r) {
            ++soft_resets;
            return ZoltrikSimulator::reply_to(r);
        });
        sim.on_command(0x436, [this](const frame_t& r) {
            ++sfwug_starts;
            sfwug_state = 1;
            return ZoltrikSimulator::reply_to(r);
        });
        sim.on_command(0x527, [this](const frame_t& r) {
            auto f = ZoltrikSimulator::reply_to(r);
            // The poll that brings the counter to zero already reports the new state: with two
            // polls to finish, the first shows state 3 and the second the final one.
            if (polls_until_done_ > 0 && --polls_until_done_ == 0) {
                sfwug_state = pending_state_;
            }
            f.set_word_count(2);
            f.set_word(0, sfwug_state);
            f.set_word(1, sfwug_error);
            ++status_polls;
            return f;
        });
        sim.on_command(0x423, [this](const frame_t& r) {
            const auto address = r.word(0);
            std::fill_n(sfwug_flash_.begin() + address,
                        std::min<std::size_t>(spi_block_size, sfwug_flash_.size() - address), 0xFF);
            finish_later(6);
            return ZoltrikSimulator::reply_to(r);
        });
        sim.on_command(0x428, [this](const frame_t& r) { return page_frame(r); });
        // Writes the page gathered last, overwriting what is there instead of only clearing bits.
        // The page is then used up: another write without new frames is recorded and finishes, but
        // changes nothing.
        sim.on_command(0x424, [this](const frame_t& r) {
            const auto address = r.word(0), length = r.word(1);
            flash_writes.push_back({address, length});
            // A page that starts with these four characters counts as a new system partition. Each
            // such write starts the count of resets anew.
            if (length >= 4 && page_.size() >= 4 && std::equal(page_.begin(), page_.begin() + 4, "EFS1")) {
                partition_written_ = true;
                resets_since_write_ = 0;
            }
            for (std::uint32_t i = 0; i < length && i < page_.size() && address + i < sfwug_flash_.size(); ++i) {
                sfwug_flash_[address + i] = page_[i];
            }
            page_.clear();
            finish_later(7);
            return ZoltrikSimulator::reply_to(r);
        });
        sim.on_command(0xA6, [this](const frame_t& r) {
            resets.push_back(r.word(0));
            // A value of 1 puts the DSP into its boot ROM, ready for blocks unless it is silent.
            // Other values let it run and start the countdown until it reads as booted.
            if (r.word(0) == 1) {
                dsp_mode = dsp_mode_e::BootRom;
                boot_rom_state_ = boot_rom_silent ? 0 : 'S';
            } else {
                dsp_mode = dsp_mode_e::Running;
                boot_polls_left_ = boot_polls;
                // After a partition write the second reset with value 0 swaps the active
                // partition, once: 0 becomes 1 or 1 becomes 0. Resets with other values do not
                // count.
                if (partition_written_ && switches_partition && r.word(0) == 0 && ++resets_since_write_ == 2) {
                    active_partition = 1 - active_partition;
                    partition_written_ = false;
                }
            }
            return ZoltrikSimulator::reply_to(r);
        });
        sim.on_command(0x5F, [this](const frame_t& r) {
            event_handler = r.word(0) != 0;
            return ZoltrikSimulator::reply_to(r);
        });
        sim.on_command(0x526, [this](const frame_t& r) {
            auto f = ZoltrikSimulator::reply_to(r);
            f.set_word_count(3);
            f.set_word(0, active_partition);
            f.set_word(1, partition_blocks);
            // The address is that of the partition not in use, the one an update may write:
            // 0x30000 while partition 0 is active.
            f.set_word(2, active_partition == 0 ? second_partition_address : first_partition_address);
            return f;
        });
        sim.on_command(0x501, [this](const frame_t& r) {
            auto f = ZoltrikSimulator::reply_to(r);
            // One command serves both versions, and the module the request is addressed to selects
            // which. An empty vector makes the device refuse the query.
            const auto& version = r.module_id() == zoltrik_module_dsp ? dsp_version : upgrade_version;
            if (version.empty()) {
                f.set_word_count(0xFFFF);
                return f;
            }
            f.set_word_count(static_cast<std::uint16_t>(version.size()));
            for (std::size_t i = 0; i < version.size(); ++i) {
                f.set_word(i, version[i]);
            }
            return f;
        });
        sim.on_command(0x51A, [this](const frame_t& r) {
            auto f = ZoltrikSimulator::reply_to(r);
            // The count follows the vector, so a test gets a reply of the wrong length by
            // shortening it.
            f.set_word_count(static_cast<std::uint16_t>(bootloader_version.size()));
            for (std::size_t i = 0; i < bootloader_version.size(); ++i) {
                f.set_word(i, bootloader_version[i]);
            }
            return f;
        });
    }

    // The bootloader's side.
    std::vector<message_t> messages;
    // Used when the message is intact and has no entry in error_of_code; without an entry here the
    // status is 0.
    std::map<std::uint8_t, std::uint32_t> status_of_code;  // reply status per message code
    std::map<std::uint8_t, std::uint32_t> error_of_code;   // replies with the error flag
    // Copied when a message is taken, so a change counts from the next message on.
    int polls_before_reply = 0;                           // mailbox reads with no reply yet
    // Used up by reads in each DSP mode, before anything else is looked at, so a failed read does
    // not shorten the other countdowns.
    int i2c_read_errors = 0;                              // reads answered with an I2C error
    bool bootloader_silent = false;
    std::uint8_t expected_block = 0;
    std::map<std::uint32_t, std::vector<std::uint8_t>> dsp_sectors;
    // Affects only the boot status query and is independent of dsp_mode.
    bool dsp_booted = true;
    std::uint32_t boot_status = 1;
    // Accepted writes in their order, which lets a test check that offset 0 was written last.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> i2c_writes;  // offset, bytes

    // The DSP's modes and its two system partitions in the upgrade flash.
    enum class dsp_mode_e { Running, BootRom, Loader };
    dsp_mode_e dsp_mode = dsp_mode_e::Running;
    std::vector<std::uint32_t> resets;
    bool event_handler = true;
    // Counts only reads at offset 4: with 2, the third read after the reset sees the booted value.
    int boot_polls = 2;                    // register reads after a reset before it reads booted
    bool boot_rom_silent = false;
    int bad_packets = 0;                   // bootloader blocks answered 'T' before one is taken
    bool boot_rom_fatal = false;
    int busy_reads = 1;                    // 'D' reads after each block before its answer
    bool block_unanswered = false;         // the boot ROM never answers a block
    // Accepted blocks only: one sent again after 'T' appears once.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> boot_blocks;  // number, data
    std::vector<std::uint32_t> boot_rom_words;  // FILE_DONE and abort words written at offset 0
    std::uint32_t active_partition = 0;
    std::uint32_t partition_blocks = 16;
    std::uint32_t first_partition_address = 0x10000;
    std::uint32_t second_partition_address = 0x30000;
    bool switches_partition = true;
    std::vector<std::uint32_t> dsp_version{1, 2, 3, 4};
    std::vector<std::uint32_t> upgrade_version{1, 2, 3, 4};

    // The serial-flash tunnel's side.
    bool spi_supported = true;
    std::uint32_t spi_max_buffer = 4096;
    bool spi_protected = true;
    std::vector<std::uint32_t> write_pieces;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> commits;
    std::vector<std::uint32_t> erased_blocks;
    int flash_config_failures = 0;
    std::optional<std::size_t> stuck_spi_byte;  // a flash byte whose bits stay low
    int header_erases = 0;
    int soft_resets = 0;
    std::vector<std::uint8_t>& spi_flash() { return spi_; }

    // The upgrade commands' side.
    std::uint32_t sfwug_state = 0;
    std::uint32_t sfwug_error = 0;
    int sfwug_starts = 0;
    int status_polls = 0;
    // With 0 an erase or a write is done at once, without passing through state 3.
    int polls_to_finish = 2;  // status polls before an erase or a write is done
    int page_retries = 0;     // pages answered with the busy code before they are taken
    std::vector<std::vector<std::uint8_t>> pages;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> flash_writes;
    std::vector<std::uint32_t> bootloader_version{9, 1, 2, 3, 4};
    std::vector<std::uint8_t>& upgrade_flash() { return sfwug_flash_; }

private:
    // Large enough for a boot ROM block (a 16-byte header and 4096 bytes) and for a sector write
    // (12 + 4096).
    static constexpr std::size_t mailbox_size = 0x2000;

    // The top byte is widened before its shift to keep it out of an int's sign bit. put32 is the
    // inverse: 0x001C0009 is stored as 09 00 1C 00.
    static std::uint32_t le32(const std::uint8_t* p) {
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    static void put32(std::uint8_t* p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            p[i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    }

    // Stores one piece of at most 40 bytes, and lets the DSP act when the piece starts at offset
    // 0. The sender must therefore have written the rest of its message or block before. A wrong
    // target, too long a piece or one past the mailbox's end is refused and not recorded.
    frame_t i2c_write(const frame_t& r) {
        auto f = ZoltrikSimulator::reply_to(r);
        const auto offset = r.word(1), length = r.word(2);
        if ((r.word(0) & 0xFF) != 0x41 || offset + length > mailbox_.size() || length > 40) {
            f.set_word_count(0xFFC2);
            return f;
        }
        // The data starts at byte 22: the 10-byte frame header and the three words for target,
        // offset and length.
        std::memcpy(mailbox_.data() + offset, r.bytes.data() + 22, length);
        i2c_writes.push_back({offset, std::vector<std::uint8_t>(r.bytes.begin() + 22, r.bytes.begin() + 22 + length)});
        if (offset == 0 && dsp_mode == dsp_mode_e::BootRom) {
            take_boot_rom_word();
        } else if (offset == 0) {
            take_message();
        }
        return f;
    }

    // Injected errors come first, then the mode decides: a running DSP shows its boot word, the
    // boot ROM one state byte whatever the offset, and the loader its mailbox once the reply is
    // due.
    frame_t i2c_read(const frame_t& r) {
        auto f = ZoltrikSimulator::reply_to(r);
        const auto offset = r.word(1), bytes = r.word(2);
        if (i2c_read_errors > 0) {
            --i2c_read_errors;
            f.set_word_count(0xFFFF);
            return f;
        }
        // The reply starts as a copy of the request. Cleared, it has no reply flag in its first
        // byte, which is how a poll sees that there is no answer yet.
        std::fill(f.bytes.begin() + 10, f.bytes.end(), 0);
        f.set_word_count(static_cast<std::uint16_t>(bytes / 4));
        if (dsp_mode == dsp_mode_e::Running) {
            if (offset == 4) {
                const std::uint32_t word = boot_polls_left_ > 0 ? 0 : 0x8BADD00D;
                boot_polls_left_ = std::max(0, boot_polls_left_ - 1);
                put32(f.bytes.data() + 10, word);
            }
            return f;
        }
        if (dsp_mode == dsp_mode_e::BootRom) {
            if (busy_left_ > 0) {
                --busy_left_;
                f.bytes[10] = 'D';
            } else {
                f.bytes[10] = boot_rom_state_;
            }
            return f;
        }
        // Each early read uses up one of the polls: with three to wait, the fourth read gets the
        // reply. Reading does not consume the reply, which stays until the next message is taken.
        if (!reply_ready_ || polls_left_ > 0) {
            if (polls_left_ > 0) {
                --polls_left_;
            }
            return f;
        }
        std::memcpy(f.bytes.data() + 10, mailbox_.data() + offset, bytes);
        return f;
    }

    // Acts on the word at offset 0. The value 82 starts a data block: block number at offset 4,
    // checksum at 8, one more word at 12 and 4096 bytes of data from 16. Any other word is only
    // recorded, except 68, which ends the download.
    void take_boot_rom_word() {
        const auto word = le32(mailbox_.data());
        if (word != 82) {
            boot_rom_words.push_back(word);
            if (word == 68) {
                dsp_mode = dsp_mode_e::Loader;
                std::fill(mailbox_.begin(), mailbox_.end(), 0);
                // The loader announces itself with a reply nobody asked for: the reply flag with
                // code 0 and block 0, ready at the first read.
                mailbox_[0] = 0x80;
                reply_ready_ = true;
                polls_left_ = 0;
            }
            return;
        }
        const auto block = le32(mailbox_.data() + 4);
        // The checksum is the complement of the 32-bit sum of all the other words. A block 0 of
        // zeros, with zero at offset 12, sums to 82 = 0x52, so its checksum is 0xFFFFFFAD.
        std::uint32_t sum = 82 + block + le32(mailbox_.data() + 12);
        for (std::size_t i = 0; i < 1024; ++i) {
            sum += le32(mailbox_.data() + 16 + 4 * i);
        }
        // Set before the outcome is chosen, so a refusal too comes only after the busy reads.
        busy_left_ = busy_reads;
        if (block_unanswered) {
            boot_rom_state_ = 'D';
            return;
        }
        if (boot_rom_fatal) {
            boot_rom_state_ = 'F';
            return;
        }
        // The counter refuses even an intact block. It is held at 0 because a wrong checksum can
        // lead here when none are left.
        if (bad_packets > 0 || ~sum != le32(mailbox_.data() + 8)) {
            bad_packets = std::max(0, bad_packets - 1);
            boot_rom_state_ = 'T';
            return;
        }
        boot_blocks.push_back({block, std::vector<std::uint8_t>(mailbox_.begin() + 16, mailbox_.begin() + 16 + 4096)});
        boot_rom_state_ = 'S';
    }

    // Takes the message at offset 0: checks it, carries out a sector write or erase, records it
    // and puts the reply in its place. A damaged message is recorded and answered as well, but
    // changes no sector.
    void take_message() {
        const auto length = static_cast<std::uint16_t>(mailbox_[2] | (mailbox_[3] << 8));
        message_t m{static_cast<std::uint8_t>(mailbox_[0] & 0x3F), mailbox_[1],
                    std::vector<std::uint8_t>(mailbox_.begin(), mailbox_.begin() + length), {}};
        auto check = m.bytes;
        // The sender computed the checksum with its field as zero, so the same is done to a copy;
        // the recorded message keeps the field.
        put32(check.data() + 4, 0);
        const bool intact = fletcher32(check, word_order_e::LittleEndian).value() == le32(m.bytes.data() + 4);
        std::uint32_t status = status_of_code.count(m.code) ? status_of_code[m.code] : 0;
        bool error = !intact;
        if (!intact) {
            status = 0xFFFFFFF0;
        } else if (error_of_code.count(m.code)) {
            // A damaged message has already been answered with its own status, so this entry
            // counts only for an intact one.
            error = true;
            status = error_of_code[m.code];
        }
        if (m.code == 8 && length >= 12) {
            const auto sector = static_cast<std::uint16_t>(m.bytes[8] | (m.bytes[9] << 8));
            const auto count = static_cast<std::uint16_t>(m.bytes[10] | (m.bytes[11] << 8));
            // The payload follows the message directly: a body of 0x10000007 means 4096 bytes from
            // offset 12 for sector 7. It is recorded even if the write is refused.
            m.data.assign(mailbox_.begin() + length, mailbox_.begin() + length + count);
            if (!error) {
                dsp_sectors[sector] = m.data;
            }
        }
        if (m.code == 3 && length >= 12 && !error) {
            dsp_sectors[static_cast<std::uint16_t>(m.bytes[8] | (m.bytes[9] << 8))] =
                std::vector<std::uint8_t>(dsp_sector_size, 0xFF);
        }
        messages.push_back(m);
        // The reply's 28 bytes: flags and code, block number, zeros up to byte 7, the status at 8
        // and 16 extra bytes from 12. Clearing them also removes the message's trigger word.
        std::fill(mailbox_.begin(), mailbox_.begin() + 28, 0);
        // A silent bootloader has still carried out and recorded the message; only its answer is
        // missing.
        if (bootloader_silent) {
            reply_ready_ = false;
            return;
        }
        // For code 1 this is 0x81, or 0xC1 with the error flag. The block number is sent back as
        // it came.
        mailbox_[0] = static_cast<std::uint8_t>(0x80 | (error ? 0x40 : 0) | m.code);
        mailbox_[1] = m.block;
        put32(mailbox_.data() + 8, status);
        for (int i = 0; i < 16; ++i) {
            mailbox_[12 + i] = static_cast<std::uint8_t>(0xA0 + i);
        }
        reply_ready_ = true;
        polls_left_ = polls_before_reply;
    }

    // Answers the tunnel's probe, open and close alike; only an open, marked by 1 in word 1, has
    // its size checked. An accepted request gets its own first five words back.
    frame_t spi_config(const frame_t& r) {
        auto f = ZoltrikSimulator::reply_to(r);
        if (!spi_supported) {
            f.set_word_count(0xFFFE);
            return f;
        }
        if (r.word(1) == 1 && r.word(2) > spi_max_buffer) {
            f.set_word_count(0xFBE7);
            return f;
        }
        f.set_word_count(5);
        return f;
    }

    // Gathers five frames of 52 bytes into a page of 256 and its 4 checksum bytes. The first four
    // get a plain reply, so the outcome of a page is known only with the fifth.
    frame_t page_frame(const frame_t& r) {
        auto f = ZoltrikSimulator::reply_to(r);
        frame_bytes_.insert(frame_bytes_.end(), r.bytes.begin() + 10, r.bytes.begin() + 62);
        if (frame_bytes_.size() < 5 * 52) {
            return f;
        }
        std::vector<std::uint8_t> page(frame_bytes_.begin(), frame_bytes_.begin() + 256);
        const auto sum = fletcher32(page, word_order_e::BigEndian);
        const bool intact = frame_bytes_[256] == (sum.sum1 >> 8) && frame_bytes_[257] == (sum.sum1 & 0xFF) &&
                            frame_bytes_[258] == (sum.sum2 >> 8) && frame_bytes_[259] == (sum.sum2 & 0xFF);
        // Emptied before the busy answer too, because the sender repeats the page from its first
        // frame.
        frame_bytes_.clear();
        if (page_retries > 0) {
            --page_retries;
            f.set_word_count(0xFFF5);
            return f;
        }
        pages.push_back(page);
        // A page with a bad checksum is listed in pages but not kept for writing; it shows in the
        // state and in the error code, which stays until a test resets it.
        if (intact) {
            page_ = page;
            sfwug_state = 5;
        } else {
            sfwug_state = 2;
            sfwug_error = 0x15;
        }
        return f;
    }

    // Starts a busy phase in state 3, which the status handler ends. Zero polls have to be handled
    // here, since that handler ignores a counter that is already zero.
    void finish_later(std::uint32_t state) {
        sfwug_state = 3;
        pending_state_ = state;
        polls_until_done_ = polls_to_finish;
        if (polls_to_finish == 0) {
            sfwug_state = state;
        }
    }

    std::vector<std::uint8_t> mailbox_;
    bool reply_ready_ = false;
    int polls_left_ = 0;
    std::vector<std::uint8_t> spi_;
    std::vector<std::uint8_t> spi_buffer_;
    std::uint32_t read_at_ = 0, read_left_ = 0;
    std::vector<std::uint8_t> frame_bytes_;
    // The last intact page, waiting for the write command; empty when there is nothing to write.
    std::vector<std::uint8_t> page_;
    std::vector<std::uint8_t> sfwug_flash_;
    std::uint32_t pending_state_ = 0;
    int boot_polls_left_ = 0;
    int busy_left_ = 0;
    // The byte the boot ROM shows once its busy reads are used up: 'S' ready or block taken, 'T'
    // block refused, 'F' fatal, 'D' still busy, 0 silent.
    std::uint8_t boot_rom_state_ = 0;
    bool partition_written_ = false;
    int resets_since_write_ = 0;
    int polls_until_done_ = 0;
};

}  // namespace ulvor::dci::testing
