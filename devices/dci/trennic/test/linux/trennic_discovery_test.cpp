// A Trennic base end to end: the simulated base plugged in through the scripted source is
// found by the real enumerator and made by the real device factory, reads its firmware
// over its RTX side and its identity over the Trennic protocol, finds the DECT headset
// paired with it as a nested device, and its flash-key settings are read and written
// through its settings object after the keystore login.

#include <gtest/gtest.h>

#include <thread>

#include "discovery_fixture.h"
#include "recording_logger.h"
#include "dci/trennic/trennic_base_station_device.h"
#include "dci/trennic/trennic_headset_device.h"
#include "dci/trennic/trennic_keystore.h"
#include "rtx_base_simulator.h"
#include "trennic_base_simulator.h"

namespace ulvor::dci::test {
namespace {

using dci::testing::sim_bytes_t;

scripted_interface_t trennic_record(dci::testing::TrennicBaseSimulator& sim) {
    scripted_interface_t r;
    r.kind = scripted_interface_t::kind_e::hid;
    r.id = "trennic-hid";
    r.device_group = "G-TRENNIC";
    r.port_path = "1-6";
    r.hardware_id.vendor_id = ulvor_vendor_id;
    r.hardware_id.product_id = 0x0054;
    r.hardware_id.vendor_name = "Ulvor";
    r.hardware_id.product_name = "Ulvor Skarn 9400 Base";
    r.usages = {trennic_base_usage};
    r.create_raw_io = [&sim]() -> std::unique_ptr<RawDeviceIO> { return sim.open_io(); };
    r.create_hid_io = [&sim]() -> std::unique_ptr<HIDDeviceIO> { return sim.open_io(); };
    return r;
}

TEST(SimulatedTrennic, ABaseIsFoundWithItsHeadsetAndItsFlashSettings) {
    dci::testing::RtxBaseSimulator rtx;
    dci::testing::TrennicBaseSimulator sim;
    // The base's RTX side answers its firmware as three 16-bit numbers: 2.3.30.
    rtx.module().on_hw_test(rtx_subcommand::firmware_version, [](const dci::testing::rtx_frame_t&) {
        return std::vector<std::vector<std::uint8_t>>{dci::testing::rtx_hw_test_confirm(
            rtx_subcommand::firmware_version, {0x02, 0x00, 0x03, 0x00, 0x30, 0x00})};
    });
    sim.attach_rtx_module(rtx.module().device);
    sim.answer({0x01, 0x04}, {0x02, 0x00, 0x03, 0x00, 0x46, 0x00});  // protocol 2.3.70
    sim.answer({0xEF, 0xEE, 0x04}, {0x01, 0x00});
    sim.answer({0x01, 0x0A}, {0x01});
    sim.answer({0xEF, 0xE9, 0x0F, 0x01}, {0x01});
    sim.answer({0x01, 0x0B}, {'T', 'B', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4'});
    sim.answer({0xEF, 0xE8, 0x03}, {0x01, 0x02, 0x03, 0x04, 0x05, 0x00});
    sim.answer_for(0x01, {0x01, 0x09}, {0x00, 0x00});
    sim.answer_for(0x05, {0x01, 0x09}, {0x01, 0x00});  // the master headset is there
    sim.answer_for(0x15, {0x01, 0x03}, {0x02, 0x00, 0x01, 0x00, 0x05, 0x00});
    // The headset answers for itself: its own serial number and DECT identity.
    sim.answer_for(0x15, {0x01, 0x0B}, {'T', 'H', '9', '8', '7', '6', '5', '4', '3', '2', '1', '0', '9', '8', '7', '6'});
    sim.answer_for(0x15, {0xEF, 0xE8, 0x03}, {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x00});
    {
        sim_bytes_t name{'U', 'l', 'v', 'o', 'r', ' ', 'D', '1', '0'};
        name.resize(40, 0x00);
        sim.answer_for(0x15, {0x09, 0x01}, name);
    }
    sim.serve_flash({0x1357, 0x2468, 3, 5, 0xFF01});
    sim.with_flash([](dci::testing::TrennicSimFlash& f) { f.keys[{0x05, 0x21}] = {0x01}; });

    test::ScopedRecordingLogger log;
    // The login constants the program hands to the family.
    DeviceEnumerator::configuration_t configuration;
    configuration.family_settings[trennic_keystore_login_key] = "0x1357, 0x2468, 3, 5, 0xFF01";
    Discovery d(configuration);
    d.source->plug(trennic_record(sim));
    d.start();
    ASSERT_TRUE(d.listener->wait_for("details"));
    auto devices = d.enumerator->get_devices();
    ASSERT_FALSE(devices.empty());
    auto base = std::dynamic_pointer_cast<TrennicBaseStationDevice>(devices.front());
    ASSERT_TRUE(base);
    EXPECT_EQ(base->get_device_state(), device_state_e::Normal);
    EXPECT_EQ(base->details().firmware_version().to_string(), "2.3.30");  // read over the RTX side
    EXPECT_EQ(base->get_dect_address(), (dect_address_t{0x01, 0x02, 0x03, 0x04, 0x05}));

    // The master headset joins as a nested device of the base.
    ASSERT_TRUE(d.listener->wait_for("added", 2));
    // The enumerator hears of the headset just before the base lists it.
    std::shared_ptr<TrennicHeadsetDevice> headset;
    for (int i = 0; i < 1000 && !headset; ++i) {
        headset = std::dynamic_pointer_cast<TrennicHeadsetDevice>(base->find_nested_device(0x15));
        if (!headset) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ASSERT_TRUE(headset);
    EXPECT_EQ(headset->get_parent_device(), base);
    EXPECT_EQ(headset->get_product_name(), "Ulvor D10");
    // Its details, read before the base lists it, are its own.
    EXPECT_EQ(headset->details().device_id(), "TH98765432109876");
    EXPECT_EQ(headset->get_dect_address(), (dect_address_t{0x0A, 0x0B, 0x0C, 0x0D, 0x0E}));

    auto settings = base->create_settings_interface();
    device_setting_t read{device_feature_e::RadioRange, feature_value_e::Undefined};
    ASSERT_EQ(settings->get_setting(read), result_e::Success);
    EXPECT_EQ(std::get<feature_value_e>(read.value), feature_value_e::RadioRangeMediumRange);
    ASSERT_EQ(settings->set_setting({device_feature_e::RadioRange, feature_value_e::RadioRangeLongRange}),
              result_e::Success);
    EXPECT_EQ(sim.with_flash([](dci::testing::TrennicSimFlash& f) { return f.keys[{0x05, 0x21}]; }),
              (sim_bytes_t{0x00}));
    EXPECT_EQ(sim.with_flash([](dci::testing::TrennicSimFlash& f) { return f.logins; }), 1);

    d.enumerator->stop_device_tracking();
    d.enumerator->shutdown_devices();
}

}  // namespace
}  // namespace ulvor::dci::test
