/*
 * Checks how UpdateProgress turns stages, offsets and final states into listener calls and a
 * status record. A test drives the object through its setters, then reads either the recorded
 * events or the record itself. Everything runs on the test's own thread, which is why the event
 * list is read without its lock. Where a test builds further UpdateProgress objects, they report
 * to the fixture's listener too, so event counts would include theirs.
 */
#include "dci/update/update_progress.h"

#include <gtest/gtest.h>

#include "../../io/test/recording_logger.h"
#include "dci/common/errors.h"
#include "update_fakes.h"

namespace {

using namespace ulvor::dci;
using namespace ulvor::dci::testing;

// GoogleTest builds a new fixture for each test, so counts start at zero. progress_ is declared
// last because its initializer uses the other two members, which are constructed in order of
// declaration.
class UpdateProgressTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingUpdateListener> listener_ = std::make_shared<RecordingUpdateListener>();
    std::shared_ptr<Device> device_ = std::make_shared<FakeDevice>();
    UpdateProgress progress_{device_, listener_};
};

TEST_F(UpdateProgressTest, StagesCountEqually) {
    progress_.add_stage("erase", 10);
    progress_.add_stage("write", 200);
    progress_.add_stage("verify", 10);
    progress_.set_current_stage(1);
    progress_.report_stage_progress(0);  // the first report only starts the measurement
    EXPECT_EQ(listener_->count(RecordingUpdateListener::Progress), 0);
    progress_.report_stage_progress(50);
    ASSERT_EQ(listener_->count(RecordingUpdateListener::Progress), 1);
    // Each of the three stages is worth a third, whatever its size: one stage done and 50 of 200
    // in the second is (1 + 0.25) / 3 = 41.67%, cut to 41. Weighting by size would give 60 of 220,
    // or 27.
    EXPECT_EQ(listener_->events.back().status.percent, 41u);

    try {
        // Stages are numbered from 0, so with three of them 3 is the first invalid index. The try
        // block is there to compare the message too, which EXPECT_THROW does not do.
        progress_.set_current_stage(3);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Invalid stage selected [3], only have 3 stages");
    }
    EXPECT_THROW(progress_.set_stage(5, "x", 1), std::logic_error);
    // Without stages there is nothing to measure against, and a report is then an error, not a
    // silent no-op.
    progress_.clear_stages();
    try {
        progress_.report_stage_progress(1);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No progress stage(s) available");
    }
}

TEST_F(UpdateProgressTest, RepeatedPercentNotifiesOnce) {
    progress_.set_percent(40u, true);
    progress_.set_percent(40u, true);
    EXPECT_EQ(listener_->count(RecordingUpdateListener::Progress), 1);
    // Passing false drops the percentage from the record. That is a change even though the number
    // is the same, so it notifies again.
    progress_.set_percent(40u, false);
    EXPECT_EQ(listener_->count(RecordingUpdateListener::Progress), 2);
    EXPECT_FALSE(listener_->events.back().status.percent);
}

TEST_F(UpdateProgressTest, FirstReportAfterComponentOnlyLogsAndLargeImagesDoNotOverflow) {
    // The first report is silent and the second gives the one notification expected below.
    progress_.report_progress(10, 100);
    progress_.report_progress(20, 100);
    EXPECT_EQ(listener_->count(RecordingUpdateListener::Progress), 1);
    // Completing a component starts the measurement anew, so the report of 30 is again a silent
    // first one and the count stays at 1.
    progress_.complete_component(result_e::Success, fw_update_status_e::DeviceRebooted);
    progress_.report_progress(30, 100);
    EXPECT_EQ(listener_->count(RecordingUpdateListener::Progress), 1);
    // Offsets past 4 GiB: the percentage is still right.
    progress_.report_progress(3'000'000'000ull * 2, 8'000'000'000ull);
    // 6,000,000,000 of 8,000,000,000 is 75%. Both numbers are above 4,294,967,295, the most 32
    // bits can hold, so a narrowed offset or total would show here.
    ASSERT_EQ(listener_->count(RecordingUpdateListener::Progress), 2);
    EXPECT_EQ(listener_->events.back().status.percent, 75u);
    // The explicit 64-bit types choose the overload taking an offset and a total, not the one
    // taking a percentage and a flag.
    progress_.set_percent(std::uint64_t{5}, std::uint64_t{0});  // a total of 0 gives 0, no division
    EXPECT_EQ(listener_->events.back().status.percent, 0u);
}

