// The CX31993 firmware update against a simulated headset: the 32-byte-header and the
// SNGL forms of the main firmware (checks, packets, signature, the device's retry answer),
// the SPI flash path of one product's releases, and the two DSP updaters: the system
// partition through the chip's flash commands, and the whole DSP flash through the boot
// ROM and the flash loader.

#include <gtest/gtest.h>

#include <cstring>

#include "../../../update/test/update_fakes.h"
#include "cx31993_device_simulator.h"
#include "dci/common/checksum.h"
#include "dci/common/errors.h"
#include "dci/conexant/cxnt31993_firmware_update.h"
#include "dci/conexant/cxnt_as33970_fast_update.h"
#include "dci/conexant/cxnt_as33970_updater.h"
#include "dci/update/update_progress.h"
#include "../../../common/test/recording_logger.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;
using bytes_t = std::vector<std::uint8_t>;

// Counts the lines that contain the text, one for each line however often it occurs.
// UpdateRig::logged asks only whether the count is above zero.
int count_logged(const test::RecordingLogger& log, const std::string& text) {
    int n = 0;
    for (const auto& line : log.lines()) {
        n += line.text.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

// Writes the low byte first: 0x1395 becomes 95 13 00 00. The caller must have four bytes at p,
// since nothing checks the length.
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Neighbouring bytes differ by 13, so data shifted by a byte does not compare equal: seed 1 gives
// 1, 14, 27. The values wrap at 256, and the sequence repeats every 256 bytes. Different seeds
// keep a signature distinct from firmware.
bytes_t pattern(std::size_t n, std::uint8_t seed = 1) {
    bytes_t v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<std::uint8_t>(seed + i * 13);
    }
    return v;
}

// The magic must have at least four characters, because sngl copies exactly four bytes from it.
struct sngl_file_t {
    std::string magic;
    bytes_t data;
};

// A SNGL container for the product with the files after the entry table.
bytes_t sngl(const std::vector<sngl_file_t>& files, std::uint16_t pid = 0x0784) {
    // Makes room for 80 header bytes and 16 for each file entry, but at least 96. One file gives
    // 96, so its data starts there; two files give 112.
    bytes_t image(std::max<std::size_t>(96, 80 + 16 * files.size()), 0);
    std::memcpy(image.data(), "SNGL", 4);
    std::memcpy(image.data() + 12, "SNGL", 4);
    put32(image.data() + 16, 2);
    put16(image.data() + 24, 0x1395);
    put16(image.data() + 26, pid);
    put16(image.data() + 28, static_cast<std::uint16_t>(files.size()));
    put32(image.data() + 32, 1);
    // The container check test expects this value back as the crc of the header it builds.
    put32(image.data() + 36, 0x11223344);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The entry address is worked out again on each pass, since the insert at the end of the
        // loop can move the buffer and leave an old pointer dangling.
        std::uint8_t* e = image.data() + 80 + 16 * i;
        std::memcpy(e, files[i].magic.data(), 4);
        put32(e + 4, crc32(files[i].data.data(), files[i].data.size()));
        // The current size is the offset at which this file is about to be appended, so it must be
        // stored before the insert.
        put32(e + 8, static_cast<std::uint32_t>(image.size()));
        put32(e + 12, static_cast<std::uint32_t>(files[i].data.size()));
        image.insert(image.end(), files[i].data.begin(), files[i].data.end());
    }
    // The total size goes in before the checksum, because the checksum covers everything from byte
    // 8 on, this field included.
    put32(image.data() + 8, static_cast<std::uint32_t>(image.size()));
    put32(image.data() + 4, crc32(image.data() + 8, image.size() - 8));
    return image;
}

// Recomputes the container checksum after a test changed a field.
void reseal(bytes_t& image) { put32(image.data() + 4, crc32(image.data() + 8, image.size() - 8)); }

// Builds a 32-byte header followed by the payload. The four 16-bit words from offset 20 hold 4, 3,
// 2, 1, which the update logs backwards as version 1.2.3.4. The last four header bytes stay zero.
bytes_t dual_image(const bytes_t& payload) {
    bytes_t image(32, 0);
    put32(image.data(), 0x1395);
    put32(image.data() + 4, 0x0285);
    put32(image.data() + 8, 1);
    put32(image.data() + 12, 0xABCD);
    put32(image.data() + 16, 0xC0FFEE);
    put16(image.data() + 20, 4);
    put16(image.data() + 22, 3);
    put16(image.data() + 24, 2);
    put16(image.data() + 26, 1);
    image.insert(image.end(), payload.begin(), payload.end());
    return image;
}

