// The CX31993 settings by product and firmware, read and written through the command
// protocol of a simulated device.

#include <gtest/gtest.h>

#include "cxnt_chip_simulator.h"
#include "dci/conexant/cxnt31993_features.h"
#include "listed_features.h"
#include "zoltrik_simulator.h"

namespace ulvor::dci::testing {
namespace {

using F = device_feature_e;
using V = feature_value_e;

// Ids made here differ in the product number alone, so a case can be told apart only by its
// product and the firmware version given with it.
hardware_id_t zoltrik(std::uint16_t product) { return hardware_id_t{0x1395, product, 0x0100, {}, "", "", ""}; }

// The lists are compared in order, not as sets. Product 0x0780 shows a version limit: 7.52.54 has
// no Sidetone and 7.52.55 adds it at the end.
TEST(Cxnt31993Features, TableByProductAndVersion) {
    const auto v = [](std::uint16_t a, std::uint16_t b, std::uint16_t c) { return FirmwareVersion::cxnt31993(a, b, c, 0); };
    struct {
        std::uint16_t product;
        FirmwareVersion version;
        std::vector<F> features;
    } cases[] = {
        {0x0280, v(1, 0, 0), {F::AudioLimiter, F::LEDAndButtonStatus}},
        {0x029A, v(1, 0, 0), {}},
        {0x029F, v(1, 0, 0), {F::AudioLimiter}},
        {0x0780, v(7, 52, 54), {F::AudioLimiter, F::BusylightState, F::BoomArmAnswerCall, F::SetPostUpdateLED}},
        {0x0780, v(7, 52, 55), {F::AudioLimiter, F::BusylightState, F::BoomArmAnswerCall, F::SetPostUpdateLED, F::Sidetone}},
        {0x0784, v(7, 52, 61), {F::AudioLimiter, F::SetPostUpdateLED, F::Sidetone}},
        {0x028D, v(8, 41, 26), {F::AudioLimiter, F::LEDAndButtonStatus, F::ConvenientCall}},
        {0x0980, v(1, 0, 0), {F::AudioLimiter, F::Sidetone, F::BusylightState}},
    };
    for (const auto& c : cases) {
        // For 0x029A the protocol is built with 0x0280, while the features object still gets
        // 0x029A. The empty list therefore follows from the details set below.
        CxntZoltrikProtocol protocol(zoltrik(c.product == 0x029A ? 0x0280 : c.product));
        Cxnt31993Features features(protocol);
        features.set_device_details(zoltrik(c.product), c.version);
        std::vector<F> list;
        ASSERT_EQ(features.get_list_of_features(list), result_e::Success);
        EXPECT_EQ(list, c.features) << std::hex << c.product << " " << c.version.to_string();
    }
    CxntZoltrikProtocol protocol(zoltrik(0x0784));
    Cxnt31993Features features(protocol);
    // Before the details are set, even AudioLimiter is unsupported, though 0x0784 has it in the
    // table. set_device_details must come first.
    EXPECT_EQ(features.is_feature_supported(F::AudioLimiter), result_e::FeatureUnsupported);
    features.set_device_details(zoltrik(0x0784), v(7, 52, 60));
    // One build below 7.52.61, Sidetone is reported as needing a firmware update, which is a
    // different result from a feature the product lacks.
    EXPECT_EQ(features.is_feature_supported(F::Sidetone), result_e::SettingRequiresFwUpdate);
    EXPECT_EQ(features.lock_feature(F::AudioLimiter), result_e::FeatureUnsupported);
}

// Each setting is checked by the last request the simulator received: command 0xEB with word 1,
// then command 0x97 with word 8.
TEST(Cxnt31993Features, SettingsGoThroughTheProtocol) {
    ZoltrikSimulator sim;
    auto timing = std::make_shared<SteppedTiming>();
    CxntZoltrikProtocol protocol(zoltrik(0x0780), timing);
    protocol.add_io(sim.open_io());
    Cxnt31993Features features(protocol);
    features.set_device_details(zoltrik(0x0780), FirmwareVersion::cxnt31993(7, 52, 55, 0));
    // This has to be an ASSERT: if nothing was sent, requests() could be empty and back() on it
    // would be undefined.
    ASSERT_EQ(features.set_setting({F::BoomArmAnswerCall, V::BoomArmAnswerCallEnabled}), result_e::Success);
    EXPECT_EQ(sim.requests().back().command_id(), 0xEB);
    EXPECT_EQ(sim.requests().back().word(0), 1u);
    ASSERT_EQ(features.set_setting({F::SetPostUpdateLED, V::Undefined}), result_e::Success);
    EXPECT_EQ(sim.requests().back().command_id(), 0x97);
    EXPECT_EQ(sim.requests().back().word(0), 8u);
    device_setting_t led{F::SetPostUpdateLED, V::Undefined};
    // Two kinds of refusal: SetPostUpdateLED is listed for this product but cannot be read, while
    // LEDAndButtonStatus is not listed for it at all.
    EXPECT_EQ(features.get_setting(led), result_e::InvalidParameter);
    device_setting_t other{F::LEDAndButtonStatus, V::Undefined};
    EXPECT_EQ(features.get_setting(other), result_e::FeatureUnsupported);
}

// Every feature a row of the Zoltrik table lists, on every product the row names, is
// written and read through the command protocol.
TEST(Cxnt31993Features, EveryListedFeatureAnswersThroughTheProtocol) {
    using test::feature_operation_e;
    const auto rows = test::listed_rows(zoltrik_feature_table());
    // Names the one operation that is expected to fail, with its result. A new feature that can
    // only be written needs an entry here.
    const std::vector<test::without_operation_t> exceptions{
        {F::SetPostUpdateLED, feature_operation_e::get, "an action: nothing to read", result_e::InvalidParameter},
    };
    test::expect_listed_features_answer(rows, exceptions, [](const test::listed_row_t& row, F feature,
                                                             feature_operation_e operation) {
        // Simulator, protocol and features are made anew in each call, so a value written for one
        // feature cannot satisfy the read of another.
        ZoltrikSimulator sim;
        CxntZoltrikProtocol protocol(zoltrik(row.product_id), std::make_shared<SteppedTiming>());
        protocol.add_io(sim.open_io());
        Cxnt31993Features features(protocol);
        // Version 9.99.99 is above the versions used in the table test, so a minimum version there
        // does not hide a listed feature.
        features.set_device_details(zoltrik(row.product_id), FirmwareVersion::cxnt31993(9, 99, 99, 0));
        return test::read_or_write(features, feature, operation);
    });
}

}  // namespace
}  // namespace ulvor::dci::testing
