// A Bluetooth headset's audio endpoint, from the scripted sound server, waits for its
// device from the scripted source and then joins it: no testbed needed.

#include <gtest/gtest.h>

#include <memory>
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

TEST(EndpointDiscovery, ABluetoothEndpointWaitsForItsDevice) {
    auto system = std::make_shared<ScriptedBtIdentitySystem>();
    ScopedBtIdentitySystem scope(system);
    system->add_device({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC})->set_property("Modalias", "usb:v1395p0190d0100");
    auto sound = std::make_unique<platform::audio::ScriptedEndpointSource>();
    platform::audio::endpoint_t mic;
    mic.id = "source:bluez_input.12_34";
    mic.flow = platform::audio::flow_e::capture;
    mic.bus = "bluetooth";
    mic.bt_address = "12:34:56:78:9A:BC";
    sound->add(mic);
    sound->set_default(platform::audio::flow_e::capture, mic.id);
    auto scripted = std::make_unique<ScriptedInterfaceEnumerator>();
    auto* bt = scripted.get();
    std::vector<std::unique_ptr<OSInterfaceEnumerator>> sources;
    sources.push_back(std::make_unique<EndpointEnumerator>(std::move(sound)));
    sources.push_back(std::move(scripted));
    auto e = std::make_shared<CDeviceEnumerator>(DeviceEnumerator::configuration_t{}, std::move(sources),
                                                 make_device_factory());
    auto listener = std::make_shared<RecordingListener>();
    e->add_listener(listener);
    e->start_device_tracking(std::make_shared<AcceptAll>());
    ASSERT_TRUE(listener->wait_for("os", 3));
    EXPECT_TRUE(e->get_devices().empty());

    scripted_interface_t headset;
    headset.kind = scripted_interface_t::kind_e::bluetooth;
    headset.id = "bt:123456789abc_1";
    headset.hardware_id.vendor_id = 0x1395;
    headset.hardware_id.product_id = qtil_pid;
    headset.hardware_id.product_name = "BT Headset";
    headset.bd_address = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    bt->plug(headset);
    ASSERT_TRUE(listener->wait_for("components"));
    const auto devices = e->get_devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->get_device_connection(), device_connection_e::BluetoothClassic);
    EXPECT_EQ(devices[0]->get_audio_device()->endpoints(), std::vector<std::string>{mic.id});
    e->stop_device_tracking();
    e->shutdown_devices();
}

}  // namespace
}  // namespace ulvor::dci::test
