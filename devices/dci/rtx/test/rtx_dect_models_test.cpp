// The DECT model look-ups as the RTX family uses them: component types by model code,
// product ids by code and by name (the " T" second products, names shorter than every
// model name), the brand and suffix relations between the rows, and which settings a
// base, the dongle and an unknown product offer.

#include <gtest/gtest.h>

#include "dci/common/dect_devices.h"
#include "dci/rtx/rtx_product_support.h"
#include "recording_logger.h"

namespace ulvor::dci {
namespace {

// Counts by level alone and ignores the text, so an unrelated line logged at the same level would
// change the result too.
int lines_at(const test::RecordingLogger& log, Logger::warning_level_e level) {
    int n = 0;
    for (const auto& l : log.lines()) {
        n += l.level == level;
    }
    return n;
}

// Codes 1 to 3 have a type of their own. 0 and 4 lie just outside that range and fall back to
// HeadsetFirmware, each with one Error line, so the fallback can be told from a real answer only
// by the log.
TEST(RtxDectModels, ComponentTypeByModelCode) {
    struct {
        std::uint8_t modic;
        component_type_e type;
        int errors;
    } cases[] = {
        {1, component_type_e::Headset3in1Firmware, 0}, {2, component_type_e::HeadsetKrevaFirmware, 0},
        {3, component_type_e::HeadsetKrevaFirmware, 0}, {0, component_type_e::HeadsetFirmware, 1},
        {4, component_type_e::HeadsetFirmware, 1},
    };
    for (const auto& c : cases) {
        // A new log for each case keeps the counts apart; with a shared one the second bad code
        // would show two errors.
        test::ScopedRecordingLogger log;
        EXPECT_EQ(modic_to_component_type(c.modic), c.type) << int(c.modic);
        EXPECT_EQ(lines_at(*log, Logger::warning_level_e::Error), c.errors) << int(c.modic);
    }
}

// One log serves the whole test, so the expected counts add up: the Error count goes from 1 after
// the unknown model code 9 to 2 after the name "HS" and 3 after the product id 0x1234. A look-up
// added in between that logs an error shifts the later numbers.
TEST(RtxDectModels, ProductIdsByCodeAndName) {
    test::ScopedRecordingLogger log;
    EXPECT_EQ(modic_to_pid(0), 0x0054);
    EXPECT_EQ(modic_to_pid(4), 0);
    EXPECT_EQ(lines_at(*log, Logger::warning_level_e::Critical), 1);
    EXPECT_EQ(modic_to_product_name(9), "");
    EXPECT_EQ(lines_at(*log, Logger::warning_level_e::Error), 1);

    const auto& t = dect_device_table();
    // The second product's name holds the first one's model name, which is found first.
    EXPECT_EQ(partial_name_to_pid("Base " + t[3].short_name + " T"), 0x0054);
    EXPECT_EQ(partial_name_to_pid(t[8].product_name), 0x0052);
    EXPECT_EQ(partial_name_to_pid(t[0].product_name), 0x00CE);
    EXPECT_EQ(partial_name_to_pid("HS"), 0);
    EXPECT_EQ(lines_at(*log, Logger::warning_level_e::Error), 2);
    EXPECT_EQ(pid_to_component_type(0x00CF), component_type_e::HeadsetKrevaFirmware);
    EXPECT_EQ(pid_to_component_type(0x1234), component_type_e::Unknown);
    EXPECT_EQ(lines_at(*log, Logger::warning_level_e::Error), 3);
}

TEST(RtxDectModels, NamesFollowTheirBrandAndSuffixRules) {
    const auto& t = dect_device_table();
    // Stops the test here if the table has shrunk, since the lines below index it up to row 8.
    ASSERT_EQ(t.size(), 9u);
    EXPECT_EQ(t[5].short_name, t[3].short_name + " T");
    EXPECT_EQ(t[6].short_name, t[4].short_name + " T");
    EXPECT_EQ(t[7].short_name, t[3].short_name);
    EXPECT_EQ(t[8].short_name, t[4].short_name);
    for (std::size_t i = 0; i < t.size(); ++i) {
        // The brand changes at row 5: rows 0 to 4 carry the first one and the rest the second. The
        // base families below have it the other way round and change at index 4.
        EXPECT_EQ(t[i].product_name, std::string(i < 5 ? "Drovane " : "Ulvor ") + t[i].short_name) << i;
    }
    const auto families = dect_base_families();
    ASSERT_EQ(families.size(), 7u);
    for (std::size_t i = 0; i < families.size(); ++i) {
        EXPECT_TRUE(families[i].starts_with(i < 4 ? "Ulvor " : "Drovane ")) << families[i];
    }
    EXPECT_EQ(make_headset_name("USB " + t[5].product_name + " Base"), t[5].product_name + " Headset");
    EXPECT_EQ(make_headset_name("Something else"), "Unknown headset");
}

TEST(RtxDectModels, SettingsOfferedByProduct) {
    // Accepts every minimum firmware, so the lists below depend on the product id alone.
    const auto all = [](const FirmwareVersion&) { return true; };
    EXPECT_EQ(rtx_list_of_features(0x009C, all),
              (std::vector<device_feature_e>{device_feature_e::RadioRange, device_feature_e::AudioLimiter,
                                             device_feature_e::USBAutoAudio, device_feature_e::AudioTransmission,
                                             device_feature_e::AlwaysOpenAudioLink}));
    EXPECT_TRUE(rtx_list_of_features(0x1234, all).empty());
    EXPECT_FALSE(rtx_supports_settings(0x1234));
    const auto base = rtx_list_of_features(0x0077, all);
    EXPECT_EQ(base.size(), 11u);
    EXPECT_EQ(std::count(base.begin(), base.end(), device_feature_e::BatteryStatus), 0);
}

}  // namespace
}  // namespace ulvor::dci