// Extends the simulated headset with an update listener and a device that comes back after a
// reset. The constructor queries the details, so a test that changes the DSP afterwards must query
// them again.
struct UpdateRig {
    explicit UpdateRig(std::uint16_t product = 0x0285, std::vector<std::uint32_t> version = {7, 52, 55, 3})
        : device(std::make_shared<SimulatedCxnt31993Device>(sim, cx31993_id(product, 0), timing)) {
        // The version has to be in the simulator before the details are queried below, or the
        // device would keep the simulator's default.
        sim.version = std::move(version);
        // Without this handler no one would report the device as returned after a reset. It
        // captures this, so the rig must stay where it was built.
        sim.on_reset = [this] { device->device_returned(device->get_hardware_id()); };
        device->initialize_io();
        device->query_details();
    }
    // The queue is emptied in the destructor body, which runs while the simulator, the device and
    // the listener still exist, so queued tasks do not outlast what they use.
    ~UpdateRig() { device->task_queue().clear(); }

    // Puts the given parts in a fake bundle and updates through the same interface that a caller
    // would use. Which updater runs depends on the component types in the map.
    result_e run(std::map<component_type_e, bytes_t> parts) {
        auto bundle = std::make_shared<FakeBundle>();
        bundle->data = std::move(parts);
        return device->get_fwupdate_interface()->update_firmware_from_bundle(
            bundle, std::make_shared<fw_update_options_t>(), listener);
    }
    // Gives access to the single steps of the update. The cast is not checked at run time, so it
    // holds only while this device's interface really is a Cxnt31993FirmwareUpdate.
    std::shared_ptr<Cxnt31993FirmwareUpdate> update() {
        return std::static_pointer_cast<Cxnt31993FirmwareUpdate>(device->get_fwupdate_interface());
    }
    UpdateProgress progress() { return UpdateProgress(device, listener); }
    bool logged(const std::string& text) const { return count_logged(*log, text) > 0; }

    test::ScopedRecordingLogger log;
    std::shared_ptr<SteppedTiming> timing = std::make_shared<SteppedTiming>();
    Cx31993Simulator sim;
    std::shared_ptr<SimulatedCxnt31993Device> device;
    std::shared_ptr<RecordingUpdateListener> listener = std::make_shared<RecordingUpdateListener>();
};

// A payload of 33 bytes needs two data packets: 32 bytes, then 1 byte filled up with zeros to 32.
// That accounts for command 201 appearing twice between 200 and 202.
TEST(Cxnt31993FirmwareUpdate, DualPartitionImageGoesInWholePackets) {
    UpdateRig rig;
    rig.sim.storage.dsp_version.clear();
    // The rig already read the details with a DSP present; this second query makes the device
    // notice that there is none.
    rig.device->query_details();
    // Reset, the chip starts from the partition it was loaded into, running the image.
    rig.sim.on_reset = [&rig, returned = rig.sim.on_reset] {
        // The new partition and version must be in place before the earlier handler reports the
        // return, so that the device coming back shows the new firmware. The 4, 3, 2, 1 match the
        // version words in the image.
        rig.sim.restart_into(2, {4, 3, 2, 1});
        returned();
    };
    const auto payload = pattern(33);
    ASSERT_EQ(rig.run({{component_type_e::FirmwarePartition2, dual_image(payload)}}), result_e::Success);
    EXPECT_EQ(rig.sim.commands(), (std::vector<std::uint16_t>{200, 201, 201, 202, 175}));
    const auto image = dual_image(payload);
    // Only the first 20 header bytes travel in the opening command; the version words start right
    // after them and are not sent in it.
    EXPECT_EQ(rig.sim.fwu[0].payload, bytes_t(image.begin(), image.begin() + 20));
    EXPECT_EQ(rig.sim.fwu[1].payload, bytes_t(payload.begin(), payload.begin() + 32));
    bytes_t last(32, 0);
    last[0] = payload[32];
    EXPECT_EQ(rig.sim.fwu[2].payload, last);
    EXPECT_TRUE(rig.logged("version 1.2.3.4 (W: 0x0004 X: 0x0003 Y: 0x0002 Z: 0x0001)"));
}

