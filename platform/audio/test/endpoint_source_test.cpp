#include <gtest/gtest.h>

#include "platform/audio/endpoint_source.h"

namespace ulvor::platform::audio {
namespace {

TEST(PulseEndpoints, ListTheServersEndpointsWhenThereIsOne) {
    auto source = make_pulse_endpoint_source();
    if (!source->start([](const endpoint_event_t&) {})) {
        GTEST_SKIP() << "no PulseAudio server reachable";
    }
    for (const auto& e : source->list()) {
        EXPECT_TRUE(e.id.rfind("sink:", 0) == 0 || e.id.rfind("source:", 0) == 0) << e.id;
    }
    source->stop();
}

TEST(ScriptedEndpoints, ReportWhatTheTestChanges) {
    ScriptedEndpointSource source;
    std::vector<endpoint_event_t> events;
    source.start([&](const endpoint_event_t& e) { events.push_back(e); });
    endpoint_t mic{"source:usb-mic", flow_e::capture, "Headset mic", "usb", "/devices/x/1-3/1-3:1.0/sound/card1", ""};
    source.add(mic);
    source.set_default(flow_e::capture, mic.id);
    source.remove(mic.id);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, endpoint_event_t::kind_e::added);
    EXPECT_EQ(events[1].endpoint.flow, flow_e::capture);
    EXPECT_EQ(events[2].endpoint.id, "source:usb-mic");
    EXPECT_TRUE(source.list().empty());
    EXPECT_EQ(source.default_endpoint(flow_e::capture), "source:usb-mic");
}

}  // namespace
}  // namespace ulvor::platform::audio
