// The device whitelist against a table of the test's own and a cloud list cached in the
// configuration store's folder (no device-information URL, so nothing is downloaded).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "AgentCore/DeviceWhiteList.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "CoreUtil/StringUtil.h"
#include "RecordingLogHub.h"
#include "TempDir.h"
#include "AgentLayers/ConfStoreFactory.h"

namespace ulvor::ulvorlink {
namespace {

using std::chrono::milliseconds;

const WhiteListTable& table() {
  static const WhiteListTable t = {
      {"Ulvor Tavi 20", {"1.1.24", "1.1.26", "2.2.2", "2.8.7"}},
      {"Ulvor Halde 45", {"15.05.4C.412", "15.05.62.602", "15.05.73.73"}},
      {"Ulvor Link 230", {"0.0.0"}},
      // Two rows of one name: read joined, the second without its first element.
      {"Ulvor Split", {"1.0.0", "1.1.0"}},
      {"Ulvor Split", {"1.1.0", "2.0.0", "2.1.0"}},
  };
  return t;
}

class WhiteListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ICoreUtils::ILoadCoreUtils();
    ConfStoreFactory::ILoadIoCContainerConfStore();
    auto builder = IOCCManager::GetIOCBuilder();
    builder->registerInstance(logs).as<ILogHub>();
    IOCCManager::SetIOCContainer(builder->build());
    store = ConfStoreFactory::getConfStore();
    list = std::make_unique<CDeviceWhiteList>(table(), milliseconds(0));
  }
  void TearDown() override { IOCCManager::SetIOCContainer(nullptr); }

  // Caches a cloud list of one entry for this agent type.
  void cacheCloudList(const std::string& devicesJson, const std::string& version = kCloudWhiteListVersion) {
    cacheRaw(R"([{"application-type":["AmbrithWindows"],"devices":)" + devicesJson + R"(,"version":")" + version +
             R"("}])");
  }
  void cacheRaw(const std::string& json) {
    store->WriteJsonFile(store->GetDataFolder() + kCloudWhiteListFile, web::json::value::parse(json));
  }
  bool logged(const std::string& text) const {
    const auto lines = logs->lines();
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.text == text; });
  }

  testing::TempDir root{true};
  std::shared_ptr<testing::RecordingLogHub> logs = std::make_shared<testing::RecordingLogHub>();
  std::shared_ptr<IConfigurationManager> store;
  std::unique_ptr<CDeviceWhiteList> list;
};

TEST_F(WhiteListTest, FirmwareStatusWithoutCloudList) {
  struct Case {
    const char* name;
    const char* version;
    int status;
  };
  const Case cases[] = {
      {"Ulvor Tavi 20", "2.8.7", kFwStatusSupported},        // the newest listed
      {"Ulvor Tavi 20", "3.0.0", kFwStatusSupported},        // newer than any listed
      {"Ulvor Tavi 20", "2.2.2", kFwStatusUpgradeNeeded},    // listed, not the newest
      {"Ulvor Tavi 20", "2.0.0", kFwStatusUnsupported},      // between listed versions
      {"Ulvor Tavi 20", "1.0.0", kFwStatusUnsupported},      // older than the oldest
      {"Ulvor Tavi 20", "", kFwStatusUpgradeNeeded},         // no version reported
      {"Ulvor Tavi 20(2)", "2.8.7", kFwStatusSupported},     // count suffix cut
      {"ulvor tavi 20", "2.8.7", kFwStatusUnsupported},      // names match case-sensitively
      {"Ulvor Unknown", "1.0.0", kFwStatusUnsupported},      // not in the table
      {"Ulvor Link 230", "2.3.15", kFwStatusSupported},      // placeholder: any release is at or beyond it
      {"Ulvor Halde 45", "15.05.62.602", kFwStatusUpgradeNeeded},
      {"Ulvor Halde 45", "15.05.73.73", kFwStatusSupported},
      {"Ulvor Split", "2.1.0", kFwStatusSupported},          // the joined list's newest
      {"Ulvor Split", "1.1.0", kFwStatusUpgradeNeeded},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list->GetDeviceFWStatus(c.name, c.version), c.status) << c.name << " " << c.version;
  }
}