// Back from the reset running the firmware it ran (it never took the reset), the chip has not
// taken the image.
TEST(Cxnt31993FirmwareUpdate, AChipBackRunningTheFirmwareItRanFailsTheUpdate) {
    UpdateRig rig;
    rig.sim.storage.dsp_version.clear();
    rig.device->query_details();
    EXPECT_EQ(rig.run({{component_type_e::FirmwarePartition2, dual_image(pattern(33))}}),
              result_e::DeviceRejectedFirmware);
    EXPECT_TRUE(rig.logged("the device came back at"));
}

// The limit lies between 19 and 20 retry answers: 19 in a row still end in Success, 20 give
// CommandFailed.
TEST(Cxnt31993FirmwareUpdate, TwentyRetryAnswersFailTheStep) {
    UpdateRig rig;
    EXPECT_EQ(rig.update()->send_firmware_packet(202, nullptr, 0), result_e::Success);
    rig.sim.retry_answers = 19;
    EXPECT_EQ(rig.update()->send_firmware_packet(202, nullptr, 0), result_e::Success);
    rig.sim.retry_answers = 20;
    EXPECT_EQ(rig.update()->send_firmware_packet(202, nullptr, 0), result_e::CommandFailed);
    // Retries are numbered from 0. The run with 19 answers logs up to retry 18 and the one with 20
    // up to retry 19, so 18 is seen twice and 19 once.
    EXPECT_EQ(count_logged(*rig.log, "firmware update command again received, retry 19"), 1);
    EXPECT_EQ(count_logged(*rig.log, "firmware update command again received, retry 18"), 2);
}

// Runs good and damaged containers through the header parser. A damaged one must be wrong in a
// single respect, or an earlier check would hide the one meant.
TEST(Cxnt31993FirmwareUpdate, SnglContainerChecks) {
    const auto firmware = pattern(100);
    const auto signature = pattern(70, 9);
    auto bad_crc = sngl({{"SFSX", firmware}});
    // Byte 150 lies in the firmware data, which starts at 96. The image is not resealed, so the
    // container checksum is what fails.
    bad_crc[150] ^= 1;
    auto other_pid = sngl({{"SFSX", firmware}}, 0x0785);
    auto wrapped = sngl({{"SFSX", firmware}});
    // Offset 0xFFFFFF00 plus length 0x200 is 4294967552. In 32 bits the sum would wrap to 256, so
    // the expected message also proves that it is formed in a wider type.
    put32(wrapped.data() + 80 + 8, 0xFFFFFF00);
    put32(wrapped.data() + 80 + 12, 0x200);
    reseal(wrapped);
    auto bad_file_crc = sngl({{"SFSX", firmware}});
    put32(bad_file_crc.data() + 84, 1);
    // Resealing makes the container checksum right again, so parsing gets as far as the wrong
    // checksum in the file entry.
    reseal(bad_file_crc);
    // An empty error means the image must be accepted. The rows of 95 and 96 zero bytes sit on
    // both sides of the size limit: the first fails on size, the second passes it and fails on the
    // magic. One file may come unsigned, but two files need a SIGN entry.
    struct {
        const char* name;
        bytes_t image;
        std::string error;  // empty: accepted
    } cases[] = {
        {"95 bytes", bytes_t(95, 0), "fw image too small"},
        {"96 bytes", bytes_t(96, 0), "fw image id is not SNGL"},
        {"unsigned", sngl({{"SFSX", firmware}}), ""},
        {"signed", sngl({{"SIGN", signature}, {"SFSX", firmware}}), ""},
        {"two files unsigned", sngl({{"SFSX", firmware}, {"ABCD", signature}}),
         "sfs file doesn't contain any SIGN files, but it has 2 files"},
        {"no firmware file", sngl({{"SIGN", signature}}), "sfs file doesn't contain any SFSX files"},
        {"container crc", bad_crc, "calculated crc does not match fw image crc"},
        {"other product", other_pid, "pid in fw image does not match device pid, 0x0785 vs 0x0784"},
        {"wrapping entry", wrapped, "file size is greater than fw image size, 4294967552 vs"},
        {"file crc", bad_file_crc, "validate_sngl_file_header: calculated crc does not match"},
    };
    UpdateRig rig(0x0784);
    auto update = rig.update();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same update object is used for all cases, so sizes left over from an earlier image
        // would show up in the checks below.
        update->set_image(std::make_shared<const bytes_t>(c.image));
        try {
            const auto header = update->create_cx2088x_header_sngl();
            // Reached only when nothing was thrown, so a case that should be refused fails here.
            // The handler below makes the opposite check for a case that should pass.
            EXPECT_TRUE(c.error.empty());
            EXPECT_EQ(header.pid, 0x0784u);
            EXPECT_EQ(header.fw_update_type, 2u);
            EXPECT_EQ(header.fw_signature, 16u);
            EXPECT_EQ(header.crc, 0x11223344u);
            EXPECT_EQ(update->payload_size(), firmware.size());
            EXPECT_EQ(update->signature_size(), std::string(c.name) == "signed" ? signature.size() : 0u);
        } catch (const dci_exception& e) {
            EXPECT_EQ(e.code(), result_e::FirmwareBundleInvalid);
            EXPECT_FALSE(c.error.empty());
            // Looks for a part of the message, since some expected texts stop before a size that
            // the message goes on to print.
            EXPECT_NE(e.message().find(c.error), std::string::npos) << e.message();
        }
    }
}

