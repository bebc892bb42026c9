// The DECT firmware-update engine against the simulated module's update side, in both
// dialects: a base update to completion with its image checked by the module, the multi-CRC
// check, a headset update, the same firmware, a device without a fitting image, cancel,
// the time-out with its one re-enable, the dialect's feature step and its mismatch, and
// the update mode switched off after a failed run. Waits are counted on a stepped clock.

#include <gtest/gtest.h>

#include "../../../common/test/recording_logger.h"
#include "../kelbrin_test_image.h"
#include "dci/common/errors.h"
#include "dci/io/device_io_broker.h"
#include "dci/rtx/kelbrin_fwu.h"
#include "dect_update_peer.h"
#include "rtx_test_timing.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;
using namespace kelbrin;

const fwu_date_t old_date{0x23, 0x01, 0x02, 0x03, 0x04};
const fwu_date_t image_date{0x24, 0x05, 0x06, 0x07, 0x08};
constexpr std::uint32_t base_id = 0x1234;
constexpr std::uint32_t headset_id = 0x5678;

class OneImageBundle : public FirmwareBundle {
public:
    explicit OneImageBundle(std::vector<std::uint8_t> image)
        : image_(std::make_shared<const std::vector<std::uint8_t>>(std::move(image))) {}
    std::shared_ptr<const std::vector<std::uint8_t>> get_component(const component_t&) override { return image_; }
    bool has_component(const component_t&) override { return true; }
    bool get_component_details(const component_t&, const std::string&, std::string&) override { return false; }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> image_;
};

test_area_t image_area(std::uint32_t device, std::uint32_t start) {
    test_area_t a;
    a.start = start;
    a.size = 0x20000;
    a.device_id = device;
    a.date = image_date;
    a.blocks = {{start, test_data(0x300, 1)}, {start + 0x1000, test_data(0x181, 2)}, {start + 0x2000, test_data(0x40, 3)}};
    return a;
}

template <typename P>
struct EngineFixture {
    EngineFixture() : image(make_test_image(image_area(base_id, 0x10000), image_area(headset_id, 0x80000))), bundle(image) {
        broker->add_io(module.open_io());
    }
    ~EngineFixture() { broker->remove_io(); }

    typename DectUpdatePeer<P>::device_t base(fwu_date_t date = old_date, std::uint8_t mode = 0x01) const {
        return {0, base_id, mode, date, 0x10000, 0x20000};
    }
    typename DectUpdatePeer<P>::device_t headset(fwu_date_t date = old_date) const {
        return {1, headset_id, 0x01, date, 0x80000, 0x20000};
    }
    fwu_target_t target(bool base_station) const {
        fwu_target_t t;
        t.base_station = base_station;
        t.component.type = base_station ? component_type_e::BaseStationFirmware : component_type_e::HeadsetFirmware;
        t.component.name = "dect";
        return t;
    }
    fwu_result_t run(bool base_station, std::chrono::seconds timeout = 1500s) {
        return engine.update(protocol, target(base_station),
                             [this](const KelbFwuDeviceType<P>& d) { percents.push_back(d.percent); }, timeout);
    }
    // The flash the module wrote holds every byte of the area's blocks.
    bool flash_holds(const test_area_t& area) const {
        const auto flash = peer.seen().flash;
        for (const auto& b : area.blocks) {
            for (std::size_t i = 0; i < b.data.size(); ++i) {
                const auto it = flash.find(b.address + static_cast<std::uint32_t>(i));
                if (it == flash.end() || it->second != b.data[i]) {
                    return false;
                }
            }
        }
        return true;
    }

    std::vector<std::uint8_t> image;
    OneImageBundle bundle;
    RtxModuleSimulator module;
    DectUpdatePeer<P> peer{module};
    std::shared_ptr<DeviceIOBroker> broker = std::make_shared<DeviceIOBroker>("dect_fwu_sim");
    std::shared_ptr<SteppedRtxTiming> timing = std::make_shared<SteppedRtxTiming>();
    std::shared_ptr<RtxProtocol<P>> protocol =
        std::make_shared<RtxProtocol<P>>(std::make_shared<RtxDatagramIo>(broker, 200ms), timing);
    std::atomic<bool> cancel{false};
    KelbFwuType<P> engine{bundle, cancel, timing};
    std::vector<std::uint32_t> percents;
};

int logged(const test::RecordingLogger& log, const std::string& text) {
    int n = 0;
    for (const auto& l : log.lines()) {
        n += l.text.find(text) != std::string::npos;
    }
    return n;
}

using Enable = std::vector<std::pair<std::uint8_t, std::uint8_t>>;

