/*
 * Calls the default listeners directly and compares the log lines they write with exact expected
 * text. A recording logger and a stub device with fixed identity strings sit in the fixture; a
 * test fires events at a listener, then reads the log back through `texts()` or `log->lines()`.
 * The listeners are not handed the logger, so it has to be in place before an event is fired.
 * Expected lists are compared element by element, so the order of the calls and the order of the
 * expected lines must change together.
 */
#include <gtest/gtest.h>

#include "dci/common/default_listeners.h"
#include "recording_logger.h"
#include "stub_device.h"

namespace ulvor::dci {
namespace {

using level = Logger::warning_level_e;

// The product name is what the expected lines show after "Device", mostly in brackets, so changing
// it here means changing those strings too.
class NamedDevice : public test::StubDevice {
public:
    std::uint16_t get_product_id() override { return 0x0030; }
    std::string get_vendor_name() override { return "Ulvor"; }
    std::string get_product_name() override { return "Ulvor Evolve 65"; }
    std::string get_usb_serial_number() override { return "S1"; }
};

class DefaultListeners : public ::testing::Test {
protected:
    // Members are built in declaration order and destroyed in reverse, so the logger exists before
    // the listeners and outlives them. Keep it first. gtest builds a new fixture for each TEST_F,
    // which is why the first two tests need no `clear()`.
    test::ScopedRecordingLogger log;
    std::shared_ptr<Device> device = std::make_shared<NamedDevice>();
    DefaultDeviceListener devices;
    DefaultUpdateListener updates;

    // Drops the level and keeps only the text, in the order written. A test that cares about
    // severity has to go to `log->lines()` or `log->count()` instead.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& l : log->lines()) {
            out.push_back(l.text);
        }
        return out;
    }
};

// Nine calls produce eight lines: the notification with the value 8 leaves nothing in the log,
// while the state with the value 13 still gets its line.
TEST_F(DefaultListeners, DeviceEventsWriteOneInformationLineEach) {
    devices.device_added(device);
    devices.device_components_available(device, {}, DeviceListener::component_status_e::Definitive);
    devices.device_status_changed(device, device_status_e::InACall);
    devices.device_state_changed(device, device_state_e::Recovery);
    // A state without a name still produces the line, but with nothing after "is: ". This differs
    // from `to_string`, which would put "(unknown value ...)" there.
    devices.device_state_changed(device, static_cast<device_state_e>(13));
    devices.device_notification(device, DeviceListener::device_notification_e::TalkWhileMuted);
    // Writes no line: the expected list goes straight from "talk while muted" to the audio
    // endpoint.
    devices.device_notification(device, static_cast<DeviceListener::device_notification_e>(8));
    devices.os_notification(default_audio_device_notification_t{default_audio_device_notification_t::role_e::Communication,
                                                                default_audio_device_notification_t::flow_e::Capture,
                                                                "{0.0.1.00000000}.{abc}"});
    devices.tracking_started();
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "[]: *** Device [Ulvor Evolve 65] has been added",
                           "[]: *** Device [Ulvor Evolve 65] components available, component status Definitive",
                           "[]: *** Device [Ulvor Evolve 65] status has changed, new status: InACall",
                           "[]: *** Device [Ulvor Evolve 65] state has changed: new device state is: Recovery",
                           "[]: *** Device [Ulvor Evolve 65] state has changed: new device state is: ",
                           "[]: *** Device Ulvor Evolve 65 talk while muted notification received",
                           "[]: *** Audio endpoint '{0.0.1.00000000}.{abc}' is now the default endpoint for audio "
                           "role Communication, audio flow Capture",
                           "[]: *** Device tracking started",
                       }));
    // The count at Information equals the number of lines, so no line was written at another
    // level.
    EXPECT_EQ(log->count(level::Information), log->lines().size());
}

