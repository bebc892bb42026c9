// The storage paths of a CX31993 device against a simulated one: the I2C tunnel and the
// DSP bootloader's mailbox (write order, message headers, reply polling and errors), the
// DSP boot status, the serial-flash tunnel (probe, buffer, chunked reads and writes) and
// the chip's serial-flash upgrade (page frames, waits for its states).

#include <gtest/gtest.h>

#include <numeric>

#include "cxnt_chip_simulator.h"
#include "dci/conexant/cxnt_zoltrik_protocol.h"
#include "dci/conexant/fletcher32.h"
#include "zoltrik_simulator.h"
#include "zoltrik_storage_simulator.h"
#include "../../../common/test/recording_logger.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;
using P = CxntZoltrikProtocol;

// Counts the recorded lines that contain the text anywhere, each line once at most, so a check
// needs only the telling part of a message. Tests compare the result with an exact number, which
// also catches a message logged twice.
int count_logged(const test::RecordingLogger& log, const std::string& text) {
    int n = 0;
    for (const auto& line : log.lines()) {
        n += line.text.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

// Byte i is seed + 7 * i modulo 256: 1, 8, 15 and so on for the default seed. As 7 is odd, the
// values repeat only after 256 bytes, so a chunk of 40, 48 or 64 bytes that lands at the wrong
// place within that span shows up in a comparison.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed = 1) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return v;
}

// The order of the members matters: the storage puts its handlers into the simulator, and the
// protocol talks to both through the IO added in the constructor. They are built in that order and
// destroyed in reverse, so the handlers' owner outlives the protocol. The log comes first and so
// records from the start.
struct StorageFixture : ::testing::Test {
    StorageFixture() {
        // The storage starts in Running mode, where a read never returns the mailbox. Only in
        // Loader mode can the bootloader's replies be read back.
        storage.dsp_mode = ZoltrikStorageSimulator::dsp_mode_e::Loader;
        protocol.add_io(sim.open_io());
    }
    // Keeps the order of arrival, so front() and back() are the first and the latest request of
    // that command. The frames are copies: call it again after sending more.
    std::vector<ZoltrikSimulator::frame_t> requests_of(std::uint16_t command) const {
        std::vector<ZoltrikSimulator::frame_t> out;
        for (const auto& r : sim.requests()) {
            if (r.command_id() == command) {
                out.push_back(r);
            }
        }
        return out;
    }
    test::ScopedRecordingLogger log;
    std::shared_ptr<SteppedTiming> timing = std::make_shared<SteppedTiming>();
    ZoltrikSimulator sim;
    ZoltrikStorageSimulator storage{sim};
    P protocol{hardware_id_t{0x1395, 0x0280, 0x0100, {}, "", "", ""}, timing};
};

// For "abcdef" the little-endian words are 0x6261, 0x6463 and 0x6665. They add up to 0x12D29,
// which folds to sum1 = 0x2D2A, and the running sums add up to 0x2564E, which folds to sum2 =
// 0x5650. The value holds sum2 in its high half: 0x56502D2A.
TEST(Fletcher32, KnownValuesAndOddLengths) {
    const std::string abcdef = "abcdef", abcdefgh = "abcdefgh", abcdefg = "abcdefg";
    auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    EXPECT_EQ(fletcher32(bytes(abcdef), word_order_e::LittleEndian).value(), 0x56502D2Au);
    EXPECT_EQ(fletcher32(bytes(abcdefgh), word_order_e::LittleEndian).value(), 0xEBE19591u);
    // The odd last byte is left out.
    EXPECT_EQ(fletcher32(bytes(abcdefg), word_order_e::LittleEndian).value(), 0x56502D2Au);
    // With no input both sums keep their starting value, 0xFFFF. A single byte is not a whole
    // word, so it gives the same result in either byte order.
    EXPECT_EQ(fletcher32({}, word_order_e::LittleEndian).value(), 0xFFFFFFFFu);
    const std::uint8_t one = 7;
    EXPECT_EQ(fletcher32({&one, 1}, word_order_e::BigEndian).value(), 0xFFFFFFFFu);
    // Byte-swapped words give the same sums as the other order over swapped bytes, also
    // across many folding blocks.
    auto data = pattern(5000);
    auto swapped = data;
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) {
        std::swap(swapped[i], swapped[i + 1]);
    }
    EXPECT_EQ(fletcher32(data, word_order_e::BigEndian).value(),
              fletcher32(swapped, word_order_e::LittleEndian).value());
}

