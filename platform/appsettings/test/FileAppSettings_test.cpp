// gtest comes before cpprest, whose U() macro would clash with gtest's templates.
#include <gtest/gtest.h>

#include "platform/savefile/kept_notices.h"
#include "platform/appsettings/FileAppSettings.h"
#include "AsUnprivilegedUser.h"
#include "platform/sim/temp_folder.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ulvor::ulvorlink {
namespace {

// Exercises FileAppSettings through a real appsettings.json in a temporary folder. A test usually
// writes the file, builds the settings over the folder and queries them; one that changes the file
// afterwards calls reloadSettingsData before asking again. Default products and default feature
// data are set by static calls and outlive a single settings object, so the tests that set them
// put back null or an empty object before they end. The notice sink is likewise set apart from any
// settings object, and the damaged-file test clears it after each case.
class AppSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = temp.path();
  }
  // Replaces the whole file. The temporary stream closes at the end of the statement, so the text
  // is on disk before the next line reads it.
  void write(const std::string& text) { std::ofstream(folder / "appsettings.json") << text; }
  ulvor::platform::sim::TempFolder temp{"appsettings"};
  std::filesystem::path folder;
};

// With no file and no default products, known settings give their constants, an unknown one gives
// "", and an unlisted product keeps the caller's name and may be restored.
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
  // The GUID alone finds the row here and the id alone on the next line; "whatever" matches no
  // row, so the name cannot be what found it.
  EXPECT_EQ(settings.getProductName("whatever", 0, "g-1"), "Ulvor 5200");
  EXPECT_EQ(settings.getProductName("whatever", 42, ""), "Ulvor 5200");
  EXPECT_EQ(settings.getDisplayName("whatever", 42, "fallback", ""), "Ulvor 5200 Series");
  EXPECT_FALSE(settings.checkRestoreSupport("Ulvor 5200"));
  EXPECT_EQ(settings.getAdditionalCustomization("Ulvor 5200"), "x");
}

// The two sources are never merged: once the file lists products, id 45 from the defaults is no
// longer known.
TEST_F(AppSettingsTest, DefaultProductsServeOnlyAFileWithoutProducts) {
  FileAppSettings::setDefaultProducts(web::json::value::parse(R"([{"productId":45},{"productName":"Dock"}])"));
  FileAppSettings none(folder);
  EXPECT_TRUE(none.isInDeviceInfoConfig("anything", 45, ""));
  EXPECT_TRUE(none.isInDeviceInfoConfig("Dock", 0, ""));
  EXPECT_FALSE(none.isInDeviceInfoConfig("anything", 46, ""));
  // The row with id 45 has neither productKey nor productName, so the caller's name comes back.
  EXPECT_EQ(none.GetProductKey("Headset X", 45, ""), "Headset X");

  write(R"({"values":{},"products":[{"productName":"Own","productId":46}]})");
  FileAppSettings own(folder);
  EXPECT_TRUE(own.isInDeviceInfoConfig("x", 46, ""));
  EXPECT_FALSE(own.isInDeviceInfoConfig("x", 45, ""));
  FileAppSettings::setDefaultProducts(web::json::value::null());
  // Uses a folder without a file, because the file written above lists its own products and would
  // hide whether the defaults are really gone.
  FileAppSettings cleared(std::filesystem::path(folder) / "none");
  EXPECT_FALSE(cleared.isInDeviceInfoConfig("x", 45, ""));
}