// The test sets no result, so the "Success" in the completion line comes from the default of
// `update_status_t`.
TEST_F(DefaultListeners, UpdateProgressAndComponentLines) {
    update_status_t status;
    status.component_type = component_type_e::HeadsetFirmware;
    status.component_name = "Headset";
    status.hardware_id = {0x1395, 0x0030, 0x0102};
    status.text = "Firmware update in progress";
    updates.update_progress(device, status);
    // With the percentage at its default, the first progress line has no percentage at all. Once
    // it is 42, the same call inserts "(42% done)" before the component.
    status.percent = 42;
    updates.update_progress(device, status);
    updates.component_update_complete(device, status);
    // The default answer is yes, and asking also writes the fourth expected line, so this call has
    // to stay ahead of the `texts()` comparison.
    EXPECT_TRUE(updates.can_proceed_with_update(device, status));
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "[]: *** Device [Ulvor Evolve 65] fw update in progress, component: HeadsetFirmware, "
                           "operation: 'Firmware update in progress'",
                           "[]: *** Device [Ulvor Evolve 65] fw update in progress (42% done), component: "
                           "HeadsetFirmware, operation: 'Firmware update in progress'",
                           "[]: *** Device [Ulvor Evolve 65] fw update of component [(HeadsetFirmware, Headset, "
                           "0x1395:0x0030:0x0102)] is complete, result is: Success",
                           "[]: *** Device [Ulvor Evolve 65] fw update is ready to go, confirm we are ready",
                       }));
}

// A failed result gives a single Error line, whatever its stage and status. A success first gives
// an Information line, and a second line then depends on stage and status: Critical for an unknown
// device status or for a stage such as Activation, Information for a required power cycle. The
// status value 7 adds no second line, so the general completion line is also the last one.
TEST_F(DefaultListeners, UpdateCompleteLinesByResultStageAndStatus) {
    // `levels` lists the expected severity of each line in order, so its length is also the
    // expected number of lines. `last` is compared only with the end of the final line.
    struct case_t {
        result_e result;
        fw_update_stage_e stage;
        fw_update_status_e status;
        std::vector<level> levels;
        const char* last;
    };
    const case_t cases[] = {
        {result_e::DeviceRemoved, fw_update_stage_e::UpdateCompleted, fw_update_status_e::DeviceRebooted,
         {level::Error},
         "fw update completed with error DeviceRemoved; final message is: 'done', stage: UpdateCompleted"},
        {result_e::Success, fw_update_stage_e::UpdateCompleted, fw_update_status_e::Unknown,
         {level::Information, level::Critical},
         "completed update, but device status is unknown [Unknown]"},
        {result_e::Success, fw_update_stage_e::UpdateCompleted, fw_update_status_e::RequiresPowerCycle,
         {level::Information, level::Information},
         "requires a power cycle"},
        {result_e::Success, fw_update_stage_e::Activation, fw_update_status_e::DeviceRebooted,
         {level::Information, level::Critical},
         "Update completed at some unexpected update stage Activation, status: DeviceRebooted"},
        {result_e::Success, fw_update_stage_e::UpdateCompleted, static_cast<fw_update_status_e>(7),
         {level::Information},
         "fw update completed, result is: Success; final message is: 'done'"},
    };
    for (const auto& c : cases) {
        // The fixture's logger is shared by the rows; without this, lines of earlier rows would be
        // counted in the size check below.
        log->clear();
        update_status_t status;
        status.result = c.result;
        status.stage = c.stage;
        status.status = c.status;
        status.text = "done";
        updates.update_complete(device, status);
        const auto lines = log->lines();
        // Has to be an ASSERT: the loop indexes `c.levels` by line number, and `back()` needs at
        // least one line.
        ASSERT_EQ(lines.size(), c.levels.size()) << c.last;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].level, c.levels[i]) << c.last;
        }
        EXPECT_TRUE(lines.back().text.ends_with(c.last)) << lines.back().text;
    }
}

}  // namespace
}  // namespace ulvor::dci