TEST_F(StorageFixture, I2cReadAllowsTenWordsAtMost) {
    // Room for 11 words, so the second read below is refused for the packet limit and not for want
    // of space here.
    std::array<std::uint8_t, 44> out{};
    EXPECT_EQ(protocol.i2c_read(0, out.data(), 10), result_e::Success);
    const auto sent = requests_of(0x1D4);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].word(0), 0x01900241u);
    EXPECT_EQ(sent[0].word(2), 40u);
    // Three leading words (target word, offset, byte count) and room for ten data words make 13
    // words, the 52 bytes a frame carries after its 10-byte header. An eleventh data word would
    // not fit.
    EXPECT_EQ(sent[0].word_count(), 13);
    EXPECT_EQ(protocol.i2c_read(0, out.data(), 11), result_e::InvalidParameter);
    EXPECT_EQ(count_logged(*log, "Read size 44 bytes exceeds the maximum packet size 40"), 1);
    // Still one request: the read of 11 words was refused before anything reached the device.
    EXPECT_EQ(requests_of(0x1D4).size(), 1u);
}

// The device acts on a message when offset 0 is written, so the first word has to go last.
// Otherwise it would take a header whose body and data are not in the mailbox yet.
TEST_F(StorageFixture, MessageDataGoesFirstAndTheFirstWordLast) {
    std::vector<std::uint8_t> message(12, 0);
    protocol.prepare_iflash_msg(message.data(), 12, 8);
    const auto data = pattern(100);
    ASSERT_EQ(protocol.i2c_write_message(message.data(), 12, data.data(), 100), result_e::Success);
    std::vector<std::pair<std::uint32_t, std::size_t>> writes;
    for (const auto& [offset, bytes] : storage.i2c_writes) {
        writes.push_back({offset, bytes.size()});
    }
    // The 100 data bytes start right behind the 12-byte message and go in pieces of at most 40:
    // offsets 12, 52 and 92. Then come message bytes 4 to 11, and the word at offset 0 sets the
    // message off.
    EXPECT_EQ(writes, (std::vector<std::pair<std::uint32_t, std::size_t>>{{12, 40}, {52, 40}, {92, 20}, {4, 8}, {0, 4}}));
    EXPECT_EQ(storage.i2c_writes[2].second, std::vector<std::uint8_t>(data.begin() + 80, data.end()));
    const auto frames = requests_of(0xD4);
    EXPECT_EQ(frames[0].word(0), 0x01900241u);
    EXPECT_EQ(frames[0].word(1), 12u);
    EXPECT_EQ(frames[0].word(2), 40u);
    EXPECT_EQ(frames[0].word_count(), 13);

    // An empty write is an error of the caller, logged and not sent, rather than a success with
    // nothing to do.
    EXPECT_EQ(protocol.i2c_write(0x41, 0, data.data(), 0), result_e::InvalidParameter);
    EXPECT_EQ(count_logged(*log, "CxntZoltrikProtocol::i2c_write: Empty payload data"), 1);
}

// The checksum is taken with its own field as zero. The words 0x0001, 0x0008, 0 and 0 give sum1 =
// 9 and sum2 = 1 + 9 + 9 + 9 = 28 = 0x1C, stored in bytes 4 to 7 as 09 00 1C 00.
TEST_F(StorageFixture, MessageHeaderCarriesCodeBlockLengthAndChecksum) {
    // Filled with 0xEE so that a header byte left unset, or old bytes counted into the checksum,
    // would change the result.
    std::vector<std::uint8_t> message(8, 0xEE);
    protocol.prepare_iflash_msg(message.data(), 8, 1);
    EXPECT_EQ(message, (std::vector<std::uint8_t>{0x01, 0x00, 0x08, 0x00, 0x09, 0x00, 0x1C, 0x00}));
    protocol.block_counter = 0x1234;
    // The code keeps its low six bits, so 0xC1 becomes 0x01: bits 7 and 6 are the reply and error
    // flags in the device's answers. The block number keeps its low byte, so 0x1234 goes out as
    // 0x34.
    protocol.prepare_iflash_msg(message.data(), 8, 0xC1);
    EXPECT_EQ(message[0], 0x01);
    EXPECT_EQ(message[1], 0x34);
}