// The 70-byte signature goes out in three pieces and a closing packet, all under command 220 and
// ahead of the firmware. The 40 firmware bytes then take two packets of command 201.
TEST(Cxnt31993FirmwareUpdate, SignedSnglSendsTheSignatureFirst) {
    UpdateRig rig(0x0784, {7, 52, 70, 0});
    const auto firmware = pattern(40);
    const auto signature = pattern(70, 9);
    ASSERT_EQ(rig.run({{component_type_e::Firmware, sngl({{"SIGN", signature}, {"SFSX", firmware}})}}),
              result_e::Success);
    EXPECT_EQ(rig.sim.commands(), (std::vector<std::uint16_t>{200, 220, 220, 220, 220, 201, 201, 205, 202, 175}));
    const std::uint32_t offsets[] = {0, 32, 64};
    const std::uint32_t lengths[] = {32, 32, 6};
    for (int i = 0; i < 3; ++i) {
        // Entry 0 is the opening command 200, so the signature pieces are entries 1 to 3. Each has
        // its offset at byte 0, its length at byte 4 and its data from byte 8.
        const auto& p = rig.sim.fwu[1 + i].payload;
        EXPECT_EQ(p[0] | (p[1] << 8), offsets[i]);
        EXPECT_EQ(p[4], lengths[i]);
        EXPECT_TRUE(std::equal(signature.begin() + offsets[i], signature.begin() + offsets[i] + lengths[i], p.begin() + 8));
    }
    const auto& closing = rig.sim.fwu[4].payload;
    ASSERT_EQ(closing.size(), 48u);
    EXPECT_EQ(closing[0], 70);
    // The closing packet carries just the total length of 70: the 44 bytes after its first four
    // are zero.
    EXPECT_EQ(std::count(closing.begin() + 4, closing.end(), 0), 44);
    // Entry 7 is command 205, after one 200, four 220 and two 201.
    EXPECT_EQ(rig.sim.fwu[7].payload.front(), 2);
    // The CRC check's pause, the end's pause.
    EXPECT_GE(rig.timing->slept(), 6000ms);
}

TEST(Cxnt31993FirmwareUpdate, ADspBundleForADeviceWithoutDspSendsNothing) {
    UpdateRig rig;
    rig.sim.storage.dsp_version.clear();
    rig.device->query_details();
    // Counted after the details query, which sends requests of its own. Equal counts after the run
    // show that the bundle was refused before a command went out.
    const auto sent = rig.sim.sim.requests().size();
    EXPECT_EQ(rig.run({{component_type_e::DSP, bytes_t(4096, 0)}}), result_e::FirmwareBundleInvalid);
    EXPECT_EQ(rig.sim.sim.requests().size(), sent);
    EXPECT_TRUE(rig.logged("DSP payload supplied to non-DSP device"));
}

