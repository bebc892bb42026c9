#include "dci/update/dfu_updater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>

#include "../../../io/test/recording_logger.h"
#include "../update_fakes.h"
#include "dci/common/errors.h"
#include "platform/sim/virtual_dfu_device.h"
#include "usb_dfu_transport.h"

namespace {

using namespace ulvor::dci;
using namespace ulvor::dci::testing;
using namespace std::chrono_literals;
using ulvor::platform::sim::VirtualDfuDevice;
using Kind = RecordingUpdateListener::kind_e;

constexpr std::uint16_t kVendor = 0x1395;
constexpr std::uint16_t kProduct = 0x0074;

// The test's time: it moves only as the updater sleeps, and the simulated device, handed
// the same clock, programs and manifests by it.
class SteppedClock {
public:
    dfu_clock_t updater() {
        return {[this] { return now_; },
                [this](std::chrono::milliseconds d) {
                    slept_.push_back(d);
                    now_ += d;
                }};
    }
    std::function<std::chrono::steady_clock::time_point()> device() {
        return [this] { return now_; };
    }
    const std::vector<std::chrono::milliseconds>& slept() const { return slept_; }

private:
    std::chrono::steady_clock::time_point now_{};
    std::vector<std::chrono::milliseconds> slept_;
};

std::vector<std::uint8_t> payload(std::size_t n) {
    std::vector<std::uint8_t> p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return p;
}

class DfuUpdaterTest : public ::testing::Test {
protected:
    void make_device(VirtualDfuDevice::config_t config) { dfu_ = VirtualDfuDevice::create(config); }

    std::unique_ptr<DfuTransport> transport() {
        return std::make_unique<UsbDfuTransport>(
            std::make_unique<PUSBIO>(dfu_->open(), kDfuInterfaceClass, kDfuInterfaceSubclass));
    }

    // Runs the updater as a family would, installing a new transport after every
    // re-enumeration; returns how often it had to wait for one.
    int run_to_end(DfuUpdater& updater) {
        int reenumerations = 0;
        for (int steps = 0; steps < 100000; ++steps) {
            const int r = updater.run();
            if (r == DfuUpdater::kFinished) return reenumerations;
            if (r == DfuUpdater::kWaitForReenumeration) {
                ++reenumerations;
                updater.set_transport(transport());
            }
        }
        ADD_FAILURE() << "the updater never finished";
        return reenumerations;
    }

    // Without a clock, the waits are recorded and not slept.
    std::unique_ptr<DfuUpdater> updater_for(const std::vector<std::uint8_t>& image,
                                            std::optional<dfu_clock_t> clock = std::nullopt) {
        if (!clock) {
            clock = dfu_clock_t{{}, [this](std::chrono::milliseconds d) { slept_.push_back(d); }};
        }
        auto u = std::make_unique<DfuUpdater>(counters_, progress_, image, dfu_device_ids_t{kVendor, kProduct},
                                              std::move(*clock));
        u->set_transport(transport());
        return u;
    }

    RecordingLogger log_;
    std::shared_ptr<VirtualDfuDevice> dfu_;
    retry_counters_t counters_{fwu_state_e::InProgress};
    std::shared_ptr<RecordingUpdateListener> listener_ = std::make_shared<RecordingUpdateListener>();
    UpdateProgress progress_{std::make_shared<FakeDevice>(), listener_};
    std::vector<std::chrono::milliseconds> slept_;
};

TEST_F(DfuUpdaterTest, FullDownloadToVirtualDevice) {
    make_device({.transfer_size = 64});
    const auto image = make_dfu_image(payload(128), kVendor, kProduct);
    auto updater = updater_for(image);
    EXPECT_EQ(run_to_end(*updater), 0);
    EXPECT_EQ(counters_.state, fwu_state_e::Succeeded);
    EXPECT_EQ(dfu_->image(), payload(128));
    // Two data blocks, then the zero-length block that ends the download.
    EXPECT_EQ(dfu_->block_numbers(), (std::vector<std::uint16_t>{0, 1}));
    EXPECT_TRUE(dfu_->manifested());
    EXPECT_EQ(dfu_->resets(), 1);
    using S = VirtualDfuDevice;
    EXPECT_EQ(dfu_->states_seen(),
              (std::vector<std::uint8_t>{S::dfuIDLE, S::dfuDNLOAD_SYNC, S::dfuDNLOAD_IDLE, S::dfuDNLOAD_SYNC,
                                         S::dfuDNLOAD_IDLE, S::dfuMANIFEST_SYNC, S::dfuMANIFEST,
                                         S::dfuMANIFEST_WAIT_RESET, S::appIDLE}));
    EXPECT_EQ(slept_, (std::vector<std::chrono::milliseconds>{6000ms}));
    // Progress is relative to the whole file, suffix included; the first report only logs.
    auto events = listener_->snapshot();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::Progress);
    EXPECT_EQ(events[0].status.percent, 128u * 100 / 144);
}

