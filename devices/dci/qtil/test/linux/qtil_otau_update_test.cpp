// The over-the-air update of simulated Qtil headsets found by the real enumerator, from
// the caller's request to the activation: the updaters of an earbud set with one
// activation after the last, the activation choices, the battery gate, the activation
// status the returned device reports, and a cancel in the middle of the transfer.

#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../../../update/test/update_fakes.h"
#include "dci/common/errors.h"
#include "dci/io/pdevice_io.h"
#include "dci/qtil/qtil_device.h"
#include "dci/qtil/qtil_update_timing.h"
#include "dci/update/firmware_update.h"
#include "qtil_discovery_records.h"

namespace ulvor::dci::test {
namespace {

using Listener = testing::RecordingUpdateListener;

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 17 + 3);
    }
    return data;
}

// A headset with only the over-the-air update, found on USB, whose update object waits
// no real time between retries and notes each pause instead.
class OtaHeadset {
public:
    // `device_state`: the Pelnar state the headset is found in; `activation_wait`: how long
    // the update awaits it after its activation.
    explicit OtaHeadset(const std::string& group, std::uint16_t device_state = 0,
                        std::chrono::milliseconds activation_wait = qtil_update_timing_t::activation_reboot_wait)
        : discovery({}, qtil_made_with(noting_pauses(activation_wait))), group_(group) {
        QtilDeviceModel::profile_t p;
        p.product_id = 0x0190;
        p.sw_version = {1, 9, 1};
        model = std::make_shared<QtilDeviceModel>(p);
        model->dfu_type = 4;
        model->device_state = device_state;
        hids_.push_back(std::make_unique<SimulatedQtilHid>(model));
        discovery.source->plug(datagram_record(*hids_.back(), 0x0190, group_));
        discovery.start();
        EXPECT_TRUE(discovery.listener->wait_for("components", 2));
        for (const auto& dev : discovery.enumerator->get_devices()) {
            if (auto q = std::dynamic_pointer_cast<QtilDevice>(dev)) {
                device = q;
            }
        }
        if (device) {
            update = device->get_fwupdate_interface();
        }
    }

