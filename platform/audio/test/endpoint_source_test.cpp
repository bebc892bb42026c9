/*
 * Checks which endpoints a source lists and which events it reports. The PulseAudio tests start a
 * private server, or stop one first to see that starting fails. The scripted test makes the
 * changes itself and reads the recorded events straight afterwards, without waiting.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <optional>

#include "platform/audio/endpoint_source.h"
#include "platform/audio/scripted_audio.h"
#include "platform/sim/private_pulse.h"

namespace ulvor::platform::audio {
namespace {

using sim::PrivatePulse;

TEST(PulseEndpoints, ListTheServersSinksAndSourcesButNoMonitors) {
    PrivatePulse server;
    auto source = make_pulse_endpoint_source();
    ASSERT_TRUE(source->start([](const endpoint_event_t&) {}));
    const auto endpoints = source->list();
    const auto find = [&](const std::string& id) {
        return std::find_if(endpoints.begin(), endpoints.end(), [&](const auto& e) { return e.id == id; });
    };
    // The search gives an iterator into the list, so its presence is asserted before the next line
    // dereferences it.
    ASSERT_NE(find(std::string("sink:") + PrivatePulse::test_sink), endpoints.end());
    EXPECT_EQ(find(std::string("sink:") + PrivatePulse::test_sink)->flow, flow_e::render);
    ASSERT_NE(find(std::string("source:") + PrivatePulse::test_source), endpoints.end());
    EXPECT_EQ(find(std::string("source:") + PrivatePulse::test_source)->flow, flow_e::capture);
    // PulseAudio gives each sink a monitor source named after it with ".monitor" added, which
    // would otherwise show up as a capture endpoint.
    EXPECT_EQ(find(std::string("source:") + PrivatePulse::test_sink + ".monitor"), endpoints.end());
    for (const auto& e : endpoints) {
        EXPECT_TRUE(e.id.rfind("sink:", 0) == 0 || e.id.rfind("source:", 0) == 0) << e.id;
    }
    source->stop();
}

TEST(PulseEndpoints, WithoutAServerNothingStarts) {
    // Held in an optional so that the server can be shut down in mid-test, after its address has
    // been copied.
    std::optional<PrivatePulse> server(std::in_place);
    const std::string gone = server->server();
    server.reset();
    ::setenv("PULSE_SERVER", gone.c_str(), 1);  // a socket nobody listens on any more
    auto source = make_pulse_endpoint_source();
    EXPECT_FALSE(source->start([](const endpoint_event_t&) {}));
    // Listing after a failed start has to give an empty list.
    EXPECT_TRUE(source->list().empty());
    ::unsetenv("PULSE_SERVER");
}

TEST(ScriptedEndpoints, ReportWhatTheTestChanges) {
    ScriptedEndpointSource source;
    std::vector<endpoint_event_t> events;
    source.start([&](const endpoint_event_t& e) { events.push_back(e); });
    endpoint_t mic{"source:usb-mic", flow_e::capture, "Headset mic", "usb", "/devices/x/1-3/1-3:1.0/sound/card1", ""};
    source.add(mic);
    source.set_default(flow_e::capture, mic.id);
    source.remove(mic.id);
    // Adding, setting the default and removing give one event each, in that order. The assertion
    // also guards the indexing below.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, endpoint_event_t::kind_e::added);
    EXPECT_EQ(events[1].endpoint.flow, flow_e::capture);
    EXPECT_EQ(events[2].endpoint.id, "source:usb-mic");
    EXPECT_TRUE(source.list().empty());
    // Removing an endpoint does not clear the default, which goes on naming the removed id.
    EXPECT_EQ(source.default_endpoint(flow_e::capture), "source:usb-mic");
}

}  // namespace
}  // namespace ulvor::platform::audio
