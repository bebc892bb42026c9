// gtest comes before cpprest, whose U() macro would clash with gtest's templates.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/appsettings/FileAppSettings.h"
#include "platform/sim/temp_folder.h"

// The product table as the device bridge reads it: package names, voice-prompt file
// stems, device names and product keys, the features of a product, option lists,
// defaults and the first firmware of a feature.
namespace ulvor::ulvorlink {
namespace {

// Checks the product and feature lookups against one fixed appsettings.json, which SetUp writes
// afresh for each test. Its first product has an id, a key, features and a minimum firmware, while
// the second has only a name and a GUID and so shows the fallbacks. Each test builds its own
// FileAppSettings over that folder, and the two with many inputs run through a table of cases.
class ProductTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = temp.path();
    // The details carry a FeatureName and a FeatureValue that differ from what the records below
    // hold, so copying either by mistake would show up in the completed record.
    std::ofstream(folder / "appsettings.json") << R"({
      "products": [
        {"productName": "Ulvor 75", "productId": 256, "productKey": "U75", "packageProductName": "Ulvor75",
         "vpFilePrefix": "U75", "features": ["Audio_Limiter_Lomvast", "Sidetone_Lomvast"],
         "featureMinFirmware": {"Sidetone_Lomvast": "2.1.0"}},
        {"productName": "Ulvor 40", "productGuid": "guid-40"}
      ],
      "featureOptions": {"Audio_Limiter_Lomvast": ["Audio_Limiter_OFF_Lomvast", "EU_US_Limiter_Lomvast"]},
      "featureDefaults": {"Busy_Light_Integration_Level_Trennic": "Busy_Light_Level_1_Trennic"},
      "featureDetails": {"Audio_Limiter_Lomvast": {"FeatureGroupName": "Audio", "ControlType": "Dropdown",
                                                   "FeatureOrder": "3", "FeatureName": "Other",
                                                   "FeatureValue": "EU_US_Limiter_Lomvast"}}
    })";
  }
  ulvor::platform::sim::TempFolder temp{"producttable"};
  std::filesystem::path folder;
};

TEST_F(ProductTableTest, AnswersFromTheProductEntry) {
  FileAppSettings s(folder);
  std::string name = "whatever";
  s.resolveProductName(256, name, "Ulvor", "");
  EXPECT_EQ(name, "Ulvor75");
  name = "Unknown Thing";
  // Neither the id nor the name is listed, so the name must come back untouched.
  s.resolveProductName(999, name, "Ulvor", "");
  EXPECT_EQ(name, "Unknown Thing");
  EXPECT_EQ(s.getVoicePromptFilePrefix("x", 256, ""), "U75");
  // The second product is found by its GUID but has no vpFilePrefix, so the name passed in is
  // returned.
  EXPECT_EQ(s.getVoicePromptFilePrefix("Ulvor 40", 0, "guid-40"), "Ulvor 40");
  // An empty name and id 0 leave the GUID as the only way to find the row.
  name.clear();
  s.GetDeviceName(0, name, "Ulvor", "guid-40");
  EXPECT_EQ(name, "Ulvor 40");
  EXPECT_EQ(s.GetProductKey("", 256, ""), "U75");
  // This row has no productKey, so its productName stands in; the next line finds no row and
  // returns the caller's name.
  EXPECT_EQ(s.GetProductKey("Ulvor 40", 0, ""), "Ulvor 40");
  EXPECT_EQ(s.GetProductKey("Nobody", 0, ""), "Nobody");
  EXPECT_EQ(s.GetProductFeatures("U75"), (std::vector<std::string>{"Audio_Limiter_Lomvast", "Sidetone_Lomvast"}));
  // The name works as the key here, and a row without "features" gives an empty list.
  EXPECT_TRUE(s.GetProductFeatures("Ulvor 40").empty());
  EXPECT_EQ(s.GetFeatureOptions("Audio_Limiter_Lomvast").size(), 2u);
  // A product lists this feature, but featureOptions has no entry for it.
  EXPECT_TRUE(s.GetFeatureOptions("Sidetone_Lomvast").empty());
  EXPECT_EQ(s.GetFeatureDefaultValue("Busy_Light_Integration_Level_Trennic"), "Busy_Light_Level_1_Trennic");
  EXPECT_EQ(s.GetFeatureDefaultValue("none"), "");
}