TEST(Cxnt31993FirmwareUpdate, AfterAnUpdateTheUpdatedProcessorMustAnswer) {
    UpdateRig rig;
    auto update = rig.update();
    // With neither processor updated, the check must return without throwing.
    update->verify_after_update(false, false);
    rig.device->invalidate_io_interfaces();
    update->verify_after_update(true, false);  // attaches the channel again
    EXPECT_TRUE(rig.device->get_protocol().has_io());

    // The DSP answers with a garbled code four times: the device did not come back.
    ASSERT_TRUE(rig.device->has_dsp());
    // The garbled reply is installed only now, so the calls above still ran against a DSP that
    // answers properly. The reply differs from a normal one in its word count.
    rig.sim.sim.on_command(0x501, [](const ZoltrikSimulator::frame_t& r) {
        auto f = ZoltrikSimulator::reply_to(r);
        f.set_word_count(0x8123);
        return f;
    });
    try {
        update->verify_after_update(false, true);
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceNotRespondingAfterUpdate);
        // The message must name the DSP, so that a log shows which processor stayed silent.
        EXPECT_NE(e.message().find("(DSP)"), std::string::npos) << e.message();
    }
    // Four attempts give three retry lines, as the last failure ends in the exception instead.
    EXPECT_EQ(count_logged(*rig.log, "DSP I2C not ready, retrying failed with"), 3);
}

// A system partition of `blocks` blocks: the header block, data blocks, one of them erased.
bytes_t partition(std::size_t blocks) {
    // The length is a whole number of 4096-byte blocks. Block 2 is erased only when there are more
    // than two blocks, so partition(1) and partition(2) have none.
    bytes_t p = pattern(blocks * 4096, 5);
    std::memcpy(p.data(), "EFSC", 4);
    if (blocks > 2) {
        std::fill_n(p.begin() + 2 * 4096, 4096, 0xFF);
    }
    return p;
}

// An EFSC image is the partition itself, and an EFLC image is searched for one. The refused EFLC
// image has 10 bytes beyond its three blocks; the one of exactly three blocks is accepted from
// offset 0 although it has no EFSC in it.
TEST(CxntAs33970Updater, ImageForms) {
    auto flash = partition(4);
    std::memcpy(flash.data(), "EFLC", 4);
    std::memcpy(flash.data() + 3 * 4096, "EFSC", 4);
    auto flash_without = pattern(3 * 4096 + 10);
    std::memcpy(flash_without.data(), "EFLC", 4);
    auto flash_whole = pattern(3 * 4096);
    std::memcpy(flash_whole.data(), "EFLC", 4);
    struct {
        const char* name;
        bytes_t image;
        std::size_t offset;  // of the partition; SIZE_MAX: refused
        std::string error;
    } cases[] = {
        {"efsc one block", partition(1), 0, ""},
        {"efsc short", bytes_t{'E', 'F', 'S', 'C', 0}, SIZE_MAX, "system partition image is too small, 5 vs 4096"},
        {"eflc after three blocks", flash, 3 * 4096, ""},
        {"eflc without partition", flash_without, SIZE_MAX, "No system partition found in firmware image"},
        {"eflc whole", flash_whole, 0, ""},
        {"three bytes", bytes_t{1, 2, 3}, SIZE_MAX, "too small to read magic number: 3 bytes vs 4 bytes"},
        {"other magic", bytes_t{1, 2, 3, 4}, SIZE_MAX, "invalid magic number 0x04030201"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const auto p = CxntAs33970Updater::validate_image(c.image);
            ASSERT_NE(c.offset, SIZE_MAX);
            // Compares addresses, not contents: the result points into the image passed in, so
            // that image must stay alive as long as the result is used.
            EXPECT_EQ(p.data(), c.image.data() + c.offset);
        } catch (const dci_exception& e) {
            EXPECT_EQ(c.offset, SIZE_MAX);
            EXPECT_EQ(e.code(), result_e::FirmwareBundleInvalid);
            EXPECT_NE(e.message().find(c.error), std::string::npos) << e.message();
        }
    }
}

