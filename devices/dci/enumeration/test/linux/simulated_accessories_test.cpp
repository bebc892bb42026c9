// The accessories end to end: each simulator is plugged in through the scripted source,
// found by the real enumerator and made by the real device factory; its settings are read
// and written (or its busylight set) and a firmware update runs to completion, the
// simulated device going away and coming back as a rebooted one does.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "../../../camera/test/os/xandrel_simulator.h"
#include "../../../quelb/test/os/quelb_simulator.h"
#include "../../../update/test/update_fakes.h"
#include "../../../ykush/test/os/ykush_simulator.h"
#include "dci/camera/v4l2_video_settings.h"
#include "dci/camera/xandrel_device.h"
#include "dci/quelb/quelb_device.h"
#include "dci/ykush/ykush_device.h"
#include "discovery_fixture.h"
#include "recording_logger.h"
#include "platform/v4l2/scripted_camera.h"

#include <linux/videodev2.h>

namespace ulvor::dci::test {
namespace {

using testing::FakeBundle;
using testing::RecordingUpdateListener;

// Builds a HID record whose I/O comes from the simulator. The simulator is captured by reference,
// so it must outlive every use of the record; the tests declare it before the Discovery, which is
// therefore destroyed first.
template <typename Sim>
scripted_interface_t raw_record(Sim& sim, const std::string& id, std::uint16_t vendor, std::uint16_t pid,
                                usage_t usage, const std::string& serial) {
    scripted_interface_t r;
    r.kind = scripted_interface_t::kind_e::hid;
    r.id = id;
    // Derived from the serial number, so records with the same serial share a group. The camera
    // test relies on this to get one device out of two interfaces.
    r.device_group = "G-" + serial;
    // The same for every record made here, so two simulated accessories differ by id, group and
    // serial, not by port.
    r.port_path = "1-4";
    r.hardware_id.vendor_id = vendor;
    r.hardware_id.product_id = pid;
    r.hardware_id.product_name = "Accessory";
    r.hardware_id.serial_number = serial;
    r.usages = {usage};
    // Both kinds of I/O are opened on the same simulator, and each call asks it for a new one.
    r.create_raw_io = [&sim]() -> std::unique_ptr<RawDeviceIO> { return sim.open_io(); };
    r.create_hid_io = [&sim]() -> std::unique_ptr<HIDDeviceIO> { return sim.open_io(); };
    return r;
}

// Waits in the background for the device's planned reboot, then takes its interfaces
// away and brings them back, as the rebooted device re-enumerates.
class Rebooter {
public:
    // Device and records are copied into the thread, but the source is a bare pointer and must
    // stay alive until the thread has ended. Declaring the Rebooter after the Discovery ensures
    // that.
    void reboot(std::shared_ptr<CDevice> device, ScriptedInterfaceEnumerator* source,
                std::vector<scripted_interface_t> records) {
        threads_.emplace_back([device, source, records] {
            // After ten seconds the thread goes on even without a reboot request, so a failing
            // test ends instead of hanging.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!device->is_reboot_requested() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // All interfaces leave before the first one returns. Replugging them one at a time
            // would never leave a two-interface device without any.
            for (const auto& r : records) {
                source->unplug(r.id);
            }
            for (const auto& r : records) {
                source->plug(r);
            }
        });
    }

private:
    // A jthread joins when destroyed, so the Rebooter's destructor waits for replugging still
    // under way.
    std::vector<std::jthread> threads_;
};

// Collects the percentages in the order they were reported, leaving out progress events that carry
// none.
std::vector<std::uint32_t> percents_of(RecordingUpdateListener& listener) {
    std::vector<std::uint32_t> out;
    for (const auto& e : listener.snapshot()) {
        if (e.kind == RecordingUpdateListener::Progress && e.status.percent) {
            out.push_back(*e.status.percent);
        }
    }
    return out;
}

// The completion reaches the listener from the device's task queue; bounded wait.
bool completed(RecordingUpdateListener& listener) {
    // The return of the update call is no proof that the listener has heard of its end, so tests
    // wait here before they look at the final state.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (listener.count(RecordingUpdateListener::Complete) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs one update through the device's own update interface, with a bundle holding just the given
// image. The tests look at the simulator right after it returns, so they count on the call lasting
// until the transfer is over.
result_e update(CDevice& device, component_type_e type, std::vector<std::uint8_t> image,
                std::shared_ptr<RecordingUpdateListener> listener,
                std::vector<std::pair<fw_update_feature_e, fw_update_value_e>> values = {}) {
    auto bundle = std::make_shared<FakeBundle>();
    // The image is filed under the same component type that the options ask for below; with
    // different types the update would not find it.
    bundle->data[type] = std::move(image);
    auto options = std::make_shared<fw_update_options_t>();
    options->update_component = type;
    options->feature_values = std::move(values);
    return device.get_fwupdate_interface()->update_firmware_from_bundle(bundle, options, listener);
}

TEST(SimulatedAccessories, AYkushHubSwitchesItsPorts) {
    dci::testing::YkushSimulator sim;
    Discovery d;
    d.source->plug(raw_record(sim, "ykush-hid", ykush_vendor_id, 0xF11B, {0xFF00, 0x0001}, "YK0001"));
    d.start();
    ASSERT_TRUE(d.listener->wait_for("details"));
    auto devices = d.enumerator->get_devices();
    ASSERT_EQ(devices.size(), 1u);
    // The cast shows that the factory chose the class for this product, not merely that some
    // device appeared.
    auto hub = std::dynamic_pointer_cast<YkushDevice>(devices.front());
    ASSERT_TRUE(hub);
    EXPECT_EQ(hub->details().firmware_version().to_string(), "1.0.5");
    EXPECT_FALSE(hub->has_update_capability());

    auto settings = hub->create_settings_interface();
    ASSERT_EQ(settings->set_setting({device_feature_e::YkushPort3, feature_value_e::YkushPortOn}), result_e::Success);
    // Looks at the simulator itself. The read that follows then covers the way back, from the hub
    // to a setting value.
    EXPECT_TRUE(sim.port(3));
    // Starts as Undefined, so YkushPortOn can come only from the read.
    device_setting_t read{device_feature_e::YkushPort3, feature_value_e::Undefined};
    ASSERT_EQ(settings->get_setting(read), result_e::Success);
    EXPECT_EQ(std::get<feature_value_e>(read.value), feature_value_e::YkushPortOn);
    // Port 3 is on at this point, so switching all ports off has a visible effect on at least that
    // one.
    std::list<device_setting_t> all{{device_feature_e::YkushPortAll, feature_value_e::YkushPortOff}};
    ASSERT_EQ(settings->set_configuration(all), result_e::Success);
    EXPECT_FALSE(sim.port(1) || sim.port(2) || sim.port(3));
}

TEST(SimulatedAccessories, AQuelbBusylightLightsUpAndTakesFirmwareAndARingtone) {
    dci::testing::QuelbSimulator sim("QB00000000000042", {1, 0, 3});
    Discovery d;
    // Kept in a variable because the same record is plugged in again after the reboot.
    const auto record = raw_record(sim, "quelb-hid", ulvor_vendor_id, quelb_product_ids[0], {0xFF00, 0x0001},
                                   "QB00000000000042");
    d.source->plug(record);
    d.start();
    ASSERT_TRUE(d.listener->wait_for("details"));
    auto devices = d.enumerator->get_devices();
    ASSERT_EQ(devices.size(), 1u);
    auto quelb = std::dynamic_pointer_cast<QuelbDevice>(devices.front());
    ASSERT_TRUE(quelb);
    EXPECT_EQ(quelb->details().firmware_version().to_string(), "1.0.3");
    EXPECT_FALSE(quelb->supports_settings());

    ASSERT_EQ(quelb->get_busylight_interface()->set_state({{0xFF, 0, 0}, 3, 1, 2, 0, 0}), result_e::Success);
    // The 2 occurs once in the state passed above, so finding it at byte 9 of the last 0x02
    // request shows that this field reached its place.
    EXPECT_EQ(sim.requests_of(0x02).back()[9], 2);

    // A minimal WAV file: a 44-byte header and 600 bytes of silence. Header fields not set below
    // stay zero.
    std::vector<std::uint8_t> wav(44 + 600, 0);
    std::copy_n("RIFF", 4, wav.begin());
    std::copy_n("WAVE", 4, wav.begin() + 8);
    // One channel, then the sample rate in little-endian order: 0x80 + 0x3E * 256 = 16000 Hz. The
    // 16 at offset 34 is the bits per sample.
    wav[22] = 1;
    wav[24] = 0x80;
    wav[25] = 0x3E;
    wav[34] = 16;
    auto listener = std::make_shared<RecordingUpdateListener>();
    ASSERT_EQ(update(*quelb, component_type_e::Ringtone, wav, listener,
                     {{fw_update_feature_e::RingtoneSlot, fw_update_value_e::RingtoneSlot2}}),
              result_e::Success);
    // Slot 2 was asked for in the feature values, so it is slot 2 that must be complete.
    EXPECT_TRUE(sim.completed(2));
    EXPECT_FALSE(percents_of(*listener).empty());

    Rebooter rebooter;
    // Set before the update starts, as the reboot happens during it. The callback merely starts a
    // thread and returns, so the simulator is not held up while that thread waits for the reboot
    // request.
    sim.on_reboot([&] { rebooter.reboot(quelb, d.source, {record}); }, {2, 0, 0});
    std::vector<std::uint8_t> image(6000);
    for (std::size_t i = 0; i < image.size(); ++i) {
        // Mixing in the high byte makes neighbouring 256-byte blocks differ: byte 0 is 0, byte 256
        // is 0 ^ 1 = 1. A plain counter would repeat and hide a block written to the wrong place.
        image[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    }
    // A fresh listener, so the ringtone's progress and completion are not taken for the
    // firmware's.
    listener = std::make_shared<RecordingUpdateListener>();
    ASSERT_EQ(update(*quelb, component_type_e::Firmware, image, listener), result_e::Success);
    EXPECT_EQ(sim.reboots(), 1);
    const auto held = sim.slot(0xFF);
    // Compares the first 6000 bytes alone, as the slot may hold more than the image.
    EXPECT_EQ(std::vector<std::uint8_t>(held.begin(), held.begin() + 6000), image);
    const auto p = percents_of(*listener);
    ASSERT_FALSE(p.empty());
    EXPECT_GE(*std::max_element(p.begin(), p.end()), 99u);
    EXPECT_TRUE(completed(*listener));
    EXPECT_EQ(quelb->get_device_state(), device_state_e::Normal);
}

// A busylight pulled out while it takes its image is kept for its update, and the enumeration
// goes on meanwhile: another busylight plugged then is added at once. The update fails and is
// reported so; only then is the busylight removed.
TEST(SimulatedAccessories, ABusylightPulledOutDuringItsUpdateIsRemovedOnceTheUpdateHasEnded) {
    dci::testing::QuelbSimulator sim("QB00000000000042", {1, 0, 3});
    // A different serial number makes this a second busylight and not the first one returning.
    dci::testing::QuelbSimulator other("QB00000000000043", {1, 0, 3});
    ScopedRecordingLogger log;
    Discovery d;
    d.source->plug(raw_record(sim, "quelb-hid", ulvor_vendor_id, quelb_product_ids[0], {0xFF00, 0x0001},
                              "QB00000000000042"));
    d.start();
    ASSERT_TRUE(d.listener->wait_for("details"));
    auto devices = d.enumerator->get_devices();
    ASSERT_EQ(devices.size(), 1u);
    auto quelb = std::dynamic_pointer_cast<QuelbDevice>(devices.front());
    ASSERT_TRUE(quelb);

    // The log line is how the test learns that the enumeration has handled the unplugging and
    // decided to keep the device.
    const auto kept = [&] {
        for (const auto& l : log->lines()) {
            if (l.text.find("the last interface of 'Accessory' went away, keeping it until its firmware update has "
                            "ended") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    bool kept_for_the_update = false;
    bool added_meanwhile = false;
    auto listener = std::make_shared<RecordingUpdateListener>();
    // Whether the update's end was heard when the busylight's removal came.
    struct RemovalWatch : RecordingListener {
        // Must be set before the watch is added to the enumerator, since device_removed uses it
        // unchecked.
        std::shared_ptr<RecordingUpdateListener> update;
        std::atomic<bool> heard_first{false};
        void device_removed(std::shared_ptr<Device> d) override {
            // Noted before the base class records the removal, so whoever wakes from
            // wait_for("removed") finds the answer in place.
            heard_first = update->count(RecordingUpdateListener::Complete) == 1;
            RecordingListener::device_removed(std::move(d));
        }
    };
    auto watch = std::make_shared<RemovalWatch>();
    watch->update = listener;
    d.enumerator->add_listener(watch);
    sim.on_chunk([&](int n) {
        // Acts once, at a chunk in the middle of the transfer, so the update is certainly under
        // way.
        if (n != 2) {
            return;
        }
        // Two separate steps: the source tells the enumeration that the interface left, and the
        // second call takes the simulated node itself away. Without the latter the transfer could
        // still succeed.
        d.source->unplug("quelb-hid");
        sim.device->unplug();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!kept() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asked again because the loop may have ended on its deadline.
        kept_for_the_update = kept();
        d.source->plug(raw_record(other, "other-hid", ulvor_vendor_id, quelb_product_ids[0], {0xFF00, 0x0001},
                                  "QB00000000000043"));
        // The first "added" was the busylight being updated, the second is the new one. Waiting
        // inside the callback proves that it arrives before the update has ended.
        added_meanwhile = d.listener->wait_for("added", 2);
    });
    // The image has 960 bytes. It must be long enough to reach chunk 2, or the callback never
    // pulls the busylight out.
    EXPECT_NE(update(*quelb, component_type_e::Firmware, std::vector<std::uint8_t>(16 * 60, 7), listener),
              result_e::Success);
    EXPECT_TRUE(kept_for_the_update);
    EXPECT_TRUE(added_meanwhile);
    ASSERT_TRUE(completed(*listener));
    // Completion is expected as the last event, and it must carry the failure.
    EXPECT_NE(listener->snapshot().back().status.result, result_e::Success);
    ASSERT_TRUE(watch->wait_for("removed"));
    EXPECT_TRUE(watch->heard_first);
    devices = d.enumerator->get_devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.front()->get_usb_serial_number(), "QB00000000000043");
}

// A busylight pulled out while it takes its image and plugged in again before its failed
// update has ended is that busylight again: its return is not made a second device, it
// stays once the update has ended, and it is read again, as it now is.
TEST(SimulatedAccessories, ABusylightBackBeforeItsFailedUpdateHasEndedIsReadAgainAsOneDevice) {
    dci::testing::QuelbSimulator sim("QB00000000000042", {1, 0, 3});
    // Same serial number, newer firmware: the serial makes it the same busylight, and 1.0.4 in
    // place of 1.0.3 shows later whether it was read again.
    dci::testing::QuelbSimulator back("QB00000000000042", {1, 0, 4});
    ScopedRecordingLogger log;
    Discovery d;
    d.source->plug(raw_record(sim, "quelb-hid", ulvor_vendor_id, quelb_product_ids[0], {0xFF00, 0x0001},
                              "QB00000000000042"));
    d.start();
    ASSERT_TRUE(d.listener->wait_for("details"));
    auto devices = d.enumerator->get_devices();
    ASSERT_EQ(devices.size(), 1u);
    auto quelb = std::dynamic_pointer_cast<QuelbDevice>(devices.front());
    ASSERT_TRUE(quelb);

    const auto logged = [&](const std::string& text) {
        for (const auto& l : log->lines()) {
            if (l.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    const auto within = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asks once more after the loop, so a condition met during the last sleep still counts.
        return done();
    };
    bool taken_back = false;
    sim.on_chunk([&](int n) {
        if (n != 2) {
            return;
        }
        d.source->unplug("quelb-hid");
        sim.device->unplug();
        // A failed ASSERT leaves just this callback. taken_back then stays false, and the
        // assertion on it after the update stops the test.
        ASSERT_TRUE(within([&] { return logged("keeping it until its firmware update has ended"); }));
        // The interface id is new while group, port and serial are unchanged, so the returning
        // busylight can't be recognised by its interface id.
        d.source->plug(raw_record(back, "quelb-hid-again", ulvor_vendor_id, quelb_product_ids[0], {0xFF00, 0x0001},
                                  "QB00000000000042"));
        // The chunk's answer is lost with the old node once the enumeration has taken the
        // new one in (or made a device of it).
        taken_back = within([&] {
            // The second condition ends the wait at once when a second device was wrongly made;
            // the count of "added" below then reports it.
            return logged("CDevice::device_returned") || d.listener->count("added") > 1;
        });
    });
    auto listener = std::make_shared<RecordingUpdateListener>();
    // Counted before the update, so one more "details" can only come from a new read.
    const auto details_before = d.listener->count("details");
    EXPECT_NE(update(*quelb, component_type_e::Firmware, std::vector<std::uint8_t>(16 * 60, 7), listener),
              result_e::Success);
    ASSERT_TRUE(taken_back);
    ASSERT_TRUE(completed(*listener));
    EXPECT_TRUE(d.listener->wait_for("details", details_before + 1)) << "the busylight was never read again";
    EXPECT_EQ(d.listener->count("added"), 1u);
    EXPECT_EQ(d.listener->count("removed"), 0u);
    devices = d.enumerator->get_devices();
    ASSERT_EQ(devices.size(), 1u);
    // The very same object, so pointers held by users from before the update remain good.
    EXPECT_EQ(devices.front(), quelb);
    EXPECT_EQ(quelb->details().firmware_version().to_string(), "1.0.4");
    EXPECT_EQ(quelb->get_device_state(), device_state_e::Normal);
}

TEST(SimulatedAccessories, AXandrelCameraChangesItsPictureAndTakesFirmware) {
    using platform::v4l2::ScriptedCamera;
    dci::testing::XandrelSimulator sim(64);
    auto camera = ScriptedCamera::create();
    // Brightness runs from -64 to 64, so the 20 set below is within range.
    camera->add_control(V4L2_CID_BRIGHTNESS, {V4L2_CTRL_TYPE_INTEGER, -64, 64, 1, 0, 0});
    camera->add_extension_control(4, 25, {0x03, {0x00}, {0x00}, {0x01}, {0x01}, {0x00}});
    Discovery d;
    const std::string serial = "XC00000000000007";
    auto hid = raw_record(sim, "xandrel-hid", ulvor_vendor_id, 0x0600, {0xFFC0, 0x0001}, serial);
    // Read as 1.5.0 below: the hex digits are 1, 0, 5, 0, and the zero after the first does not
    // show in the text.
    hid.hardware_id.version_number = 0x1050;
    // A copy of the HID record, so group, serial and version agree and the two interfaces become
    // one device.
    scripted_interface_t video = hid;
    video.kind = scripted_interface_t::kind_e::camera;
    video.id = "xandrel-video";
    video.usages.clear();
    video.create_video_settings = [camera]() -> std::unique_ptr<IVideoSettings> {
        // The 4 is the unit under which the extension control was added above; the two have to
        // change together.
        return std::make_unique<V4l2VideoSettings>(camera->open(), camera_extension_units_t{4, 8});
    };
    d.source->plug(hid);
    d.source->plug(video);
    d.start();
    ASSERT_TRUE(d.listener->wait_for("details"));
    auto devices = d.enumerator->get_devices();
    ASSERT_EQ(devices.size(), 1u);
    auto xandrel = std::dynamic_pointer_cast<XandrelDevice>(devices.front());
    ASSERT_TRUE(xandrel);
    EXPECT_EQ(xandrel->details().firmware_version().to_string(), "1.5.0");

    auto settings = xandrel->create_settings_interface();
    ASSERT_EQ(settings->set_setting({device_feature_e::Brightness, video_value_t{20, false}}), result_e::Success);
    // Read from the scripted camera itself, so a value merely remembered by the settings object
    // would not pass.
    EXPECT_EQ(camera->value(V4L2_CID_BRIGHTNESS), 20);
    ASSERT_EQ(settings->set_setting({device_feature_e::MirrorImage, feature_value_e::MirrorImageEnabled}),
              result_e::Success);
    device_setting_t mirror{device_feature_e::MirrorImage, feature_value_e::Undefined};
    ASSERT_EQ(settings->get_setting(mirror), result_e::Success);
    EXPECT_EQ(std::get<feature_value_e>(mirror.value), feature_value_e::MirrorImageEnabled);

    Rebooter rebooter;
    sim.flash_polls(1);
    // It comes back running the image it took, at the offer's release.
    auto back_hid = hid;
    auto back_video = video;
    // Both interfaces report the new release, as they belong to one device. 0x1023 gives 1.2.3,
    // checked at the end.
    back_hid.hardware_id.version_number = back_video.hardware_id.version_number = 0x1023;
    sim.on_reboot([&] { rebooter.reboot(xandrel, d.source, {back_hid, back_video}); });
    auto listener = std::make_shared<RecordingUpdateListener>();
    std::vector<std::uint8_t> image(1000, 0x5A);
    ASSERT_EQ(update(*xandrel, component_type_e::Firmware, image, listener), result_e::Success);
    EXPECT_EQ(sim.image(), image);
    EXPECT_TRUE(sim.acknowledged());
    const auto p = percents_of(*listener);
    ASSERT_FALSE(p.empty());
    // The full 100 is required here, whereas the busylight's update is accepted from 99.
    EXPECT_EQ(*std::max_element(p.begin(), p.end()), 100u);
    EXPECT_TRUE(completed(*listener));
    EXPECT_EQ(xandrel->get_device_state(), device_state_e::Normal);
    // The number comes from the records plugged in after the reboot, so this also shows that the
    // device took over its new identity.
    EXPECT_EQ(FirmwareVersion::xandrel(xandrel->get_version_number()).to_string(), "1.2.3");
}

}  // namespace
}  // namespace ulvor::dci::test
