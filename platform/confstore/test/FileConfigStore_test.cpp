// gtest comes before cpprest, whose U() macro would clash with gtest's templates.
#include <gtest/gtest.h>

#include "platform/confstore/FileConfigStore.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/confstore/PackageValidator.h"
#include "platform/sim/temp_folder.h"

namespace ulvor::ulvorlink {
namespace {

// Checks a settings store that keeps its values in files, and a validator that compares a file's
// SHA-256 with an expected hash. gtest builds a new fixture for each test, so every test starts
// with its own scratch folder and nothing carries over between them. The tests write through a
// store, or plant files in the folder by hand, and then read back through a store or look at the
// file modes on disk. Tests that plant files do so before the store they examine is constructed,
// because its construction is what puts the folder in order.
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
  // The first store was destroyed at the end of the block above, so these reads go through a new
  // instance opened on the same folder.
  FileConfigStore again(folder);
  EXPECT_EQ(again.getSupportEmail(), "help@example.test");
  EXPECT_EQ(again.readTenantValues().at("TenantID"), "t-1");
  EXPECT_EQ(again.getUserName(), "alice");
}

// The mask drops the file type, so a regular file whose st_mode is 0100600 compares as 0600, while
// setuid, setgid and sticky bits would still show. A failed stat is reported without stopping the
// test, and the zeroed struct then gives mode 0.
mode_t modeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(ConfStoreTest, TheUsersFilesAreHisAloneWhateverTheUmask) {
  // A umask of 0 takes no bits away, so the modes checked below are the ones the store itself
  // asked for. The umask belongs to the whole process, which is why the old value is put back
  // before the checks.
  const mode_t old = ::umask(0);
  {
    FileConfigStore store(folder);
    store.setUserName("alice");
    web::json::value list = web::json::value::array();
    list[0] = web::json::value::string("x");
    store.writeStoredJson(list, 7);
    store.setTenantValue("TenantID", "t-1");
  }
  ::umask(old);
  EXPECT_EQ(modeOf(folder / "confstore.json"), 0600u);
  EXPECT_EQ(modeOf(folder / "stored-7.json"), 0600u);
  // The iterator is not recursive: it looks at the top level, where the two files checked above
  // lie. A finished save must leave no temporary there.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST_F(ConfStoreTest, WiderModesAndAnInterruptedSaveAreMendedAtStart) {
  { FileConfigStore(folder).setUserName("alice"); }
  std::filesystem::create_directories(folder / "Config");
  std::ofstream(folder / "Config" / "Tenant.dat") << "t";
  std::ofstream(folder / "confstore.json.tmp") << "{";
  // The temporary of a save whose process has gone (pid 1 is alive; no pid is this high).
  std::ofstream(folder / "confstore.json.tmp.999999999.0") << "{";
  // The modes are widened after the files exist, since writing needs the folder in place; perms()
  // without further options replaces the whole mode.
  std::filesystem::permissions(folder / "confstore.json", std::filesystem::perms(0644));
  std::filesystem::permissions(folder / "Config" / "Tenant.dat", std::filesystem::perms(0666));
  std::filesystem::permissions(folder / "Config", std::filesystem::perms(0755));

  FileConfigStore store(folder);
  // The planted temporaries hold only an opening brace, so getting the name back also shows that
  // they did not replace the saved file.
  EXPECT_EQ(store.getUserName(), "alice");
  EXPECT_EQ(modeOf(folder / "confstore.json"), 0600u);
  EXPECT_EQ(modeOf(folder / "Config" / "Tenant.dat"), 0600u);
  EXPECT_EQ(modeOf(folder / "Config"), 0700u);
  EXPECT_FALSE(std::filesystem::exists(folder / "confstore.json.tmp"));
  EXPECT_FALSE(std::filesystem::exists(folder / "confstore.json.tmp.999999999.0"));
}

TEST_F(ConfStoreTest, TenantValuesHoldEveryKeyTheAgentReads) {
  FileConfigStore store(folder);
  const auto values = store.readTenantValues();
  for (const char* key : {"TenantID", "TenantName", "URL", "TimeInterval", "CollectData", "UpdateFromFile"}) {
    // The assertion ends the test on a missing key, because at() below would throw. A tenant value
    // that was never set is present and empty, not absent.
    ASSERT_TRUE(values.count(key)) << key;
    EXPECT_EQ(values.at(key), "");
  }
}

TEST_F(ConfStoreTest, StoredJsonStartsAsEmptyArrayAndRoundTrips) {
  FileConfigStore store(folder);
  web::json::value list;
  // Nothing was stored under this key yet, and the read turns the null value passed in into an
  // empty array.
  store.readStoredJson(list, kStoredSilentUpdateStatus);
  EXPECT_TRUE(list.is_array());
  EXPECT_EQ(list.size(), 0u);
  list[0] = web::json::value::string("x");
  store.writeStoredJson(list, kStoredSilentUpdateStatus);
  web::json::value back;
  store.readStoredJson(back, kStoredSilentUpdateStatus);
  EXPECT_EQ(back.serialize(), R"(["x"])");
}

TEST_F(ConfStoreTest, EventLogStaysInTheStoreFolder) {
  FileConfigStore store(folder);
  store.openEventLog("../../etc/EventViewerLog.txt");
  // Just the last component of the requested name is kept, and it is placed under Logs.
  EXPECT_EQ(store.eventLogFile(), folder / "Logs" / "EventViewerLog.txt");
}

TEST_F(ConfStoreTest, PackageHashIsChecked) {
  const auto file = folder / "pkg.bin";
  // The unnamed stream closes at the end of the statement, so the three bytes are in the file
  // before it is hashed.
  std::ofstream(file) << "abc";
  PackageValidator validator;
  std::string reason;
  const std::string abcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_TRUE(validator.validateDownload(file.string(), abcSha256, "P", reason));
  EXPECT_FALSE(validator.validateDownload(file.string(), std::string(64, '0'), "P", reason));
  auto package = web::json::value::object();
  // A package object without a "Hash" field is refused; it does not count as having nothing to
  // check.
  EXPECT_FALSE(validator.validatePackage(file.string(), package, "P", reason));
  package["Hash"] = web::json::value::string(abcSha256);
  EXPECT_TRUE(validator.validatePackage(file.string(), package, "P", reason));
  // A FIFO in the package's place has no hash, and hashing it never waits for a writer.
  const auto fifo = folder / "fifo.bin";
  // This must succeed before going on: with no FIFO at the path, the checks below would be about a
  // missing file.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(PackageValidator::sha256File(fifo.string()), "");
  EXPECT_FALSE(validator.validateDownload(fifo.string(), abcSha256, "P", reason));
}

}  // namespace
}  // namespace ulvor::ulvorlink