TEST_F(ProductTableTest, ARecordIsCompletedWithWhatItLacks) {
  FileAppSettings s(folder);
  struct Case {
    const char* what;
    const char* record;
    const char* completed;
  };
  // In the second case the empty FeatureGroupName counts as lacking and becomes Audio, while
  // Slider and the option A stay. The empty FeatureValue also stays, because it is not a
  // presentation member. A record without a name, or one that is a list, is returned unchanged.
  const Case cases[] = {
      {"bare record", R"({"FeatureName":"Audio_Limiter_Lomvast","FeatureValue":"Audio_Limiter_OFF_Lomvast"})",
       R"({"ControlType":"Dropdown","FeatureGroupName":"Audio","FeatureName":"Audio_Limiter_Lomvast","FeatureOrder":"3","FeatureValue":"Audio_Limiter_OFF_Lomvast","Options":["Audio_Limiter_OFF_Lomvast","EU_US_Limiter_Lomvast"]})"},
      {"the device's own members stay",
       R"({"FeatureName":"Audio_Limiter_Lomvast","FeatureValue":"","ControlType":"Slider","FeatureGroupName":"","Options":["A"]})",
       R"({"ControlType":"Slider","FeatureGroupName":"Audio","FeatureName":"Audio_Limiter_Lomvast","FeatureOrder":"3","FeatureValue":"","Options":["A"]})"},
      {"a feature without details", R"({"FeatureName":"Sidetone_Lomvast","FeatureValue":"3"})",
       R"({"FeatureName":"Sidetone_Lomvast","FeatureValue":"3"})"},
      {"no name", R"({"FeatureValue":"3"})", R"({"FeatureValue":"3"})"},
      {"not a record", R"([1])", R"([1])"},
  };
  for (const auto& c : cases) {
    auto record = web::json::value::parse(c.record);
    s.CompleteConfiguration(record);
    // Compares parsed values, so the layout of the expected text does not matter.
    EXPECT_EQ(record, web::json::value::parse(c.completed)) << c.what << ": " << record.serialize();
  }
}

TEST_F(ProductTableTest, AFeatureIsSupportedFromItsFirstFirmwareOn) {
  FileAppSettings s(folder);
  struct Case {
    const char* feature;
    const char* firmware;
    bool supported;
  };
  // The minimum for Sidetone_Lomvast is 2.1.0. Version 2.10.0 passes as 10 > 1, 3 passes on its
  // first part, and 2.1 passes because the missing part counts as 0, while 2.0.9 fails as 0 < 1.
  // The limiter has no minimum, so an empty version passes. Mute_Interval_Airoha is not among the
  // product's features, so no version helps.
  const Case cases[] = {
      {"Audio_Limiter_Lomvast", "", true},   {"Sidetone_Lomvast", "2.1.0", true}, {"Sidetone_Lomvast", "2.10.0", true},
      {"Sidetone_Lomvast", "2.0.9", false}, {"Sidetone_Lomvast", "", false},     {"Mute_Interval_Airoha", "9.9.9", false},
      {"Sidetone_Lomvast", "3", true},      {"Sidetone_Lomvast", "2.1", true},   {"Sidetone_Lomvast", "2.x.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(s.IsFeatureSupported("U75", c.feature, c.firmware), c.supported) << c.feature << c.firmware;
  // The feature exists for another product, but an unknown key supports nothing.
  EXPECT_FALSE(s.IsFeatureSupported("Nobody", "Audio_Limiter_Lomvast", ""));
}

}  // namespace
}  // namespace ulvor::ulvorlink
