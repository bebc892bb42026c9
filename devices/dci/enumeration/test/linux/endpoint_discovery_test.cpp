// Audio endpoints through the scripted sound server beside the udev source under
// umockdev: a USB headset's endpoint joins the headset's device and reaches its audio
// part, whether the headset was there at start or plugged later with its sound card,
// default endpoints reach the listeners, and an endpoint's coming and going is logged
// with its state and its instance id.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dci/camera/camera_factory_rows.h"
#include "discovery_fixture.h"
#include "dci/enumeration/bt_identity.h"
#include "dci/enumeration/endpoint_enumerator.h"
#include "dci/enumeration/udev_interface_enumerator.h"
#include "mock_usb_testbed.h"
#include "platform/sim/umockdev_node.h"
#include "platform/audio/endpoint_source.h"
#include "platform/audio/scripted_audio.h"
#include "recording_logger.h"
#include "dci/registry/device_registry.h"

namespace ulvor::dci::test {
namespace {

using platform::udev::test::MockUsbTestbed;

// The enumerator of the agent's sources: the given sound server's endpoints beside udev.
std::shared_ptr<CDeviceEnumerator> endpoints_beside_udev(std::unique_ptr<platform::audio::EndpointSource> sound) {
    std::vector<std::unique_ptr<OSInterfaceEnumerator>> sources;
    sources.push_back(std::make_unique<EndpointEnumerator>(std::move(sound)));
    sources.push_back(std::make_unique<UdevInterfaceEnumerator>(DeviceEnumerator::configuration_t{}, open_v4l2_camera_settings));
    return std::make_shared<CDeviceEnumerator>(DeviceEnumerator::configuration_t{}, std::move(sources),
                                               make_device_factory());
}

TEST(EndpointDiscovery, AUsbHeadsetsEndpointsReachItsAudioPart) {
    MockUsbTestbed testbed;
    const auto h = testbed.add_headset("1-6", "1395", "002d", "A1B2C3D4E5F6G7H8");
    auto sound = std::make_unique<platform::audio::ScriptedEndpointSource>();
    auto* server = sound.get();
    platform::audio::endpoint_t speaker;
    speaker.id = "sink:alsa_output.usb-ULVOR_Headset";
    speaker.bus = "usb";
    speaker.sysfs_path = h.sound_card.substr(4);
    server->add(speaker);
    server->set_default(platform::audio::flow_e::render, speaker.id);

    auto e = endpoints_beside_udev(std::move(sound));
    auto listener = std::make_shared<RecordingListener>();
    e->add_listener(listener);
    const auto devices = e->enumerate_devices(std::make_shared<AcceptAll>());
    ASSERT_EQ(devices.size(), 1u);
    auto audio = devices.front()->get_audio_device();
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->endpoints(), std::vector<std::string>{speaker.id});
    // One default per direction and role: capture has none, render is the speaker.
    EXPECT_EQ(listener->count("os"), 3u);
    e->shutdown_devices();
}

// The device at the USB port, or none.
std::shared_ptr<CDevice> device_on(CDeviceEnumerator& e, const std::string& port) {
    for (const auto& d : e.get_devices()) {
        if (d->port_path() == port) {
            return d;
        }
    }
    return nullptr;
}

std::string render_endpoint_of(const std::shared_ptr<CDevice>& device) {
    std::string id;
    EXPECT_EQ(device->get_audio_endpoint_id(audio_endpoint_e::Render, id), result_e::Success);
    return id;
}

TEST(EndpointDiscovery, AUsbHeadsetPresentAtStartAndOnePluggedLaterBothGetTheirSpeaker) {
    MockUsbTestbed testbed;
    const auto present = testbed.add_headset("1-6", "1395", "002d", "A1B2C3D4E5F6G7H8");
    auto sound = std::make_unique<platform::audio::ScriptedEndpointSource>();
    auto* server = sound.get();
    const auto speaker_of = [](const MockUsbTestbed::headset_t& h, const std::string& name) {
        platform::audio::endpoint_t speaker;
        speaker.id = "sink:alsa_output.usb-ULVOR_Headset_" + name;
        speaker.bus = "usb";
        speaker.sysfs_path = h.sound_card.substr(4);
        return speaker;
    };
    const auto first = speaker_of(present, "1");
    server->add(first);

    auto e = endpoints_beside_udev(std::move(sound));
    auto listener = std::make_shared<RecordingListener>();
    e->add_listener(listener);
    const auto tracking = track_in_scope(*e);
    ASSERT_TRUE(listener->wait_for("added"));
    const auto at_start = device_on(*e, "1-6");
    ASSERT_TRUE(at_start);
    EXPECT_EQ(render_endpoint_of(at_start), first.id);

    // The kernel announces the headset with its sound card; the sound server makes its
    // sink after that.
    const auto plugged = testbed.add_headset("1-7", "1395", "002d", "H8G7F6E5D4C3B2A1", "hidraw1");
    ASSERT_TRUE(platform::sim::seen_or_sent_again([&] { return listener->wait_for("added", 2); },
                                                  [&] { testbed.uevent(plugged.hidraw, "add"); }));
    const auto second = speaker_of(plugged, "2");
    server->add(second);
    const auto later = device_on(*e, "1-7");
    ASSERT_TRUE(later);
    EXPECT_EQ(render_endpoint_of(later), second.id);
    EXPECT_EQ(at_start->get_audio_device()->endpoints(), std::vector<std::string>{first.id});
}

// What the endpoint source reports, for waiting on it.
class EndpointReports : public OsInterfaceListener {
public:
    void interface_added(std::unique_ptr<os_interface_t> iface) override { record("added " + iface->id()); }
    void interface_removed(const std::string& id) override { record("removed " + id); }
    void enumerator_removed(const std::string& id) override { record("enumerator_removed " + id); }
    void os_notification(const os_notification_t&) override { record("notification"); }

