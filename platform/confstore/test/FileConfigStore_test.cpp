// gtest comes before cpprest, whose U() macro would clash with gtest's templates.
#include <gtest/gtest.h>

#include "platform/confstore/FileConfigStore.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/confstore/PackageValidator.h"
#include "platform/sim/temp_folder.h"

namespace ulvor::ulvorlink {
namespace {

class ConfStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = temp.path();
  }
  ulvor::platform::sim::TempFolder temp{"confstore"};
  std::filesystem::path folder;
};

TEST_F(ConfStoreTest, KeepsSettingsAcrossInstances) {
  {
    FileConfigStore store(folder);
    store.setValue("SupportEmail", "help@example.test");
    store.setTenantValue("TenantID", "t-1");
    store.setUserName("alice");
  }
  FileConfigStore again(folder);
  EXPECT_EQ(again.getSupportEmail(), "help@example.test");
  EXPECT_EQ(again.readTenantValues().at("TenantID"), "t-1");
  EXPECT_EQ(again.getUserName(), "alice");
}

TEST_F(ConfStoreTest, TenantValuesHoldEveryKeyTheAgentReads) {
  FileConfigStore store(folder);
  const auto values = store.readTenantValues();
  for (const char* key : {"TenantID", "TenantName", "URL", "TimeInterval", "CollectData", "UpdateFromFile"}) {
    ASSERT_TRUE(values.count(key)) << key;
    EXPECT_EQ(values.at(key), "");
  }
}

TEST_F(ConfStoreTest, StoredJsonStartsAsEmptyArrayAndRoundTrips) {
  FileConfigStore store(folder);
  web::json::value list;
  store.readStoredJson(list, kStoredSilentUpdateStatus);
  EXPECT_TRUE(list.is_array());
  EXPECT_EQ(list.size(), 0u);
  list[0] = web::json::value::string("x");
  store.writeStoredJson(list, kStoredSilentUpdateStatus);
  web::json::value back;
  store.readStoredJson(back, kStoredSilentUpdateStatus);
  EXPECT_EQ(back.serialize(), R"(["x"])");
}

TEST_F(ConfStoreTest, MalformedFileRaisesConfigException) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "confstore.json") << "{ not json";
  EXPECT_THROW(FileConfigStore{folder}, ConfigException);
}

TEST_F(ConfStoreTest, EventLogStaysInTheStoreFolder) {
  FileConfigStore store(folder);
  store.openEventLog("../../etc/EventViewerLog.txt");
  EXPECT_EQ(store.eventLogFile(), folder / "Logs" / "EventViewerLog.txt");
}

TEST_F(ConfStoreTest, PackageHashIsChecked) {
  const auto file = folder / "pkg.bin";
  std::ofstream(file) << "abc";
  PackageValidator validator;
  std::string reason;
  const std::string abcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_TRUE(validator.validateDownload(file.string(), abcSha256, "P", reason));
  EXPECT_FALSE(validator.validateDownload(file.string(), std::string(64, '0'), "P", reason));
  auto package = web::json::value::object();
  EXPECT_FALSE(validator.validatePackage(file.string(), package, "P", reason));
  package["Hash"] = web::json::value::string(abcSha256);
  EXPECT_TRUE(validator.validatePackage(file.string(), package, "P", reason));
}

}  // namespace
}  // namespace ulvor::ulvorlink
