// Bluetooth headsets' audio endpoints from the scripted sound server beside the scripted
// source: no testbed needed. An endpoint joins its device whether the sound server had it
// before the device came or gets it later, and the sound server is followed only from the
// first device of ours to the end of discovery.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dci/enumeration/bt_identity.h"
#include "dci/enumeration/scripted_bt_identity.h"
#include "dci/enumeration/endpoint_enumerator.h"
#include "discovery_fixture.h"
#include "platform/audio/endpoint_source.h"
#include "platform/audio/scripted_audio.h"
#include "dci/registry/device_registry.h"

namespace ulvor::dci::test {
namespace {

namespace audio = platform::audio;

// A headset connected over Bluetooth: its device object (for the endpoint's identity), the
// socket record the Bluetooth source reports, and its microphone as the sound server
// names it.
struct bt_headset_t {
    scripted_interface_t record;
    audio::endpoint_t mic;
};

bt_headset_t bt_headset(ScriptedBtIdentitySystem& system, std::uint8_t last_byte) {
    const bd_address_t address{0x12, 0x34, 0x56, 0x78, 0x9A, last_byte};
    system.add_device(address)->set_property("Modalias", "usb:v1395p0190d0100");
    bt_headset_t h;
    h.record.kind = scripted_interface_t::kind_e::bluetooth;
    h.record.id = "bt:" + format_bd_address(address) + "_1";
    h.record.hardware_id.vendor_id = 0x1395;
    h.record.hardware_id.product_id = qtil_pid;
    h.record.hardware_id.product_name = "BT Headset";
    h.record.bd_address = address;
    h.mic.id = "source:bluez_input." + format_bd_address(address);
    h.mic.flow = audio::flow_e::capture;
    h.mic.bus = "bluetooth";
    h.mic.bt_address = format_bd_address(address);
    return h;
}

// The capture endpoint the device answers with, waiting as an application's call does.
std::string capture_endpoint_of(const std::shared_ptr<CDevice>& device) {
    std::string id;
    EXPECT_EQ(device->get_audio_endpoint_id(audio_endpoint_e::Capture, id), result_e::Success);
    return id;
}

// The enumerator's device other than `known` (none: any).
std::shared_ptr<CDevice> device_besides(CDeviceEnumerator& e, const std::shared_ptr<CDevice>& known = nullptr) {
    for (const auto& d : e.get_devices()) {
        if (d != known) {
            return d;
        }
    }
    return nullptr;
}

TEST(EndpointDiscovery, ABluetoothEndpointWaitsForItsDevice) {
    auto system = std::make_shared<ScriptedBtIdentitySystem>();
    ScopedBtIdentitySystem scope(system);
    const auto headset = bt_headset(*system, 0xBC);
    auto sound = std::make_unique<audio::ScriptedEndpointSource>();
    sound->add(headset.mic);
    sound->set_default(audio::flow_e::capture, headset.mic.id);
    auto scripted = std::make_unique<ScriptedInterfaceEnumerator>();
    auto* bt = scripted.get();
    std::vector<std::unique_ptr<OSInterfaceEnumerator>> sources;
    sources.push_back(std::make_unique<EndpointEnumerator>(std::move(sound)));
    sources.push_back(std::move(scripted));
    auto e = std::make_shared<CDeviceEnumerator>(DeviceEnumerator::configuration_t{}, std::move(sources),
                                                 make_device_factory());
    auto listener = std::make_shared<RecordingListener>();
    e->add_listener(listener);
    const auto tracking = track_in_scope(*e);
    ASSERT_TRUE(listener->wait_for("started"));
    EXPECT_TRUE(e->get_devices().empty());

    bt->plug(headset.record);
    ASSERT_TRUE(listener->wait_for("components"));
    const auto devices = e->get_devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->get_device_connection(), device_connection_e::BluetoothClassic);
    EXPECT_EQ(capture_endpoint_of(devices[0]), headset.mic.id);
    EXPECT_EQ(devices[0]->get_audio_device()->endpoints(), std::vector<std::string>{headset.mic.id});
}

// The scripted sound server as the endpoint source sees it: how often it was started and
// stopped, and how many devices the enumerator held at each start.
class WatchedSoundServer : public audio::EndpointSource {
public:
    WatchedSoundServer(audio::ScriptedEndpointSource& server, std::function<std::size_t()> devices)
        : server_(server), devices_(std::move(devices)) {}