TEST_F(DfuUpdaterTest, BusyDeviceIsPolledUntilReady) {
    make_device({.transfer_size = 256});
    dfu_->report_busy_polls(3);
    const auto image = make_dfu_image(payload(10), kVendor, kProduct);
    auto updater = updater_for(image);
    run_to_end(*updater);
    EXPECT_EQ(counters_.state, fwu_state_e::Succeeded);
    EXPECT_EQ(log_->count("device reports 'download busy' while in DFU mode, wait..."), 3);
}

// A device that states its own programming and manifestation times cannot answer before
// they have passed: the updater waits each poll timeout the device gives before it speaks
// to it again, so nothing is stalled and the manifestation is not cut short by the reset.
TEST_F(DfuUpdaterTest, EachPollTimeoutIsWaitedBeforeTheNextRequest) {
    for (bool tolerant : {false, true}) {
        SteppedClock clock;
        make_device({.transfer_size = 64, .manifestation_tolerant = tolerant, .poll_timeout = 3ms,
                     .manifest_poll_timeout = 7ms, .clock = clock.device()});
        counters_ = {fwu_state_e::InProgress};
        const auto image = make_dfu_image(payload(64 * 3 + 10), kVendor, kProduct);
        auto updater = updater_for(image, clock.updater());
        run_to_end(*updater);
        EXPECT_EQ(counters_.state, fwu_state_e::Succeeded) << tolerant;
        EXPECT_EQ(dfu_->image(), payload(64 * 3 + 10)) << tolerant;
        EXPECT_EQ(dfu_->early_requests(), 0) << tolerant;
        EXPECT_TRUE(dfu_->manifested()) << tolerant;
        // Four blocks, each programmed in 3 ms; the wait after the end of the download; the
        // manifestation.
        EXPECT_EQ(dfu_->poll_timeouts_given(), (std::vector<std::chrono::milliseconds>{3ms, 3ms, 3ms, 3ms, 7ms}))
            << tolerant;
        EXPECT_EQ(clock.slept(), (std::vector<std::chrono::milliseconds>{3ms, 3ms, 3ms, 3ms, 6000ms, 7ms})) << tolerant;
        EXPECT_EQ(log_->count("device reports 'download busy' while in DFU mode, wait..."), tolerant ? 8 : 4);
    }
}