    // Bounded, so that a lost report fails the test rather than hanging it.
    bool wait_for(const std::string& report, std::size_t n = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return static_cast<std::size_t>(std::count(reports_.begin(), reports_.end(), report)) >= n; });
    }

private:
    void record(std::string report) {
        std::lock_guard lock(mutex_);
        reports_.push_back(std::move(report));
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> reports_;
};

TEST(EndpointDiscovery, AnEndpointsComingAndGoingLogsItsStateAndInstanceId) {
    ScopedRecordingLogger log;
    MockUsbTestbed testbed;
    const auto h = testbed.add_headset("1-6", "1395", "002d", "A1B2C3D4E5F6G7H8");
    auto sound = std::make_unique<platform::audio::ScriptedEndpointSource>();
    auto* server = sound.get();
    // A default endpoint, so that the listing at start ends with notifications to wait for.
    server->set_default(platform::audio::flow_e::render, "sink:builtin");
    EndpointEnumerator source(std::move(sound));
    auto reports = std::make_shared<EndpointReports>();
    source.start(reports);
    ASSERT_TRUE(reports->wait_for("notification", 3));

    platform::audio::endpoint_t speaker;
    speaker.id = "sink:alsa_output.usb-ULVOR_Headset";
    speaker.bus = "usb";
    speaker.sysfs_path = h.sound_card.substr(4);
    server->add(speaker);
    ASSERT_TRUE(reports->wait_for("added sink:alsa_output.usb-ulvor_headset"));
    server->remove(speaker.id);
    ASSERT_TRUE(reports->wait_for("removed sink:alsa_output.usb-ulvor_headset"));
    source.stop();

    const auto lines_with = [&](const std::string& text) {
        std::size_t n = 0;
        for (const auto& line : log->lines()) {
            n += line.level == Logger::warning_level_e::Debug && line.text.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(lines_with("EndpointEnumerator::OnDeviceStateChanged: device_id: sink:alsa_output.usb-ULVOR_Headset, "
                         "dwNewState: ACTIVE"),
              1u);
    EXPECT_EQ(lines_with("EndpointEnumerator::OnDeviceStateChanged: device_id: sink:alsa_output.usb-ULVOR_Headset, "
                         "dwNewState: NOTPRESENT"),
              1u);
    EXPECT_EQ(lines_with("EndpointEnumerator::create_audio_interface: instance id: " + speaker.sysfs_path), 1u);
}

}  // namespace
}  // namespace ulvor::dci::test
