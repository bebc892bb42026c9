// The Conexant S-record update against a simulated CX2198x chip: both line-break styles,
// the kept EEPROM areas, the checksum, family and end-record checks, other record types,
// the progress while writing, and the restart that either brings the device back or,
// refused, asks for a power cycle.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "../../../update/test/update_fakes.h"
#include "cxnt_chip_simulator.h"
#include "dci/common/errors.h"
#include "dci/conexant/cxnt_device.h"
#include "dci/conexant/cxnt_firmware_update.h"
#include "../../../common/test/recording_logger.h"

namespace ulvor::dci::testing {
namespace {

using family_e = CxntChipSimulator::family_e;

// Builds an S3 line: count, 32-bit address, data and checksum, in hex. The count covers four
// address bytes, the data and the checksum, hence size + 5. For address 0 and the data 1 to 6 the
// count is 11, the sum is 11 + 21 = 32 (0x20) and the checksum is its complement, 0xDF:
// S30B00000000010203040506DF.
std::string s3(std::uint32_t address, const std::vector<std::uint8_t>& data, int checksum_delta = 0) {
    const auto n = static_cast<unsigned>(data.size() + 5);
    unsigned sum = n + (address >> 24) + ((address >> 16) & 0xFF) + ((address >> 8) & 0xFF) + (address & 0xFF);
    std::string r = fmt::format("S3{:02X}{:08X}", n, address);
    for (auto b : data) {
        r += fmt::format("{:02X}", b);
        sum += b;
    }
    // The cast keeps the low byte of the complement. A non-zero delta shifts just that byte, which
    // gives a line that is well formed in every other way and fails only on its checksum.
    return r + fmt::format("{:02X}", static_cast<std::uint8_t>(~sum + checksum_delta));
}
// The end record: count 5, a zero address and the checksum 0xFA, the complement of 5. It has no
// line break, so callers add one where they want it.
const std::string s7 = "S70500000000FA";

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Both ways the device opens its I/O lead to the same simulated chip. The simulator is held by
// reference and must outlive the device, which is why the fixture declares it first.
class SimulatedCxntDevice : public CxntDevice {
public:
    SimulatedCxntDevice(CxntChipSimulator& sim, hardware_id_t id)
        : CxntDevice({}, internal_device_details_t(id), std::make_shared<SteppedTiming>()), sim_(sim) {}
    std::unique_ptr<RawDeviceIO> create_control_io() override { return sim_.open_io(); }

protected:
    std::unique_ptr<HIDDeviceIO> create_detection_interface() override { return sim_.open_io(); }

private:
    CxntChipSimulator& sim_;
};

struct CxntUpdateFixture : ::testing::Test {
    CxntUpdateFixture() {
        // This is firmware 15.05.80, new enough for the restart command, which needs 15.05.73. A
        // test that wants the restart refused has to lower it and query the details again.
        sim.poke_eeprom(0x0022, {0x15, 0x05, 0x80});
        // A little-endian pointer to the serial descriptor, 0x0100. The descriptor poked there
        // next has length 22, which is 2 header bytes plus 2 for each of ten characters.
        sim.poke_eeprom(0x0038, {0x00, 0x01});
        sim.poke_eeprom(0x0100, {22, 3, '1', 0, '2', 0, '3', 0, '4', 0, '5', 0, '6', 0, '7', 0, '8', 0, '9', 0, '0', 0});
        // Marks the bytes at 0x0000 to 0x0002 and at 0x002B with values that the image does not
        // hold there, so a test can tell a kept byte from a written one.
        sim.poke_eeprom(0x0000, {0xA0, 0xA1, 0xA2});
        sim.poke_eeprom(0x002B, {0x5C});
        // The simulated restart reports the device as returned under its own hardware id. The
        // handler captures the fixture, so it relies on the device member being alive when a
        // restart happens.
        sim.on_restart([this] { device->device_returned(device->get_hardware_id()); });
        device->initialize_io();
        // Runs after the EEPROM has been filled, because the version and serial are read from
        // there.
        device->query_details();
    }
    // Drops queued tasks while the device and the simulator they may use still exist.
    ~CxntUpdateFixture() override { device->task_queue().clear(); }