// Rows that answer to the same GUID, id, name or key: the first row from the top answers,
// GUID before id before name, and a reload or new defaults are seen at once.
TEST_F(AppSettingsTest, FirstMatchingRowAnswersAndReloadsAreSeen) {
  // The rows collide on purpose of the lookup order: id 7 and the name A each occur twice, and KA
  // is the key of the first row but the name of the fourth.
  write(R"({"products":[
      {"productName":"A","productId":7,"productKey":"KA","features":["Ring"]},
      {"productName":"B","productGuid":"g-b","productId":7,"features":["Tone"],"userPreferences":true},
      {"productName":"A","productGuid":"g-c","productId":8,"productKey":"KC"},
      {"productName":"KA","productId":9}]})");
  FileAppSettings settings(folder);
  struct Case {
    const char* device;
    int productId;
    const char* guid;
    const char* name;
  };
  // {"", 8, "g-b"} gives B because the GUID beats id 8, and {"B", 8, ""} gives A because id 8
  // beats the name. A GUID that matches nothing does not end the search: {"B", 0, "g-none"} still
  // finds B by name.
  const Case cases[] = {
      {"", 7, "", "A"},        {"", 0, "g-b", "B"},     {"", 8, "g-b", "B"},     {"A", 0, "", "A"},
      {"B", 8, "", "A"},       {"x", 0, "g-none", "x"}, {"B", 0, "g-none", "B"}, {"", 0, "", ""},
      {"KA", 0, "", "KA"},     {"x", 9, "", "KA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settings.getProductName(c.device, c.productId, c.guid), c.name)
        << c.device << " " << c.productId << " " << c.guid;
  }
  EXPECT_EQ(settings.GetProductKey("", 8, ""), "KC");
  // Two rows answer to KA, the first by productKey and the fourth by its name. Only the first has
  // features, so Ring shows that the earlier row won.
  EXPECT_EQ(settings.GetProductFeatures("KA"), std::vector<std::string>{"Ring"});
  // The second row has no productKey, so its name serves as its key.
  EXPECT_EQ(settings.GetProductFeatures("B"), std::vector<std::string>{"Tone"});
  EXPECT_TRUE(settings.isUserPreferenceProduct("B"));
  EXPECT_TRUE(settings.isManagedFeature("Tone"));
  EXPECT_FALSE(settings.isManagedFeature("Volume"));

  write(R"({"products":[{"productName":"C","productId":7}]})");
  settings.reloadSettingsData();
  EXPECT_EQ(settings.getProductName("", 7, ""), "C");
  // Only the replaced file listed Tone, so a yes here would mean that data from the old rows had
  // outlived the reload.
  EXPECT_FALSE(settings.isManagedFeature("Tone"));

  // The file has to go and be reloaded first, since products in a file take precedence over the
  // defaults set next.
  std::filesystem::remove(folder / "appsettings.json");
  settings.reloadSettingsData();
  FileAppSettings::setDefaultProducts(web::json::value::parse(R"([{"productName":"D","productId":7}])"));
  EXPECT_EQ(settings.getProductName("", 7, ""), "D");
  // No reload happens between the two sets of defaults, so the same settings object must notice by
  // itself that its rows are out of date.
  FileAppSettings::setDefaultProducts(web::json::value::parse(R"([{"productName":"E","productId":7}])"));
  EXPECT_EQ(settings.getProductName("", 7, ""), "E");
  FileAppSettings::setDefaultProducts(web::json::value::null());
  EXPECT_EQ(settings.getProductName("", 7, ""), "");
}

// Readers on several threads while the file is reloaded and the defaults change.
TEST_F(AppSettingsTest, LookupsRaceReloadsAndNewDefaults) {
  write(R"({"products":[{"productName":"Own","productId":46,"features":["Ring"]}]})");
  FileAppSettings settings(folder);
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    // The threads capture settings and stop by reference, so they must be joined before either
    // goes out of scope.
    readers.emplace_back([&] {
      while (!stop) {
        const auto name = settings.getProductName("x", 46, "");
        // Which source is in force depends on timing, so each complete answer is accepted: the
        // file's row, the default row, or the caller's own name when no row matches.
        EXPECT_TRUE(name == "Own" || name == "Default" || name == "x") << name;
        // The results from here on are not checked; the calls are there to read the rows and
        // feature sections while the main thread replaces them.
        settings.isManagedFeature("Ring");
        settings.GetFeatureOptions("Ring");
        // Each turn builds its own record, so the settings are the only data these calls share
        // between threads.
        auto record = web::json::value::object();
        record["FeatureName"] = web::json::value::string("Ring");
        settings.CompleteConfiguration(record);
      }
    });
  }
  for (int round = 0; round < 50; ++round) {
    FileAppSettings::setDefaultProducts(
        web::json::value::parse(R"([{"productName":"Default","productId":46}])"));
    FileAppSettings::setDefaultFeatureData(
        web::json::value::parse(R"({"featureOptions":{"Ring":["On","Off"]},
                                    "featureDetails":{"Ring":{"ControlType":"Toggle"}}})"));
    // Even rounds remove the file and odd rounds write it again, so the rows in force keep
    // switching between the defaults and the file.
    if (round % 2 == 0) {
      std::filesystem::remove(folder / "appsettings.json");
    } else {
      write(R"({"products":[{"productName":"Own","productId":46,"features":["Ring"]}]})");
    }
    settings.reloadSettingsData();
  }
  // Must come before the joins, since the readers loop until they see it.
  stop = true;
  for (auto& t : readers) t.join();
  // Done after the joins, so that no reader is running and later tests start without defaults.
  FileAppSettings::setDefaultProducts(web::json::value::null());
  FileAppSettings::setDefaultFeatureData(web::json::value::object());
}