// A reply ends the wait even if it carries an error, and the status then decides between a retry
// and a failure. A read that finds no reply, or fails on the I2C bus, only costs another poll.
TEST_F(StorageFixture, BootloaderRepliesByTheirFlags) {
    struct {
        const char* name;
        std::optional<std::uint32_t> error_status;
        int polls_before;
        int i2c_errors;
        result_e result;
        std::size_t reads;
    } cases[] = {
        {"present", std::nullopt, 0, 0, result_e::Success, 1},
        {"error again", 0xFFFFFFF5, 0, 0, result_e::CommandRetry, 1},
        {"error failure", 0x0000FF35, 0, 0, result_e::CommandFailed, 1},
        {"not yet", std::nullopt, 3, 0, result_e::Success, 4},
        {"i2c read errors", std::nullopt, 0, 2, result_e::Success, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The simulator outlives each case, so the error set for code 1, the status message, must
        // not leak into the next one.
        storage.error_of_code.clear();
        if (c.error_status) {
            storage.error_of_code[1] = *c.error_status;
        }
        storage.polls_before_reply = c.polls_before;
        storage.i2c_read_errors = c.i2c_errors;
        const auto before_block = protocol.block_counter;
        const auto reads_before = requests_of(0x1D4).size();
        const auto pauses_before = timing->slept();
        std::uint32_t status = 0;
        EXPECT_EQ(protocol.i2c_read_status(status), c.result);
        // The counter moves on for an error reply too, since the bootloader has taken the message.
        EXPECT_EQ(protocol.block_counter, before_block + 1);
        const auto reads = requests_of(0x1D4).size() - reads_before;
        EXPECT_EQ(reads, c.reads);
        // Each frame's own 5 ms pause, and 1 ms before each poll that found no reply.
        const auto frames = static_cast<int>(reads + 2);  // header tail, trigger, reads
        // In the "not yet" case there are 4 reads and so 6 frames: 6 * 5 ms for the frames and 3 *
        // 1 ms between the polls, 33 ms in all.
        EXPECT_EQ(timing->slept() - pauses_before, 5ms * frames + 1ms * static_cast<int>(reads - 1));
    }
    // The "error again" case is the second message, so it was sent as block 1, and the counter
    // already stands at 2 when the error is logged.
    EXPECT_EQ(count_logged(*log, "bootloader error, status 0xfffffff5, bootloader expected block: 2, received block: 1"),
              1);
}

TEST_F(StorageFixture, ASilentBootloaderTimesOutAfterThirtyThousandPolls) {
    storage.bootloader_silent = true;
    std::uint32_t status = 0;
    EXPECT_EQ(protocol.i2c_reboot(), result_e::IoTimedOut);
    EXPECT_EQ(requests_of(0x1D4).size(), 30000u);
    // Two writes and 30000 reads are 30002 frames, so the pauses come to 30000 ms + 150010 ms. The
    // 30000 ms in the log counts the pauses between polls, not those of the frames.
    EXPECT_EQ(timing->slept(), 30000ms + 5ms * static_cast<int>(sim.requests().size()));
    EXPECT_EQ(count_logged(*log, "wait_iflash_reply: timeout after 30000 ms"), 1);
    EXPECT_EQ(count_logged(*log, "CxntZoltrikProtocol::i2c_reboot: wait reply failed: IoTimedOut"), 1);
    // Without a reply the block number is not used up, unlike after an error reply.
    EXPECT_EQ(protocol.block_counter, 0);
    (void)status;
}

TEST_F(StorageFixture, BootloaderMessagesCarryTheirBodies) {
    std::uint32_t status = 0;
    storage.status_of_code[0] = 0x11;
    std::array<std::uint8_t, 16> extra{};
    std::array<std::uint8_t, 15> small{};
    // The bootloader's reply carries 16 extra bytes, so a buffer of 15 is refused before a message
    // is built. The block numbers checked below start at 0, which shows that the refused ping took
    // none.
    EXPECT_EQ(protocol.i2c_ping(status, small.data(), small.size()), result_e::InvalidParameter);
    EXPECT_TRUE(storage.messages.empty());
    ASSERT_EQ(protocol.i2c_ping(status, extra.data(), extra.size()), result_e::Success);
    EXPECT_EQ(status, 0x11u);
    EXPECT_EQ(extra[0], 0xA0);
    EXPECT_EQ(extra[15], 0xAF);
    ASSERT_EQ(protocol.i2c_write_status(0xCAFE, status), result_e::Success);
    ASSERT_EQ(protocol.i2c_erase_sector(7, status), result_e::Success);
    const auto data = pattern(4096);
    ASSERT_EQ(protocol.i2c_write_verify(7, 1024, data.data(), data.size(), status), result_e::Success);
    ASSERT_EQ(protocol.i2c_protect(0x5A), result_e::Success);
    ASSERT_EQ(protocol.i2c_load_image_start(1, 3, 20, status), result_e::Success);
    ASSERT_EQ(protocol.i2c_reboot(), result_e::Success);

    // The body is the little-endian word after the 8-byte header; messages of length 8 have none.
    // The write packs the sector into the low half and the byte count into the high half: 1024
    // words are 4096 bytes, so 0x10000007. The image start packs its arguments 1, 3 and 20 at bits
    // 28, 0 and 14: 0x10050003.
    struct expected_t {
        std::uint8_t code;
        std::size_t length;
        std::uint32_t body;
    } expected[] = {{0, 8, 0},        {2, 12, 0xCAFE},  {3, 12, 7},
                    {8, 12, 7 | (4096u << 16)}, {9, 12, 0x5A}, {21, 12, (1u << 28) | (20u << 14) | 3u},
                    {14, 8, 0}};
    ASSERT_EQ(storage.messages.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& m = storage.messages[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(m.code, expected[i].code);
        EXPECT_EQ(m.block, i);
        EXPECT_EQ(m.bytes.size(), expected[i].length);
        if (m.bytes.size() == 12) {
            // The top byte is widened before the shift, so that it does not reach the sign bit of
            // an int and the comparison stays unsigned.
            EXPECT_EQ(m.bytes[8] | (m.bytes[9] << 8) | (m.bytes[10] << 16) | (static_cast<std::uint32_t>(m.bytes[11]) << 24),
                      expected[i].body);
        }
    }
    EXPECT_EQ(storage.dsp_sectors[7], data);
    EXPECT_EQ(count_logged(*log, "i2c_protect: requested state 0x0000005a"), 1);

    // Too few bytes for the word count: refused before anything is sent.
    const auto sent = sim.requests().size();
    EXPECT_EQ(protocol.i2c_write_verify(8, 1025, data.data(), data.size(), status), result_e::FirmwareBundleInvalid);
    EXPECT_EQ(sim.requests().size(), sent);
    EXPECT_EQ(count_logged(*log, "byte_count 4100 exceeds data size 4096"), 1);

    // This reply has no error flag; the failure is in its status word alone. The call must turn it
    // into an error and still hand the status to the caller.
    storage.status_of_code[21] = 0x80000001;
    EXPECT_EQ(protocol.i2c_load_image_start(0, 0, 1, status), result_e::FirmwareBundleInvalid);
    EXPECT_EQ(status, 0x80000001u);
    EXPECT_EQ(count_logged(*log, "i2c_load_image_start: error status 0x80000001"), 1);
}

TEST_F(StorageFixture, BootStatusOfADspThatHasNotBooted) {
    // Starts as a value the device never reports here, so each check below proves that the call
    // stored something.
    std::uint32_t status = 7;
    storage.boot_status = 3;
    ASSERT_EQ(protocol.get_i2c_slave_boot_status(status), result_e::Success);
    EXPECT_EQ(status, 3u);
    EXPECT_EQ(requests_of(0x1D8).back().word_count(), 1);
    // The device now answers with an error code, which the call turns into success with status 0:
    // a DSP that has not booted is a valid answer. Setting the status still works in this state.
    storage.dsp_booted = false;
    ASSERT_EQ(protocol.get_i2c_slave_boot_status(status), result_e::Success);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(count_logged(*log, "get_i2c_slave_boot_status: Brelvo DSP not booted"), 1);
    ASSERT_EQ(protocol.set_i2c_slave_boot_status(1), result_e::Success);
    EXPECT_EQ(storage.boot_status, 1u);
}

TEST_F(StorageFixture, EraseHeaderRetriesTheTunnelConfigurationFiveTimes) {
    // Four refusals leave the fifth and last attempt to succeed, so the header is erased and the
    // soft reset follows. The configuration goes to the flash module, the reset to the upgrade
    // module.
    storage.flash_config_failures = 4;
    ASSERT_EQ(protocol.erase_header(true), result_e::Success);
    const auto configs = requests_of(0x402);
    ASSERT_EQ(configs.size(), 5u);
    EXPECT_EQ(configs[0].module_id(), zoltrik_module_flash);
    EXPECT_EQ(configs[0].word(2), 12u);
    EXPECT_EQ(storage.header_erases, 1);
    EXPECT_EQ(storage.soft_resets, 1);
    EXPECT_EQ(requests_of(0x403).back().module_id(), zoltrik_module_upgrade);
    EXPECT_EQ(requests_of(0x403).back().word_count(), 0);

    // Five refusals use up all attempts. The last result is returned and the header is left alone:
    // the count of erases stays at 1 from the first part.
    storage.flash_config_failures = 5;
    storage.dsp_booted = false;
    EXPECT_EQ(protocol.erase_header(false), result_e::CommandNotSupported);
    EXPECT_EQ(count_logged(*log, "erase_header: Failed to configure tunnel with result CommandNotSupported"), 1);
    EXPECT_EQ(storage.header_erases, 1);
}

// Three states in turn: after a failed probe each call is refused without a request, after a good
// probe an operation still lacks its buffer, and only an opened buffer makes the tunnel
// configured.
TEST_F(StorageFixture, SpiTunnelNeedsAProbeAndAnOpenBuffer) {
    storage.spi_supported = false;
    EXPECT_EQ(protocol.spimem_tunnel_auto_configure(), result_e::CommandNotSupported);
    const auto sent = sim.requests().size();
    EXPECT_EQ(protocol.spimem_tunnel_open(64), result_e::SpiUpdateNotSupported);
    std::vector<std::uint8_t> data(8);
    EXPECT_EQ(protocol.spimem_operation(true, 0, data.data(), 8), result_e::SpiUpdateNotSupported);
    EXPECT_EQ(sim.requests().size(), sent);

    storage.spi_supported = true;
    ASSERT_EQ(protocol.spimem_tunnel_auto_configure(), result_e::Success);
    EXPECT_TRUE(protocol.spimem_supported());
    EXPECT_FALSE(protocol.spimem_configured());
    EXPECT_EQ(protocol.spimem_operation(true, 0, data.data(), 8), result_e::InvalidParameter);
    const auto probe = requests_of(0x0C).front();
    EXPECT_EQ(probe.word_count(), 13);
    EXPECT_EQ(probe.word(0), 0u);

    storage.spi_max_buffer = 2048;
    // The device refuses a buffer above its limit, and the suggested reduction is only logged. The
    // size is not lowered by the call: the test opens again with 2048 itself.
    EXPECT_EQ(protocol.spimem_tunnel_open(4096), result_e::FirmwareMemoryAllocationFailed);
    EXPECT_EQ(count_logged(*log, "Allocation failed for size 4096, should reduce by 1024"), 1);
    ASSERT_EQ(protocol.spimem_tunnel_open(2048), result_e::Success);
    EXPECT_TRUE(protocol.spimem_configured());
    EXPECT_EQ(protocol.spimem_buffer_size(), 2048u);
    const auto open = requests_of(0x0C).back();
    EXPECT_EQ((std::vector<std::uint32_t>{open.word(0), open.word(1), open.word(2), open.word(3), open.word(4)}),
              (std::vector<std::uint32_t>{0, 1, 2048, 2048, 0}));
    ASSERT_EQ(protocol.spimem_tunnel_close(), result_e::Success);
    EXPECT_FALSE(protocol.spimem_configured());
    EXPECT_EQ(protocol.spimem_buffer_size(), 0u);
}

TEST_F(StorageFixture, SpiWritesGoInBufferChunksAndReadBack) {
    ASSERT_EQ(protocol.spimem_tunnel_auto_configure(), result_e::Success);
    ASSERT_EQ(protocol.spimem_tunnel_open(64), result_e::Success);
    auto data = pattern(100);
    ASSERT_EQ(protocol.spimem_operation(true, 0x1000, data.data(), 100), result_e::Success);
    // A 64-byte buffer splits 100 bytes into 64 and 36. A write frame has 13 words, the first of
    // them not data, so it carries 48 bytes: the first chunk goes as 48 + 16, the second as 36 in
    // one frame of 10 words. Each chunk is committed at its own address, 0x1000 and then 0x1000 +
    // 64.
    EXPECT_EQ(storage.write_pieces, (std::vector<std::uint32_t>{48, 16, 36}));
    EXPECT_EQ(storage.commits,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x1000, 64}, {0x1040, 36}}));
    EXPECT_EQ(requests_of(0x0D).front().word_count(), 13);
    EXPECT_EQ(requests_of(0x0D).back().word_count(), 10);

    std::vector<std::uint8_t> back(100, 0);
    ASSERT_EQ(protocol.spimem_operation(false, 0x1000, back.data(), 100), result_e::Success);
    EXPECT_EQ(back, data);
    const auto reads = requests_of(0x10E);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[1].word(1), 0x1040u);
    EXPECT_EQ(reads[1].word(2), 36u);
    // Read frames have no leading word and carry 52 bytes, so the split differs from that of the
    // writes.
    EXPECT_EQ(requests_of(0x10D).size(), 3u);  // 52 + 12, then 36

    ASSERT_EQ(protocol.spimem_tunnel_erase_block(0x1000), result_e::Success);
    EXPECT_EQ(storage.spi_flash()[0x1000], 0xFF);
    ASSERT_EQ(protocol.spimem_tunnel_protect(false), result_e::Success);
    EXPECT_FALSE(storage.spi_protected);
}