TEST(KelbrinEngine, BaseUpdateRunsToCompletion) {
    for (const bool multi : {false, true}) {
        EngineFixture<protocol::Rtx> f;
        f.peer.add_device(f.base());
        f.peer.set_block_size(0x100);
        if (multi) {
            f.peer.use_multi_crc(0x100, 4);
        }
        test::ScopedRecordingLogger log;
        const auto r = f.run(true);
        EXPECT_EQ(r.code, result_e::Success) << multi;
        EXPECT_EQ(r.status, fw_update_status_e::DeviceRebooted);
        EXPECT_EQ(r.message, "Base station update succeeded");
        const auto seen = f.peer.seen();
        EXPECT_TRUE(seen.completed);
        EXPECT_TRUE(f.flash_holds(image_area(base_id, 0x10000))) << multi;
        EXPECT_EQ(seen.crc_mismatches, 0) << multi;
        EXPECT_EQ(seen.enables, (Enable{{0, 0}, {1, 3}, {0, 0}}));
        EXPECT_EQ(seen.features, 0);
        EXPECT_EQ(seen.update_requests.size(), 1u);
        EXPECT_EQ(seen.update_requests[0].second, 1);
        ASSERT_FALSE(f.percents.empty());
        EXPECT_TRUE(std::is_sorted(f.percents.begin(), f.percents.end()));
        EXPECT_EQ(f.percents.back(), 100u);
        EXPECT_EQ(logged(*log, "didn't receive updater disabled confirmation"), 0);
    }
}

TEST(KelbrinEngine, HeadsetUpdateInTheTrennicDialect) {
    EngineFixture<protocol::Trennic> f;
    f.peer.add_device(f.base(image_date));
    f.peer.add_device(f.headset());
    f.peer.report_after_update(image_date);
    const auto r = f.run(false);
    EXPECT_EQ(r.code, result_e::Success);
    EXPECT_EQ(r.status, fw_update_status_e::UpdatedWithoutReboot);
    EXPECT_EQ(r.message, "Device update succeeded");
    EXPECT_TRUE(f.flash_holds(image_area(headset_id, 0x80000)));
    const auto seen = f.peer.seen();
    EXPECT_EQ(seen.features, 1);
    EXPECT_EQ(seen.enables, (Enable{{0, 0}, {1, 3}, {0, 0}}));
}

TEST(KelbrinEngine, SameFirmwareAndNoFittingImage) {
    {
        EngineFixture<protocol::Rtx> f;
        f.peer.add_device(f.base(image_date));
        const auto r = f.run(true);
        EXPECT_EQ(r.status, fw_update_status_e::RunningSameFirmware);
        EXPECT_EQ(r.message, "Device is running same firmware");
        EXPECT_EQ(f.peer.seen().update_requests[0].second, 0xFF);
        EXPECT_FALSE(f.peer.seen().completed);
    }
    {
        // Mode 0 asks for the image whatever its date.
        EngineFixture<protocol::Rtx> f;
        f.peer.add_device(f.base(image_date, 0x00));
        const auto r = f.run(true);
        EXPECT_EQ(f.peer.seen().update_requests[0].second, 1);
        EXPECT_EQ(r.status, fw_update_status_e::DeviceRebooted);
        EXPECT_TRUE(f.peer.seen().completed);
    }
    {
        EngineFixture<protocol::Rtx> f;
        auto device = f.base();
        device.range_size = 0x10000;
        f.peer.add_device(device);
        const auto r = f.run(true);
        EXPECT_EQ(r.code, result_e::DeviceRejectedFirmware);
        EXPECT_EQ(r.message, "Device failed to update");
        EXPECT_EQ(f.peer.seen().update_requests[0].second, 0xFF);
    }
}

TEST(KelbrinEngine, ImageRequestsForAnUnknownTransferAreLoggedAndLeftUnanswered) {
    EngineFixture<protocol::Rtx> f;
    test::ScopedRecordingLogger log;
    f.engine.get_block_ind({0, 0x77, 0x10000, 0x40});
    f.engine.get_crc_ind({0, 0x78, 0x10000, 0x40});
    f.engine.multi_crc_ind({0, 0x79, 0x10000, {0x40}});
    EXPECT_EQ(logged(*log, "RTXFWU: get_block_ind handler got unexpected context 0x77"), 1);
    EXPECT_EQ(logged(*log, "RTXFWU: get_crc_ind handler got unexpected context 0x78"), 1);
    EXPECT_EQ(logged(*log, "RTXFWU: multi_crc_ind handler got unexpected context 0x79"), 1);
    EXPECT_EQ(log->count(Logger::warning_level_e::Warning), 3u);
    EXPECT_TRUE(f.peer.seen().flash.empty());
}

TEST(KelbrinEngine, CancelSwitchesTheModeOff) {
    EngineFixture<protocol::Rtx> f;
    f.peer.add_device(f.base());
    f.cancel = true;
    const auto r = f.run(true);
    EXPECT_EQ(r.code, result_e::UpdateCancelled);
    EXPECT_EQ(r.message, "Firmware update cancelled");
    EXPECT_EQ(f.peer.seen().enables.back(), std::make_pair(std::uint8_t{0}, std::uint8_t{0}));
}

