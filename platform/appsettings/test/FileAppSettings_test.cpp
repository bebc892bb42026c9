// gtest comes before cpprest, whose U() macro would clash with gtest's templates.
#include <gtest/gtest.h>

#include "platform/appsettings/FileAppSettings.h"
#include "platform/sim/temp_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace ulvor::ulvorlink {
namespace {

class AppSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = temp.path();
  }
  void write(const std::string& text) { std::ofstream(folder / "appsettings.json") << text; }
  ulvor::platform::sim::TempFolder temp{"appsettings"};
  std::filesystem::path folder;
};

TEST_F(AppSettingsTest, DefaultsWithoutAFile) {
  FileAppSettings settings(folder);
  EXPECT_EQ(settings.getValue("SRV_AGENTCORESERVICE_IP"), kDefaultAgentServiceIp);
  EXPECT_EQ(settings.getValue("TALV_PORT"), kDefaultTalvPort);
  EXPECT_EQ(settings.getValue("unknown"), "");
  EXPECT_EQ(settings.getProductName("Headset X", 12, ""), "Headset X");
  EXPECT_TRUE(settings.checkRestoreSupport("Headset X"));
}

TEST_F(AppSettingsTest, CatalogueNamesProducts) {
  write(R"({"values":{"TALV_PORT":"7000"},
            "products":[{"productName":"Ulvor 5200","productGuid":"g-1","productId":42,"displayName":"Ulvor 5200 Series",
                         "restoreSupported":false,"additionalCustomization":"x"}]})");
  FileAppSettings settings(folder);
  EXPECT_EQ(settings.getValue("TALV_PORT"), "7000");
  EXPECT_EQ(settings.getProductName("whatever", 0, "g-1"), "Ulvor 5200");
  EXPECT_EQ(settings.getProductName("whatever", 42, ""), "Ulvor 5200");
  EXPECT_EQ(settings.getDisplayName("whatever", 42, "fallback", ""), "Ulvor 5200 Series");
  EXPECT_FALSE(settings.checkRestoreSupport("Ulvor 5200"));
  EXPECT_EQ(settings.getAdditionalCustomization("Ulvor 5200"), "x");
}

TEST_F(AppSettingsTest, DefaultProductsServeOnlyAFileWithoutProducts) {
  FileAppSettings::setDefaultProducts(web::json::value::parse(R"([{"productId":45},{"productName":"Dock"}])"));
  FileAppSettings none(folder);
  EXPECT_TRUE(none.isInDeviceInfoConfig("anything", 45, ""));
  EXPECT_TRUE(none.isInDeviceInfoConfig("Dock", 0, ""));
  EXPECT_FALSE(none.isInDeviceInfoConfig("anything", 46, ""));
  EXPECT_EQ(none.GetProductKey("Headset X", 45, ""), "Headset X");

  write(R"({"values":{},"products":[{"productName":"Own","productId":46}]})");
  FileAppSettings own(folder);
  EXPECT_TRUE(own.isInDeviceInfoConfig("x", 46, ""));
  EXPECT_FALSE(own.isInDeviceInfoConfig("x", 45, ""));
  FileAppSettings::setDefaultProducts(web::json::value::null());
  FileAppSettings cleared(std::filesystem::path(folder) / "none");
  EXPECT_FALSE(cleared.isInDeviceInfoConfig("x", 45, ""));
}

TEST_F(AppSettingsTest, MalformedFileKeepsEarlierContents) {
  write(R"({"values":{"TALV_PORT":"7000"}})");
  FileAppSettings settings(folder);
  write("{ broken");
  settings.reloadSettingsData();
  EXPECT_EQ(settings.getValue("TALV_PORT"), "7000");
  EXPECT_FALSE(settings.lastError().empty());
}

TEST_F(AppSettingsTest, CloudConfigKeepsNameValueAndLock) {
  FileAppSettings settings(folder);
  const auto in = web::json::value::parse(
      R"([{"FeatureName":"Ring","FeatureValue":"On","LockState":"Locked","MenuType":"m"}])");
  EXPECT_EQ(settings.toCloudConfig(in, "P"), R"([{"FeatureName":"Ring","FeatureValue":"On","LockState":"Locked"}])");
  EXPECT_EQ(settings.toCloudConfig(web::json::value::object(), "P"), "[]");
}

}  // namespace
}  // namespace ulvor::ulvorlink
