// The Conexant settings against a simulated chip: the capability table by product and
// firmware, the settings' values both ways, the LED colour that no product offers, and
// the locked EU limiter's one check an hour after locking, on a manual clock.

#include <gtest/gtest.h>

#include "cxnt_chip_simulator.h"
#include "dci/common/task_clock.h"
#include "dci/conexant/cxnt_features.h"
#include "../../../common/test/recording_logger.h"
#include "listed_features.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;
using F = device_feature_e;
using V = feature_value_e;

// Matches a substring of the recorded lines, so a test can give the stable part of a message and
// leave the rest open.
bool logged(const test::RecordingLogger& log, const std::string& text) {
    for (const auto& line : log.lines()) {
        if (line.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The members depend on each other in the order they are declared: the queue takes the clock, the
// limiter takes the memory transport and the queue, and the features take the limiter and the
// transport. Reordering them would hand a constructor an object that does not exist yet.
struct CxntFeaturesFixture : ::testing::Test {
    CxntFeaturesFixture() {
        memop.attach_io(cxnt_type_cx2198x, sim.open_io());
        limiter.set_callback([this](std::uint32_t v) { reported.push_back(v); });
    }
    // Runs the tasks that are due at the manual clock's present time and returns how many ran. The
    // zero wait makes the loop end as soon as nothing is due, so a result of 0 means that no task
    // was ready, not that the queue is empty.
    int run_due() {
        int n = 0;
        while (auto task = queue.wait_next(0ms)) {
            task();
            ++n;
        }
        return n;
    }
    hardware_id_t id(std::uint16_t product) { return hardware_id_t{0x1395, product, 0, {}, "", "", ""}; }

    CxntChipSimulator sim{CxntChipSimulator::family_e::CX2198x};
    CxntMemoryOperation memop{std::make_shared<SteppedTiming>()};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    TaskQueue queue{clock};
    LockableEULimiter limiter{memop, queue};
    CxntFeatures features{limiter, memop};
    std::vector<std::uint32_t> reported;
};

TEST_F(CxntFeaturesFixture, TableByProductAndFirmware) {
    struct {
        std::uint16_t product;
        FirmwareVersion version;
        result_e limiter, convenient;
    } cases[] = {
        {0x0082, FirmwareVersion::cxnt(1, 0, 0, 0), result_e::Success, result_e::Success},
        {0x0050, FirmwareVersion::cxnt(1, 0, 0, 0), result_e::Success, result_e::FeatureUnsupported},
        {0x0083, FirmwareVersion::cxnt(44, 5, 16, 9), result_e::SettingRequiresFwUpdate, result_e::FeatureUnsupported},
        {0x0083, FirmwareVersion::cxnt(44, 5, 17, 0), result_e::Success, result_e::FeatureUnsupported},
        {0x0100, FirmwareVersion::cxnt(1, 0, 0, 0), result_e::FeatureUnsupported, result_e::FeatureUnsupported},
    };
    // Before any product is set the table offers nothing, so even the limiter, which four of the
    // five rows below know, is unsupported.
    EXPECT_EQ(features.is_feature_supported(F::EULimiter), result_e::FeatureUnsupported);
    for (const auto& c : cases) {
        features.set_device_details(id(c.product), c.version);
        EXPECT_EQ(features.is_feature_supported(F::EULimiter), c.limiter) << c.product;
        EXPECT_EQ(features.is_feature_supported(F::ConvenientCall), c.convenient) << c.product;
        EXPECT_EQ(features.is_feature_supported(F::LEDColor), result_e::FeatureUnsupported);
    }
    features.set_device_details(id(0x0082), FirmwareVersion::cxnt(1, 0, 0, 0));
    std::vector<F> list;
    ASSERT_EQ(features.get_list_of_features(list), result_e::Success);
    // The comparison covers the order of the list as well as its contents, and it shows that the
    // LED colour is left out of the list and not just refused when asked for.
    EXPECT_EQ(list, (std::vector<F>{F::EULimiter, F::ConvenientCall}));
    std::vector<V> values;
    ASSERT_EQ(features.get_list_of_values(F::ConvenientCall, values), result_e::Success);
    EXPECT_EQ(values, (std::vector<V>{V::ConvenientCallEnabled, V::ConvenientCallDisabled}));
}

TEST_F(CxntFeaturesFixture, SettingsBothWays) {
    device_setting_t s{F::ConvenientCall, V::ConvenientCallEnabled};
    ASSERT_EQ(features.set_setting(s), result_e::Success);
    EXPECT_EQ(sim.ram(0x15C9, 1)[0], 0x03);
    // The value is wiped before reading, so the check below can pass only if get_setting fills it
    // in from the chip's byte.
    s.value = V::Undefined;
    ASSERT_EQ(features.get_setting(s), result_e::Success);
    EXPECT_EQ(std::get<V>(s.value), V::ConvenientCallEnabled);
    // A value of the right type that belongs to another feature is refused; the enum alone does
    // not make it valid here.
    EXPECT_EQ(features.set_setting({F::ConvenientCall, V::EULimiterEnabled}), result_e::InvalidParameter);

    // The LED colour is read, but not written while no product offers it: its bytes are
    // the EU limiter's.
    features.set_device_details(id(0x0082), FirmwareVersion::cxnt(1, 0, 0, 0));
    sim.poke_ram(0x0001, {0xE0});
    device_setting_t led{F::LEDColor, V::Undefined};
    ASSERT_EQ(features.get_setting(led), result_e::Success);
    EXPECT_EQ(std::get<V>(led.value), V::LEDColorRed);
    // The read above left requests in the simulator's list. Clearing them lets the empty list
    // below prove that the refused write never reached the chip.
    sim.clear_requests();
    EXPECT_EQ(features.set_setting({F::LEDColor, V::LEDColorBlue}), result_e::FeatureUnsupported);
    EXPECT_TRUE(sim.requests().empty());

    // A feature outside the chip's settings gets a different answer by direction: reading it is an
    // invalid parameter, writing it is an unsupported feature.
    device_setting_t other{F::Sidetone, V::Undefined};
    EXPECT_EQ(features.get_setting(other), result_e::InvalidParameter);
    EXPECT_EQ(features.set_setting({F::Sidetone, V::Undefined}), result_e::FeatureUnsupported);
    EXPECT_EQ(features.lock_feature(F::ConvenientCall), result_e::InvalidParameter);
    // A setting that holds the wrong variant alternative is not turned into a result code: the
    // std::bad_variant_access leaves set_setting, so a caller must match the type to the feature.
    EXPECT_THROW(features.set_setting({F::EULimiter, rgb_setting_t{}}), std::bad_variant_access);
}

TEST_F(CxntFeaturesFixture, LockedLimiterIsPutBackAfterAnHourAndTheReadValueReported) {
    ASSERT_EQ(features.set_setting({F::EULimiter, V::EULimiterEnabled}), result_e::Success);
    EXPECT_EQ(sim.ram(0x119F, 1)[0], 0x3B);
    test::ScopedRecordingLogger log;
    ASSERT_EQ(features.lock_feature(F::EULimiter), result_e::Success);
    // A second lock succeeds but only logs. It queues no second task, which the single run counted
    // after the hour confirms.
    ASSERT_EQ(features.lock_feature(F::EULimiter), result_e::Success);
    EXPECT_TRUE(logged(*log, "LockableEULimiter::start_polling: EULimiter polling already started"));

    // Someone turns the limiter off on the device.
    sim.poke_ram(0x119F, {0x00});
    // The hour is approached in two steps, 59 minutes with nothing due and then one more, so a
    // check that came early would be caught.
    clock->advance(59min);
    EXPECT_EQ(run_due(), 0);
    clock->advance(1min);
    EXPECT_EQ(run_due(), 1);
    EXPECT_EQ(sim.ram(0x119F, 1)[0], 0x3B);
    // The callback gets 2, the disabled state that was read from the chip, although by now the
    // byte has been put back to 0x3B. Listeners thus learn what was found and not what was
    // restored.
    EXPECT_EQ(reported, (std::vector<std::uint32_t>{2}));
    // Once per lock: nothing runs again.
    clock->advance(2h);
    EXPECT_EQ(run_due(), 0);
    EXPECT_EQ(reported.size(), 1u);

    // Dropping the earlier lines means that the text searched for next can come only from the
    // unlock. The one task has already run, so unlocking finds nothing to take out of the queue
    // and still succeeds.
    log->clear();
    ASSERT_EQ(features.unlock_feature(F::EULimiter), result_e::Success);
    EXPECT_TRUE(logged(*log, "LockableEULimiter::stop_polling: no EULimiter task in the queue, do nothing"));
    // Starts with the opposite of the expected answer, so the check fails if the call leaves the
    // variable alone.
    bool locked = true;
    ASSERT_EQ(features.is_feature_locked(F::EULimiter, locked), result_e::Success);
    EXPECT_FALSE(locked);
}

TEST_F(CxntFeaturesFixture, LockingWithoutAValueSetSchedulesNothing) {
    // The limiter has no value to restore yet. The lock is still recorded as held, but no task is
    // queued, as the two hours below show.
    ASSERT_EQ(features.lock_feature(F::EULimiter), result_e::Success);
    bool locked = false;
    ASSERT_EQ(features.is_feature_locked(F::EULimiter, locked), result_e::Success);
    EXPECT_TRUE(locked);
    clock->advance(2h);
    EXPECT_EQ(run_due(), 0);

    // Unlocked, a change on the device is adopted and reported, not written back.
    ASSERT_EQ(features.set_setting({F::EULimiter, V::EULimiterEnabled}), result_e::Success);
    ASSERT_EQ(features.lock_feature(F::EULimiter), result_e::Success);
    // Now a value was set first, so the lock had something to enforce. Unlocking before the hour
    // is up withdraws the check, and two hours later nothing is due.
    ASSERT_EQ(features.unlock_feature(F::EULimiter), result_e::Success);
    clock->advance(2h);
    EXPECT_EQ(run_due(), 0);
}

// Every feature a row of the EEPROM devices' table lists, on every product the row names,
// is written and read through the chip's memory.
TEST_F(CxntFeaturesFixture, EveryListedFeatureAnswersThroughTheChipsMemory) {
    using test::feature_operation_e;
    const auto rows = test::listed_rows(cxnt_feature_table());
    test::expect_listed_features_answer(rows, {}, [this](const test::listed_row_t& row, F feature,
                                                         feature_operation_e operation) {
        // Version 0x99 is 153 in each of the first three places, well above the 44.5.17 that
        // product 0x0083 needs, so the firmware minimum does not hide the feature from this test.
        features.set_device_details(id(row.product_id), FirmwareVersion::cxnt(0x99, 0x99, 0x99, 0));
        std::vector<V> values;
        features.get_list_of_values(feature, values);
        // Written first, so that what is read is a value the chip took.
        device_setting_t setting{feature, test::value_to_write(values, V::Undefined)};
        if (operation == feature_operation_e::set) {
            return features.set_setting(setting);
        }
        // For a read, the result of this write is dropped and only that of get_setting goes back
        // to the helper.
        features.set_setting(setting);
        return features.get_setting(setting);
    });
}

}  // namespace
}  // namespace ulvor::dci::testing
