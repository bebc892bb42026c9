// What a Qtil device makes of each event it sends on its own: the settings, notifications,
// connection and state changes it reports, and the events it refuses.

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dci/common/enum_names.h"
#include "dci/qtil/qtil_device.h"
#include "recording_logger.h"

namespace ulvor::dci {
namespace {

using namespace qtil_events;
using V = feature_value_e;

// A headset without a transport that writes down what it reports.
class ReportingQtilDevice : public QtilDevice {
public:
    // The identity handed to the base is fixed, so every device built here starts out alike and no
    // row of the table below can depend on another.
    ReportingQtilDevice()
        : QtilDevice({}, internal_device_details_t(hardware_id_t{0x1395, 0x0190, 0, {}, "", "Headset", ""}),
                     device_connection_e::USB) {}

    // Reports are stored in the order they arrive, and that order is compared too: a row with two
    // expected texts fails if they come the other way round.
    void send_event_to_enumerator(const enumerator_event_t& event) override {
        std::lock_guard lock(mutex_);
        reports_.push_back(describe(event));
    }
    // Hands out a copy made under the lock, so a comparison works on a snapshot even if a further
    // report arrives meanwhile.
    std::vector<std::string> reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }

private:
    // Turns an event into a short text, so that an expected report can be written as a plain
    // string. If a kind arrives with the wrong payload alternative, std::get throws and the test
    // fails instead of passing unnoticed.
    static std::string describe(const enumerator_event_t& event) {
        using E = enumerator_event_t::event_e;
        switch (event.kind) {
        case E::SettingsChanged: {
            // Only the first setting of the list is described, and the list must not be empty. The
            // row TonesAndPrompts expects two texts, so its two settings have to arrive as two
            // separate events.
            const auto& s = std::get<std::list<device_setting_t>>(event.payload).front();
            std::string value = std::visit(
                [](const auto& v) -> std::string {
                    using T = std::decay_t<decltype(v)>;
                    // The choice has to be made at compile time: the lambda is instantiated for
                    // each alternative of the variant, and v.level or v.size() would not compile
                    // for the others.
                    if constexpr (std::is_same_v<T, feature_value_e>) {
                        return fmt::format("{}", v);
                    } else if constexpr (std::is_same_v<T, volume_level_t>) {
                        return fmt::format("{}/{}", v.level, v.max_level);
                    } else if constexpr (std::is_same_v<T, adjustable_slider_value_t>) {
                        return fmt::format("slider {}", v.value);
                    } else if constexpr (std::is_same_v<T, std::vector<battery_status_t>>) {
                        // Just the number of entries is kept; types and percentages of the
                        // batteries are not checked by this test.
                        return fmt::format("{} batteries", v.size());
                    } else {
                        return "other";
                    }
                },
                s.value);
            return fmt::format("{}={}", s.feature, value);
        }
        case E::DeviceNotification:
            return fmt::format("notification {}",
                               static_cast<int>(std::get<DeviceListener::device_notification_e>(event.payload)));
        case E::DeviceConnectionsChanged: return "connections";
        case E::DeviceStateChanged: return fmt::format("state {}", std::get<device_state_e>(event.payload));
        default: return "other";
        }
    }

