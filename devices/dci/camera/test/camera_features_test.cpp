/*
 * Pins the feature lists and the ResetAllSettings record that the settings classes build on,
 * including the positions and the order that callers can observe.
 */
#include "dci/camera/camera_features.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

namespace ulvor::dci {
namespace {

using F = device_feature_e;

TEST(CameraFeatures, ListsKeepTheirOrder) {
    ASSERT_EQ(camera_features().size(), 37u);
    // A set drops duplicates, so an equal size shows that no feature is listed twice.
    EXPECT_EQ(std::set<F>(camera_features().begin(), camera_features().end()).size(), 37u);
    EXPECT_EQ(camera_features().front(), F::ScanningMode);
    EXPECT_EQ(camera_features()[7], F::PanAbsolute);
    EXPECT_EQ(camera_features()[9], F::PanRelative);
    EXPECT_EQ(camera_features().back(), F::ResetAllSettings);
    // IntelligentFraming has to stay last: the framing reset walks this list and restores the
    // on/off default after the options.
    EXPECT_EQ(intelligent_framing_features(),
              (std::vector<F>{F::IntelligentFramingSpeed, F::IntelligentFramingFramingSize,
                              F::IntelligentFramingMaximumZoom, F::IntelligentFramingMovement, F::IntelligentFraming}));
    // A group member missing from the main list would never be offered to callers as a feature.
    for (const auto feature : intelligent_framing_features()) {
        EXPECT_NE(std::find(camera_features().begin(), camera_features().end(), feature), camera_features().end());
    }
}

TEST(CameraFeatures, ResetAllSettingsRecord) {
    // _get_feature_properties hands out these properties without asking the camera.
    const auto& reset = reset_all_settings_feature();
    EXPECT_EQ(reset.feature, F::ResetAllSettings);
    EXPECT_EQ(reset.values, std::vector<feature_value_e>{feature_value_e::VideoSetting});
    EXPECT_EQ(reset.properties.category, device_feature_category_e::VideoAdjustments);
    EXPECT_EQ(reset.properties.control_type, feature_control_type_e::Unsupported);
    EXPECT_EQ(reset.properties.lock_mode, 0);
    EXPECT_EQ(reset.properties.reboot_mode, 2);
    EXPECT_FALSE(reset.properties.range.has_value());
}

}  // namespace
}  // namespace ulvor::dci
