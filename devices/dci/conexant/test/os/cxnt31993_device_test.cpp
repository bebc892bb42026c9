// The CX31993 device against a simulated headset: call-status forms, the component
// offered for update by the running partition, the version forms of the three firmware
// kinds, the details read on the query task (serial, GUID, name, DSP and bootloader) and
// the Recovery state for a DSP that is silent or out of step.

#include <gtest/gtest.h>

#include "cx31993_device_simulator.h"
#include "dci/common/errors.h"
#include "../../../common/test/recording_logger.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;

// Counts recorded lines that contain the text anywhere. A line that holds it twice still counts
// once, so tests can demand an exact number of log lines.
int count_logged(const test::RecordingLogger& log, const std::string& text) {
    int n = 0;
    for (const auto& line : log.lines()) {
        n += line.text.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

// Builds a device on a simulator and a stepped clock. Members are built in declaration order, so
// the timing and the simulator exist before the constructor hands them to the device, and they
// outlive it on the way down. Moving the device above them would pass it objects that are not
// built yet.
struct DeviceRig {
    explicit DeviceRig(std::uint16_t product = 0x0285, std::uint16_t release = 0x0100)
        : device(std::make_shared<SimulatedCxnt31993Device>(sim, cx31993_id(product, release), timing)) {
        device->initialize_io();
    }
    // Queries the components afresh before reading them, so the result follows whatever the test
    // last set in the simulator. The order of the list is kept, and tests compare it.
    std::vector<component_type_e> component_types() {
        device->query_components();
        std::vector<component_type_e> out;
        for (const auto& c : device->details().components()) {
            out.push_back(c.type);
        }
        return out;
    }
    test::ScopedRecordingLogger log;
    std::shared_ptr<SteppedTiming> timing = std::make_shared<SteppedTiming>();
    Cx31993Simulator sim;
    std::shared_ptr<SimulatedCxnt31993Device> device;
};

// The constructor itself must throw for product 0x0400. An exception of another type would escape
// the handler and fail the test too.
TEST(Cxnt31993Device, ProductsOutsideTheChipListsAreRefused) {
    try {
        Cxnt31993Device d({}, internal_device_details_t(cx31993_id(0x0400)));
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceUnsupported);
    }
}

// A status in the newer form decides by itself, and without one the playback and recording flags
// are used: playback alone gives PlayingMusic, both together give InACall. Both 5 and 12 mean
// Busy, while the unlisted 6 gives Unknown.
TEST(Cxnt31993Device, CallStatusForms) {
    struct {
        std::optional<std::uint32_t> new_status;
        bool playback, recording;
        device_status_e expected;
    } cases[] = {
        {0, false, false, device_status_e::Idle},          {5, false, false, device_status_e::Busy},
        {12, false, false, device_status_e::Busy},         {3, false, false, device_status_e::InACall},
        {4, false, false, device_status_e::PlayingMusic},  {6, false, false, device_status_e::Unknown},
        {std::nullopt, true, false, device_status_e::PlayingMusic},
        {std::nullopt, false, false, device_status_e::Idle},
        {std::nullopt, true, true, device_status_e::InACall},
    };
    DeviceRig rig;
    for (const auto& c : cases) {
        rig.sim.new_status = c.new_status;
        rig.sim.old_playback = c.playback;
        rig.sim.old_recording = c.recording;
        // The 99 only labels a failing case that has no new status; it is not compared.
        EXPECT_EQ(rig.device->get_device_status(), c.expected) << c.new_status.value_or(99);
    }
    // One rig serves all cases and 6 occurs once among them, so a second line would mean that
    // another status was also taken as unknown.
    EXPECT_EQ(count_logged(*rig.log, "unknown new call status 0x06"), 1);
}

// An answer of 1 offers partition 2 and an answer of 2 offers partition 1, so the running one is
// not overwritten. Three unusable answers are tolerated: 9, 9, 9, 2 still gives partition 1. With
// four 9s the query gives up before it gets to the 2.
TEST(Cxnt31993Device, TheComponentOfferedIsThePartitionNotRunning) {
    struct {
        std::uint16_t product;
        std::vector<std::uint32_t> answers;
        std::optional<component_type_e> expected;
        result_e thrown;
    } cases[] = {
        {0x0285, {1}, component_type_e::FirmwarePartition2, result_e::Success},
        {0x0285, {2}, component_type_e::FirmwarePartition1, result_e::Success},
        {0x0285, {0}, component_type_e::Firmware, result_e::Success},
        {0x0784, {7}, component_type_e::Firmware, result_e::Success},
        {0x0285, {9, 9, 9, 2}, component_type_e::FirmwarePartition1, result_e::Success},
        {0x0285, {9, 9, 9, 9, 2}, std::nullopt, result_e::DeviceIsInInvalidState},
    };
    for (const auto& c : cases) {
        // A new rig for each case keeps the slept total and the remaining answers of one case out
        // of the next.
        DeviceRig rig(c.product);
        rig.sim.partitions = c.answers;
        if (c.expected) {
            EXPECT_EQ(rig.device->query_firmware_component().type, *c.expected);
        } else {
            try {
                rig.device->query_firmware_component();
                ADD_FAILURE();
            } catch (const dci_exception& e) {
                EXPECT_EQ(e.code(), c.thrown);
                // The slept time must total exactly 3020 ms, so one pause more or less fails here.
                EXPECT_EQ(rig.timing->slept(), 3000ms + 5ms * 4);
            }
        }
    }
}

// Release 0x0123 appears whole as the last number for product 0x0285, while the other two products
// end in 3 with the same release.
TEST(Cxnt31993Device, VersionForms) {
    struct {
        std::uint16_t product;
        std::uint16_t release;
        std::string expected;
    } cases[] = {
        {0x0285, 0x0123, FirmwareVersion::cxnt31993(7, 52, 55, 0x123).to_string()},
        {0x0784, 0x0123, FirmwareVersion::cxnt31993(7, 52, 55, 3).to_string()},
        {0x0980, 0x0123, FirmwareVersion::cxnt31993(7, 52, 55, 3).to_string()},
    };
    for (const auto& c : cases) {
        DeviceRig rig(c.product, c.release);
        FirmwareVersion v;
        ASSERT_EQ(rig.device->query_device_version(v), result_e::Success);
        EXPECT_EQ(v.to_string(), c.expected);
    }
    DeviceRig rig;
    FirmwareVersion v;
    ASSERT_EQ(rig.device->query_bootloader_version(v), result_e::Success);
    EXPECT_EQ(v.to_string(), FirmwareVersion::cxnt31993_dsp(1, 2, 3, 4, 9).to_string());
    EXPECT_EQ(v.numbers(), (FirmwareVersion::numbers_t{1, 2, 3, 4, 9}));

    // One failed answer is absorbed inside the call: it logs a single not-ready line and still
    // returns Success.
    rig.sim.sim.fail_next(0xFFF5);
    ASSERT_EQ(rig.device->query_dsp_version(v), result_e::Success);
    EXPECT_EQ(count_logged(*rig.log, "device not ready, firmware type: 1"), 1);
    // With no DSP version to report, the same query ends in IoPending instead of Success, so
    // callers must look at the result before they use the version.
    rig.sim.storage.dsp_version.clear();
    EXPECT_EQ(rig.device->query_dsp_version(v), result_e::IoPending);
    EXPECT_EQ(count_logged(*rig.log, "could not get the firmware version of the firmware type: 1"), 1);
}

TEST(Cxnt31993Device, DetailsAndComponents) {
    DeviceRig rig;
    // The third number, 55, equals the build of the main firmware, which is what keeps the state
    // Normal below. The next test changes it to 56.
    rig.sim.storage.dsp_version = {7, 52, 55, 1};
    rig.device->query_details();
    EXPECT_EQ(rig.device->details().device_id(), "A1B2C3D4E5F60718");
    EXPECT_EQ(rig.device->details().firmware_version().to_string(),
              FirmwareVersion::cxnt31993(7, 52, 55, 0x100).to_string());
    EXPECT_EQ(rig.device->get_device_state(), device_state_e::Normal);
    EXPECT_EQ(rig.component_types(), (std::vector<component_type_e>{component_type_e::FirmwarePartition2,
                                                                     component_type_e::DSP,
                                                                     component_type_e::FirmwareBootloader}));
    const auto main = rig.device->get_main_component();
    EXPECT_EQ(main.id, "A1B2C3D4E5F60718");
    EXPECT_TRUE(main.is_active && main.is_upgradable);
    EXPECT_EQ(rig.device->get_dsp_component()->version, FirmwareVersion::cxnt31993(7, 52, 55, 1).to_string());
    // One line is expected even though the components were queried after the details, so the
    // serial is not logged a second time.
    EXPECT_EQ(count_logged(*rig.log, "Serial via protocol: 'A1B2C3D4E5F60718'"), 1);
}

// Covers a DSP with another build, a silent DSP on product 0x0980 and a silent DSP on the default
// product 0x0285. The first two give Recovery; the last counts as a headset that has no DSP.
TEST(Cxnt31993Device, ADspOutOfStepOrSilentMeansRecovery) {
    {
        DeviceRig rig;
        rig.sim.storage.dsp_version = {7, 52, 56, 1};
        rig.device->query_details();
        EXPECT_EQ(rig.device->get_device_state(), device_state_e::Recovery);
        // A mismatch does not hide any component: the main firmware, the DSP and the bootloader
        // are still listed, so they can be offered for update.
        EXPECT_EQ(rig.component_types().size(), 3u);
        EXPECT_EQ(count_logged(*rig.log, "build numbers mismatch (Device: 55, DSP: 56)"), 1);
    }
    {
        DeviceRig rig(0x0980);
        rig.sim.storage.dsp_version.clear();
        rig.device->query_details();
        EXPECT_EQ(rig.device->get_device_state(), device_state_e::Recovery);
        EXPECT_EQ(rig.component_types(), (std::vector<component_type_e>{component_type_e::FirmwarePartition2,
                                                                         component_type_e::DSP,
                                                                         component_type_e::FirmwareBootloader}));
        // The silent DSP stays in the list with a version of all zeros, and so does the
        // bootloader. Code that compares versions will meet these zeros in Recovery.
        EXPECT_EQ(rig.device->get_dsp_component()->version, FirmwareVersion::cxnt31993(0, 0, 0, 0).to_string());
        EXPECT_EQ(rig.device->get_bootloader_component()->version,
                  FirmwareVersion::cxnt31993_dsp(0, 0, 0, 0, 0).to_string());
    }
    {
        DeviceRig rig;
        rig.sim.storage.dsp_version.clear();
        rig.device->query_details();
        // The same silence as in the block above, but on 0x0285 it leaves the state Normal and
        // only the main firmware in the list.
        EXPECT_EQ(rig.device->get_device_state(), device_state_e::Normal);
        EXPECT_EQ(rig.component_types(), (std::vector<component_type_e>{component_type_e::FirmwarePartition2}));
        EXPECT_FALSE(rig.device->has_dsp());
    }
}

// With string 3 gone the serial cannot be read. The device must log this and go on, because
// writing a new serial could overwrite one that is still there.
TEST(Cxnt31993Device, AnUnreadableSerialIsNotReplaced) {
    DeviceRig rig;
    rig.sim.strings.erase(3);
    rig.device->query_details();
    EXPECT_EQ(count_logged(*rig.log, "is the serial actually inaccessible? do not generate a new serial"), 1);
    // Looks through all requests the simulator received, so a write at any point of the query is
    // caught and not just one at the end.
    for (const auto& r : rig.sim.sim.requests()) {
        EXPECT_NE(r.command_id(), 0x3A) << "a serial was written";
    }
    // The missing serial does not stop the query: the firmware version is still filled in.
    EXPECT_EQ(rig.device->details().firmware_version().to_string(),
              FirmwareVersion::cxnt31993(7, 52, 55, 0x100).to_string());
}

// After the interfaces are invalidated the protocol has no channel, and a query throws instead of
// returning a component. The update interface can still be fetched, and two calls compare equal.
TEST(Cxnt31993Device, RemovalDetachesTheChannel) {
    DeviceRig rig;
    rig.device->invalidate_io_interfaces();
    EXPECT_FALSE(rig.device->get_protocol().has_io());
    EXPECT_THROW(rig.device->query_firmware_component(), dci_exception);
    EXPECT_TRUE(rig.device->get_fwupdate_interface() == rig.device->get_fwupdate_interface());
}

}  // namespace
}  // namespace ulvor::dci::testing
