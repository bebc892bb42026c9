// A simulated headset plugged in through the scripted source: its HID interface (a
// simulated HID device behind the real HID I/O) and its audio endpoint become one device,
// call control reaches the simulated device byte for byte, and unplugging removes it.

#include <gtest/gtest.h>

#include "dci/device/call_control.h"
#include "dci/io/pdevice_io.h"
#include "discovery_fixture.h"
#include "platform/audio/endpoint_source.h"
#include "platform/audio/scripted_audio.h"
#include "platform/sim/virtual_hid_device.h"

namespace ulvor::dci::test {
namespace {

// The call-control collection: vendor page 0xFFFF usage 1, input and output report 2 with
// one value byte each.
const std::vector<std::uint8_t> call_control_descriptor = {
    0x06, 0xFF, 0xFF, 0x09, 0x01, 0xA1, 0x01,                    // vendor page, application
    0x85, 0x02, 0x09, 0x20, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02,  // input 2: one byte
    0x85, 0x02, 0x09, 0x21, 0x75, 0x08, 0x95, 0x01, 0x91, 0x02,  // output 2: one byte
    0xC0,
};

TEST(SimulatedHeadset, BecomesADeviceWithCallControlAndLeavesWhenUnplugged) {
    auto hid = platform::sim::VirtualHidDevice::create(call_control_descriptor);
    Discovery d;
    auto record = hid_record("sim-hid", "SIM", qtil_pid, "SIM0123456789ABC", "1-9");
    record.usages = {{0xFFFF, 0x0001}};
    record.create_hid_io = [hid]() -> std::unique_ptr<HIDDeviceIO> {
        std::error_code error;
        auto handle = hid->open(error);
        if (!handle) {
            throw dci_exception(result_e::DeviceRemoved, error.message());
        }
        return std::make_unique<PDeviceIO>(std::move(handle), false);
    };
    // The endpoint first: the device created for the HID interface then gets it before
    // its start-up tasks run.
    platform::audio::ScriptedEndpointSource sound;
    sound.add({"sim-speaker", platform::audio::flow_e::render, "SIM speaker", "usb", "", ""});
    d.source->plug(endpoint_record("sim-speaker", "SIM"));
    d.source->plug(record);
    d.start();
    ASSERT_TRUE(d.listener->wait_for("components"));
    auto devices = d.enumerator->get_devices();
    ASSERT_EQ(devices.size(), 1u);
    auto device = devices.front();
    EXPECT_EQ(device->get_audio_device()->endpoints(), std::vector<std::string>{"sim-speaker"});

    auto control = device->create_callcontrol_interface();
    ASSERT_TRUE(control);
    EXPECT_EQ(control->send_value(0x01, std::chrono::milliseconds(1000)), result_e::Success);
    ASSERT_FALSE(hid->outputs().empty());
    EXPECT_EQ(hid->outputs().back(), (std::vector<std::uint8_t>{0x02, 0x01}));
    hid->push_input({0x02, 0x06});
    std::uint8_t value = 0;
    EXPECT_EQ(control->receive_value(value, std::chrono::milliseconds(5000)), result_e::Success);
    EXPECT_EQ(value, 0x06);
    control.reset();

    d.source->unplug_all();
    ASSERT_TRUE(d.listener->wait_for("removed"));
    EXPECT_TRUE(d.enumerator->get_devices().empty());
}

}  // namespace
}  // namespace ulvor::dci::test