    std::vector<audio::endpoint_t> list() override { return server_.list(); }
    std::optional<std::string> default_endpoint(audio::flow_e flow) override { return server_.default_endpoint(flow); }
    bool start(callback_t callback) override {
        {
            std::lock_guard lock(mutex_);
            devices_at_start_.push_back(devices_());
        }
        return server_.start(std::move(callback));
    }
    void stop() override {
        server_.stop();
        std::lock_guard lock(mutex_);
        ++stops_;
    }

    std::vector<std::size_t> devices_at_start() {
        std::lock_guard lock(mutex_);
        return devices_at_start_;
    }
    int stops() {
        std::lock_guard lock(mutex_);
        return stops_;
    }

private:
    audio::ScriptedEndpointSource& server_;
    std::function<std::size_t()> devices_;
    std::mutex mutex_;
    std::vector<std::size_t> devices_at_start_;
    int stops_ = 0;
};

// Accepts the maker's devices and tells when it has been asked, which the enumerator does
// on its own thread for each device that comes.
class OursFilter : public DeviceFilter {
public:
    bool match(const hardware_id_t& id) const override {
        std::lock_guard lock(mutex_);
        ++asked_;
        asked_changed_.notify_all();
        return id.vendor_id == 0x1395;
    }
    bool wait_asked(int n) const {
        std::unique_lock lock(mutex_);
        return asked_changed_.wait_for(lock, std::chrono::seconds(10), [&] { return asked_ >= n; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable asked_changed_;
    mutable int asked_ = 0;
};

TEST(EndpointDiscovery, TheSoundServerIsFollowedFromTheFirstDeviceOfOursToTheEndOfDiscovery) {
    auto system = std::make_shared<ScriptedBtIdentitySystem>();
    ScopedBtIdentitySystem scope(system);
    const auto first = bt_headset(*system, 0x01);
    const auto second = bt_headset(*system, 0x02);
    audio::ScriptedEndpointSource server;
    server.add(first.mic);
    server.set_default(audio::flow_e::capture, first.mic.id);

    std::shared_ptr<CDeviceEnumerator> e;
    auto watched = std::make_unique<WatchedSoundServer>(server, [&e] { return e->get_devices().size(); });
    auto* sound = watched.get();
    auto scripted = std::make_unique<ScriptedInterfaceEnumerator>();
    auto* bt = scripted.get();
    std::vector<std::unique_ptr<OSInterfaceEnumerator>> sources;
    sources.push_back(std::make_unique<EndpointEnumerator>(std::move(watched)));
    sources.push_back(std::move(scripted));
    e = std::make_shared<CDeviceEnumerator>(DeviceEnumerator::configuration_t{}, std::move(sources),
                                            make_device_factory());
    auto listener = std::make_shared<RecordingListener>();
    e->add_listener(listener);

    // Another maker's headset is no device of ours: the sound server is left alone.
    auto foreign = hid_record("foreign", "F", 0x0A44);
    foreign.hardware_id.vendor_id = 0x046D;
    bt->plug(foreign);
    auto filter = std::make_shared<OursFilter>();
    const auto tracking = track_in_scope(*e, filter);
    ASSERT_TRUE(filter->wait_asked(1));
    EXPECT_TRUE(e->get_devices().empty());
    EXPECT_TRUE(sound->devices_at_start().empty());
    EXPECT_EQ(listener->count("os"), 0u);

    // The first device starts it; the endpoint it already had joins the device, and the
    // defaults are told.
    bt->plug(first.record);
    ASSERT_TRUE(listener->wait_for("added"));
    const auto headset = device_besides(*e);
    ASSERT_TRUE(headset);
    EXPECT_EQ(capture_endpoint_of(headset), first.mic.id);
    EXPECT_TRUE(listener->wait_for("os", 3));
    EXPECT_EQ(sound->devices_at_start(), std::vector<std::size_t>{1});

    // A second device is not a second start; its endpoint, which the sound server gets
    // once the headset has connected, joins it as it comes.
    bt->plug(second.record);
    ASSERT_TRUE(listener->wait_for("added", 2));
    server.add(second.mic);
    const auto other = device_besides(*e, headset);
    ASSERT_TRUE(other);
    EXPECT_EQ(capture_endpoint_of(other), second.mic.id);
    EXPECT_EQ(sound->devices_at_start().size(), 1u);

    // A device leaving does not stop it; the end of discovery does.
    bt->unplug(first.record.id);
    ASSERT_TRUE(listener->wait_for("removed"));
    EXPECT_EQ(sound->stops(), 0);
    e->stop_device_tracking();
    EXPECT_EQ(sound->stops(), 1);
    EXPECT_EQ(sound->devices_at_start().size(), 1u);
}

}  // namespace
}  // namespace ulvor::dci::test