TEST_F(WhiteListTest, CloudListAcceptsAndCapsVersions) {
  cacheCloudList(R"([{"name":"Ulvor Tavi 20","fw_list":["2.0.0","1.0.0"],"max_fw_allowed":"2.8.7"},
                     {"name":"Ulvor Halde 45","fw_list":[],"max_fw_allowed":"15.05.62.602"}])");
  struct Case {
    const char* name;
    const char* version;
    int status;
  };
  const Case cases[] = {
      {"Ulvor Tavi 20", "2.0.0", kFwStatusUpgradeNeeded},   // unknown to the table, named by the cloud
      {"Ulvor Tavi 20", "1.0.0", kFwStatusUpgradeNeeded},
      {"Ulvor Tavi 20", "1.5.0", kFwStatusUnsupported},     // named by neither
      // The map stays filled: the cloud's cap holds a version above it back.
      {"Ulvor Tavi 20", "3.0.0", kFwStatusUnsupported},
      {"Ulvor Halde 45", "15.05.73.73", kFwStatusUnsupported},
      {"Ulvor Halde 45", "15.05.62.602", kFwStatusUpgradeNeeded},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list->GetDeviceFWStatus(c.name, c.version), c.status) << c.name << " " << c.version;
  }
  EXPECT_FALSE(list->CompareVersionsInBuiltInList("Ulvor Tavi 20", "2.2.2", "3.0.0"));
}

TEST_F(WhiteListTest, CloudEntriesOfOtherVersionsOrAgentsAreNotRead) {
  struct Case {
    const char* label;
    std::string json;
    std::size_t entries;
  };
  const Case cases[] = {
      {"another whitelist version",
       R"([{"application-type":[],"devices":[{"fw_list":["1"],"max_fw_allowed":"","name":"A"}],"version":"8.5.0"}])", 0},
      {"another agent type",
       R"([{"application-type":["MacAgent"],"devices":[{"fw_list":["1"],"max_fw_allowed":"","name":"A"}],"version":"8.6.0"}])", 0},
      {"every agent type",
       R"([{"application-type":[],"devices":[{"fw_list":["1"],"max_fw_allowed":"","name":"A"}],"version":"8.6.0"}])", 1},
      {"a second matching entry is not read",
       R"([{"application-type":[],"devices":[{"fw_list":["1"],"max_fw_allowed":"","name":"A"}],"version":"8.6.0"},
           {"application-type":[],"devices":[{"fw_list":["1"],"max_fw_allowed":"","name":"B"},
                                             {"fw_list":["1"],"max_fw_allowed":"","name":"C"}],"version":"8.6.0"}])", 1},
  };
  for (const auto& c : cases) {
    cacheRaw(c.json);
    list->getCloudWhiteListData();
    EXPECT_EQ(list->cloudEntryCount(), c.entries) << c.label;
  }
  EXPECT_TRUE(logged("Required version whilelist data is already written on the map so returning"));
}

TEST_F(WhiteListTest, EmptyCloudListKeepsUnsupported) {
  cacheCloudList(R"([{"name":"Ulvor Tavi 20","fw_list":["2.0.0"],"max_fw_allowed":""}])", "7.0.0");
  EXPECT_EQ(list->GetDeviceFWStatus("Ulvor Tavi 20", "2.0.0"), kFwStatusUnsupported);
  EXPECT_TRUE(logged("Cloud whitelist Map is empty"));
}

TEST_F(WhiteListTest, BuiltInVersionMoves) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    bool allowed;
  };
  const Case cases[] = {
      {"Ulvor Tavi 20", "2.2.2", "2.8.7", true},     // both listed
      {"Ulvor Tavi 20", "2.8.7", "1.1.24", true},    // a downgrade between listed versions
      {"Ulvor Tavi 20", "2.2.2", "3.0.0", true},     // listed to newer
      {"Ulvor Tavi 20", "3.0.0", "3.1.0", true},     // both newer than the newest
      {"Ulvor Tavi 20", "2.0.0", "2.8.7", false},    // a not listed
      {"Ulvor Tavi 20", "2.0.0", "3.0.0", false},    // neither listed, one newer
      {"Ulvor Link 230", "2.3.15", "2.4.0", true},   // placeholder: both beyond it
      {"Ulvor Link 230", "0.0.0", "2.4.0", true},
      {"Ulvor Split", "1.0.0", "2.1.0", false},      // pairs only within one row
      {"Ulvor Split", "2.0.0", "2.1.0", true},
      {"Ulvor Split", "1.0.0", "1.1.0", true},
      {"Ulvor Unknown", "1.0", "2.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list->CompareVersionsInBuiltInList(c.name, c.a, c.b), c.allowed) << c.name << " " << c.a << "->" << c.b;
  }
}

