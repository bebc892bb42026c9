// An endpoint over the scripted sound server and mixers: the controls it gets by
// direction and card, the state it reports when built and on every change, the level
// conversions, and the failures that keep it from being built.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "dci/common/errors.h"
#include "dci/device/audio_endpoint.h"
#include "platform/audio/endpoint_controls.h"
#include "platform/audio/sidetone_mixer.h"
#include "platform/audio/scripted_audio.h"
#include "recording_logger.h"

namespace ulvor::dci::test {
namespace {

using platform::audio::flow_e;
using platform::audio::ScriptedEndpointControls;
using platform::audio::ScriptedSidetoneMixers;

struct reported_t {
    device_feature_e feature;
    volume_level_t value;
};

// The state an endpoint reports when both reads succeed: level and mute marked as present, and a
// scale of 100.
volume_level_t level(std::int32_t percent, bool muted) {
    return {channel_number_e::master, 1, 1, static_cast<std::uint8_t>(muted ? 1 : 0), percent, 100};
}

class EndpointFixture : public ::testing::Test {
protected:
    // Three endpoints cover the cases: a sink without a card, a sink on card 1 and a muted source
    // on the same card. The mixer of card 1 runs from -30 to 0 dB, stands at -6 dB and is switched
    // on.
    EndpointFixture() {
        server.add({"sink:headset", flow_e::render, "Headset", {}, 0.5, false});
        server.add({"sink:headset-st", flow_e::render, "Headset ST", {{"alsa.card", "1"}}, 1.0, false});
        server.add({"source:headset", flow_e::capture, "Headset Mic", {{"alsa.card", "1"}}, 0.75, true});
        mixers.add("1", {-30.0, 0.0, -6.0, true});
    }

    // Reports start while the constructor runs, so the first ones are already in reports when this
    // returns.
    std::unique_ptr<pulse::Endpoint> open(const std::string& id) {
        return std::make_unique<pulse::Endpoint>(
            id, [this](const enumerator_event_t& e) { record(e); }, server, mixers);
    }

    void record(const enumerator_event_t& e) {
        ASSERT_EQ(e.kind, enumerator_event_t::event_e::SettingsChanged);
        const auto& settings = std::get<std::list<device_setting_t>>(e.payload);
        // One event carries exactly one setting, which is why the playback and sidetone states
        // arrive as separate reports.
        ASSERT_EQ(settings.size(), 1u);
        std::lock_guard lock(mutex);
        reports.push_back({settings.front().feature, std::get<volume_level_t>(settings.front().value)});
    }

    std::vector<reported_t> taken() {
        std::lock_guard lock(mutex);
        // Empties the list while returning it, so each call yields just the reports since the
        // previous one.
        return std::exchange(reports, {});
    }

    ScopedRecordingLogger log;
    ScriptedEndpointControls server;
    ScriptedSidetoneMixers mixers;
    std::mutex mutex;
    std::vector<reported_t> reports;
};

TEST_F(EndpointFixture, ARenderEndpointReportsItsStateWhenBuiltAndOnEveryChange) {
    auto endpoint = open("sink:headset");
    EXPECT_EQ(endpoint->type(), audio_endpoint_e::Render);
    EXPECT_EQ(endpoint->name(), "Headset");
    EXPECT_EQ(endpoint->id(), "sink:headset");
    // Built without any change on the server, the endpoint has still reported once: 0.5 as level
    // 50, not muted.
    auto first = taken();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].feature, device_feature_e::MasterPlayback);
    EXPECT_EQ(first[0].value, level(50, false));
    bool adding_logged = false;
    for (const auto& line : log->lines()) {
        adding_logged |= line.text.find("Endpoint::Endpoint: adding endpoint 'Headset' of type Render of interface "
                                        "sink:headset") != std::string::npos;
    }
    EXPECT_TRUE(adding_logged);

    server.set_volume("sink:headset", 0.125);
    server.set_mute("sink:headset", true);
    const auto changes = taken();
    ASSERT_EQ(changes.size(), 2u);
    // 0.125 is 12.5 percent and rounds up to 13. The mute change then reports the whole state
    // again, so the level comes along unchanged.
    EXPECT_EQ(changes[0].value, level(13, false));
    EXPECT_EQ(changes[1].value, level(13, true));
    // A write of our own is reported like any other change.
    ASSERT_TRUE(endpoint->get_volume_control(0));
    EXPECT_EQ(endpoint->get_volume_control(0)->set_volume_level_percent(80), result_e::Success);
    EXPECT_EQ(taken().size(), 1u);
    EXPECT_DOUBLE_EQ(server.endpoint("sink:headset").volume, 0.8);
}