TEST(KelbrinEngine, ASilentBaseIsReEnabledOnceThenTimesOut) {
    EngineFixture<protocol::Trennic> f;
    f.timing = std::make_shared<SteppedRtxTiming>(20ms);
    KelbFwuType<protocol::Trennic> engine(f.bundle, f.cancel, f.timing);
    f.peer.set_enable(DectUpdatePeer<protocol::Trennic>::enable_e::silent);
    test::ScopedRecordingLogger log;
    const auto r = engine.update(f.protocol, f.target(true), {}, 12s);
    EXPECT_EQ(r.code, result_e::FirmwareUpdateFailedDueTimeout);
    EXPECT_EQ(r.message, "Firmware update timed out");
    EXPECT_EQ(logged(*log, "RTXFWU: Reapplying firmware update mode due to timeout"), 1);
    EXPECT_EQ(logged(*log, "RTXFWU: didn't receive updater disabled confirmation from the device"), 1);
    const auto seen = f.peer.seen();
    EXPECT_EQ(seen.enables, (Enable{{0, 0}, {0, 0}, {0, 0}}));
    EXPECT_EQ(seen.features, 1);  // confirmed once, so not asked again
}

TEST(KelbrinEngine, AFirstStepOnlyBaseIsReEnabledAgainAndAgain) {
    EngineFixture<protocol::Rtx> f;
    f.timing = std::make_shared<SteppedRtxTiming>(20ms);
    KelbFwuType<protocol::Rtx> engine(f.bundle, f.cancel, f.timing);
    f.peer.set_enable(DectUpdatePeer<protocol::Rtx>::enable_e::first_step_only);
    test::ScopedRecordingLogger log;
    const auto r = engine.update(f.protocol, f.target(true), {}, 20s);
    EXPECT_EQ(r.code, result_e::FirmwareUpdateFailedDueTimeout);
    EXPECT_GE(logged(*log, "RTXFWU: Reapplying firmware update mode due to timeout"), 3);
}

TEST(KelbrinEngine, TrennicEnableConfirmBeforeTheFeatureConfirm) {
    EngineFixture<protocol::Trennic> f;
    f.peer.set_enable(DectUpdatePeer<protocol::Trennic>::enable_e::before_features);
    try {
        f.run(true);
        FAIL() << "the mismatch was not refused";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::InvalidFirmwareUpdateMethod);
        EXPECT_EQ(e.message(), "RTXFWU: API mismatch error, this application was built for 16-bit terminal IDs");
    }
    EXPECT_EQ(f.peer.seen().enables.back(), std::make_pair(std::uint8_t{0}, std::uint8_t{0}));
}

TEST(KelbrinEngine, AFailedRunStillSwitchesTheModeOff) {
    EngineFixture<protocol::Rtx> f;
    f.peer.add_device(f.base());
    f.peer.malformed_after_first_block();
    try {
        f.run(true);
        FAIL() << "a malformed message was taken";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::CommandIllegal);
    }
    const auto seen = f.peer.seen();
    ASSERT_EQ(seen.enables.size(), 3u);
    EXPECT_EQ(seen.enables.back(), std::make_pair(std::uint8_t{0}, std::uint8_t{0}));

    // A base that leaves mid-update: the input error ends the run; the failing disable is
    // only logged.
    EngineFixture<protocol::Rtx> gone;
    gone.peer.add_device(gone.base());
    gone.peer.unplug_after_first_block();
    test::ScopedRecordingLogger log;
    EXPECT_THROW(gone.run(true), dci_exception);
    EXPECT_EQ(logged(*log, "RTXFWU: failed to switch firmware update mode off after a failed update"), 1);
}

// The engine with its outcome open to the test.
struct OutcomeEngine : KelbFwuType<protocol::Rtx> {
    using KelbFwuType::KelbFwuType;
    using KelbFwuType::set_result;
};

TEST(KelbrinEngine, AnInputErrorAfterTheBaseSucceededIsExpected) {
    OneImageBundle bundle({});
    std::atomic<bool> cancel{false};
    OutcomeEngine engine(bundle, cancel);
    EXPECT_THROW(engine.io_error(result_e::IoError), dci_exception);
    engine.set_result(result_e::Success, fw_update_status_e::DeviceRebooted, "Base station update succeeded");
    EXPECT_NO_THROW(engine.io_error(result_e::IoError));
    EXPECT_THROW(engine.crc32_ind({}), dci_exception);
}

TEST(KelbrinEngine, ProgressPercent) {
    struct {
        progress_state_e phase;
        std::uint32_t done, total, percent;
    } cases[] = {
        {progress_state_e::Checking, 10, 100, 5},   {progress_state_e::Checking, 100, 100, 100},
        {progress_state_e::Writing, 50, 100, 25},   {progress_state_e::Writing, 100, 100, 50},
        {progress_state_e::Verifying, 0, 100, 50},  {progress_state_e::Verifying, 100, 100, 100},
        {progress_state_e::Writing, 5, 0, 0},       {progress_state_e::NotApplicable, 5, 10, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transfer_percent(c.phase, c.done, c.total), c.percent)
            << static_cast<int>(c.phase) << " " << c.done << "/" << c.total;
    }
}

}  // namespace
}  // namespace ulvor::dci::testing
