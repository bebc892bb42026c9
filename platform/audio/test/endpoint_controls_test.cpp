/*
 * Checks that endpoint controls open by id, read and set volume and mute, and tell a handler of
 * changes. The first tests run against a private PulseAudio server, where notifications are waited
 * for. The fixture tests use scripted controls, where a change has to reach the handler before the
 * call that made it returns. The last test covers the process-wide controls, which a scripted
 * source replaces for as long as it lives.
 */
#include <gtest/gtest.h>

#include <pulse/volume.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "platform/audio/endpoint_controls.h"
#include "platform/audio/scripted_audio.h"
#include "platform/sim/private_pulse.h"

namespace ulvor::platform::audio {
namespace {

using sim::PrivatePulse;

TEST(PulseEndpointControls, OpenWhatTheServerListsAndReadIt) {
    PrivatePulse server;
    auto source = make_pulse_endpoint_source();
    ASSERT_TRUE(source->start([](const endpoint_event_t&) {}));
    ASSERT_FALSE(source->list().empty());
    auto controls = make_pulse_endpoint_controls();
    for (const auto& e : source->list()) {
        auto handle = controls->open(e.id);
        ASSERT_TRUE(handle) << e.id;
        EXPECT_EQ(handle->flow(), e.flow);
        EXPECT_EQ(handle->description(), e.description);
        // Starts outside the valid range, so a read that reports success without writing a value
        // fails the check for 0.0 or more.
        double fraction = -1;
        double db = 0;
        bool muted = false;
        EXPECT_EQ(handle->get_volume(fraction), 0);
        EXPECT_GE(fraction, 0.0);
        EXPECT_EQ(handle->get_volume_db(db), 0);
        EXPECT_EQ(handle->get_mute(muted), 0);
        EXPECT_EQ(handle->subscribe([] {}), 0);
        handle->unsubscribe();
    }
    // The prefix is well formed here, so the refusal has to come from the server not knowing the
    // name.
    EXPECT_THROW(controls->open("sink:ulvor-no-such-sink"), std::runtime_error);
    source->stop();
}

// Changes made by another client of the server (here a second connection of our own)
// reach the handler, as a user's changes in the desktop's mixer would.
TEST(PulseEndpointControls, ChangesOfATestSinkReachTheHandler) {
    PrivatePulse server;
    auto controls = make_pulse_endpoint_controls();
    auto sink = controls->open(std::string("sink:") + PrivatePulse::test_sink);
    auto other_controls = make_pulse_endpoint_controls();
    auto outside = other_controls->open(std::string("sink:") + PrivatePulse::test_sink);
    // The handler may run on another thread than the test, so the counter is touched only under
    // this mutex.
    std::mutex mutex;
    std::condition_variable changed;
    int changes = 0;
    ASSERT_EQ(sink->subscribe([&] {
        std::lock_guard lock(mutex);
        ++changes;
        changed.notify_all();
    }),
              0);
    // Here n is the total since subscribing, not since the last wait. A change told before the
    // wait starts therefore still counts, and the wait gives up after five seconds.
    const auto wait_for = [&](int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return changes >= n; });
    };
    double before = 0;
    bool muted_before = false;
    ASSERT_EQ(sink->get_volume(before), 0);
    ASSERT_EQ(sink->get_mute(muted_before), 0);
    // Only real changes are told, so each step changes something.
    const double target = std::abs(before - 0.25) < 0.01 ? 0.5 : 0.25;
    // A sink that starts at 1.0 goes to 0.25; one that starts at 0.252 is within 0.01 of that and
    // goes to 0.5 instead.
    ASSERT_EQ(outside->set_volume(target), 0);
    EXPECT_TRUE(wait_for(1));
    double fraction = 0;
    double db = 0;
    EXPECT_EQ(sink->get_volume(fraction), 0);
    EXPECT_NEAR(fraction, target, 0.001);
    EXPECT_EQ(sink->get_volume_db(db), 0);
    // PulseAudio's software scale is cubic, so the decibels are 60 * log10(fraction): a target of
    // 0.25 gives about -36.1 dB and 0.5 about -18.1 dB.
    EXPECT_NEAR(db, pa_sw_volume_to_dB(static_cast<pa_volume_t>(target * PA_VOLUME_NORM)), 0.1);
    ASSERT_EQ(outside->set_mute(!muted_before), 0);
    EXPECT_TRUE(wait_for(2));
    // Starts at the old state, so a read that leaves it untouched fails the comparison below.
    bool muted = muted_before;
    EXPECT_EQ(sink->get_mute(muted), 0);
    EXPECT_NE(muted, muted_before);
    // Comes before the two restoring writes, so they are not told to a handler that refers to this
    // test's locals.
    sink->unsubscribe();
    EXPECT_EQ(sink->set_mute(muted_before), 0);
    EXPECT_EQ(sink->set_volume(before), 0);
}