    // Guards reports_ between the thread that reports and the one that reads.
    std::mutex mutex_;
    std::vector<std::string> reports_;
};

// One row: the event fed in and the texts it must lead to, in order. An empty list marks an event
// that has to be refused, which also makes the test expect a logged error.
struct event_case_t {
    const char* name;
    qtil_event_t event;
    std::vector<std::string> reports;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const event_case_t& c, std::ostream* os) { *os << c.name; }

class QtilDeviceEvents : public ::testing::TestWithParam<event_case_t> {};

TEST_P(QtilDeviceEvents, BecomeTheirReports) {
    testing::RecordingLogger log;
    auto device = std::make_shared<ReportingQtilDevice>();
    auto state = nested_event_state_e::NoChange;
    device->handle_event(GetParam().event, state, false);
    EXPECT_EQ(device->reports(), GetParam().reports);
    // The rows hold no sub-device change, so the state passed in has to come back untouched.
    EXPECT_EQ(state, nested_event_state_e::NoChange);
    // A refused value is logged; an accepted one is not.
    EXPECT_EQ(log->count("", testing::LineRecorder::level_t::Error) > 0, GetParam().reports.empty());
}

qtil_battery_unit_t battery(std::uint16_t type, std::uint8_t percent) {
    return {type, 0x0000, percent, 0};
}

// Many rows sit on both sides of a limit. Pairing status 5 is reported and 6 refused; connection
// change 2 is reported and 3 refused, yet 0xFF passes. A side tone gain of 0x8000 must become
// FeatureUnavailable, not 32768/255, and a battery count of 5 with four slots must give 4
// batteries. A new row needs a name of its own within the suite.
INSTANTIATE_TEST_SUITE_P(
    Events, QtilDeviceEvents,
    ::testing::Values(
        event_case_t{"InterruptMusicUnknown", Stm_Events_InterruptMusicStateChanged{2}, {}},
        event_case_t{"HearThroughDisabledInCall", ANC_Events_DisableHearThroughInCallChanged{1},
                     {"TalkThroughInCall=TalkThroughInCallDisabled"}},
        event_case_t{"BoomArmMuteOn", Input_Events_BoomArmMMIActionStatusChange{1, 1}, {"BoomArmMute=BoomArmMuteEnabled"}},
        event_case_t{"BoomArmMuteOff", Input_Events_BoomArmMMIActionStatusChange{1, 0},
                     {"BoomArmMute=BoomArmMuteDisabled"}},
        event_case_t{"BoomArmUnknownAction", Input_Events_BoomArmMMIActionStatusChange{2, 1}, {}},
        event_case_t{"DockUndockUnknownState", Input_Events_DockUndockMMIActionStatusChange{0, 2}, {}},
        event_case_t{"DockUndockEndsCall", Input_Events_DockUndockMMIActionStatusChange{1, 1},
                     {"DockUndockEndsCall=DockUndockEndsCallEnabled"}},
        event_case_t{"SidetoneOff", Sound_Events_SideToneGainChanged{0x8000}, {"Sidetone=FeatureUnavailable"}},
        event_case_t{"SidetoneGain", Sound_Events_SideToneGainChanged{90}, {"Sidetone=90/255"}},
        event_case_t{"TonesAndPrompts", Tone_AudioPromptsModeChanged{4},
                     {"VoicePrompts=VoicePromptsEnabled", "AudioNotifications=AudioNotificationsTonesAndVoicePrompts"}},
        event_case_t{"PromptsModeThreeIsOff", Tone_AudioPromptsModeChanged{3},
                     {"VoicePrompts=VoicePromptsDisabled", "AudioNotifications=AudioNotificationsOff"}},
        event_case_t{"PromptsModeUnknown", Tone_AudioPromptsModeChanged{6}, {}},
        event_case_t{"PairingStatusFive", Device_ConnectionEvents_PairingStatusIndication{5}, {"connections"}},
        event_case_t{"PairingStatusSix", Device_ConnectionEvents_PairingStatusIndication{6}, {}},
        event_case_t{"ConnectionChangeTwo", Device_ConnectionEvents_ConnectionChangeEvent{7, 2}, {"connections"}},
        event_case_t{"ConnectionChangeThree", Device_ConnectionEvents_ConnectionChangeEvent{7, 3}, {}},
        event_case_t{"ConnectionChangeAll", Device_ConnectionEvents_ConnectionChangeEvent{0, 0xFF}, {"connections"}},
        event_case_t{"NoBatteries", Battery_Events_LevelAndStateChanged{0, {}, {}, {}, {}}, {"BatteryStatus=0 batteries"}},
        event_case_t{"AtMostFourBatteries",
                     Battery_Events_LevelAndStateChanged{5, battery(1, 80), battery(2, 70), battery(3, 60), battery(4, 50)},
                     {"BatteryStatus=4 batteries"}},
        event_case_t{"RightHoldAmbience", Input_Events_MMIActionsChanged{9, 1, 24, 5, 147},
                     {"ProgrammableRightHold=ProgrammableActionANCAmbience"}},
        event_case_t{"GestureUnknown", Input_Events_MMIActionsChanged{9, 2, 24, 5, 147}, {}},
        event_case_t{"PcSoundPriorityUnavailable", Sound_Events_PcSoundPriority{0xFF},
                     {"PCSoundPriority=FeatureUnavailable"}},
        event_case_t{"AncLevel", ANC_Events_AdjustableANCLevelChanged{6}, {"AdjustableANCLevel=slider 6"}},
        event_case_t{"TalkingWhileMuted", SpeakerMic_Events_TalkWhileMuteStatus{1}, {"notification 1"}},
        event_case_t{"PowerOffAfterHalfAnHour", Service_Events_AutoPowerOffTimerValue{30},
                     {"AutoPowerOff=AutoPowerOff30m"}},
        event_case_t{"PowerOffTimerUnknown", Service_Events_AutoPowerOffTimerValue{45}, {}},
        event_case_t{"UsageShared", Device_DevicePdlModeChangeIndication{1}, {"UsageMode=UsageModeShared"}}));

// The verdict comes back through the state argument and not as a report: a mask with a bit set
// gives SubDevicesAdded, an empty mask SubDevicesRemoved.
TEST(QtilDeviceEventState, SubDeviceChangesSteerTheNestedEnumeration) {
    auto device = std::make_shared<ReportingQtilDevice>();
    auto state = nested_event_state_e::NoChange;
    device->handle_event(Service_Events_SubDevicesChanged{0x0001}, state, false);
    EXPECT_EQ(state, nested_event_state_e::SubDevicesAdded);
    // The same variable is passed again, so the second event must overwrite SubDevicesAdded.
    device->handle_event(Service_Events_SubDevicesChanged{0x0000}, state, false);
    EXPECT_EQ(state, nested_event_state_e::SubDevicesRemoved);
    EXPECT_TRUE(device->reports().empty());
}

TEST(QtilDeviceEventState, DeviceStateChangesOnlyFromNormal) {
    auto device = std::make_shared<ReportingQtilDevice>();
    device->update_device_state(0, false);
    // ASSERT and not EXPECT, since the rest means nothing unless the device starts from Normal.
    ASSERT_EQ(device->get_device_state(), device_state_e::Normal);
    auto state = nested_event_state_e::NoChange;
    device->handle_event(Device_ConnectionEvents_DeviceStateChanged{3}, state, false);
    EXPECT_EQ(device->get_device_state(), device_state_e::Busy);
    EXPECT_EQ(device->reports(), std::vector<std::string>{"state Busy"});
    // No longer normal: a later state is kept until the device is detected again.
    device->handle_event(Device_ConnectionEvents_DeviceStateChanged{0}, state, false);
    // Code 0 led to Normal above, but arriving as an event while Busy it changes nothing.
    EXPECT_EQ(device->get_device_state(), device_state_e::Busy);
    device->handle_event(Device_ConnectionEvents_DeviceStateChanged{9}, state, false);
    // Still the one report from the first event, so neither code 0 nor code 9 was passed on.
    EXPECT_EQ(device->reports().size(), 1u);
}

// Code 4 reads as Recovery and calls are still let through, while code 2 makes the same device
// answer DeviceIsInRecovery. The accessibility check therefore has to tell the two codes apart.
TEST(QtilDeviceEventState, RecoveryStateFourKeepsTheDeviceUsable) {
    auto device = std::make_shared<ReportingQtilDevice>();
    device->update_device_state(4, false);
    EXPECT_EQ(device->get_device_state(), device_state_e::Recovery);
    EXPECT_EQ(device->is_device_accessible(), result_e::Success);
    // A direct update takes effect from Recovery, unlike the events above, which were ignored once
    // the state had left Normal.
    device->update_device_state(2, false);
    EXPECT_EQ(device->is_device_accessible(), result_e::DeviceIsInRecovery);
}

}  // namespace
}  // namespace ulvor::dci