// Five frames of 52 bytes are 260: the 256 of the page and 4 of checksum. The last frame holds
// page bytes 208 to 255 and then, 48 bytes after the 10-byte frame header, sum1 and sum2, each
// with its high byte first.
TEST_F(StorageFixture, APageGoesInFiveFramesWithItsChecksumLast) {
    const auto page = pattern(256, 3);
    ASSERT_EQ(protocol.sfwug_write_page_to_buffer(page.data(), 256), result_e::Success);
    const auto frames = requests_of(0x428);
    ASSERT_EQ(frames.size(), 5u);
    for (const auto& f : frames) {
        EXPECT_EQ(f.word_count(), 13);
        EXPECT_EQ(f.module_id(), zoltrik_module_flash);
    }
    const auto sum = fletcher32(page, word_order_e::BigEndian);
    EXPECT_EQ(frames[4].bytes[10 + 48], sum.sum1 >> 8);
    EXPECT_EQ(frames[4].bytes[10 + 49], sum.sum1 & 0xFF);
    EXPECT_EQ(frames[4].bytes[10 + 50], sum.sum2 >> 8);
    EXPECT_EQ(frames[4].bytes[10 + 51], sum.sum2 & 0xFF);
    EXPECT_EQ(storage.pages.back(), page);
    EXPECT_EQ(protocol.sfwug_write_page_to_buffer(page.data(), 0), result_e::CommandUnexpectedPacket);
}