// 'Download busy' is bounded in time, not in polls. Each poll timeout a device gives is
// waited, but never longer than kDfuLongestPollWait: a device that answers a garbled
// bwPollTimeout of hours is asked again within seconds and written when it is in fact
// ready. One busy for longer than the grace past its longest wait is given up on, one wait
// later at most, whatever it asks for. On the test's clock, which the device shares.
TEST_F(DfuUpdaterTest, PollTimeoutsAreWaitedUpToABoundAndBusyIsBoundedInTime) {
    constexpr std::chrono::milliseconds hours{0xFFFFFF};  // the largest bwPollTimeout: 4.6 hours
    constexpr int for_good = 1 << 30;
    struct Case {
        const char* name;
        std::chrono::milliseconds programs;              // the time each block takes
        std::optional<std::chrono::milliseconds> states;  // the poll timeout it gives instead
        int busy_polls;                                   // busy answers before it is ready
        std::chrono::milliseconds wait;                   // each wait of the updater
        fwu_state_e outcome;
    } cases[] = {
        {"programs a block in 20 ms", 20ms, {}, 0, 20ms, fwu_state_e::Succeeded},
        {"programs a block in 200 ms", 200ms, {}, 0, 200ms, fwu_state_e::Succeeded},
        {"busy for a hundred polls without a poll timeout", 0ms, {}, 100, kDfuBusyRepoll, fwu_state_e::Succeeded},
        {"states hours, programs a block in 20 ms", 20ms, hours, 0, kDfuLongestPollWait, fwu_state_e::Succeeded},
        {"busy for good without a poll timeout", 0ms, {}, for_good, kDfuBusyRepoll, fwu_state_e::Failed},
        {"busy for good, stating 200 ms", 0ms, 200ms, for_good, 200ms, fwu_state_e::Failed},
        {"busy for good, stating hours", 0ms, hours, for_good, kDfuLongestPollWait, fwu_state_e::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLogger log;
        SteppedClock clock;
        // The manifestation states its time as the blocks do.
        const auto manifests = c.states ? std::min(*c.states, kDfuLongestPollWait) : 50ms;
        make_device({.transfer_size = 64, .poll_timeout = c.programs, .manifest_poll_timeout = 50ms,
                     .stated_poll_timeout = c.states, .clock = clock.device()});
        dfu_->report_busy_polls(c.busy_polls);
        counters_ = {fwu_state_e::InProgress};
        const auto image = make_dfu_image(payload(100), kVendor, kProduct);
        auto updater = updater_for(image, clock.updater());
        run_to_end(*updater);
        EXPECT_EQ(counters_.state, c.outcome);
        // A wait cut short of what the device asked for is told.
        EXPECT_EQ(log->count("device asks for a poll timeout of 16777215ms", LineRecorder::level_t::Warning) > 0,
                  c.states == hours);
        // The waits while the blocks are programmed come before the one after the download.
        const auto& slept = clock.slept();
        const auto finish = std::find(slept.begin(), slept.end(), DfuUpdater::kFinishWait);
        const std::vector<std::chrono::milliseconds> busy_waits(slept.begin(), finish);
        ASSERT_FALSE(busy_waits.empty());
        EXPECT_EQ(std::count(busy_waits.begin(), busy_waits.end(), c.wait), std::ssize(busy_waits));
        if (c.outcome == fwu_state_e::Succeeded) {
            ASSERT_NE(finish, slept.end());
            EXPECT_EQ(std::vector(finish + 1, slept.end()), std::vector{manifests});
            EXPECT_EQ(dfu_->image(), payload(100));
            EXPECT_TRUE(dfu_->manifested());
            EXPECT_EQ(dfu_->early_requests(), 0);
        } else {
            const auto busy = std::accumulate(busy_waits.begin(), busy_waits.end(), 0ms);
            const auto longest = c.wait == kDfuBusyRepoll ? 0ms : c.wait;
            EXPECT_GT(busy, longest + kDfuBusyGrace);
            EXPECT_LE(busy, longest + kDfuBusyGrace + c.wait);
            EXPECT_EQ(updater->stage(), DfuUpdater::stage_e::Stopped);
            EXPECT_EQ(dfu_->image().size(), 64u);
            EXPECT_EQ(log->count("past its poll timeout of"), 1);
        }
    }
}

TEST_F(DfuUpdaterTest, ConsecutiveBlockFailuresAreCounted) {
    for (int stalls : {29, 30}) {
        make_device({.transfer_size = 64});
        dfu_->stall_next_blocks(stalls);
        counters_ = {fwu_state_e::InProgress};
        const auto image = make_dfu_image(payload(100), kVendor, kProduct);
        auto updater = updater_for(image);
        run_to_end(*updater);
        EXPECT_EQ(counters_.state, stalls == 29 ? fwu_state_e::Succeeded : fwu_state_e::Failed) << stalls;
        EXPECT_EQ(dfu_->image().size(), stalls == 29 ? 100u : 0u) << stalls;
    }
}

TEST_F(DfuUpdaterTest, DeviceInApplicationModeIsDetachedFirst) {
    make_device({.transfer_size = 64, .start_in_app_mode = true});
    counters_ = {fwu_state_e::NotStarted};
    const auto image = make_dfu_image(payload(64), kVendor, kProduct);
    auto updater = updater_for(image);
    EXPECT_EQ(updater->run(), DfuUpdater::kWaitForReenumeration);
    EXPECT_EQ(updater->stage(), DfuUpdater::stage_e::Init);
    updater->set_transport(transport());
    counters_.state = fwu_state_e::InProgress;
    run_to_end(*updater);
    EXPECT_EQ(counters_.state, fwu_state_e::Succeeded);
    EXPECT_EQ(dfu_->image(), payload(64));
}

TEST_F(DfuUpdaterTest, ManifestationTolerantDeviceReenumeratesBeforeReboot) {
    make_device({.transfer_size = 64, .manifestation_tolerant = true});
    const auto image = make_dfu_image(payload(64), kVendor, kProduct);
    auto updater = updater_for(image);
    EXPECT_EQ(run_to_end(*updater), 1);
    EXPECT_EQ(counters_.state, fwu_state_e::Succeeded);
    EXPECT_EQ(dfu_->resets(), 2);
}

TEST_F(DfuUpdaterTest, RejectedFileStopsWithException) {
    make_device({.transfer_size = 64});
    dfu_->reject_with(VirtualDfuDevice::errFILE);
    const auto image = make_dfu_image(payload(640), kVendor, kProduct);
    auto updater = updater_for(image);
    EXPECT_EQ(updater->run(), DfuUpdater::kCallAgain);  // Init
    EXPECT_EQ(updater->run(), DfuUpdater::kCallAgain);  // the block the device refuses
    try {
        updater->run();
        FAIL() << "no exception";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceRejectedFirmware);
        EXPECT_STREQ(e.what(), "Firmware binary was rejected by the device, file is invalid");
    }
    EXPECT_EQ(counters_.state, fwu_state_e::Rejected);
    EXPECT_EQ(updater->stage(), DfuUpdater::stage_e::Stopped);
}