    // Runs the update of the image (none: the bundle holds the further components only); when
    // the device reboots to activate, it comes back on the same port
    // (unless `returns` is off: it stays away), first through its DFU mode when `via_dfu`
    // is set.
    result_e run(const std::vector<std::uint8_t>& image, const fw_update_options_t& options, bool returns = true,
                 bool via_dfu = false) {
        auto bundle = std::make_shared<testing::FakeBundle>();
        if (!image.empty()) {
            bundle->data[component_type_e::Firmware] = image;
        }
        for (const auto& [type, data] : more_images) {
            bundle->data[type] = data;
        }
        bundle->version = "2.1.0";
        auto o = std::make_shared<fw_update_options_t>(options);
        o->asynchronous = true;
        if (update->update_firmware_from_bundle(bundle, o, listener) != result_e::Success) {
            return result_e::GenericFailure;
        }
        // The reboot notifications the device tells its listener.
        const auto notified = discovery.listener->count("notification");
        std::jthread returner([this, returns, via_dfu, notified](std::stop_token stop) {
            bool in_dfu = false;
            bool gone = false;
            while (!gone && !stop.stop_requested()) {
                if (!in_dfu && hids_.back()->device().unplugged() && device->is_reboot_requested()) {
                    discovery.source->unplug("qtil-" + group_);
                    if (!returns) {
                        gone = true;
                    } else if (via_dfu) {
                        // The activation passes through DFU mode and its recovery product id.
                        discovery.source->plug(hid_dfu_record(dfu_, 0x8190, group_));
                        in_dfu = true;
                        ++dfu_visits;
                    } else {
                        hids_.push_back(std::make_unique<SimulatedQtilHid>(model));
                        discovery.source->plug(datagram_record(*hids_.back(), 0x0190, group_));
                    }
                } else if (in_dfu && discovery.listener->count("notification") >= notified + 3) {
                    // Back in DFU mode, told as rebooted, and awaited again (rebooting,
                    // rebooted, rebooting): the device activates and returns.
                    discovery.source->unplug("qtil-dfu-" + group_);
                    hids_.push_back(std::make_unique<SimulatedQtilHid>(model));
                    discovery.source->plug(datagram_record(*hids_.back(), 0x0190, group_));
                    in_dfu = false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        update->wait_for_update();
        returner.request_stop();
        returner.join();
        EXPECT_TRUE(eventually([this] { return listener->count(Listener::Complete) == 1; }));
        const auto events = listener->snapshot();
        return events.empty() ? result_e::GenericFailure : events.back().status.result;
    }

    std::vector<fw_update_status_e> component_statuses() const {
        std::vector<fw_update_status_e> out;
        for (const auto& e : listener->snapshot()) {
            if (e.kind == Listener::ComponentComplete) {
                out.push_back(e.status.status);
            }
        }
        return out;
    }

    std::shared_ptr<QtilDeviceModel> model;
    // Before the discovery: the simulated transports outlive the devices that use them,
    // and the pauses the devices' updates note.
    std::vector<std::unique_ptr<SimulatedQtilHid>> hids_;
    std::vector<std::chrono::milliseconds> paused;
    Discovery discovery;
    std::shared_ptr<QtilDevice> device;
    std::shared_ptr<FirmwareUpdate> update;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    int dfu_visits = 0;
    // Further components of the bundle.
    std::map<component_type_e, std::vector<std::uint8_t>> more_images;

private:
    qtil_update_timing_t noting_pauses(std::chrono::milliseconds activation_wait) {
        qtil_update_timing_t timing;
        timing.retry_pause = [this](std::chrono::milliseconds d) { paused.push_back(d); };
        timing.activation_wait = activation_wait;
        return timing;
    }

    std::string group_;
    SimulatedHidDfu dfu_{63};
};

fw_update_options_t activation(fw_update_value_e when) {
    fw_update_options_t o;
    o.feature_values = {{fw_update_feature_e::BackgroundUpdate, fw_update_value_e::PerformBackgroundUpdate},
                        {fw_update_feature_e::WhenToActivate, when}};
    return o;
}

// The three parts of an earbud set each receive the image; the set activates once, after
// the last, reboots into the new image and reports the activation a success.
TEST(QtilOtaUpdate, EarbudSetActivatesOnceAfterItsLastPart) {
    OtaHeadset h("P");
    ASSERT_TRUE(h.device);
    h.model->application_subcomponents = {0, 1, 2};
    const auto image = pattern(2001);
    EXPECT_EQ(h.run(image, {}), result_e::Success);

    const auto partitions = h.model->partitions();
    ASSERT_EQ(partitions.size(), 3u);
    for (std::size_t i = 0; i < partitions.size(); ++i) {
        EXPECT_EQ(partitions[i].subcomponent, i);
        EXPECT_EQ(partitions[i].version, (std::array<std::uint16_t, 3>{2, 1, 0}));
        EXPECT_EQ(partitions[i].image, image);
    }
    EXPECT_EQ(h.model->activations(), (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(h.model->reboots(), 1);
    EXPECT_EQ(h.model->claims_seen(), (std::vector<std::uint32_t>{0x0430}));
    EXPECT_TRUE(h.model->releases_seen().empty());
    EXPECT_EQ(h.component_statuses(), (std::vector<fw_update_status_e>{fw_update_status_e::UpdatedWithoutReboot}));
    ASSERT_EQ(h.model->compatibility_queries.size(), 1u);
    EXPECT_EQ(h.model->compatibility_queries[0], (QtilDeviceModel::words_t{2, 1, 0, 4}));
    EXPECT_EQ(h.device->get_device_state(), device_state_e::Normal);
}

struct when_case_t {
    const char* name;
    fw_update_value_e when;
    std::vector<std::uint16_t> activations;
    fw_update_status_e status;
    bool released;
};

// Activated later by the application or when idle: the device does not reboot; the claim
// is released only where no activation was asked for.
TEST(QtilOtaUpdate, ActivationAsTheCallerAsks) {
    const when_case_t cases[] = {
        {"manually", fw_update_value_e::ActivateManually, {}, fw_update_status_e::RequiresManualActivation, true},
        {"when idle", fw_update_value_e::ActivateWhenIdle, {1}, fw_update_status_e::WillActivateWhenIdle, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OtaHeadset h("Q");
        ASSERT_TRUE(h.device);
        EXPECT_EQ(h.run(pattern(700), activation(c.when)), result_e::Success);
        EXPECT_EQ(h.model->activations(), c.activations);
        EXPECT_EQ(h.model->reboots(), 0);
        EXPECT_EQ(h.component_statuses(), (std::vector<fw_update_status_e>{c.status}));
        EXPECT_EQ(h.model->releases_seen().size(), c.released ? 1u : 0u);
    }
}

struct battery_case_t {
    const char* name;
    std::uint16_t left;
    result_e expected;
};

// An earbud below 50 % blocks the activation of a set whose updaters include its part.
TEST(QtilOtaUpdate, LowEarbudBlocksTheActivation) {
    const battery_case_t cases[] = {
        {"49 %", 49, result_e::FirmwareFailedBatteryLow},
        {"50 %", 50, result_e::Success},
        {"unknown level", 0xFF, result_e::Success},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OtaHeadset h("R");
        ASSERT_TRUE(h.device);
        h.model->application_subcomponents = {0, 1, 2};
        h.model->battery_units = {{2, 0x0001, c.left, 5}, {3, 0x0001, 90, 5}};
        EXPECT_EQ(h.run(pattern(500), {}), c.expected);
        EXPECT_EQ(h.model->activations().size(), c.expected == result_e::Success ? 1u : 0u);
        EXPECT_NE(h.device->get_device_state(), device_state_e::Maintenance);
    }
}

struct status_case_t {
    const char* name;
    std::deque<std::uint8_t> after;
    result_e expected;
    std::size_t pauses;
    // Found in recovery: missing components are let pass, so that it recovers fully.
    bool recovery = false;
};

// What the returned device says of the activation; missing components are asked again
// every 2 s, ten times at most.
TEST(QtilOtaUpdate, ActivationStatusOfTheReturnedDevice) {
    const status_case_t cases[] = {
        {"succeeded", {1}, result_e::Success, 0},
        {"none, without HID DFU", {0}, result_e::Success, 0},
        {"failed", {2}, result_e::FirmwareActivationFailed, 0},
        {"missing components, then done", {5, 5, 1}, result_e::Success, 2},
        {"missing components throughout", {5}, result_e::MissingComponentsDuringActivation, 10},
        {"unrecognised", {9}, result_e::FirmwareActivationFailed, 0},
        {"missing components after recovery", {5}, result_e::Success, 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OtaHeadset h("S", c.recovery ? 4 : 0);
        ASSERT_TRUE(h.device);
        h.model->activation_statuses_after = c.after;
        EXPECT_EQ(h.run(pattern(300), {}), c.expected);
        EXPECT_EQ(h.paused, std::vector<std::chrono::milliseconds>(c.pauses, std::chrono::milliseconds(2000)));
    }
}

// A cancel in the middle of the transfer ends the update as cancelled, with nothing
// activated and the claim released; afterwards a cancel is refused, as no update runs.
TEST(QtilOtaUpdate, CancelDuringTheTransfer) {
    OtaHeadset h("T");
    ASSERT_TRUE(h.device);
    auto bundle = std::make_shared<testing::FakeBundle>();
    bundle->data[component_type_e::Firmware] = pattern(400000);
    bundle->version = "2.1.0";
    auto options = std::make_shared<fw_update_options_t>();
    options->asynchronous = true;
    ASSERT_EQ(h.update->update_firmware_from_bundle(bundle, options, h.listener), result_e::Success);
    ASSERT_TRUE(eventually([&] { return h.model->data_blocks() >= 3; }));
    EXPECT_EQ(h.update->cancel_update(), result_e::Success);
    h.update->wait_for_update();
    ASSERT_TRUE(eventually([&] { return h.listener->count(Listener::Complete) == 1; }));
    EXPECT_EQ(h.listener->snapshot().back().status.result, result_e::UpdateCancelled);
    EXPECT_LT(h.model->data_blocks(), 400000 / 232);
    EXPECT_TRUE(h.model->activations().empty());
    EXPECT_EQ(h.model->releases_seen(), (std::vector<std::uint32_t>{0x0430}));
    EXPECT_FALSE(h.update->is_update_running());
    EXPECT_EQ(h.update->cancel_update(), result_e::InvalidParameter);
}

// A headset that also has HID DFU, updated over the air on USB: its activation passes
// through its DFU mode before it returns, and its activation status must be present.
TEST(QtilOtaUpdate, ActivationOnUsbPassesThroughDfuMode) {
    for (const std::uint8_t status : {1, 0}) {
        SCOPED_TRACE(static_cast<int>(status));
        OtaHeadset h("U");
        ASSERT_TRUE(h.device);
        h.model->dfu_type = 2;
        h.model->activation_statuses_after = {status};
        EXPECT_EQ(h.run(pattern(600), activation(fw_update_value_e::ActivateNow), true, true),
                  status == 1 ? result_e::Success : result_e::FirmwareActivationFailed);
        EXPECT_EQ(h.dfu_visits, 1);
        EXPECT_EQ(h.model->activations(), (std::vector<std::uint16_t>{0}));
    }
}

// A voice-prompt language asked for alone travels to its partition, is activated at
// once without a reboot and becomes the device's language: from a firmware bundle that
// holds it, and from a bundle of the prompts alone, which has no firmware to check.
TEST(QtilOtaUpdate, VoicePromptLanguageBecomesTheDevicesLanguage) {
    for (const auto& firmware : {pattern(100), std::vector<std::uint8_t>{}}) {
        SCOPED_TRACE(firmware.empty() ? "the prompts alone" : "with firmware");
        OtaHeadset h(firmware.empty() ? "X" : "W");
        ASSERT_TRUE(h.device);
        const auto prompts = pattern(900);
        h.more_images[component_type_e::VP_German] = prompts;
        fw_update_options_t options;
        options.update_component = component_type_e::VP_German;
        EXPECT_EQ(h.run(firmware, options), result_e::Success);
        const auto partitions = h.model->partitions();
        ASSERT_EQ(partitions.size(), 1u);
        const auto language = static_cast<std::uint16_t>(static_cast<int>(component_type_e::VP_German) -
                                                         static_cast<int>(component_type_e::VP_English));
        EXPECT_EQ(partitions[0].component, 0x0100);
        EXPECT_EQ(partitions[0].subcomponent, 0x0100 + language);
        EXPECT_EQ(partitions[0].image, prompts);
        EXPECT_EQ(h.model->activations(), (std::vector<std::uint16_t>{0}));
        EXPECT_EQ(h.model->reboots(), 0);
        EXPECT_EQ(h.model->setting({7, 3}), language);
        EXPECT_EQ(h.component_statuses(), (std::vector<fw_update_status_e>{fw_update_status_e::UpdatedWithoutReboot}));
    }
}

// A device back with limited functionality after its activation is asked again, six times
// 5 s apart, to return to normal; the update still ends well.
TEST(QtilOtaUpdate, LimitedFunctionalityAfterActivationIsAskedAgain) {
    OtaHeadset h("Y");
    ASSERT_TRUE(h.device);
    h.model->device_state_after_activation = 6;
    EXPECT_EQ(h.run(pattern(300), {}), result_e::Success);
    EXPECT_EQ(h.paused, std::vector<std::chrono::milliseconds>(6, std::chrono::milliseconds(5000)));
    EXPECT_EQ(h.device->get_device_state(), device_state_e::LimitedFunctionality);
}

// A headset on its own link that does not come back after its activation fails once the
// wait is over.
TEST(QtilOtaUpdate, DeviceThatDoesNotReturnAfterActivation) {
    OtaHeadset h("V", 0, std::chrono::milliseconds(200));
    ASSERT_TRUE(h.device);
    EXPECT_EQ(h.run(pattern(300), {}, false), result_e::DeviceDidNotReturn);
    EXPECT_EQ(h.model->activations(), (std::vector<std::uint16_t>{0}));
}

}  // namespace
}  // namespace ulvor::dci::test
