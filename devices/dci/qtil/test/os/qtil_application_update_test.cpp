/*
 * Drives QtilApplicationUpdate through a PDeviceIO on a virtual HID device, with
 * QtilUpgradeService playing the headset's side, and checks the messages sent as well as the
 * result. A test scripts the service first and then calls run() or run_bundle(), which record the
 * update's pauses instead of waiting and turn a dci_exception into a result code and a message.
 * The reconnect callback gives the update a new handle after the service has rebooted. The tests
 * with a table of cases build a fresh service for each row, so that the counts they check belong
 * to that row alone.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../update/test/update_fakes.h"
#include "dci/common/errors.h"
#include "dci/io/pdevice_io.h"
#include "dci/qtil/qtil_application_update.h"
#include "qtil_upgrade_service.h"

namespace ulvor::dci {
namespace {

using test::QtilUpgradeService;
using bytes_t = std::vector<std::uint8_t>;

// Opens the virtual device and hands its handle over to a PDeviceIO. A failed open throws
// DeviceRemoved, the same exception type the update uses, so the callers' catch blocks turn it
// into a result code.
std::shared_ptr<HIDDeviceIO> open_io(platform::sim::VirtualHidDevice& device) {
    std::error_code e;
    auto handle = device.open(e);
    if (!handle) {
        throw dci_exception(result_e::DeviceRemoved, e.message());
    }
    return std::make_shared<PDeviceIO>(std::move(handle), false);
}

// The factor 7 is odd, so 256 successive bytes all differ before the pattern repeats. A chunk
// taken from the wrong place therefore shows: 58 bytes further on, each value is off by 406 mod
// 256 = 150.
bytes_t image_of(std::size_t size) {
    bytes_t image(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return image;
}

// One application upgrade of the simulated service: a bundle with the firmware, the flag
// pair of a firmware update, a recorded sleep and a reconnect that opens the rebooted
// device.
class ApplicationUpgrade : public ::testing::Test {
protected:
    void SetUp() override {
        component.type = component_type_e::Firmware;
        progress = std::make_unique<UpdateProgress>(nullptr, listener);
    }

    // Keeps the image in the fixture as well as in the bundle, so that a test can compare it with
    // what the service committed. The default of 2500 bytes takes more than one request of 1000
    // bytes.
    result_e run(std::size_t image_size = 2500) {
        image = image_of(image_size);
        bundle.data[component_type_e::Firmware] = image;
        return run_bundle();
    }

    // Uses the bundle as the test left it, which lets a test run with a missing or empty image. On
    // a dci_exception the state and resume point are not taken over; only the message and the code
    // are.
    result_e run_bundle() {
        try {
            QtilApplicationUpdate update(open_io(*service.device()), *progress);
            update.sleep = [this](std::chrono::milliseconds d) { slept.push_back(d); };
            // The clock and the pause are replaced together: each pause moves clock_now by its own
            // length, so a time limit runs out after the right number of pauses without any real
            // waiting.
            if (stepped_clock) {
                update.now = [this] { return clock_now; };
                update.sleep = [this](std::chrono::milliseconds d) {
                    slept.push_back(d);
                    clock_now += d;
                };
            }
            update.perform_upgrade(bundle, component, {cancel, running},
                                   [this](std::shared_ptr<HIDDeviceIO>& io, std::chrono::milliseconds wait) {
                                       reconnect_waits.push_back(wait);
                                       // io is a reference to the update's own handle, so the
                                       // upgrade goes on with what is opened here. The service is
                                       // asked for its device again, because after a reboot it is
                                       // no longer the one opened at the start.
                                       io = open_io(*service.device());
                                   });
            final_state = update.state();
            final_resume = update.resume_point();
            return result_e::Success;
        } catch (const dci_exception& e) {
            message = e.message();
            return e.code();
        }
    }

    QtilUpgradeService service;
    std::shared_ptr<testing::RecordingUpdateListener> listener = std::make_shared<testing::RecordingUpdateListener>();
    std::unique_ptr<UpdateProgress> progress;
    testing::FakeBundle bundle;
    component_t component;
    bytes_t image;
    std::atomic<bool> cancel{false};
    std::atomic<bool> running{false};
    std::vector<std::chrono::milliseconds> slept;
    // A clock that moves only by the update's own pauses.
    bool stepped_clock = false;
    QtilApplicationUpdate::clock_t::time_point clock_now{};
    std::vector<std::chrono::milliseconds> reconnect_waits;
    std::string message;
    upgrade_state_e final_state = upgrade_state_e::idle;
    // Starts at a value other than the complete that the tests expect, so their check holds only
    // if the upgrade has written it.
    resume_point_e final_resume = resume_point_e::start;
};

TEST_F(ApplicationUpgrade, PullsTheImageValidatesRebootsAndCommits) {
    // Kept from before the run, since service.device() gives another device after the reboot. The
    // messages recorded here are thus those sent before it.
    auto first = service.device();
    // Two polls that each ask for 40 ms; they must account for every pause in slept, which is
    // compared as a whole below.
    service.set_validation_polls(2, 40);
    ASSERT_EQ(run(), result_e::Success) << message;

    EXPECT_EQ(service.committed_image(), image);
    EXPECT_EQ(service.reboots(), 1);
    // Let go at the end.
    EXPECT_EQ(final_state, upgrade_state_e::idle);
    EXPECT_EQ(final_resume, resume_point_e::complete);
    EXPECT_FALSE(running.load());
    EXPECT_EQ(reconnect_waits, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(90000)});
    EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(40), std::chrono::milliseconds(40)}));

    // Before the reboot, byte for byte: connect, abort, sync with the file id, start, start data.
    const auto features = first->features_set();
    // The rebooting device is not told to let go: its interface is gone.
    ASSERT_EQ(features.size(), 1U);
    EXPECT_EQ(features.front(), (bytes_t{0x03, 0x01, 0x02, 0x00}));
    const auto outputs = first->outputs();
    ASSERT_GE(outputs.size(), 5U);
    // Each report has the full 64 bytes however short its message, which is why only prefixes are
    // compared below. For image data this leaves 58 bytes: 64 less the report id, size byte,
    // opcode, two length bytes and the flag.
    for (const auto& o : outputs) {
        EXPECT_EQ(o.size(), 64U);
    }
    EXPECT_EQ(bytes_t(outputs[0].begin(), outputs[0].begin() + 6), (bytes_t{0x05, 0x03, 0x07, 0x00, 0x00, 0x00}));
    EXPECT_EQ(bytes_t(outputs[1].begin(), outputs[1].begin() + 9),
              (bytes_t{0x05, 0x07, 0x13, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(bytes_t(outputs[2].begin(), outputs[2].begin() + 5), (bytes_t{0x05, 0x03, 0x01, 0x00, 0x00}));
    EXPECT_EQ(bytes_t(outputs[3].begin(), outputs[3].begin() + 5), (bytes_t{0x05, 0x03, 0x15, 0x00, 0x00}));
    // The first data message: 58 image bytes after the flag, the size byte counting opcode and length.
    EXPECT_EQ(bytes_t(outputs[4].begin(), outputs[4].begin() + 6), (bytes_t{0x05, 62, 0x04, 0x00, 59, 0x00}));

    // Chunks of the report's capacity within each request of 1000 bytes, the last flagged.
    const auto data = service.data_messages();
    // The first byte of a data message is its flag, so size() - 1 is its share of the image. The
    // flag marks the last message of the whole image, not the last of each request; the sum shows
    // that the shares add up to the image's size.
    std::size_t total = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        EXPECT_LE(data[i].size() - 1, 58U);
        EXPECT_EQ(data[i][0], i + 1 == data.size() ? 1 : 0) << i;
        total += data[i].size() - 1;
    }
    EXPECT_EQ(total, image.size());
    // 1000 = 17 * 58 + 14: a request ends with a short chunk.
    EXPECT_EQ(data[17].size() - 1, 14U);
    // Connected twice (before and after the reboot), let go once at the end.
    EXPECT_EQ(service.connects(), 2);
    // One abort for two connects: the connect after the reboot is not followed by another.
    EXPECT_EQ(service.aborts(), 1);
}

// A device that keeps asking for more time must not hold the update forever. Its script would last
// 5000 * 40 ms = 200 s; the update gives up at validation_limit, before any reboot or commit.
TEST_F(ApplicationUpgrade, AValidationThatNeverFinishesEndsAtItsTimeLimit) {
    // The device asks for another 40 ms at every poll, for longer than the limit.
    stepped_clock = true;
    service.set_validation_polls(5000, 40);
    EXPECT_EQ(run(300), result_e::FirmwareVerificationFailed);
    EXPECT_EQ(message, "QtilApplicationUpdate::perform_upgrade: validation timed out");
    // Counts the 40 ms pauses alone. Dividing one duration by another gives a whole number, here
    // how many such pauses fit into the limit.
    const auto polls = std::count(slept.begin(), slept.end(), std::chrono::milliseconds(40));
    EXPECT_EQ(polls, QtilApplicationUpdate::validation_limit / std::chrono::milliseconds(40));
    EXPECT_TRUE(service.committed_image().empty());
    EXPECT_EQ(service.reboots(), 0);
    EXPECT_FALSE(running.load());
}

TEST_F(ApplicationUpgrade, ResumesAtPostRebootWithTheCommitOnly) {
    service.set_resume_point(3);
    ASSERT_EQ(run(), result_e::Success) << message;
    // The first synchronisation is preceded by the abort of pending requests, as on any
    // first connect; the device keeps its resume point through it.
    EXPECT_EQ(service.aborts(), 1);
    // No data and no reconnect: the image is already on the device and its reboot is behind it, so
    // neither is repeated.
    EXPECT_TRUE(service.data_messages().empty());
    EXPECT_TRUE(reconnect_waits.empty());
    // Let go at the end.
    EXPECT_EQ(final_state, upgrade_state_e::idle);
    EXPECT_EQ(final_resume, resume_point_e::complete);
    EXPECT_EQ(service.disconnects(), 1);
}

// The simulated device answers the request with at_opcode by an error indication carrying code;
// expected is the result the caller must get.
struct error_case_t {
    std::uint8_t at_opcode;
    std::uint16_t code;
    result_e expected;
};

// Whatever the code, the update sends that same code back in one error response, lets the device
// go once and clears its running flag. The code 0x7777 shows the fallback for one without a result
// of its own.
TEST_F(ApplicationUpgrade, ErrorIndicationIsAnsweredAndEndsTheUpgrade) {
    const error_case_t cases[] = {
        {0x04, 0x0021, result_e::FirmwareFailedBatteryLow},
        {0x04, 0x7777, result_e::GenericFailure},
        {0x01, 0x0058, result_e::DeviceRejectedFirmware},
        {0x16, 0x001E, result_e::KnownFirmwareIssue},
        {0x07, 0x0025, result_e::FirmwareEraseFailed},
        // A failed synchronisation is reported as such, whatever the device said.
        {0x13, 0x0015, result_e::GenericFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        QtilUpgradeService local;
        std::atomic<bool> cancel_flag{false}, running_flag{false};
        bundle.data[component_type_e::Firmware] = image_of(300);
        local.script_error(c.at_opcode, c.code);
        // Every row expects a failure, so an upgrade that ends without throwing leaves Success
        // here and fails the comparison.
        result_e got = result_e::Success;
        try {
            QtilApplicationUpdate update(open_io(*local.device()), *progress);
            update.sleep = [](std::chrono::milliseconds) {};
            update.perform_upgrade(bundle, component, {cancel_flag, running_flag},
                                   [](std::shared_ptr<HIDDeviceIO>&, std::chrono::milliseconds) {});
        } catch (const dci_exception& e) {
            got = e.code();
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(local.error_responses(), std::vector<std::uint16_t>{c.code});
        EXPECT_EQ(local.disconnects(), 1);
        EXPECT_FALSE(running_flag.load());
        EXPECT_TRUE(local.committed_image().empty());
    }
}

// The statuses are the answers to successive connects, in order; connects is the number of
// attempts expected in all.
struct connect_case_t {
    std::vector<std::uint8_t> statuses;
    result_e expected;
    int connects;
};

// Status 2 earns one more attempt, and a second 2 ends the upgrade; 3, 4, 5 and 9 end it at the
// first. In the row {2, 0} the third connect comes after the reboot, beyond the scripted answers,
// and succeeds too.
TEST_F(ApplicationUpgrade, ConnectStatuses) {
    const connect_case_t cases[] = {
        {{2, 0}, result_e::Success, 3},  // one reconnect before, one connect after the reboot
        {{2, 2}, result_e::DeviceIsInInvalidState, 2},
        {{3}, result_e::DeviceIsInInvalidState, 1},
        {{4}, result_e::DeviceBusy, 1},
        {{5}, result_e::CannotStartUpdateInvalidPowerState, 1},
        {{9}, result_e::GenericFailure, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.statuses));
        QtilUpgradeService local;
        local.set_connect_statuses(c.statuses);
        bundle.data[component_type_e::Firmware] = image_of(100);
        std::atomic<bool> cancel_flag{false}, running_flag{false};
        result_e got = result_e::Success;
        try {
            QtilApplicationUpdate update(open_io(*local.device()), *progress);
            update.sleep = [](std::chrono::milliseconds) {};
            // The first row gets past the reboot, so this callback has to open the rebooted
            // device; the failing rows end at the connect.
            update.perform_upgrade(bundle, component, {cancel_flag, running_flag},
                                   [&local](std::shared_ptr<HIDDeviceIO>& io, std::chrono::milliseconds) {
                                       io = open_io(*local.device());
                                   });
        } catch (const dci_exception& e) {
            got = e.code();
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(local.connects(), c.connects);
    }
}

// The id differs from the one sent, 0x01020304, in its last byte only. The refusal comes before
// any image data, and the device is still let go.
TEST_F(ApplicationUpgrade, ForeignFileIdIsRefused) {
    service.set_file_id(0x01020305);
    EXPECT_EQ(run(), result_e::InvalidFirmwareFileId);
    EXPECT_EQ(message, "QtilApplicationUpdate::upgrade_sync_req: unexpected file_id");
    EXPECT_TRUE(service.data_messages().empty());
    EXPECT_EQ(service.disconnects(), 1);
}

// The limit is the image size itself: offset 2501 of 2500 bytes is refused, while 2500 leaves zero
// bytes to send and is valid.
TEST_F(ApplicationUpgrade, RequestBeyondTheImageIsRefusedAndOneAtTheEndGetsAnEmptyLastChunk) {
    service.set_next_request_offset(2501);
    EXPECT_EQ(run(), result_e::GenericFailure);
    EXPECT_EQ(message, "QtilApplicationUpdate::perform_upgrade: device requested invalid chunk");

    QtilUpgradeService at_end;
    at_end.set_next_request_offset(2500);
    bundle.data[component_type_e::Firmware] = image_of(2500);
    std::atomic<bool> cancel_flag{false}, running_flag{false};
    QtilApplicationUpdate update(open_io(*at_end.device()), *progress);
    // Called without a catch, as this upgrade must succeed; googletest reports an exception that
    // escapes as a failure.
    update.perform_upgrade(bundle, component, {cancel_flag, running_flag},
                           [&at_end](std::shared_ptr<HIDDeviceIO>& io, std::chrono::milliseconds) {
                               io = open_io(*at_end.device());
                           });
    ASSERT_EQ(at_end.data_messages().size(), 1U);
    // The flag for the last chunk alone, with no image byte after it: the device still has to
    // learn that the image is complete.
    EXPECT_EQ(at_end.data_messages()[0], bytes_t{0x01});
}

// Calls run_bundle(), since run() would fill in an image. A missing entry and an empty one give
// the same code and differ in the message. The device is opened in both cases but receives
// nothing, not even the connect.
TEST_F(ApplicationUpgrade, BundleWithoutTheImageFailsBeforeAnyIo) {
    EXPECT_EQ(run_bundle(), result_e::FirmwareBundleInvalid);
    EXPECT_EQ(message, "Invalid firmware bundle");
    bundle.data[component_type_e::Firmware] = {};
    EXPECT_EQ(run_bundle(), result_e::FirmwareBundleInvalid);
    EXPECT_EQ(message, "Empty firmware file");
    EXPECT_TRUE(service.device()->features_set().empty());
    EXPECT_TRUE(service.device()->outputs().empty());
}

// The flag is set before the start, so the cancel is noticed before the first data message. The
// connection had been made by then, hence the one disconnect.
TEST_F(ApplicationUpgrade, CancelEndsTheTransferAndTheRunningFlagFallsBack) {
    cancel = true;
    EXPECT_EQ(run(), result_e::UpdateCancelled);
    EXPECT_TRUE(service.data_messages().empty());
    EXPECT_FALSE(running.load());
    EXPECT_EQ(service.disconnects(), 1);
}

TEST_F(ApplicationUpgrade, AnswersOfOtherOpcodesAreSkipped) {
    // A stray commit request before the abort confirmation is read past.
    service.push_before_next_answer({0x06, 0x03, 0x0F, 0x00, 0x00});
    ASSERT_EQ(run(), result_e::Success) << message;
    EXPECT_EQ(service.committed_image(), image);
}

// An error indication read as 6 bytes has no room for its code: the wait ends as a
// malformed answer, nothing past what was read is taken and nothing is answered.
TEST_F(ApplicationUpgrade, ErrorIndicationWithoutRoomForItsCodeIsMalformed) {
    auto device = platform::sim::VirtualHidDevice::create({
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
        0x85, 0x03, 0x09, 0x02, 0x75, 0x08, 0x95, 0x03, 0xB1, 0x02,
        0x85, 0x05, 0x09, 0x03, 0x95, 0x3F, 0x91, 0x02,
        0x85, 0x06, 0x09, 0x04, 0x95, 0x07, 0x81, 0x02,
        0xC0,
    });
    // The callbacks are stored in the device itself; a shared_ptr captured in them would keep the
    // device alive through its own members and it would never be freed.
    std::weak_ptr<platform::sim::VirtualHidDevice> weak = device;
    device->on_set_feature([weak](std::span<const std::uint8_t>) {
        if (auto d = weak.lock()) {
            d->push_input({0x06, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
        }
        return std::error_code{};
    });
    device->on_output([weak](std::span<const std::uint8_t>) {
        if (auto d = weak.lock()) {
            // The size byte announces 5 bytes but 4 follow, and the length field announces 2 bytes
            // of code of which none is there.
            d->push_input({0x06, 0x05, 0x11, 0x00, 0x02, 0x00});
        }
        return std::error_code{};
    });
    bundle.data[component_type_e::Firmware] = image_of(100);
    QtilApplicationUpdate update(open_io(*device), *progress);
    update.sleep = [](std::chrono::milliseconds) {};
    // Has its own catch because run() opens the service's device, not the one built here.
    try {
        update.perform_upgrade(bundle, component, {cancel, running},
                               [](std::shared_ptr<HIDDeviceIO>&, std::chrono::milliseconds) {});
        FAIL() << "no failure";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::CommandUnexpectedPacket);
        EXPECT_EQ(e.message(), "QtilApplicationUpdate::upgrade_abort_req failed");
    }
    // The abort only: no error response followed it.
    EXPECT_EQ(device->outputs().size(), 1u);
    EXPECT_FALSE(running.load());
}

TEST_F(ApplicationUpgrade, HostVersion) {
    QtilApplicationUpdate update(open_io(*service.device()), *progress);
    // Zero differs from each of the expected numbers, so all three must come from the call.
    std::uint16_t major = 0, minor = 0, patch = 0;
    update.upgrade_host_version(major, minor, patch);
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(patch, 7);
}

}  // namespace
}  // namespace ulvor::dci
