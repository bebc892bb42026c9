// An RTX base end to end: the simulated base plugged in through the scripted source is
// found by the real enumerator and made by the real device factory, reports its details
// and components, attaches its headset when the module reports one, and its DIP-held
// settings are read and written through its settings object.

#include <gtest/gtest.h>

#include "discovery_fixture.h"
#include "dci/rtx/rtx_device.h"
#include "dci/rtx/rtx_settings.h"
#include "rtx_base_simulator.h"

namespace ulvor::dci::test {
namespace {

scripted_interface_t rtx_record(dci::testing::RtxBaseSimulator& sim, std::uint16_t pid) {
    scripted_interface_t r;
    r.kind = scripted_interface_t::kind_e::hid;
    r.id = "rtx-hid";
    r.device_group = "G-RTX";
    r.port_path = "1-5";
    r.hardware_id.vendor_id = ulvor_vendor_id;
    r.hardware_id.product_id = pid;
    r.hardware_id.vendor_name = "Ulvor";
    r.hardware_id.product_name = "Ulvor Skarn 9400";
    r.usages = {rtx_protocol_usage};
    r.create_raw_io = [&sim]() -> std::unique_ptr<RawDeviceIO> { return sim.module().open_io(); };
    r.create_hid_io = [&sim]() -> std::unique_ptr<HIDDeviceIO> { return sim.module().open_io(); };
    return r;
}

TEST(SimulatedRtx, ABaseIsFoundSetAndReportsItsHeadset) {
    dci::testing::RtxBaseSimulator sim;
    sim.change([](auto& s) {
        s.dip_hw = 0x08;
        s.dip_mask = 0x08;
        s.dip_setting = 0x08;
    });
    Discovery d;
    d.source->plug(rtx_record(sim, 0x0077));
    d.start();
    ASSERT_TRUE(d.listener->wait_for("details"));
    auto devices = d.enumerator->get_devices();
    ASSERT_EQ(devices.size(), 1u);
    auto base = std::dynamic_pointer_cast<RtxDevice>(devices.front());
    ASSERT_TRUE(base);
    EXPECT_FALSE(std::dynamic_pointer_cast<RtxDongle>(base));
    EXPECT_EQ(base->details().firmware_version().to_string(), "170");
    EXPECT_EQ(base->details().effective_serial(), "A123456789012345");
    EXPECT_TRUE(base->supports_settings());
    EXPECT_TRUE(base->has_update_capability());

    auto settings = base->create_settings_interface();
    device_setting_t read{device_feature_e::RadioRange, feature_value_e::Undefined};
    ASSERT_EQ(settings->get_setting(read), result_e::Success);
    EXPECT_EQ(std::get<feature_value_e>(read.value), feature_value_e::RadioRangeShortRange);
    ASSERT_EQ(settings->set_setting({device_feature_e::RadioRange, feature_value_e::RadioRangeLongRange}),
              result_e::Success);
    EXPECT_EQ(sim.state().dip_setting, 0x00);
    ASSERT_EQ(settings->get_setting(read), result_e::Success);
    EXPECT_EQ(std::get<feature_value_e>(read.value), feature_value_e::RadioRangeLongRange);

    // The module reports its headset: it becomes a nested device of the base.
    sim.change([](auto& s) { s.headset_connected = true; });
    ASSERT_TRUE(d.listener->wait_for("added", 2));
    EXPECT_TRUE(base->has_nested_devices());
    EXPECT_NE(std::dynamic_pointer_cast<RtxDevicePp>(base->get_headset_device()), nullptr);
}

}  // namespace
}  // namespace ulvor::dci::test