// One row: the endpoint to open, the control ids it must have, and the features it must report, in
// order. The list of ids may not be empty, because the test takes its front.
struct controls_case_t {
    const char* id;
    std::vector<int> present;
    std::vector<device_feature_e> reported;
};

class EndpointControls : public EndpointFixture, public ::testing::WithParamInterface<controls_case_t> {};

TEST_P(EndpointControls, DependOnDirectionAndOnTheCardsSidetone) {
    const auto& c = GetParam();
    auto endpoint = open(c.id);
    // The ids go in pairs, volume then mute: 0 and 1 for playback, 2 and 3 for the sidetone, 4 and
    // 5 for recording. Id 6 belongs to no path and must be missing everywhere.
    for (int id = 0; id <= 6; ++id) {
        const bool expected = std::find(c.present.begin(), c.present.end(), id) != c.present.end();
        EXPECT_EQ(endpoint->has_control(id), expected) << id;
        // Both lookups accept either id of a pair, so asking for a volume control with a mute id
        // such as 1 still gives an object.
        EXPECT_EQ(endpoint->get_volume_control(id) != nullptr, expected) << id;
        EXPECT_EQ(endpoint->get_mute_control(id) != nullptr, expected) << id;
    }
    std::vector<device_feature_e> features;
    for (const auto& r : taken()) {
        features.push_back(r.feature);
    }
    EXPECT_EQ(features, c.reported);
    // The volume id and the mute id of one path name one object.
    const int first = c.present.front();
    // The two lookups return different interface types, so both are cast to the common
    // audio::Control before their addresses are compared.
    EXPECT_EQ(dynamic_cast<audio::Control*>(endpoint->get_volume_control(first).get()),
              dynamic_cast<audio::Control*>(endpoint->get_mute_control(first + 1).get()));
}

INSTANTIATE_TEST_SUITE_P(
    Directions, EndpointControls,
    ::testing::Values(controls_case_t{"sink:headset", {0, 1}, {device_feature_e::MasterPlayback}},
                      controls_case_t{"sink:headset-st",
                                      {0, 1, 2, 3},
                                      {device_feature_e::MasterPlayback, device_feature_e::Sidetone}},
                      // A capture endpoint never has the sidetone, though its card does.
                      controls_case_t{"source:headset", {4, 5}, {device_feature_e::MasterRecording}}));

TEST_F(EndpointFixture, TheSidetoneReportsAndSetsThroughTheCardsMixer) {
    auto endpoint = open("sink:headset-st");
    auto reports = taken();
    ASSERT_EQ(reports.size(), 2u);
    // The percentage is linear in amplitude: -6 dB is 0.501 and the -30 dB minimum is 0.032, so
    // (0.501 - 0.032) / (1 - 0.032) gives 0.485, reported as 48.
    EXPECT_EQ(reports[1].value, level(48, false));
    mixers.set_switch("1", false);
    reports = taken();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].feature, device_feature_e::Sidetone);
    // A mixer switch that is off reads as muted; the level stays at 48.
    EXPECT_EQ(reports[0].value, level(48, true));

    auto volume = endpoint->get_volume_control(static_cast<int>(audio_control_e::SidetoneVolume));
    EXPECT_EQ(volume->set_volume_level_percent(50), result_e::Success);
    // The way back: 0.032 + 0.5 * 0.968 is an amplitude of 0.516, which is -5.75 dB.
    EXPECT_NEAR(mixers.card("1").level_db, -5.75, 0.01);
    auto mute = endpoint->get_mute_control(static_cast<int>(audio_control_e::SidetoneMute));
    EXPECT_EQ(mute->set_mute(false), result_e::Success);
    EXPECT_TRUE(mixers.card("1").on);
}

// An error of 0 means that the read succeeds. The expected value shows what the report holds when
// one of the two reads fails.
struct unread_case_t {
    const char* name;
    int volume_error;
    int mute_error;
    volume_level_t expected;
    const char* logged;
};

class StateReports : public EndpointFixture, public ::testing::WithParamInterface<unread_case_t> {};