// The feature rules of a fresh data root are the program's defaults; a file that names a
// rule of its own keeps it, and one that names another section still reads the default
// rules. A rule of the wrong shape in the file counts as none.
TEST_F(AppSettingsTest, FeatureRulesFallBackToTheProgramsDefaults) {
  FileAppSettings::setDefaultFeatureData(web::json::value::parse(
      R"({"userPreferenceFeatures":["Ring","Tone"],"alwaysAppliedFeatures":["Light"],
          "dependentSettings":{"Ring":"Tone"}})"));
  struct Case {
    const char* file;  // nullptr: no file
    bool ringIsPreference, toneIsPreference, lightAlwaysApplied;
    const char* ringDepends;
  };
  // In the third case the file's own list drops Ring, and its empty dependentSettings counts as a
  // rule of its own, so Ring depends on nothing. In the fourth, an object stands where a list
  // belongs, so the default list holds and Tone is still a preference; the empty
  // alwaysAppliedFeatures has the right shape, so it does replace the default and Light is no
  // longer always applied.
  const Case cases[] = {
      {nullptr, true, true, true, "Tone"},
      {R"({"values":{"TALV_PORT":"7000"}})", true, true, true, "Tone"},
      {R"({"userPreferenceFeatures":["Tone"],"dependentSettings":{}})", false, true, true, ""},
      {R"({"userPreferenceFeatures":{"Ring":true},"alwaysAppliedFeatures":[]})", true, true, false, "Tone"},
  };
  for (const auto& c : cases) {
    // Clears the file of the case before, without which a case with no file would read old rules.
    // Removing a file that is not there is no error.
    std::filesystem::remove(folder / "appsettings.json");
    if (c.file != nullptr) write(c.file);
    FileAppSettings settings(folder);
    EXPECT_EQ(settings.isUserPreferenceFeature("Ring"), c.ringIsPreference) << (c.file ? c.file : "no file");
    EXPECT_EQ(settings.isUserPreferenceFeature("Tone"), c.toneIsPreference) << (c.file ? c.file : "no file");
    EXPECT_FALSE(settings.isUserPreferenceFeature("Volume"));
    EXPECT_EQ(settings.isAlwaysAppliedFeature("Light", ""), c.lightAlwaysApplied) << (c.file ? c.file : "no file");
    EXPECT_EQ(settings.getDependentSetting("Ring", ""), c.ringDepends) << (c.file ? c.file : "no file");
  }
  FileAppSettings::setDefaultFeatureData(web::json::value::object());
  // The folder itself still holds the last case's file, so a subfolder without one shows the state
  // with neither file nor defaults.
  FileAppSettings none(folder / "none");
  EXPECT_FALSE(none.isUserPreferenceFeature("Ring"));
  EXPECT_EQ(none.getDependentSetting("Ring", ""), "");
}

// Here a good file was read first, so its port survives the failed reload and only lastError tells
// of the damage.
TEST_F(AppSettingsTest, MalformedFileKeepsEarlierContents) {
  write(R"({"values":{"TALV_PORT":"7000"}})");
  FileAppSettings settings(folder);
  write("{ broken");
  settings.reloadSettingsData();
  EXPECT_EQ(settings.getValue("TALV_PORT"), "7000");
  EXPECT_FALSE(settings.lastError().empty());
}

