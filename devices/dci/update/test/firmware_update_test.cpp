#include "dci/update/firmware_update.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "../../io/test/recording_logger.h"
#include "dci/common/errors.h"
#include "update_fakes.h"

namespace {

using namespace ulvor::dci;
using namespace ulvor::dci::testing;
using Level = Logger::warning_level_e;
using Kind = RecordingUpdateListener::kind_e;

// A family's updater whose transfer does what the test asks, and can be held until the
// test lets it go on.
class ScriptedUpdate : public CFirmwareUpdate {
public:
    using CFirmwareUpdate::CFirmwareUpdate;
    using CFirmwareUpdate::is_update_required;

    std::function<void(UpdateProgress&)> transfer;
    std::promise<void> entered;
    std::shared_future<void> release;
    bool use_base = false;

protected:
    void perform_actual_firmware_update(FirmwareBundle& bundle, const fw_update_options_t& options,
                                        UpdateProgress& progress) override {
        if (use_base) {
            CFirmwareUpdate::perform_actual_firmware_update(bundle, options, progress);
            return;
        }
        update_running = true;
        entered.set_value();
        if (release.valid()) release.wait();
        if (transfer) transfer(progress);
        update_running = false;
    }
};

class FirmwareUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        bundle_->data[component_type_e::Firmware] = {1, 2, 3};
        update_ = std::make_shared<ScriptedUpdate>(device_);
        update_->transfer = [](UpdateProgress& p) {
            p.complete_component(result_e::Success, fw_update_status_e::DeviceRebooted);
            p.set_completed(fw_update_status_e::DeviceRebooted);
        };
    }

    // What an update posts to the device's thread holds the device: run it, as the
    // device's thread would.
    void TearDown() override { device_->run_posted_tasks(); }

    result_e run_sync(std::vector<std::pair<fw_update_feature_e, fw_update_value_e>> features = {}) {
        auto options = std::make_shared<fw_update_options_t>();
        options->feature_values = std::move(features);
        return update_->update_firmware_from_bundle(bundle_, options, listener_);
    }

    RecordingLogger log_;
    std::shared_ptr<FakeDevice> device_ = std::make_shared<FakeDevice>();
    std::shared_ptr<FakeBundle> bundle_ = std::make_shared<FakeBundle>();
    std::shared_ptr<RecordingUpdateListener> listener_ = std::make_shared<RecordingUpdateListener>();
    std::shared_ptr<ScriptedUpdate> update_;
};

TEST_F(FirmwareUpdateTest, SuccessfulRebootingUpdateReportsInOrder) {
    EXPECT_EQ(run_sync(), result_e::Success);
    auto events = listener_->snapshot();
    std::vector<Kind> kinds;
    for (const auto& e : events) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::CanProceed, Kind::Started, Kind::ComponentComplete, Kind::Complete}));
    EXPECT_EQ(events.back().status.text, "Update completed, device rebooted");
    EXPECT_EQ(device_->run_posted_tasks(), 0);  // a rebooted device comes back through enumeration
    EXPECT_EQ(log_->count("==== disable sleep"), 1);
    EXPECT_EQ(log_->count("==== enable sleep"), 1);
}

TEST_F(FirmwareUpdateTest, BackgroundAndActivationOptionsMustComeTogether) {
    using F = fw_update_feature_e;
    using V = fw_update_value_e;
    struct Case {
        std::vector<std::pair<F, V>> features;
        result_e result;
    } cases[] = {
        {{{F::BackgroundUpdate, V::PerformBackgroundUpdate}}, result_e::InvalidParameter},
        {{{F::BackgroundUpdate, V::PerformBackgroundUpdate}, {F::WhenToActivate, V::ActivateNow}}, result_e::Success},
        {{{F::WhenToActivate, V::ActivateWhenIdle}}, result_e::InvalidParameter},
        {{{F::BackgroundUpdate, V::PerformRegularUpdate}}, result_e::Success},
    };
    for (const auto& c : cases) {
        listener_->events.clear();
        update_->transfer = [](UpdateProgress& p) { p.set_completed(fw_update_status_e::DeviceRebooted); };
        EXPECT_EQ(run_sync(c.features), c.result);
        device_->run_posted_tasks();
        if (c.result == result_e::InvalidParameter) {
            EXPECT_EQ(listener_->count(Kind::CanProceed), 0);
            EXPECT_EQ(listener_->count(Kind::Complete), 1);
        }
        update_ = std::make_shared<ScriptedUpdate>(device_);
    }
}