TEST(PulseEndpointControls, RefuseIdsThatNameNoSinkOrSource) {
    auto controls = make_pulse_endpoint_controls();
    // None of these begins with "sink:" or "source:"; "sinks:x" catches a check that compares only
    // the first four letters.
    for (const char* id : {"", "ep-a", "card:1", "sinks:x"}) {
        EXPECT_THROW(controls->open(id), std::runtime_error) << id;
    }
}

// Each test gets a fresh set of controls holding one sink at half volume, so scripted failures and
// changes do not carry over.
struct ScriptedFixture : ::testing::Test {
    ScriptedFixture() {
        server.add({"sink:headset", flow_e::render, "Headset", {{"alsa.card", "2"}}, 0.5, false});
    }
    ScriptedEndpointControls server;
};

TEST_F(ScriptedFixture, ChangesFromEitherSideReachTheHandlerUntilUnsubscribed) {
    auto handle = server.open("sink:headset");
    EXPECT_EQ(handle->property("alsa.card"), "2");
    // A property the endpoint lacks reads as an empty string, not as an error.
    EXPECT_EQ(handle->property("device.bus"), "");
    int calls = 0;
    ASSERT_EQ(handle->subscribe([&] { ++calls; }), 0);
    server.set_volume("sink:headset", 0.25);
    EXPECT_EQ(handle->set_mute(true), 0);
    // One call came from the server's side and one from the handle's own set_mute: a handle is
    // told of its own changes too.
    EXPECT_EQ(calls, 2);
    double fraction = 0;
    bool muted = false;
    EXPECT_EQ(handle->get_volume(fraction), 0);
    EXPECT_DOUBLE_EQ(fraction, 0.25);
    EXPECT_EQ(handle->get_mute(muted), 0);
    EXPECT_TRUE(muted);
    handle->unsubscribe();
    // Unsubscribing twice has to be harmless. The notification that follows would raise the count
    // to 3 if the handler were still registered.
    handle->unsubscribe();
    server.notify("sink:headset");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(server.subscribers("sink:headset"), 0);
}

TEST_F(ScriptedFixture, DecibelsFollowTheServersSoftwareScale) {
    auto handle = server.open("sink:headset");
    double db = 0;
    ASSERT_EQ(handle->get_volume_db(db), 0);
    // Half of PA_VOLUME_NORM is about -18.1 dB, and 0 dB is the norm itself, hence the fraction
    // 1.0 after the write below.
    EXPECT_NEAR(db, pa_sw_volume_to_dB(PA_VOLUME_NORM / 2), 0.01);
    ASSERT_EQ(handle->set_volume_db(0.0), 0);
    EXPECT_NEAR(server.endpoint("sink:headset").volume, 1.0, 1e-6);
}

TEST_F(ScriptedFixture, FailuresAreScripted) {
    server.fail_open(true);
    EXPECT_THROW(server.open("sink:headset"), std::runtime_error);
    server.fail_open(false);
    // With opening allowed again, an id that was never added still throws.
    EXPECT_THROW(server.open("sink:other"), std::runtime_error);
    auto handle = server.open("sink:headset");
    server.fail_volume_reads("sink:headset", 7);
    double fraction = -1;
    EXPECT_EQ(handle->get_volume(fraction), 7);
    // A failed read returns the scripted code unchanged and leaves the caller's variable as it
    // was.
    EXPECT_EQ(fraction, -1);
    server.fail_subscribe("sink:headset", 9);
    EXPECT_EQ(handle->subscribe([] {}), 9);
}

TEST(ProcessEndpointControls, AScriptedSourceServesItsEndpointsWhileItExists) {
    const auto before = process_endpoint_controls();
    {
        ScriptedEndpointSource source;
        source.add({"source:mic", flow_e::capture, "Mic", "usb", "", ""});
        // The handle is declared after the source, so it is destroyed first when the block ends.
        auto handle = process_endpoint_controls()->open("source:mic");
        EXPECT_EQ(handle->flow(), flow_e::capture);
        EXPECT_EQ(handle->description(), "Mic");
    }
    EXPECT_EQ(process_endpoint_controls(), before);
}

}  // namespace
}  // namespace ulvor::platform::audio
