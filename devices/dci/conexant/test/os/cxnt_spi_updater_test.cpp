// The SPI flash updater against a simulated CX31993 chip's serial flash: image checks,
// the flash's partition table, the half upgrade that writes only the inactive partition
// with its temporary and valid header marks, the full upgrade of both partitions,
// verification failures, an upgrade type without actions, and the main-firmware update
// of the releases that take this path.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "../../../update/test/update_fakes.h"
#include "cx31993_device_simulator.h"
#include "dci/common/errors.h"
#include "dci/conexant/cxnt_spi_updater.h"
#include "dci/update/firmware_update.h"
#include "dci/update/update_progress.h"
#include "../../../common/test/recording_logger.h"

namespace ulvor::dci::testing {
namespace {

using bytes_t = std::vector<std::uint8_t>;
constexpr std::size_t B = CxntSpiUpdater::block_size;

// Writes the number low byte first whatever the host's own order: 0x30001 becomes 01 00 03 00.
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
// The first four bytes of a block tell its state: SFSE is a valid header and SFSA an invalidated
// one.
std::string magic_at(const bytes_t& b, std::size_t block) { return std::string(b.begin() + block * B, b.begin() + block * B + 4); }

// The defaults describe a flash of 32 blocks with two headers, whose partitions share blocks 2 to
// 31. Tests change single fields to get another layout; next = 0 makes it a single one.
struct header_t {
    const char* magic = "SFSE";
    std::uint16_t sfs_size = 32;
    std::uint16_t next = 1;
    std::uint32_t version = 0x30001;
    std::uint16_t first = 2, last = 31;
};

// Fills in only the fields at these offsets. The rest of the block keeps what it had, so the same
// header written over different contents gives blocks that differ outside the fields.
void write_header(std::uint8_t* block, const header_t& h) {
    std::memcpy(block, h.magic, 4);
    put16(block + 6, h.sfs_size);
    put16(block + 8, h.next);
    for (int i = 0; i < 8; ++i) {
        put16(block + 12 + 2 * i, static_cast<std::uint16_t>(0x100 + i));
    }
    put32(block + 28, h.version);
    put32(block + 32, 0x1234);
    put16(block + 44, h.first);
    put16(block + 46, h.last);
}

void entry(bytes_t& image, std::size_t block, const char* magic, std::uint16_t length) {
    std::memcpy(image.data() + block * B, magic, 4);
    put16(image.data() + block * B + 4, length);
    // The filler depends on the block number and the position: neighbouring blocks differ by 31 at
    // each place. A block written to the wrong position therefore shows up in a comparison.
    for (std::size_t i = 8; i < B; ++i) {
        image[block * B + i] = static_cast<std::uint8_t>(block * 31 + i);
    }
}

// Two headers, then one partition's entries: SFSJ, SFSH, SFSM, SFSF, SFSK, SFSO.
bytes_t sfs_image(header_t h0 = {}, std::optional<header_t> h1 = header_t{}) {
    // Starts out erased, so a second header that is left out remains a block of 0xFF.
    bytes_t image(8 * B, 0xFF);
    write_header(image.data(), h0);
    if (h1) {
        write_header(image.data() + B, *h1);
    }
    entry(image, 2, "SFSJ", 1);
    entry(image, 3, "SFSH", 1);
    entry(image, 4, "SFSM", 1);
    entry(image, 5, "SFSF", 1);
    entry(image, 6, "SFSK", 1);
    entry(image, 7, "SFSO", 1);
    return image;
}

// A device, its simulated flash and the progress object that the updater needs. The order of the
// members counts: the device is built from the simulator and the timing, the progress from the
// device and the listener, and the stage from the progress.
struct SpiRig {
    SpiRig() : device(std::make_shared<SimulatedCxnt31993Device>(sim, cx31993_id(0x0784), timing)) {
        // A reset of the chip brings the device back at once under its own id. The handler
        // captures the rig, so the simulator must not reset after the rig has gone.
        sim.on_reset = [this] { device->device_returned(device->get_hardware_id()); };
        device->initialize_io();
        // A dual-partition flash running partition 0.
        auto& flash = sim.storage.spi_flash();
        write_header(flash.data(), header_t{});
        write_header(flash.data() + B, header_t{});
    }
    ~SpiRig() { device->task_queue().clear(); }
    bool logged(const std::string& text) const {
        for (const auto& line : log->lines()) {
            if (line.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    test::ScopedRecordingLogger log;
    std::shared_ptr<SteppedTiming> timing = std::make_shared<SteppedTiming>();
    Cx31993Simulator sim;
    std::shared_ptr<SimulatedCxnt31993Device> device;
    std::shared_ptr<RecordingUpdateListener> listener = std::make_shared<RecordingUpdateListener>();
    UpdateProgress progress{device, listener};
    std::size_t stage = progress.add_stage();
};

TEST(CxntSpiUpdater, ImageChecks) {
    // Each image breaks one rule and is otherwise the good one, so the message tells which check
    // refused it. The deleted entry reads as 0x41534653 because "SFSA" is taken as a little-endian
    // number.
    auto small_sfs = sfs_image(header_t{.sfs_size = 3});
    auto deleted = sfs_image();
    entry(deleted, 5, "SFSA", 1);
    auto old_version = sfs_image(header_t{.version = 0x20000});
    auto too_large = sfs_image(header_t{.sfs_size = 7});
    const auto whole = sfs_image();
    struct {
        const char* name;
        // 4095 bytes is one short of a block. In the next row a full first block is followed by 10
        // bytes, fewer than the 64 that a header needs.
        bytes_t image;
        std::string error;
    } cases[] = {
        {"4095 bytes", bytes_t(whole.begin(), whole.begin() + 4095), "firmware image too small: 4095 bytes"},
        {"second header cut short", bytes_t(whole.begin(), whole.begin() + B + 10),
         "header block 1 is too small (size received 10 bytes, expected at least 64 bytes)"},
        {"sfs size 3", small_sfs, "invalid sfs size: 3"},
        {"deleted entry", deleted, "unexpected deleted block: 0x41534653"},
        {"old version", old_version, "dual partition not supported for version: 0x00020000"},
        {"larger than its sfs", too_large, "firmware image too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpiRig rig;
        try {
            // Construction and validation are in the same try block, so a case passes whichever of
            // the two refuses the image.
            CxntSpiUpdater u(c.image.data(), c.image.size(), rig.device->get_protocol(), rig.progress, rig.stage);
            u.validate_firmware();
            ADD_FAILURE() << "accepted";
        } catch (const dci_exception& e) {
            EXPECT_EQ(e.code(), result_e::FirmwareBundleInvalid);
            EXPECT_NE(e.message().find(c.error), std::string::npos) << e.message();
        }
    }
    SpiRig rig;
    // Large enough, but without the header's magic: this one is refused by the constructor itself,
    // before validate_firmware can be called.
    const bytes_t not_sfs(4096, 0);
    EXPECT_THROW(CxntSpiUpdater(not_sfs.data(), not_sfs.size(), rig.device->get_protocol(), rig.progress, 0),
                 dci_exception);
}

TEST(CxntSpiUpdater, ImageLayoutAndFlashTable) {
    SpiRig rig;
    const auto image = sfs_image();
    CxntSpiUpdater u(image.data(), image.size(), rig.device->get_protocol(), rig.progress, rig.stage);
    u.validate_firmware();
    const auto& info = u.image_info();
    EXPECT_EQ(info.kind, 2u);
    EXPECT_EQ(info.partition_size, 15);
    // Blocks 2 to 31 are 30 blocks, split between two partitions of 15. Partition 1's entries are
    // therefore partition 0's moved up by 15: SFSM from 4 to 19.
    EXPECT_FALSE(info.whole_sfs);
    EXPECT_EQ(info.partitions[0].sfsm.first, 4);
    EXPECT_EQ(info.partitions[0].sfsk.first, 6);
    EXPECT_EQ(info.partitions[1].sfsm.first, 19);
    EXPECT_EQ(info.partitions[0].file_count, 1u);

    // get_flash_info reads through the tunnel, which has to be configured and open first. Here the
    // test does that itself; the tests that call update() leave it to the updater.
    ASSERT_EQ(rig.device->get_protocol().spimem_tunnel_auto_configure(), result_e::Success);
    ASSERT_EQ(rig.device->get_protocol().spimem_tunnel_open(4096), result_e::Success);
    // With header 0 marked SFSA the flash runs from partition 1. Once both headers are marked
    // there is no partition to run from, and the table is reported as unexpected.
    std::memcpy(rig.sim.storage.spi_flash().data(), "SFSA", 4);
    CxntSpiUpdater::sfs_info_t flash;
    ASSERT_EQ(u.get_flash_info(flash), result_e::Success);
    EXPECT_EQ(flash.active_partition, 1u);
    EXPECT_EQ(flash.kind, 2u);
    std::memcpy(rig.sim.storage.spi_flash().data() + B, "SFSA", 4);
    EXPECT_EQ(u.get_flash_info(flash), result_e::UnexpectedPartitionTable);
}

TEST(CxntSpiUpdater, TheHalfUpgradeWritesOnlyTheInactivePartition) {
    SpiRig rig;
    const auto image = sfs_image();
    CxntSpiUpdater u(image.data(), image.size(), rig.device->get_protocol(), rig.progress, rig.stage);
    u.update();
    const auto& flash = rig.sim.storage.spi_flash();
    // Partition 1 now carries the image and is valid; partition 0 is invalidated.
    EXPECT_EQ(magic_at(flash, 0), "SFSA");
    EXPECT_EQ(magic_at(flash, 1), "SFSE");
    // The comparison leaves out the four magic bytes, which are rewritten while the upgrade goes
    // on and were checked by themselves above.
    EXPECT_TRUE(std::equal(image.begin() + B + 4, image.begin() + 2 * B, flash.begin() + B + 4));
    // The three body blocks 4 to 6 of the image land on 19 to 21, the same places 15 blocks
    // further up.
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(std::equal(image.begin() + (4 + k) * B, image.begin() + (5 + k) * B, flash.begin() + (19 + k) * B))
            << k;
    }
    EXPECT_EQ(flash[4 * B], 0xFF);  // partition 0's blocks untouched
    EXPECT_TRUE(rig.logged("upgrade type: 9"));
    EXPECT_TRUE(rig.logged("marking header block 1 as temporary"));
    EXPECT_TRUE(rig.logged("number of actions: 5"));
    // Write protection is back on when the update ends.
    EXPECT_TRUE(rig.sim.storage.spi_protected);
}

TEST(CxntSpiUpdater, UpgradePlansByLayout) {
    SpiRig rig;
    const auto image = sfs_image();
    CxntSpiUpdater u(image.data(), image.size(), rig.device->get_protocol(), rig.progress, rig.stage);
    // The plan compares the flash with the image, so the image's layout has to be known before
    // generate_upgrade_info is called.
    u.validate_firmware();
    using actions_t = std::vector<std::uint32_t>;
    // The codes come in two groups that differ in 0x10. The full plan runs the group with that bit
    // and then the other; the half plan runs one group and ends with the first code of the other.
    // With partition 1 active the groups change places.
    const actions_t full{0x410, 0x210, 0x110, 0x310, 0x400, 0x200, 0x100, 0x300};
    struct {
        std::uint32_t kind, active;
        std::uint16_t partition_size;
        int type;
        actions_t actions;
    } cases[] = {
        {1, 0, 15, 6, full},
        {2, 0, 15, 9, {0x410, 0x210, 0x110, 0x310, 0x400}},
        {2, 1, 15, 9, {0x400, 0x200, 0x100, 0x300, 0x410}},
        {2, 0, 14, 10, full},
    };
    for (const auto& c : cases) {
        CxntSpiUpdater::sfs_info_t flash;
        flash.kind = c.kind;
        flash.active_partition = c.active;
        flash.partition_size = c.partition_size;
        const auto plan = u.generate_upgrade_info(flash);
        EXPECT_EQ(plan.type, c.type);
        EXPECT_EQ(plan.actions, c.actions) << c.type;
        // Headers one block each, the bodies from SFSM to SFSK (three blocks), written and verified.
        EXPECT_EQ(plan.block_operations, 2u * (plan.steps.size() == 4 ? 8 : 4)) << c.type;
    }
}

TEST(CxntSpiUpdater, TheFullUpgradeWritesBothPartitionsAndLeavesBothValid) {
    struct {
        const char* name;
        std::optional<header_t> flash0, flash1;  // none: an erased header block
        int type;
    } cases[] = {
        {"single flash, two-header image", header_t{.next = 0}, std::nullopt, 6},
        {"dual flash of another partition size", header_t{.last = 29}, header_t{.last = 29}, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpiRig rig;
        auto& flash = rig.sim.storage.spi_flash();
        // Removes the two headers that the rig wrote, so that a case without a header really has
        // an erased block there.
        std::fill_n(flash.begin(), 2 * B, 0xFF);
        for (std::size_t b = 0; b < 2; ++b) {
            // The condition tests whether the optional holds a header, and the name stays usable
            // in the body.
            if (const auto& h = b == 0 ? c.flash0 : c.flash1) {
                write_header(flash.data() + b * B, *h);
            }
        }
        const auto image = sfs_image();
        CxntSpiUpdater u(image.data(), image.size(), rig.device->get_protocol(), rig.progress, rig.stage);
        u.update();
        EXPECT_TRUE(rig.logged(fmt::format("upgrade type: {}", c.type)));
        EXPECT_TRUE(rig.logged("number of actions: 8"));
        // Both headers are the image's own, valid; both bodies carry the image.
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + 2 * B, flash.begin()));
        for (const std::size_t at : {4u, 19u}) {
            EXPECT_TRUE(std::equal(image.begin() + 4 * B, image.begin() + 7 * B, flash.begin() + at * B)) << at;
        }
        // Header 0 is first touched after header 1 has been made valid again.
        std::vector<std::uint32_t> header_erases;
        std::copy_if(rig.sim.storage.erased_blocks.begin(), rig.sim.storage.erased_blocks.end(),
                     std::back_inserter(header_erases), [](std::uint32_t a) { return a < 2 * B; });
        // Each header block is erased three times, and block 1 is finished before block 0 is
        // touched. If the upgrade broke off in the first half, the old header 0 would still be
        // there.
        const std::vector<std::uint32_t> b1_then_b0{B, B, B, 0, 0, 0};
        EXPECT_EQ(header_erases, b1_then_b0);
        EXPECT_TRUE(rig.sim.storage.spi_protected);
        CxntSpiUpdater::sfs_info_t after;
        ASSERT_EQ(u.get_flash_info(after), result_e::Success);
        EXPECT_EQ(after.active_partition, 0u);
        EXPECT_EQ(after.kind, 2u);
    }
}

TEST(CxntSpiUpdater, AFullUpgradeNeverWritesAnEntryOverTheRunningHeader) {
    // A one-header image on a dual flash: the image has no second partition's entries,
    // so partition 1's body would land on block 0.
    SpiRig rig;
    auto& flash = rig.sim.storage.spi_flash();
    // A copy taken before the update, so the check afterwards can show that the running header is
    // unchanged to the last byte.
    const bytes_t running(flash.begin(), flash.begin() + B);
    // The header still names block 1 as the next one, but that block is erased, so the image
    // describes one partition only.
    const auto image = sfs_image(header_t{}, std::nullopt);
    CxntSpiUpdater u(image.data(), image.size(), rig.device->get_protocol(), rig.progress, rig.stage);
    try {
        u.update();
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::FirmwareVerificationFailed);
        EXPECT_EQ(e.message(), "Header block position mismatch");
    }
    EXPECT_TRUE(rig.logged("upgrade type: 8"));
    EXPECT_TRUE(std::equal(running.begin(), running.end(), flash.begin()));
    CxntSpiUpdater::sfs_info_t after;
    ASSERT_EQ(u.get_flash_info(after), result_e::Success);
    EXPECT_EQ(after.active_partition, 0u);
}

TEST(CxntSpiUpdater, AVerifyThatFindsADifferenceStops) {
    SpiRig rig;
    // Block 20 is the second of partition 1's three body blocks, 19 to 21. The byte at offset 100
    // does not take what is written, so block 19 passes and the verify stops at 20.
    rig.sim.storage.stuck_spi_byte = 20 * B + 100;
    const auto image = sfs_image();
    CxntSpiUpdater u(image.data(), image.size(), rig.device->get_protocol(), rig.progress, rig.stage);
    try {
        u.update();
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::FirmwareVerificationFailed);
        EXPECT_EQ(e.message(), "Block 20 verification failed");
    }
    // The new partition never became valid: the running one stays.
    EXPECT_EQ(magic_at(rig.sim.storage.spi_flash(), 0), "SFSE");
    EXPECT_EQ(magic_at(rig.sim.storage.spi_flash(), 1), "SFSA");
}

TEST(CxntSpiUpdater, AnUpgradeTypeWithoutActionsIsRefusedAndProtectionRestored) {
    SpiRig rig;
    auto& flash = rig.sim.storage.spi_flash();
    // Neither the flash nor the image has a second header. This pairing has a type number, 5, but
    // no actions to carry out.
    write_header(flash.data(), header_t{.next = 0});
    std::fill_n(flash.begin() + B, B, 0xFF);
    const auto image = sfs_image(header_t{.next = 0}, std::nullopt);
    CxntSpiUpdater u(image.data(), image.size(), rig.device->get_protocol(), rig.progress, rig.stage);
    try {
        u.update();
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::InvalidFirmwareUpdateMethod);
    }
    EXPECT_TRUE(rig.logged("unsupported upgrade type 5"));
    EXPECT_TRUE(rig.sim.storage.spi_protected);
    // No commit was made, so the refusal came before any write, and the protection is on again as
    // well.
    EXPECT_TRUE(rig.sim.storage.commits.empty());
}

TEST(CxntSpiUpdater, ListedReleasesOfOneProductTakeThisPath) {
    struct {
        // The boundary lies between 7.52.66, which still takes the SPI path, and 7.52.67, which
        // does not.
        std::vector<std::uint32_t> version;
        bool spi;
    } cases[] = {{{7, 52, 60, 0}, true}, {{7, 52, 66, 0}, true}, {{7, 52, 67, 0}, false}};
    for (const auto& c : cases) {
        SpiRig rig;
        rig.sim.version = c.version;
        // The path is chosen by the version the device knows, so the details are queried after the
        // simulator's version has been changed.
        rig.device->query_details();
        auto bundle = std::make_shared<FakeBundle>();
        bundle->data[component_type_e::Firmware] = sfs_image();
        const auto r = rig.device->get_fwupdate_interface()->update_firmware_from_bundle(
            bundle, std::make_shared<fw_update_options_t>(), rig.listener);
        if (c.spi) {
            EXPECT_EQ(r, result_e::Success);
            // The whole update sends one command, 175; the image itself goes through the flash,
            // which the commits below confirm.
            EXPECT_EQ(rig.sim.commands(), (std::vector<std::uint16_t>{175}));
            EXPECT_FALSE(rig.sim.storage.commits.empty());
        } else {
            // Not a SNGL container: refused before anything is written.
            EXPECT_EQ(r, result_e::FirmwareBundleInvalid);
            EXPECT_TRUE(rig.sim.storage.commits.empty());
        }
    }
}

}  // namespace
}  // namespace ulvor::dci::testing