// Of the 600 bytes only 512 make whole pages; the last 88 are not written and the flash stays 0xFF
// from 0x20200 on. Callers that need the tail must pad the image to a multiple of 256.
TEST_F(StorageFixture, AFlashBlockIsWrittenInWholePages) {
    const auto image = pattern(600, 9);
    storage.page_retries = 2;
    ASSERT_EQ(protocol.sfwug_write_flash_block(image, 0x20000), result_e::Success);
    EXPECT_EQ(storage.flash_writes,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x20000, 256}, {0x20100, 256}}));
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 512, storage.upgrade_flash().begin() + 0x20000));
    EXPECT_EQ(storage.upgrade_flash()[0x20200], 0xFF);
    // The first page is sent three times and the second once, and each time takes five frames: 4 *
    // 5 = 20. A busy answer repeats the whole page, not just its last frame.
    EXPECT_EQ(requests_of(0x428).size(), 20u);  // two pages, one of them twice retried
    EXPECT_EQ(count_logged(*log, "sfwug_write_flash_block: 0 returned CommandRetry, retrying"), 2);
    // Less than one page is a success that writes nothing.
    EXPECT_EQ(protocol.sfwug_write_flash_block(std::span(image).first(255), 0), result_e::Success);
    EXPECT_EQ(storage.flash_writes.size(), 2u);
}