// The header block goes last, so an update that stops halfway leaves no valid header in front of
// incomplete data.
TEST(CxntAs33970Updater, WritesDataBlocksThenTheHeaderAndSwitchesPartitions) {
    UpdateRig rig;
    auto& storage = rig.sim.storage;
    storage.polls_to_finish = 0;
    const auto image = partition(4);
    ASSERT_EQ(rig.run({{component_type_e::DSP, image}}), result_e::Success);
    const std::uint32_t base = storage.second_partition_address;
    // Block 2 is all 0xFF: erased, not written.
    std::vector<std::uint32_t> written;
    for (const auto& [address, length] : storage.flash_writes) {
        // Flash writes can be smaller than a block, so they are folded into block starts. A write
        // opens a new entry if it lies at least 4096 beyond the last start or before it. A write
        // at base + 4096 + 256 therefore belongs to the entry base + 4096.
        if (written.empty() || written.back() + 4096 <= address || address < written.back()) {
            written.push_back(address / 4096 * 4096);
        }
    }
    written.erase(std::unique(written.begin(), written.end()), written.end());
    EXPECT_EQ(written, (std::vector<std::uint32_t>{base + 4096, base + 3 * 4096, base}));
    auto& flash = storage.upgrade_flash();
    // Covers blocks 1 to 3. The erased block matches without having been written, because it reads
    // as 0xFF in the flash too.
    EXPECT_TRUE(std::equal(image.begin() + 4096, image.end(), flash.begin() + base + 4096));
    // The tag in the flash is EFS1, not the EFSC of the image. The rest of the header is
    // unchanged, so the next comparison starts at byte 4.
    EXPECT_EQ(std::string(flash.begin() + base, flash.begin() + base + 4), "EFS1");
    EXPECT_TRUE(std::equal(image.begin() + 4, image.begin() + 4096, flash.begin() + base + 4));
    EXPECT_EQ(storage.active_partition, 1u);
    EXPECT_EQ(storage.resets, (std::vector<std::uint32_t>{0, 0}));
    EXPECT_TRUE(rig.logged("First boot up successful"));
    // A bundle with only a DSP part sends no main firmware command at all.
    EXPECT_TRUE(rig.sim.fwu.empty());
}

TEST(CxntAs33970Updater, RefusalsAndAPartitionThatStays) {
    {
        UpdateRig rig;
        // One block fewer than the image needs. The size must be compared before the first write,
        // which the empty write list confirms.
        rig.sim.storage.partition_blocks = 9;
        EXPECT_EQ(rig.run({{component_type_e::DSP, partition(10)}}), result_e::FirmwareBundleInvalid);
        EXPECT_TRUE(rig.logged("System Partition does not fit, New: 10 blocks vs Available: 9"));
        EXPECT_TRUE(rig.sim.storage.flash_writes.empty());
    }
    {
        UpdateRig rig;
        rig.sim.storage.polls_to_finish = 0;
        // All writes succeed here, but the reset leaves the old partition active. That alone must
        // turn the update into a failure.
        rig.sim.storage.switches_partition = false;
        EXPECT_EQ(rig.run({{component_type_e::DSP, partition(2)}}), result_e::FirmwarePartitionNotActivated);
    }
}

TEST(CxntAs33970Updater, TheBootWaitEndsOnTheBootedWord) {
    UpdateRig rig;
    auto progress = rig.progress();
    progress.add_stage();
    const auto image = partition(1);
    // The updater is given a pointer and a length, so the image is kept in a named variable that
    // outlives it.
    CxntAs33970Updater updater(image.data(), image.size(), rig.device->get_protocol(), progress, 0);
    rig.sim.storage.boot_polls = 5;
    rig.sim.storage.dsp_mode = ZoltrikStorageSimulator::dsp_mode_e::Running;
    ASSERT_EQ(rig.device->get_protocol().reset_dsp(0, 0), result_e::Success);
    // Set after the reset, so that the three errors fall on the boot wait and not on the reset
    // command. The request count is taken after the reset for the same reason.
    rig.sim.storage.i2c_read_errors = 3;
    const auto reads_before = rig.sim.sim.requests().size();
    EXPECT_EQ(updater.wait_until_bootup(), result_e::Success);
    EXPECT_EQ(rig.sim.sim.requests().size() - reads_before, 9u);  // three I2C errors, five not yet, booted
    // With 1000 polls the boot word comes later than the 600 attempts allowed, so the wait must
    // give up.
    rig.sim.storage.boot_polls = 1000;
    ASSERT_EQ(rig.device->get_protocol().reset_dsp(0, 0), result_e::Success);
    EXPECT_EQ(updater.wait_until_bootup(), result_e::DeviceNotRebooted);
    EXPECT_TRUE(rig.logged("Failed to reboot after 600 attempts"));
}