TEST_F(FirmwareUpdateTest, FailedDeviceCheckLeavesSleepAlone) {
    device_->accessible = result_e::DeviceBusy;
    EXPECT_EQ(run_sync(), result_e::DeviceBusy);
    EXPECT_EQ(log_->count("==== disable sleep"), 0);
    device_->run_posted_tasks();
    ASSERT_EQ(listener_->count(Kind::Complete), 1);
    EXPECT_EQ(listener_->events.back().status.text, "Device is already under maintenance or is busy");
    EXPECT_EQ(listener_->count(Kind::CanProceed), 0);
}

TEST_F(FirmwareUpdateTest, DecliningListenerEndsUpdateAsCancelled) {
    listener_->proceed = false;
    EXPECT_EQ(run_sync(), result_e::UpdateCancelled);
    EXPECT_EQ(listener_->count(Kind::Started), 0);
    EXPECT_EQ(listener_->count(Kind::Complete), 1);
    EXPECT_EQ(device_->run_posted_tasks(), 0);
}

TEST_F(FirmwareUpdateTest, DeviceThatStaysIsHandedBackOnItsOwnThread) {
    update_->transfer = [](UpdateProgress& p) {
        p.set_update_result(fwu_state_e::Succeeded, fw_update_status_e::UpdatedWithoutReboot);
        p.set_completed();
    };
    EXPECT_EQ(run_sync(), result_e::Success);
    EXPECT_EQ(listener_->count(Kind::Complete), 0);
    EXPECT_EQ(device_->nested_terminated, 1);
    EXPECT_EQ(device_->nested_restarted, 1);
    EXPECT_EQ(device_->run_posted_tasks(), 2);
    EXPECT_EQ(listener_->count(Kind::Complete), 1);
    EXPECT_EQ(device_->initial_queries, 1);
}

TEST_F(FirmwareUpdateTest, ExceptionsBecomeTheResult) {
    update_->transfer = [](UpdateProgress&) { throw dci_exception(result_e::DeviceRejectedFirmware, "nope"); };
    EXPECT_EQ(run_sync(), result_e::DeviceRejectedFirmware);
    update_ = std::make_shared<ScriptedUpdate>(device_);
    update_->transfer = [](UpdateProgress&) { throw std::runtime_error("disk on fire"); };
    EXPECT_EQ(run_sync(), result_e::GenericFailure);
    device_->run_posted_tasks();
    EXPECT_EQ(listener_->events.back().status.text, "disk on fire");
}

TEST_F(FirmwareUpdateTest, DeviceThatDidNotReturnIsCleanedUp) {
    update_->transfer = [](UpdateProgress& p) { p.set_result(result_e::DeviceDidNotReturn, "gone"); };
    EXPECT_EQ(run_sync(), result_e::DeviceDidNotReturn);
    EXPECT_EQ(device_->cleanups, 1);
    EXPECT_EQ(listener_->count(Kind::Complete), 1);
}

TEST_F(FirmwareUpdateTest, BaseTransferDoesNotClaimSuccessAndLeavesMaintenance) {
    update_->use_base = true;
    EXPECT_EQ(run_sync(), result_e::FirmwareUpdateNotSupported);
    EXPECT_EQ(device_->maintenance_entered, 1);
    EXPECT_EQ(device_->maintenance_exited, 1);
    device_->run_posted_tasks();
    auto last = listener_->snapshot().back();
    EXPECT_EQ(last.kind, Kind::Complete);
    EXPECT_EQ(last.status.result, result_e::FirmwareUpdateNotSupported);
    // Without data for the component the bundle is refused before maintenance.
    bundle_->data.clear();
    update_ = std::make_shared<ScriptedUpdate>(device_);
    update_->use_base = true;
    EXPECT_EQ(run_sync(), result_e::FirmwareBundleInvalid);
    EXPECT_EQ(device_->maintenance_entered, 1);
}