TEST_F(UpdateProgressTest, UpdateResultByState) {
    struct Case {
        fwu_state_e state;
        result_e result;
        const char* text;
    } cases[] = {
        {fwu_state_e::InProgress, result_e::GenericFailure, "Update failed"},
        {fwu_state_e::Failed, result_e::GenericFailure, "Firmware update failed, generic failure"},
        {fwu_state_e::CancelRequested, result_e::UpdateCancelled, "Update cancelled"},
        {fwu_state_e::Rejected, result_e::DeviceRejectedFirmware,
         "Firmware update failed, because device rejected firmware binary"},
        {fwu_state_e::InvalidState, result_e::DeviceIsInInvalidState,
         "Firmware update failed, because device is in invalid state during firmware update which could not be "
         "cleared"},
    };
    // A fresh object per row, because a result that is already set can survive a later state, as
    // the removed device below shows.
    for (const auto& c : cases) {
        UpdateProgress p(device_, listener_);
        p.set_update_result(c.state);
        EXPECT_EQ(p.result(), c.result);
        EXPECT_EQ(p.status_record().text, c.text);
    }
    // The earlier DeviceRemoved must stay: InProgress alone would give GenericFailure, as in the
    // table, and hide the real cause.
    UpdateProgress removed(device_, listener_);
    removed.set_result(result_e::DeviceRemoved, "gone");
    removed.set_update_result(fwu_state_e::InProgress);
    EXPECT_EQ(removed.result(), result_e::DeviceRemoved);

    // Being up to date ends the update as completed, with its own status to tell it from an
    // installed image.
    UpdateProgress latest(device_, listener_);
    latest.set_update_result(fwu_state_e::UpToDate);
    EXPECT_EQ(latest.status(), fw_update_status_e::RunningLatestFirmware);
    EXPECT_EQ(latest.stage(), fw_update_stage_e::UpdateCompleted);

    // An invalid image is thrown as a dci_exception carrying the result code, unlike the failures
    // in the table, which are only recorded.
    try {
        UpdateProgress(device_, listener_).set_update_result(fwu_state_e::InvalidImage);
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::FirmwareBundleInvalid);
        EXPECT_STREQ(e.what(), "Firmware bundle contains invalid firmware image");
    }
}

TEST_F(UpdateProgressTest, FinishSuccessTextFollowsStatus) {
    progress_.set_update_result(fwu_state_e::Succeeded, fw_update_status_e::UpdatedWithoutReboot);
    progress_.set_completed();
    progress_.finish_success();
    EXPECT_EQ(progress_.status_record().text,
              "Update completed, device does not require reboot and activated the update");
    // The logger has to exist before finish_success() runs to catch its message. Here no completed
    // stage was set, so the text is the general one and the odd stage is logged.
    RecordingLogger log;
    UpdateProgress early(device_, listener_);
    early.finish_success();
    EXPECT_EQ(early.status_record().text, "Update completed");
    // The sum accepts either stage name but requires exactly one such message in total.
    EXPECT_EQ(log->count("unexpected stage [UpdateStarted]") + log->count("unexpected stage [Unknown]"), 1);
}

TEST_F(UpdateProgressTest, DecliningListenerGetsOneCancelledCompletion) {
    listener_->proceed = false;
    EXPECT_FALSE(progress_.ask_can_proceed());
    // The refusal still produces a completion, though no start was ever announced, so a listener
    // must cope with Complete without Started.
    ASSERT_EQ(listener_->count(RecordingUpdateListener::Complete), 1);
    EXPECT_EQ(listener_->count(RecordingUpdateListener::Started), 0);
    EXPECT_EQ(listener_->events.back().status.result, result_e::UpdateCancelled);
    EXPECT_EQ(listener_->events.back().status.text, "Update cancelled");
}

TEST_F(UpdateProgressTest, ComponentNotificationsNameTheReportingDevice) {
    auto nested = std::make_shared<FakeDevice>();
    component_t c;
    c.type = component_type_e::Firmware;
    c.name = "Headset";
    c.vendor_id = 0x1395;
    progress_.start_component(c, nested);
    progress_.set_text("writing");
    EXPECT_EQ(listener_->events.back().device, nested);
    progress_.complete_component(result_e::Success, fw_update_status_e::DeviceRebooted);
    // The completion itself still names the nested device; only notifications after it go back to
    // the main one, as the last check shows.
    EXPECT_EQ(listener_->events.back().device, nested);
    EXPECT_EQ(listener_->events.back().status.component_name, "Headset");
    progress_.set_text("after");
    EXPECT_EQ(listener_->events.back().device, device_);
}

}  // namespace