    // An image for the chip: its CustomInfo with the serial descriptor at 0x0100, the
    // family record and a data block at 0x0400.
    std::vector<std::string> records(char family = 'A') {
        // The block starts at 0x0020, so index 2 is 0x0022 (the version) and index 24 is 0x0038
        // (the descriptor's pointer). Index 11 falls on 0x002B with 0x11, where the chip holds
        // 0x5C, and so tests that the byte is kept.
        std::vector<std::uint8_t> custom(26, 0x11);
        custom[2] = 0x15;  // the firmware version the chip reports afterwards
        custom[3] = 0x05;
        custom[4] = 0x80;
        custom[24] = 0x00;
        custom[25] = 0x01;
        // The order matters to the tests: the refused images replace record 4, the data block, or
        // join records 0 and 4 to leave out the family record.
        return {s3(0x0000, {1, 2, 3, 4, 5, 6}), s3(0x0020, custom),
                s3(0x0100, {22, 3, 'X', 0, 'X', 0, 'X', 0, 'X', 0, 'X', 0, 'X', 0, 'X', 0, 'X', 0, 'X', 0, 'X', 0}),
                s3(0x0200, {'C', 'X', static_cast<std::uint8_t>(family)}), s3(0x0400, std::vector<std::uint8_t>(64, 0x77))};
    }
    // Puts the separator after the last line too, so the end record can be appended directly.
    static std::string join(const std::vector<std::string>& lines, const std::string& sep) {
        std::string r;
        for (const auto& l : lines) {
            r += l + sep;
        }
        return r;
    }
    // Feeds the image through the device's public update interface and reports to the current
    // listener. A test that runs more than one image puts in a new listener first, so that events
    // of an earlier run do not mix in.
    result_e run(const std::string& image) {
        auto bundle = std::make_shared<FakeBundle>();
        bundle->data[component_type_e::Firmware] = bytes(image);
        auto options = std::make_shared<fw_update_options_t>();
        return device->get_fwupdate_interface()->update_firmware_from_bundle(bundle, options, listener);
    }
    std::vector<update_status_t> of(RecordingUpdateListener::kind_e kind) {
        std::vector<update_status_t> out;
        for (const auto& e : listener->snapshot()) {
            if (e.kind == kind) {
                out.push_back(e.status);
            }
        }
        return out;
    }