TEST_F(DfuUpdaterTest, UnplugDuringDownloadThrowsRemoved) {
    make_device({.transfer_size = 64});
    const auto image = make_dfu_image(payload(640), kVendor, kProduct);
    auto updater = updater_for(image);
    updater->run();
    updater->run();
    dfu_->unplug();
    try {
        updater->run();
        FAIL() << "no exception";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceRemoved);
    }
}

TEST_F(DfuUpdaterTest, ImagesThatDoNotFitTheDeviceAreRefusedBeforeDownload) {
    auto good = make_dfu_image(payload(64), kVendor, kProduct);
    auto bad_crc = good;
    bad_crc[3] ^= 0xFF;
    auto bad_signature = make_dfu_image(payload(64), kVendor, kProduct);
    bad_signature[bad_signature.size() - 8] = 'X';
    struct Case {
        const char* name;
        std::vector<std::uint8_t> image;
        bool accepted;
    } cases[] = {
        {"shorter than its suffix", {1, 2, 3, 4, 5}, false},
        {"suffix only", std::vector<std::uint8_t>(good.end() - 16, good.end()), false},
        {"bad crc", bad_crc, false},
        {"bad signature", bad_signature, false},
        {"other product", make_dfu_image(payload(64), kVendor, 0x0075), false},
        {"other vendor", make_dfu_image(payload(64), 0x0483, kProduct), false},
        {"any device", make_dfu_image(payload(64), 0xFFFF, 0xFFFF), true},
        {"this device", good, true},
    };
    for (const auto& c : cases) {
        make_device({.transfer_size = 64});
        counters_ = {fwu_state_e::InProgress};
        auto updater = updater_for(c.image);
        run_to_end(*updater);
        EXPECT_EQ(counters_.state, c.accepted ? fwu_state_e::Succeeded : fwu_state_e::InvalidImage) << c.name;
        EXPECT_EQ(dfu_->block_numbers().empty(), !c.accepted) << c.name;
    }
    EXPECT_THROW(progress_.set_update_result(fwu_state_e::InvalidImage), dci_exception);
}

TEST(RetryCounters, OnlyNotStartedAndInProgressHaveCounters) {
    RecordingLogger log;
    retry_counters_t c{fwu_state_e::InProgress};
    for (int i = 0; i < 29; ++i) EXPECT_TRUE(c.next());
    EXPECT_FALSE(c.next());
    c.reset(fwu_state_e::InProgress);
    EXPECT_TRUE(c.next());
    c.state = fwu_state_e::Succeeded;
    EXPECT_FALSE(c.next());
    EXPECT_EQ(log->count("state_tracker: invalid parameter for counter tracker [10]"), 1);
}

}  // namespace