TEST_F(FirmwareUpdateTest, ComponentTheDeviceLacks) {
    component_t firmware = device_->get_firmware_component();
    fw_update_options_t options;
    options.update_component = component_type_e::FirmwareLegacy;
    EXPECT_TRUE(update_->is_update_required(firmware, "1.0", *bundle_, options, false));
    EXPECT_THROW(update_->is_update_required(firmware, "1.0", *bundle_, options, true), dci_exception);
    options.feature_values = {{fw_update_feature_e::CanSkipComponents, fw_update_value_e::DontSkipComponents}};
    try {
        update_->is_update_required(firmware, "1.0", *bundle_, options, false);
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::InvalidComponent);
    }
    // The component asked for and in the bundle: always updated, versions only logged.
    options = {};
    EXPECT_FALSE(update_->is_update_required(firmware, "1.0", *bundle_, options, true));
    EXPECT_EQ(log_->count("fw_file_version: '1.2.3', component_version: '1.0'"), 1);
    // Missing from the bundle.
    bundle_->data.clear();
    EXPECT_TRUE(update_->is_update_required(firmware, "1.0", *bundle_, options, false));
    EXPECT_THROW(update_->is_update_required(firmware, "1.0", *bundle_, options, true), dci_exception);
}

TEST_F(FirmwareUpdateTest, CancelOutsideCancellablePhaseIsRefused) {
    EXPECT_EQ(update_->cancel_update(), result_e::InvalidParameter);
    EXPECT_FALSE(update_->is_update_running());
}

TEST_F(FirmwareUpdateTest, SecondAsynchronousUpdateIsRefusedWhileFirstRuns) {
    std::promise<void> go;
    update_->release = go.get_future().share();
    auto entered = update_->entered.get_future();
    auto options = std::make_shared<fw_update_options_t>();
    options->asynchronous = true;
    ASSERT_EQ(update_->update_firmware_from_bundle(bundle_, options, listener_), result_e::Success);
    entered.wait();
    EXPECT_TRUE(update_->is_update_running());
    EXPECT_EQ(update_->update_firmware_from_bundle(bundle_, options, listener_), result_e::UpdateAlreadyRunning);
    EXPECT_EQ(log_->count("Firmware update is already running", Level::Error), 1);
    EXPECT_EQ(update_->cancel_update(), result_e::Success);
    go.set_value();
    update_->wait_for_update();
    EXPECT_EQ(listener_->count(Kind::Complete), 1);
    EXPECT_EQ(listener_->events.back().status.result, result_e::Success);
    EXPECT_EQ(log_->count("[fwu_Qtil_3]: ==== disable sleep"), 1);
}

TEST_F(FirmwareUpdateTest, TwoDevicesKeepTheSystemAwakeTogether) {
    std::vector<bool> awake;
    CFirmwareUpdate::set_stay_awake([&](bool on) { awake.push_back(on); });
    auto other_device = std::make_shared<FakeDevice>();
    other_device->number = 4;
    auto other = std::make_shared<ScriptedUpdate>(other_device);
    std::promise<void> go_first, go_second;
    update_->release = go_first.get_future().share();
    other->release = go_second.get_future().share();
    auto first_in = update_->entered.get_future();
    auto second_in = other->entered.get_future();
    auto options = std::make_shared<fw_update_options_t>();
    options->asynchronous = true;
    ASSERT_EQ(update_->update_firmware_from_bundle(bundle_, options, listener_), result_e::Success);
    ASSERT_EQ(other->update_firmware_from_bundle(bundle_, options, listener_), result_e::Success);
    first_in.wait();
    second_in.wait();
    go_first.set_value();
    update_->wait_for_update();
    go_second.set_value();
    other->wait_for_update();
    other_device->run_posted_tasks();
    CFirmwareUpdate::set_stay_awake({});
    EXPECT_EQ(log_->count("==== disable sleep"), 1);
    EXPECT_EQ(log_->count("==== enable sleep"), 1);
    EXPECT_EQ(log_->count("[fwu_Qtil_4]: ==== enable sleep") + log_->count("[fwu_Qtil_3]: ==== enable sleep"), 1);
    EXPECT_EQ(awake, (std::vector<bool>{true, false}));
}

}  // namespace