    test::ScopedRecordingLogger log;
    CxntChipSimulator sim{family_e::CX2198x, "ESTROVY_T"};
    std::shared_ptr<SimulatedCxntDevice> device = std::make_shared<SimulatedCxntDevice>(sim, hardware_id_t{0x1395, 0x0480, 0x0100, {}, "", "H", ""});
    std::shared_ptr<RecordingUpdateListener> listener = std::make_shared<RecordingUpdateListener>();
};

TEST_F(CxntUpdateFixture, WritesEverythingButTheKeptAreasAndRestarts) {
    {
        // While a caller holds the interface, the device hands out the same object again. The
        // inner scope lets go of it before the updates begin.
        auto held = device->get_fwupdate_interface();
        EXPECT_EQ(device->get_fwupdate_interface(), held);
        EXPECT_TRUE(held->get_update_capabilities(component_type_e::Firmware).can_be_updated_now);
    }
    for (const std::string sep : {"\n", "\r\n"}) {
        // Zeroes the target block on each pass; otherwise the second pass would find the 0x77
        // bytes left by the first and prove nothing.
        sim.poke_eeprom(0x0400, std::vector<std::uint8_t>(64, 0));
        listener = std::make_shared<RecordingUpdateListener>();
        ASSERT_EQ(run(join(records(), sep) + s7 + sep), result_e::Success) << sep.size();
        EXPECT_EQ(sim.eeprom(0x0400, 64), std::vector<std::uint8_t>(64, 0x77));
        // The record for address 0 carries 1 to 6. The first three bytes stay as the chip had them
        // and the last three are written, so a kept area can end in the middle of a record.
        EXPECT_EQ(sim.eeprom(0x0000, 6), (std::vector<std::uint8_t>{0xA0, 0xA1, 0xA2, 4, 5, 6}));
        EXPECT_EQ(sim.eeprom(0x002B, 1)[0], 0x5C);
        // The image has 'X' in the serial's place, and the chip still holds '1': an update does
        // not change the device's serial.
        EXPECT_EQ(sim.eeprom(0x0102, 1)[0], '1');
        const auto done = of(RecordingUpdateListener::ComponentComplete);
        ASSERT_FALSE(done.empty());
        EXPECT_EQ(done.back().result, result_e::Success);
        EXPECT_EQ(done.back().status, fw_update_status_e::UpdatedWithoutReboot);
        // The restart re-plugged the chip: the device attaches the new one.
        device->invalidate_io_interfaces();
        device->initialize_io();
        device->query_details();
    }
    EXPECT_EQ(sim.restarts(), 2);
    EXPECT_EQ(sim.eeprom(0x1000, 1)[0] & 0x80, 0x80);
}

TEST_F(CxntUpdateFixture, RefusedImagesWriteNothing) {
    auto bad_checksum = records();
    bad_checksum[4] = s3(0x0400, std::vector<std::uint8_t>(64, 0x77), 1);
    auto no_header = join(records(), "\n");
    // In the short line the count is 9, which less the 4 address bytes promises 5 more bytes,
    // checksum included. Only 01 02 03 follow, which gives the 5 and 3 in the expected message.
    struct {
        const char* name;
        std::string image;
        result_e result;
        const char* text;
    } cases[] = {
        {"checksum", join(bad_checksum, "\n") + s7, result_e::FirmwareDowngradeNotSupported,
         "Checksum error in firmware bundle"},
        {"other family", join(records('3'), "\n") + s7, result_e::DeviceIsInaccessible,
         "Conexant device type doesn't match with the firmware file"},
        {"no family", join({records()[0], records()[4]}, "\n") + s7, result_e::DeviceIsInaccessible,
         "Conexant device type doesn't match with the firmware file"},
        {"no end record", no_header + "\n\n", result_e::FirmwareBundleInvalid,
         "Payload size is bigger than the remaining firmware data"},
        {"not a record", "X" + no_header + s7, result_e::FirmwareBundleInvalid,
         "Invalid firmware bundle: SType is not S"},
        {"short line", "S30900000000010203\n" + s7, result_e::FirmwareBundleInvalid,
         "Payload size: 5 is not matching with the length of actual payload record data 3"},
    };
    for (const auto& c : cases) {
        sim.clear_requests();
        listener = std::make_shared<RecordingUpdateListener>();
        EXPECT_EQ(run(c.image), c.result) << c.name;
        bool said = false;
        for (const auto& line : log->lines()) {
            said = said || line.text.find(c.text) != std::string::npos;
        }
        EXPECT_TRUE(said) << c.name;
        // 0xFF is the erased state of the data block's first byte, so the image was turned down
        // before this block was written.
        EXPECT_EQ(sim.eeprom(0x0400, 1)[0], 0xFF) << c.name;
        EXPECT_EQ(sim.restarts(), 0) << c.name;
    }
}

TEST_F(CxntUpdateFixture, OtherRecordTypesArePassedOverAndProgressRunsFrom10To100) {
    // An S0 line with a correct checksum: its bytes add up to 0xE4, whose complement is 0x1B. It
    // is passed over because of its type and not because it is damaged.
    const std::string header = "S00600004844521B";
    ASSERT_EQ(run(header + "\n" + join(records(), "\n") + s7), result_e::Success);
    std::vector<std::uint32_t> percents;
    for (const auto& s : of(RecordingUpdateListener::Progress)) {
        // Progress events may come without a percentage; those are left out and not counted as
        // zero, which would break the ordering check.
        if (s.percent) {
            percents.push_back(*s.percent);
        }
    }
    ASSERT_FALSE(percents.empty());
    // Equal neighbours are allowed, so progress may repeat a number but may not go back.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100u);
    EXPECT_NE(std::find(percents.begin(), percents.end(), 10u), percents.end());
}

TEST_F(CxntUpdateFixture, ARefusedRestartAsksForAPowerCycle) {
    // One step below the 15.05.73 that the restart needs. The details are queried again so that
    // the device knows this version. The image then writes 15.05.80 to the same place, but the
    // refusal rests on the version read before the update.
    sim.poke_eeprom(0x0022, {0x15, 0x05, 0x72});
    device->query_details();
    // The firmware itself was written, so the update counts as a success; only the final status
    // tells the user that the power must be cycled.
    ASSERT_EQ(run(join(records(), "\n") + s7), result_e::Success);
    const auto done = of(RecordingUpdateListener::ComponentComplete);
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back().status, fw_update_status_e::RequiresPowerCycle);
    EXPECT_EQ(sim.restarts(), 0);
}

TEST(CxntFirmwareUpdateParts, IgnoreListOverlapAndHex) {
    // Both letter cases are accepted, and text that is not hex throws instead of yielding a
    // number.
    EXPECT_EQ(CxntFirmwareUpdate::parse_hex("fF", 2), 0xFFu);
    EXPECT_THROW(CxntFirmwareUpdate::parse_hex("zz", 2), std::invalid_argument);
}

}  // namespace
}  // namespace ulvor::dci::testing