TEST_P(StateReports, CarryWhatCouldBeRead) {
    const auto& c = GetParam();
    // The failures are arranged before the endpoint is opened, because the state is first read
    // while it is being built.
    server.fail_volume_reads("sink:headset", c.volume_error);
    server.fail_mute_reads("sink:headset", c.mute_error);
    auto endpoint = open("sink:headset");
    const auto reports = taken();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].value, c.expected);
    // Starting from -1 shows that a failed read still writes to the output: it becomes 0, not left
    // at -1.
    int percent = -1;
    EXPECT_EQ(endpoint->get_volume_control(0)->get_volume_level_percent(percent),
              c.volume_error != 0 ? result_e::GenericFailure : result_e::Success);
    EXPECT_EQ(percent, c.volume_error != 0 ? 0 : 50);
    bool logged = false;
    for (const auto& line : log->lines()) {
        logged |= line.level == Logger::warning_level_e::Error && line.text.find(c.logged) != std::string::npos;
    }
    EXPECT_TRUE(logged) << c.logged;
}

// An unread level is marked absent and sent as 0 of 1, with the mute still valid; an unread mute
// is marked absent while the level stays 50 of 100. Neither failure stops the endpoint from being
// built.
INSTANTIATE_TEST_SUITE_P(
    Failures, StateReports,
    ::testing::Values(unread_case_t{"level", 7, 0, {channel_number_e::master, 0, 1, 0, 0, 1},
                                    "Failed to get scalar volume level, error 0x00000007"},
                      unread_case_t{"mute", 0, 9, {channel_number_e::master, 1, 0, 0, 50, 100},
                                    "Failed to get mute, error 0x00000009"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndpointFixture, AnEndpointThatCannotBeBuiltLeavesNothingSubscribed) {
    EXPECT_THROW(open("sink:unknown"), std::runtime_error);
    // Works on a copy of the card and adds it again under the same name, so that just its
    // subscription is refused.
    auto card = mixers.card("1");
    card.subscribe_error = -16;
    mixers.add("1", card);
    try {
        open("sink:headset-st");
        // Reached only if nothing was thrown; an exception of another type passes the handler
        // below and fails the test as well.
        FAIL() << "the sidetone subscription was refused";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::FailedToRegisterControlChangeCallback);
    }
    // The refusal comes from the sidetone, yet the endpoint's own subscription on the sound server
    // must be gone too. One left behind would call into an object that was never completed.
    EXPECT_EQ(server.subscribers("sink:headset-st"), 0);
    EXPECT_EQ(mixers.subscribers("1"), 0);
}

TEST_F(EndpointFixture, UnregisteringTwiceIsHarmlessAndEndsTheReports) {
    auto endpoint = open("sink:headset-st");
    // Drops the two reports made during construction, so that the final check sees later ones
    // alone.
    taken();
    endpoint->unregister_controls();
    endpoint->unregister_controls();
    EXPECT_EQ(server.subscribers("sink:headset-st"), 0);
    EXPECT_EQ(mixers.subscribers("1"), 0);
    // One change on each source, since the endpoint was subscribed to both the server and the
    // mixer.
    server.set_volume("sink:headset-st", 0.1);
    mixers.set_level_db("1", -20.0);
    EXPECT_TRUE(taken().empty());
}

TEST_F(EndpointFixture, TheSidetoneTakesOneSubscriptionAtATime) {
    pulse::SidetoneLevelControl control(mixers.open("1"));
    EXPECT_FLOAT_EQ(control.min_db(), -30.0f);
    control.subscribe_control_change_event([] {});
    // A second subscription is refused instead of replacing the first; after unsubscribing, the
    // same object accepts a new one.
    EXPECT_THROW(control.subscribe_control_change_event([] {}), std::logic_error);
    control.unsubscribe_control_change_event();
    EXPECT_NO_THROW(control.subscribe_control_change_event([] {}));
}

// Shared by both conversion tests: db is the input in the first and the expected result in the
// second, and percent the reverse.
struct percent_case_t {
    float db;
    float min_db;
    float max_db;
    int percent;
};

TEST(SidetoneLevels, PercentIsLinearInAmplitude) {
    // Levels outside the range are clamped: -40 dB gives 0 and 5 dB gives 100. Where minimum and
    // maximum are equal the linear formula would divide by zero, and the answer is 100.
    const percent_case_t cases[] = {
        {0.0f, -30.0f, 0.0f, 100}, {-30.0f, -30.0f, 0.0f, 0},   {-6.0f, -30.0f, 0.0f, 48},
        {-40.0f, -30.0f, 0.0f, 0}, {5.0f, -30.0f, 0.0f, 100},   {-10.0f, -10.0f, -10.0f, 100},
        {-99999.0f, -30.0f, 0.0f, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pulse::sidetone_percent_from_db(c.db, c.min_db, c.max_db), c.percent) << c.db;
    }
}

TEST(SidetoneLevels, DecibelsFromPercentStayInTheRange) {
    // Percentages are clamped as well, 150 to the maximum and -20 to the minimum. With an empty
    // range of -10 to -10 dB, any share of it is -10.
    const percent_case_t cases[] = {
        {-5.75f, -30.0f, 0.0f, 50},  {-30.0f, -30.0f, 0.0f, 0},    {0.0f, -30.0f, 0.0f, 100},
        {0.0f, -30.0f, 0.0f, 150},   {-30.0f, -30.0f, 0.0f, -20},  {-10.0f, -10.0f, -10.0f, 40},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(pulse::sidetone_db_from_percent(c.percent, c.min_db, c.max_db), c.db, 0.01) << c.percent;
    }
}

TEST(EndpointLevels, PercentRoundsHalfAwayFromZeroAndClamps) {
    // The halves tell the rounding rules apart: 12.5 becomes 13, where rounding to even would give
    // 12, and 0.5 becomes 1 instead of 0.
    const std::pair<double, int> cases[] = {{0.125, 13}, {0.124, 12}, {0.005, 1},  {0.5, 50},
                                            {1.0, 100},  {1.5, 100},  {-0.1, 0}, {0.0, 0}};
    for (const auto& [fraction, percent] : cases) {
        EXPECT_EQ(pulse::volume_percent_from_fraction(fraction), percent) << fraction;
    }
}

TEST_F(EndpointFixture, EndpointPercentBeyondTheScaleIsClamped) {
    auto endpoint = open("sink:headset");
    auto volume = endpoint->get_volume_control(0);
    // An out-of-range percentage is no error: the call succeeds and the server receives the
    // nearest end of the scale.
    EXPECT_EQ(volume->set_volume_level_percent(150), result_e::Success);
    EXPECT_DOUBLE_EQ(server.endpoint("sink:headset").volume, 1.0);
    EXPECT_EQ(volume->set_volume_level_percent(-5), result_e::Success);
    EXPECT_DOUBLE_EQ(server.endpoint("sink:headset").volume, 0.0);
}

// The endpoint on a real sound server, where changes arrive on the server's own thread: the
// program's private PulseAudio server (its null sink ulvor_test) runs for every "Pulse" suite,
// so an endpoint that cannot open fails the test.
TEST(PulseEndpoint, ReportsAChangeMadeThroughItsControl) {
    auto controls = platform::audio::make_pulse_endpoint_controls();
    ScriptedSidetoneMixers mixers;
    // These three are declared ahead of the endpoint, so they outlive it; its callback uses them
    // from the server's thread.
    std::mutex mutex;
    std::condition_variable reported;
    std::vector<volume_level_t> levels;
    auto endpoint = std::make_unique<pulse::Endpoint>(
        "sink:ulvor_test",
        [&](const enumerator_event_t& e) {
            const auto& settings = std::get<std::list<device_setting_t>>(e.payload);
            // Taken for both the push and the notification, as the test thread reads levels under
            // the same mutex.
            std::lock_guard lock(mutex);
            levels.push_back(std::get<volume_level_t>(settings.front().value));
            reported.notify_all();
        },
        *controls, mixers);
    auto volume = endpoint->get_volume_control(static_cast<int>(audio_control_e::PlaybackVolume));
    int before = 0;
    ASSERT_EQ(volume->get_volume_level_percent(before), result_e::Success);
    // The target has to differ from the present volume, or the write might change nothing and no
    // report would follow: 25 is replaced by 35, anything else by 25.
    const int wanted = before == 25 ? 35 : 25;
    ASSERT_EQ(volume->set_volume_level_percent(wanted), result_e::Success);
    {
        std::unique_lock lock(mutex);
        // The predicate is checked before waiting, so a report that arrived earlier is not missed.
        // It looks at the last level because the list may also hold the state reported before the
        // write.
        EXPECT_TRUE(reported.wait_for(lock, std::chrono::seconds(5), [&] {
            return !levels.empty() && levels.back().level == wanted;
        }));
        EXPECT_EQ(levels.front().max_level, 100);
    }
    // Unregistering comes first, so putting the old volume back is not reported; the control
    // itself goes on working.
    endpoint->unregister_controls();
    EXPECT_EQ(volume->set_volume_level_percent(before), result_e::Success);
}

}  // namespace
}  // namespace ulvor::dci::test