// With more than two sectors, sector 1 ends in 96 erased bytes and sector 2 is wholly erased. The
// writer is then expected to send 4000 bytes for sector 1 and no data for sector 2. Smaller images
// have no such gaps.
bytes_t dsp_flash_image(std::size_t sectors) {
    auto image = pattern(sectors * 4096, 3);
    std::memcpy(image.data(), "EFLC", 4);
    if (sectors > 2) {
        std::fill_n(image.begin() + 2 * 4096, 4096, 0xFF);  // erased, not written
        std::fill_n(image.begin() + 4096 + 4000, 96, 0xFF);  // trailing erased words
    }
    return image;
}

// The tag takes the first four bytes, so n must be at least 4.
bytes_t bootloader_image(std::size_t n) {
    auto b = pattern(n, 7);
    std::memcpy(b.data(), "SFSH", 4);
    return b;
}

// The base constructor has already opened the device and read its details when the status for code
// 21 is set.
struct FastRig : UpdateRig {
    FastRig() {
        sim.storage.status_of_code[21] = 0;
    }
    // Supplying the DSP and the bootloader together is what selects the fast update. A DSP part
    // alone takes the partition updater tested above.
    result_e run_fast(const bytes_t& dsp, const bytes_t& bootloader) {
        return run({{component_type_e::DSP, dsp}, {component_type_e::FirmwareBootloader, bootloader}});
    }
};

TEST(CxntAS33970FastUpdate, BootloaderBlocksThenSectorsWithSectorZeroLast) {
    FastRig rig;
    const auto dsp = dsp_flash_image(4);
    // One byte over a block, so two blocks are sent: the second holds that byte and 4095 bytes of
    // 0xFF.
    const auto bootloader = bootloader_image(4097);
    ASSERT_EQ(rig.run_fast(dsp, bootloader), result_e::Success);
    auto& storage = rig.sim.storage;
    ASSERT_EQ(storage.boot_blocks.size(), 2u);
    EXPECT_EQ(storage.boot_blocks[0].first, 0u);
    EXPECT_EQ(storage.boot_blocks[1].first, 1u);
    EXPECT_EQ(storage.boot_blocks[1].second[0], bootloader[4096]);
    EXPECT_EQ(std::count(storage.boot_blocks[1].second.begin(), storage.boot_blocks[1].second.end(), 0xFF), 4095);
    EXPECT_EQ(storage.boot_rom_words, (std::vector<std::uint32_t>{68}));

    // Holds just the code and the first body word of a message. The defaulted comparison is needed
    // to compare whole vectors of them.
    struct seen_t {
        std::uint8_t code;
        std::uint32_t body;
        bool operator==(const seen_t&) const = default;
    };
    std::vector<seen_t> flash_steps;
    for (const auto& m : storage.messages) {
        // Messages with other codes are left out, so the expected list below shows the order of
        // these three codes only.
        if (m.code == 3 || m.code == 8 || m.code == 21) {
            // Joins bytes 8 to 11, low byte first. The top byte is widened before the shift,
            // because as a plain int a value of 0x80 or more would reach the sign bit.
            const std::uint32_t body = m.bytes[8] | (m.bytes[9] << 8) | (m.bytes[10] << 16) |
                                       (static_cast<std::uint32_t>(m.bytes[11]) << 24);
            flash_steps.push_back({m.code, body});
        }
    }
    // For code 8 the low half of the body is the sector and the high half the byte count: 1 |
    // (4000u << 16) is sector 1 with 4000 bytes. Sector 2 has no such step, and sector 0 follows
    // sector 3, so the start of the image is written last.
    EXPECT_EQ(flash_steps, (std::vector<seen_t>{{21, (1u << 28) | (4u << 14)},
                                                {8, 1 | (4000u << 16)},
                                                {3, 2},
                                                {8, 3 | (4096u << 16)},
                                                {8, 0 | (4096u << 16)},
                                                {3, 4},
                                                {21, 0}}));
    EXPECT_EQ(storage.dsp_sectors[0], bytes_t(dsp.begin(), dsp.begin() + 4096));
    EXPECT_EQ(storage.messages.front().code, 0);  // the ping, with the block counter from 0
    EXPECT_EQ(storage.messages.front().block, 0);
    EXPECT_EQ(storage.messages.back().code, 14);
    // Two resets are expected, the first with 1 and the second with 0; their order matters to this
    // check.
    EXPECT_EQ(storage.resets, (std::vector<std::uint32_t>{1, 0}));
    EXPECT_TRUE(storage.event_handler);
}

