// A device's audio part over the scripted sound server: adding endpoints that open or
// fail, first-in-order lookups, removal, unregistering, and the device's side of it (the
// audio-event callback that outlives the device).

#include <gtest/gtest.h>

#include <stdexcept>

#include "dci/common/errors.h"
#include "dci/device/audio_device.h"
#include "dci/device/audio_endpoint.h"
#include "dci/device/cdevice.h"
#include "dci/device/unknown_usb_device.h"
#include "platform/audio/endpoint_controls.h"
#include "platform/audio/sidetone_mixer.h"
#include "platform/audio/scripted_audio.h"
#include "recording_logger.h"

namespace ulvor::dci::test {
namespace {

using platform::audio::flow_e;
using platform::audio::ScriptedEndpointControls;
using platform::audio::ScriptedSidetoneMixers;
using warning_level_e = Logger::warning_level_e;

// Needs the exact level and a substring of the text, so a message logged at another level does not
// count.
bool logged(const RecordingLogger& log, warning_level_e level, const std::string& text) {
    for (const auto& line : log.lines()) {
        if (line.level == level && line.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class AudioPartFixture : public ::testing::Test {
protected:
    // The part gets a factory that it calls for an endpoint being added. The lambda reads
    // throw_library_error at that moment, so a test can switch the failure on after the part was
    // built.
    AudioPartFixture()
        : part([this](const std::string& id, const audio_event_callback_t& on_event) {
              if (throw_library_error) {
                  throw dci_exception(result_e::EndpointNotFound, "EndpointVolumeLevelControl: Failed to activate volume endpoint");
              }
              return std::make_shared<pulse::Endpoint>(id, on_event, server, mixers);
          }) {
        server.add({"sink:a", flow_e::render, "Headset A", {}, 0.5, false});
        server.add({"sink:b", flow_e::render, "Headset B", {}, 0.5, false});
        server.add({"source:c", flow_e::capture, "Headset C", {}, 0.5, false});
    }

    ScopedRecordingLogger log;
    ScriptedEndpointControls server;
    ScriptedSidetoneMixers mixers;
    bool throw_library_error = false;
    // Declared last so that it is destroyed first: its endpoints work on server and mixers, which
    // must still exist then.
    PAudioDevice part;
};

TEST_F(AudioPartFixture, AnEndpointThatCannotBeOpenedIsNotAdded) {
    ASSERT_EQ(part.add_endpoint("sink:a", {}), result_e::Success);
    struct failure_t {
        const char* name;
        std::function<void()> arrange;
        const char* logged;
    };
    // The failures add up, because nothing resets them between rows. The third row still shows its
    // own message, since the factory throws before it builds an endpoint and so never reaches the
    // refusing server.
    const failure_t failures[] = {
        {"unknown to the server", [] {}, "failed to create endpoint: the sound server has no sink or source 'sink:x'"},
        {"server refuses", [this] { server.fail_open(true); }, "failed to create endpoint: the scripted sound server"},
        {"library error", [this] { throw_library_error = true; },
         "failed to create endpoint: EndpointVolumeLevelControl: Failed to activate volume endpoint"},
    };
    for (const auto& f : failures) {
        f.arrange();
        // Without this, a line from an earlier row could satisfy the check below.
        log->clear();
        EXPECT_EQ(part.add_endpoint("sink:x", {}), result_e::GenericFailure) << f.name;
        EXPECT_TRUE(logged(*log, warning_level_e::Error, std::string("PAudioDevice::add_endpoint: ") + f.logged))
            << f.name;
        // The endpoint added at the start must survive each failed attempt, and sink:x must not
        // appear beside it.
        EXPECT_EQ(part.endpoints(), std::vector<std::string>{"sink:a"}) << f.name;
    }
}

TEST_F(AudioPartFixture, LookupsTakeTheFirstEndpointInListOrder) {
    // The capture endpoint sits between the two sinks, so finding it means skipping a render
    // endpoint, and sink:a comes ahead of sink:b.
    for (const char* id : {"sink:a", "source:c", "sink:b"}) {
        ASSERT_EQ(part.add_endpoint(id, {}), result_e::Success) << id;
    }
    std::string out;
    EXPECT_EQ(part.get_endpoint_name(audio_endpoint_e::Render, out), result_e::Success);
    EXPECT_EQ(out, "Headset A");
    EXPECT_EQ(part.get_endpoint_id(audio_endpoint_e::Capture, out), result_e::Success);
    EXPECT_EQ(out, "source:c");
    EXPECT_TRUE(part.has_control(static_cast<int>(audio_control_e::RecordingMute)));
    EXPECT_EQ(part.check_control(static_cast<int>(audio_control_e::PlaybackVolume)), result_e::Success);
    // None of the three endpoints names a sound card, so there is no sidetone: the check gives an
    // error code and the lookup an empty pointer.
    EXPECT_EQ(part.check_control(static_cast<int>(audio_control_e::SidetoneVolume)), result_e::FeatureUnsupported);
    EXPECT_FALSE(part.get_volume_control(static_cast<int>(audio_control_e::SidetoneVolume)));

    // Control 0 is the playback volume of the first sink: 20 percent becomes 0.2 on sink:a, while
    // sink:b keeps its 0.5. Control 1 is the mute of the same path.
    ASSERT_EQ(part.get_volume_control(0)->set_volume_level_percent(20), result_e::Success);
    EXPECT_DOUBLE_EQ(server.endpoint("sink:a").volume, 0.2);
    EXPECT_DOUBLE_EQ(server.endpoint("sink:b").volume, 0.5);
    ASSERT_EQ(part.get_mute_control(1)->set_mute(true), result_e::Success);
    EXPECT_TRUE(server.endpoint("sink:a").muted);

    // A control handed out stays usable after its endpoint left the part.
    auto held = part.get_volume_control(0);
    part.remove_endpoint("sink:a");
    EXPECT_TRUE(logged(*log, warning_level_e::Information, "PAudioDevice::remove_endpoint: removing audio endpoint 'Headset A'"));
    // With sink:a gone, the same lookup falls through to the next render endpoint in the list.
    EXPECT_EQ(part.get_endpoint_name(audio_endpoint_e::Render, out), result_e::Success);
    EXPECT_EQ(out, "Headset B");
    EXPECT_EQ(held->set_volume_level_percent(30), result_e::Success);
}

TEST_F(AudioPartFixture, AMissingDirectionLeavesTheOutputUntouched) {
    ASSERT_EQ(part.add_endpoint("sink:a", {}), result_e::Success);
    std::string out = "untouched";
    // A caller may rely on its string keeping the old text when the lookup fails, so the return
    // code is what tells the two outcomes apart.
    EXPECT_EQ(part.get_endpoint_id(audio_endpoint_e::Capture, out), result_e::EndpointNotFound);
    EXPECT_EQ(part.get_endpoint_name(audio_endpoint_e::Capture, out), result_e::EndpointNotFound);
    EXPECT_EQ(out, "untouched");
}

TEST_F(AudioPartFixture, RemovingAnUnknownIdIsOnlyTraced) {
    ASSERT_EQ(part.add_endpoint("sink:a", {}), result_e::Success);
    log->clear();
    part.remove_endpoint("sink:nope");
    const auto lines = log->lines();
    // Exactly one line, at Trace: an id the part does not hold is no error, and no removal message
    // may appear.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, warning_level_e::Trace);
    EXPECT_NE(lines[0].text.find("Interface with id 'sink:nope' was not found in audio device"), std::string::npos);
    EXPECT_EQ(part.endpoints(), std::vector<std::string>{"sink:a"});
}

TEST_F(AudioPartFixture, UnregisteringTwiceIsHarmless) {
    int reports = 0;
    ASSERT_EQ(part.add_endpoint("sink:a", [&](const enumerator_event_t&) { ++reports; }), result_e::Success);
    // The one report comes from building the endpoint, which announces its state at once, before
    // any change on the server.
    EXPECT_EQ(reports, 1);
    part.unregister_controls();
    part.unregister_controls();
    EXPECT_EQ(server.subscribers("sink:a"), 0);
    // A change after unregistering has no subscriber left, so the count stays at 1.
    server.set_volume("sink:a", 0.9);
    EXPECT_EQ(reports, 1);
}

// A headset whose audio events are recorded instead of queued.
class AudioHeadset : public CDevice {
public:
    // The enumerator pointer is empty. That is enough here because post_audio_event is overridden
    // and keeps the events in this object.
    AudioHeadset()
        : CDevice(std::weak_ptr<EnumerationDeviceInterface>(), internal_device_details_t(headset_id()),
                  device_family_e::Qtil, 0, device_connection_e::USB) {}
    bool has_update_capability() override { return false; }
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override { return {}; }
    bool supports_settings() override { return false; }
    std::unique_ptr<DeviceSettings> create_settings_interface() override { return {}; }
    void query_details() override {}
    void post_audio_event(const enumerator_event_t& event) override {
        // The test takes this same mutex when it reads events.
        std::lock_guard lock(mutex);
        events.push_back(event.kind);
    }

    std::mutex mutex;
    std::vector<enumerator_event_t::event_e> events;

private:
    // Static because it runs while the arguments for the base class are evaluated, before the
    // members of this object exist.
    static hardware_id_t headset_id() {
        hardware_id_t id;
        id.vendor_id = 0x1395;
        id.product_id = 0x002D;
        id.product_name = "Headset One";
        return id;
    }
};

// The process's sound server is the scripted one for the test's lifetime.
class ProcessServerFixture : public ::testing::Test {
protected:
    // Each install call returns what was in place before, which is kept for the destructor. The
    // server member is declared ahead of replaced_controls because its initializer already uses
    // it.
    ProcessServerFixture()
        : server(std::make_shared<ScriptedEndpointControls>()),
          replaced_controls(platform::audio::install_process_endpoint_controls(server)),
          replaced_mixers(platform::audio::install_process_sidetone_mixers(std::make_shared<ScriptedSidetoneMixers>())) {
        server->add({"sink:headset", flow_e::render, "Headset One Speaker", {}, 0.4, false});
    }
    // Puts the earlier objects back, so a later test in the same process does not find this
    // fixture's server.
    ~ProcessServerFixture() override {
        platform::audio::install_process_endpoint_controls(replaced_controls);
        platform::audio::install_process_sidetone_mixers(replaced_mixers);
    }

    ScopedRecordingLogger log;
    std::shared_ptr<ScriptedEndpointControls> server;
    std::shared_ptr<platform::audio::EndpointControls> replaced_controls;
    std::shared_ptr<platform::audio::SidetoneMixers> replaced_mixers;
};

TEST_F(ProcessServerFixture, TheAudioEventReachesTheDeviceWhileItLivesAndIsOnlyLoggedAfter) {
    auto device = std::make_shared<AudioHeadset>();
    device->on_adding_audio_endpoint("sink:headset");
    EXPECT_TRUE(logged(*log, warning_level_e::Information,
                       "CDevice::on_adding_audio_endpoint: audio endpoint 'sink:headset' successfully added"));
    server->set_volume("sink:headset", 0.6);
    {
        // The inner block ends the lock early; the mutex belongs to the device and must be
        // unlocked before device.reset() destroys it.
        std::lock_guard lock(device->mutex);
        // Two events: one from building the endpoint and one from the change to 0.6.
        EXPECT_EQ(device->events, (std::vector{enumerator_event_t::event_e::SettingsChanged,
                                               enumerator_event_t::event_e::SettingsChanged}));
    }
    std::string name;
    EXPECT_EQ(device->get_audio_endpoint_name(audio_endpoint_e::Render, name), result_e::Success);
    EXPECT_EQ(name, "Headset One Speaker");

    // Holding the audio part keeps its endpoint subscribed after the device is destroyed, which is
    // the case the rest of the test needs.
    auto part = device->get_audio_device();
    device.reset();
    log->clear();
    server->set_volume("sink:headset", 0.7);
    const auto lines = log->lines();
    // The callback must not keep the device alive, or the event would be delivered and this line
    // would be absent. It still knows the product name, though the device that supplied it is
    // gone.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, warning_level_e::Critical);
    EXPECT_NE(lines[0].text.find("CDevice: device 'Headset One' not present to process audio event"), std::string::npos);
}

TEST_F(ProcessServerFixture, TheDeviceLogsWhatBecameOfAnEndpoint) {
    auto device = std::make_shared<AudioHeadset>();
    device->on_adding_audio_endpoint("sink:gone");
    EXPECT_TRUE(logged(*log, warning_level_e::Error, "CDevice::on_adding_audio_endpoint: failed to add audio endpoint, res="));
    // A failed add leaves the device with its audio part, only with an empty list.
    EXPECT_EQ(device->get_audio_device()->endpoints(), std::vector<std::string>{});

    hardware_id_t id;
    id.vendor_id = 0x1395;
    id.product_id = 0x7777;
    // This device type has no audio part, so even an endpoint the server does know is merely
    // logged.
    auto without_audio = std::make_shared<PUnknownUsbDevice>(std::weak_ptr<EnumerationDeviceInterface>(), id);
    without_audio->on_adding_audio_endpoint("sink:headset");
    EXPECT_TRUE(logged(*log, warning_level_e::Information,
                       "CDevice::on_adding_audio_endpoint: interface 'sink:headset' is an audio_endpoint_interface_t but "
                       "no audio devices are found"));
    // Passes if it returns without throwing: there is no part to remove anything from.
    without_audio->remove_audio_endpoint("sink:headset");
}

}  // namespace
}  // namespace ulvor::dci::test