// What can stand where appsettings.json should be, each read as no file at all: the
// shipped settings hold, the cause is told once, and the file (the installation's, never
// written by the agent) stays where it is.
TEST_F(AppSettingsTest, ADamagedFileLeavesTheShippedSettingsAndIsToldOnce) {
  const auto file = folder / "appsettings.json";
  struct Case {
    const char* name;
    // Returns void because ASSERT_EQ, used in the FIFO case, can only stand in a function that
    // returns nothing.
    std::function<void()> make;
    const char* reason;
  };
  // Opening a FIFO for reading can wait for a writer and /dev/zero never ends, so those cases
  // would hang a reader that did not look at the file type first. The oversized file is valid
  // JSON, which leaves its length as the only reason to refuse it.
  const Case cases[] = {
      {"garbage", [&] { write("\x01\xfe garbage"); }, "not valid JSON"},
      {"an empty file", [&] { write(""); }, "not valid JSON"},
      {"a file cut off", [&] { write(R"({"values":{"TALV_PORT":"70)"); }, "not valid JSON"},
      {"a JSON list", [&] { write(R"([{"TALV_PORT":"7000"}])"); }, "no JSON object"},
      {"a folder", [&] { std::filesystem::create_directories(file / "inside"); }, "a folder, not a regular file"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "a FIFO, not a regular file"},
      {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); },
       "a character device, not a regular file"},
      {"a file over its bound",
       [&] { write(R"({"values":{"TALV_PORT":"7000","x":")" + std::string(kAppSettingsFileLimit, 'x') + "\"}}"); },
       "larger than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all is needed because the folder case leaves a directory with content. For the link
    // it removes the link, not the device it points to.
    std::filesystem::remove_all(file);
    c.make();
    std::vector<std::string> told;
    platform::savefile::setKeptFileNoticeSink([&](const std::string& line) { told.push_back(line); });
    // What earlier tests of the program told before any sink was named.
    told.clear();
    {
      FileAppSettings settings(folder);
      // The constructor has already read the damaged file, so this second read checks that the
      // same cause is not told again.
      settings.reloadSettingsData();
      EXPECT_EQ(settings.getValue("TALV_PORT"), kDefaultTalvPort);
      EXPECT_NE(settings.lastError().find(c.reason), std::string::npos) << settings.lastError();
    }
    // The sink refers to told, which ends with this turn of the loop, so it is taken away first.
    platform::savefile::setKeptFileNoticeSink(nullptr);
    // Stops the test on a wrong count, since the lines below read told[0].
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].starts_with(file.string() + " is damaged (")) << told[0];
    EXPECT_NE(told[0].find(c.reason), std::string::npos) << told[0];
    EXPECT_TRUE(told[0].ends_with("; the shipped settings hold")) << told[0];
    // symlink_status looks at the link itself, so this checks that the entry was left in place and
    // not what it points to.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file)));
  }
}

TEST_F(AppSettingsTest, AFileTheAgentMayNotReadLeavesTheShippedSettings) {
  write(R"({"values":{"TALV_PORT":"7000"}})");
  const auto file = folder / "appsettings.json";
  // Mode 0 does not keep root from reading a file, so the check runs as an ordinary user.
  EXPECT_TRUE(testsupport::as_unprivileged_user(folder, [&] {
    // Fails the test if the file can still be read, as the rest would then prove nothing about a
    // refused read.
    if (::chmod(file.c_str(), 0) != 0 || ::access(file.c_str(), R_OK) == 0) return false;
    std::vector<std::string> told;
    platform::savefile::setKeptFileNoticeSink([&](const std::string& line) { told.push_back(line); });
    FileAppSettings settings(folder);
    return settings.getValue("TALV_PORT") == kDefaultTalvPort && told.size() == 1 &&
           told[0] == file.string() + " cannot be read (Permission denied); the shipped settings hold";
  }));
}

TEST_F(AppSettingsTest, CloudConfigKeepsNameValueAndLock) {
  FileAppSettings settings(folder);
  const auto in = web::json::value::parse(
      R"([{"FeatureName":"Ring","FeatureValue":"On","LockState":"Locked","MenuType":"m"}])");
  // The comparison is on the serialized text, so member order and spacing count too. MenuType is
  // dropped, and input that is not a list gives an empty list.
  EXPECT_EQ(settings.toCloudConfig(in, "P"), R"([{"FeatureName":"Ring","FeatureValue":"On","LockState":"Locked"}])");
  EXPECT_EQ(settings.toCloudConfig(web::json::value::object(), "P"), "[]");
}

}  // namespace
}  // namespace ulvor::ulvorlink