TEST_F(StorageFixture, WaitingForAStateChecksTheTimeoutFirst) {
    storage.sfwug_state = 6;
    // Reading the clock does not move it here, so the state that is already right ends the wait at
    // the first poll.
    timing->step_each_reading(0ms);
    ASSERT_EQ(protocol.sfwug_wait_for_complete(6, 100ms), result_e::Success);
    EXPECT_EQ(storage.status_polls, 1);
    EXPECT_GE(timing->slept(), 10ms);

    // The first poll arrives after the deadline: the state it reports no longer counts.
    timing->step_each_reading(200ms);
    // The state is the wanted one, yet the result is a timeout: the deadline is checked before the
    // state. The log line shows both.
    EXPECT_EQ(protocol.sfwug_wait_for_complete(6, 100ms), result_e::CommandTimedOut);
    EXPECT_EQ(count_logged(*log, "Timeout while waiting for 6 state; current state: 6, error code: 0"), 1);

    timing->step_each_reading(0ms);
    ASSERT_EQ(protocol.sfwug_erase_block(0x1000), result_e::Success);
    EXPECT_EQ(requests_of(0x423).back().word(0), 0x1000u);
}

TEST_F(StorageFixture, StatusAndVersionsNeedTheirWordCounts) {
    std::uint16_t e = 0, a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(protocol.sfwug_query_bootloader_version(e, a, b, c, d), result_e::Success);
    // The values are handed out in the order of the reply's words, 9 first, and a reply of four
    // words is refused instead of leaving one value unset.
    EXPECT_EQ((std::vector<int>{e, a, b, c, d}), (std::vector<int>{9, 1, 2, 3, 4}));
    EXPECT_EQ(requests_of(0x51A).back().word_count(), 5);
    EXPECT_EQ(requests_of(0x51A).back().module_id(), zoltrik_module_upgrade);
    storage.bootloader_version = {1, 2, 3, 4};
    EXPECT_EQ(protocol.sfwug_query_bootloader_version(e, a, b, c, d), result_e::CommandUnexpectedPacket);
    // Replaces the storage's own handler for this command. The reply claims three words where a
    // status has exactly two, so it is refused and not read as a state and a code.
    sim.on_command(0x527, [](const ZoltrikSimulator::frame_t& r) {
        auto f = ZoltrikSimulator::reply_to(r);
        f.set_word_count(3);
        return f;
    });
    std::uint32_t state = 0, code = 0;
    EXPECT_EQ(protocol.sfwug_get_status(state, code), result_e::CommandUnexpectedPacket);
    EXPECT_EQ(count_logged(*log, "Status returned with incorrect size 0x03"), 1);
    ASSERT_EQ(protocol.sfwug_start_update(), result_e::Success);
    EXPECT_EQ(storage.sfwug_starts, 1);
}

}  // namespace
}  // namespace ulvor::dci::testing