// Three bad answers are made good by three resends, and the fourth ends the update with
// CommandFailed.
TEST(CxntAS33970FastUpdate, BadPacketsAreResentThreeTimes) {
    {
        FastRig rig;
        rig.sim.storage.bad_packets = 3;
        ASSERT_EQ(rig.run_fast(dsp_flash_image(1), bootloader_image(100)), result_e::Success);
        EXPECT_EQ(count_logged(*rig.log, "bad packet, retry"), 3);
        // The first block stored is still block 0, so the resends did not skip ahead.
        EXPECT_EQ(rig.sim.storage.boot_blocks.front().first, 0u);
    }
    {
        FastRig rig;
        rig.sim.storage.bad_packets = 4;
        EXPECT_EQ(rig.run_fast(dsp_flash_image(1), bootloader_image(100)), result_e::CommandFailed);
        EXPECT_TRUE(rig.logged("max retries exceeded"));
        // After the failure the word recorded is 65, where the successful update above recorded
        // 68.
        EXPECT_EQ(rig.sim.storage.boot_rom_words, (std::vector<std::uint32_t>{65}));
    }
}

TEST(CxntAS33970FastUpdate, SilentBootRomsAndUnansweredBlocksTimeOut) {
    struct {
        const char* name;
        bool silent, unanswered;
        std::string text;
    } cases[] = {
        {"no boot ROM", true, false, "timeout waiting for boot ROM"},
        {"no answer to a block", false, true, "timeout waiting for block 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FastRig rig;
        rig.sim.storage.boot_rom_silent = c.silent;
        rig.sim.storage.block_unanswered = c.unanswered;
        // Moves the simulated clock on by 100 ms at each reading, so the timeouts run out without
        // real waiting. It is set once the rig is built, so it does not affect the first queries.
        rig.timing->step_each_reading(100ms);
        EXPECT_EQ(rig.run_fast(dsp_flash_image(1), bootloader_image(100)), result_e::DeviceNotResponding);
        EXPECT_TRUE(rig.logged(c.text));
    }
}

TEST(CxntAS33970FastUpdate, ARebootFailureFailsTheUpdate) {
    FastRig rig;
    // Code 14 is the last message of a successful update, so everything before it has gone through
    // when this error arrives. The result must still be a failure.
    rig.sim.storage.error_of_code[14] = 0xFFFFFF35;
    EXPECT_EQ(rig.run_fast(dsp_flash_image(1), bootloader_image(100)), result_e::DeviceNotRebooted);
    // Unlike after a success, the event handler is not set at the end.
    EXPECT_FALSE(rig.sim.storage.event_handler);
}

TEST(CxntAS33970FastUpdate, ImagesOfPartSectorsAreRefusedBeforeDownloadMode) {
    // Kept as named images because the cases below cut pieces out of them: begin and end must come
    // from the same vector, which two separate calls would not give.
    const bytes_t images[] = {dsp_flash_image(1), dsp_flash_image(2)};
    // The 100-byte and 5000-byte pieces keep a proper EFLC tag, so only their length can be
    // refused; 5000 is one sector and 904 bytes. The last two rows have an acceptable length and a
    // wrong tag.
    struct {
        const char* name;
        bytes_t dsp, bootloader;
    } cases[] = {
        {"under a sector", bytes_t(images[0].begin(), images[0].begin() + 100), bootloader_image(100)},
        {"a part sector", bytes_t(images[1].begin(), images[1].begin() + 5000), bootloader_image(100)},
        {"not EFLC", bytes_t(4096, 0), bootloader_image(100)},
        {"not SFSH", dsp_flash_image(1), bytes_t(100, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FastRig rig;
        EXPECT_EQ(rig.run_fast(c.dsp, c.bootloader), result_e::FirmwareBundleInvalid);
        // No reset at all was sent, so a refused image leaves the DSP running as it was.
        EXPECT_TRUE(rig.sim.storage.resets.empty());
    }
}

}  // namespace
}  // namespace ulvor::dci::testing