TEST_F(WhiteListTest, CloudVersionMoves) {
  cacheCloudList(R"([{"name":"Ulvor Tavi 20","fw_list":["2.0.0","2.5.0"],"max_fw_allowed":"2.9.0"}])");
  list->getCloudWhiteListData();
  struct Case {
    const char* a;
    const char* b;
    bool allowed;
  };
  const Case cases[] = {
      {"2.0.0", "2.5.0", true},    // both in the cloud list
      {"2.0.0", "2.0.0", false},   // no move
      {"2.0.0", "2.8.7", true},    // cloud to built-in
      {"2.2.2", "2.5.0", true},    // built-in to cloud
      {"2.0.0", "2.6.0", false},   // b in neither list
      {"2.0.0", "2.8.8", true},    // b beyond the table's newest
      {"2.1.0", "2.2.2", false},   // neither in the cloud list
      {"2.0.0", "3.0.0", false},   // above the cap
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list->CompareVersionsInDeviceList("Ulvor Tavi 20", c.a, c.b), c.allowed) << c.a << "->" << c.b;
  }
}

// A malformed part of the cloud's list is skipped and logged; the rest of the list holds:
// the cloud names 2.0.0 for the device, which the table does not list.
TEST_F(WhiteListTest, MalformedCloudEntriesAreSkippedAndTheRestHolds) {
  const std::string good = R"({"application-type":[],"devices":[{"fw_list":["2.0.0"],"name":"Ulvor Tavi 20"}],)"
                           R"("version":"8.6.0"})";
  const std::string goodDevice = R"({"fw_list":["2.0.0"],"name":"Ulvor Tavi 20"})";
  struct Case {
    const char* label;
    std::string json;
    int status;
    const char* logged;
  };
  const Case cases[] = {
      {"a list that is an object", R"({"devices":[]})", kFwStatusUnsupported,
       "Cloud whitelist is not a list, no entry read"},
      {"an entry that is not an object", "[5," + good + "]", kFwStatusUpgradeNeeded,
       "Cloud whitelist entry 0 is malformed, skipped"},
      {"devices that are not a list", R"([{"application-type":[],"devices":{"name":"Ulvor Tavi 20"},"version":"8.6.0"},)" +
                                          good + "]",
       kFwStatusUpgradeNeeded, "Cloud whitelist entry 0 is malformed, skipped"},
      {"agent types that are not a list", R"([{"application-type":"AmbrithWindows","devices":[],"version":"8.6.0"},)" +
                                              good + "]",
       kFwStatusUpgradeNeeded, "Cloud whitelist entry 0 is malformed, skipped"},
      {"a device that is not an object", R"([{"application-type":[],"devices":["Ulvor Tavi 20",)" + goodDevice +
                                             R"(],"version":"8.6.0"}])",
       kFwStatusUpgradeNeeded, "Cloud whitelist device 0 is malformed, skipped"},
      {"a firmware list that is not a list",
       R"([{"application-type":[],"devices":[{"fw_list":"2.0.0","name":"Ulvor Tavi 20"},)" + goodDevice +
           R"(],"version":"8.6.0"}])",
       kFwStatusUpgradeNeeded, "Cloud whitelist device 0 is malformed, skipped"},
  };
  for (const auto& c : cases) {
    logs->clear();
    cacheRaw(c.json);
    CDeviceWhiteList fresh(table(), milliseconds(0));
    EXPECT_EQ(fresh.GetDeviceFWStatus("Ulvor Tavi 20", "2.0.0"), c.status) << c.label;
    EXPECT_TRUE(logged(c.logged)) << c.label;
  }
}

// The table the agent carries keeps the shapes its readers rely on.
TEST(BuiltInWhiteList, RowsHaveTheirShapes) {
  const auto& t = builtInDeviceWhiteList();
  ASSERT_FALSE(t.empty());
  std::set<std::string> names;
  for (const auto& [name, versions] : t) {
    EXPECT_TRUE(names.insert(name).second) << "repeated " << name;
    const bool guid = name.size() == 36 && name[8] == '-' && name[13] == '-' && name[18] == '-' && name[23] == '-';
    EXPECT_TRUE(guid || (name.size() >= 2 && name.size() <= 37)) << name;
    ASSERT_GE(versions.size(), 1u) << name;
    EXPECT_LE(versions.size(), 12u) << name;
    const auto parts = std::count(versions.front().begin(), versions.front().end(), '.');
    for (std::size_t i = 0; i < versions.size(); ++i) {
      EXPECT_EQ(std::count(versions[i].begin(), versions[i].end(), '.'), parts) << name;
      if (i > 0) {
        EXPECT_TRUE(StringUtil::CompareVersion(versions[i], versions[i - 1])) << name << " " << versions[i];
      }
    }
    const bool placeholder = versions.front().find_first_not_of("0.") == std::string::npos;
    if (placeholder) {
      EXPECT_EQ(versions.size(), 1u) << name;
    }
  }
}

}  // namespace
}  // namespace ulvor::ulvorlink
