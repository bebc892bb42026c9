// The configuration store's cloud data: the encrypted owner-only token, the data files
// and update stores, the tenant settings file read back, the checks of tenant values,
// the package queries, the applied configurations and the machine's details.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/confstore/FileConfigStore.h"
#include "platform/sim/temp_folder.h"

namespace ulvor::ulvorlink {
namespace {

// A stand-in cipher: a record is "E" and the text's bytes in hex; anything else reads as "".
class HexCipher : public IStoredTextCipher {
 public:
  std::string encrypt(const std::string& text) override {
    static const char* digits = "0123456789abcdef";
    std::string out = "E";
    for (const unsigned char c : text) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out;
  }
  std::string decrypt(const std::string& record) override {
    if (record.empty() || record[0] != 'E' || record.size() % 2 == 0) return {};
    std::string out;
    for (std::size_t i = 1; i < record.size(); i += 2) {
      const auto hex = record.substr(i, 2);
      if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) return {};
      out += static_cast<char>(std::stoi(hex, nullptr, 16));
    }
    return out;
  }
};

class CloudStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = temp.path();
    FileConfigStore::setCipherSource([c = cipher] { return c; });
    store = std::make_unique<FileConfigStore>(folder);
  }
  void TearDown() override {
    store.reset();
    FileConfigStore::setCipherSource(nullptr);
  }
  static std::string content(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  ulvor::platform::sim::TempFolder temp{"cloudstore"};
  std::filesystem::path folder;
  std::shared_ptr<HexCipher> cipher = std::make_shared<HexCipher>();
  std::unique_ptr<FileConfigStore> store;
};

TEST_F(CloudStoreTest, TokenIsStoredEncryptedAndOwnerOnly) {
  store->setToken("secret-token-42");
  const auto file = folder / "Config" / "Token.dat";
  const auto raw = content(file);
  ASSERT_FALSE(raw.empty());
  EXPECT_EQ(raw.find("secret-token-42"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(FileConfigStore(folder).getToken(), "secret-token-42");
}

TEST_F(CloudStoreTest, TokenIsNotStoredWithoutTheCipher) {
  FileConfigStore::setCipherSource(nullptr);
  EXPECT_THROW(store->setToken("t"), AgentException);
  EXPECT_FALSE(std::filesystem::exists(folder / "Config" / "Token.dat"));
}

TEST_F(CloudStoreTest, DataFilesRoundTripAndRefuseFolderNames) {
  web::json::value v;
  store->readJsonDataFile(v, "Update.dat");
  EXPECT_TRUE(v.is_null());
  store->writeJsonDataFile(web::json::value::parse(R"([{"UpdateSchedulerId":7}])"), "Update.dat");
  store->readJsonDataFile(v, "Update.dat");
  EXPECT_EQ(v.serialize(), R"([{"UpdateSchedulerId":7}])");
  for (const char* bad : {"", ".", "..", "../x.dat", "a/b.dat"}) {
    EXPECT_THROW(store->writeJsonDataFile(v, bad), AgentException) << bad;
  }
  store->writeUpdateStore(web::json::value::parse("[1]"), kUpdateStoreSavedReports);
  store->readUpdateStore(v, kUpdateStoreSavedReports);
  EXPECT_EQ(v.serialize(), "[1]");
  store->readUpdateStore(v, kUpdateStoreSilentOffers);
  EXPECT_TRUE(v.is_null());
  EXPECT_THROW(store->readUpdateStore(v, 2), AgentException);
}

TEST_F(CloudStoreTest, ADamagedTenantFileIsRestoredFromTheLastSoundOne) {
  const auto path = store->getConfigFolder() + "TenantConfiguration.dat";
  EXPECT_FALSE(store->restoreTenantBackup());
  store->writeDataFile(cipher->encrypt(R"({"TenantID":"t-1","URL":"https://tenant.example"})"), path, nullptr);
  store->refreshTenantSettings();
  store->writeDataFile(cipher->encrypt(R"({"TenantID":"null","URL":""})"), path, nullptr);
  store->refreshTenantSettings();
  EXPECT_EQ(store->getTenantSettings().at("TenantID"), "null");
  ASSERT_TRUE(store->restoreTenantBackup());
  store->refreshTenantSettings();
  EXPECT_EQ(store->getTenantSettings().at("TenantID"), "t-1");
  EXPECT_EQ(store->getTenantSettings().at("URL"), "https://tenant.example");
}

TEST_F(CloudStoreTest, TenantSettingsFileComesBackIntoTheSettings) {
  store->setTenantValue("TenantID", "from-store");
  store->setTenantValue("TenantName", "kept");
  const auto plain = R"({"TenantID":"from-file","CollectCallStats":true,"TimeInterval":600,"AnonymizePersonalData":null,)"
                     R"("Exceptions":["a"]})";
  store->writeDataFile(cipher->encrypt(plain), store->getConfigFolder() + "TenantConfiguration.dat", nullptr);
  store->refreshTenantSettings();
  const auto s = store->getTenantSettings();
  EXPECT_EQ(s.at("TenantID"), "from-file");
  EXPECT_EQ(s.at("TenantName"), "kept");
  EXPECT_EQ(s.at("CollectCallStats"), "True");
  EXPECT_EQ(s.at("TimeInterval"), "600");
  EXPECT_EQ(s.at("AnonymizePersonalData"), "");
  EXPECT_EQ(s.at("Exceptions"), R"(["a"])");
  EXPECT_EQ(content(folder / "Config" / "TenantConfiguration.dat").find("from-file"), std::string::npos);
}

TEST_F(CloudStoreTest, DataFilesStayInsideTheStoreFolder) {
  const auto outside = std::filesystem::temp_directory_path() / ("outside-" + std::to_string(::getpid()) + ".dat");
  EXPECT_THROW(store->writeDataFile("x", outside.string(), nullptr), AgentException);
  EXPECT_THROW(store->writeDataFile("x", store->getConfigFolder() + "../../escape.dat", nullptr), AgentException);
  EXPECT_FALSE(std::filesystem::exists(outside));
}

struct Check {
  const char* what;
  const char* value;
  bool valid;
};

TEST_F(CloudStoreTest, TenantValueChecks) {
  const Check urls[] = {{"url", "https://tenant.example.com", true},
                        {"url", "https://tenant.example.com:8443/base", true},
                        {"url", "HTTPS://tenant.example.com", true},
                        {"url", "http://tenant.example.com", false},
                        {"url", "https://", false},
                        {"url", "https://user:pw@tenant.example.com", false},
                        {"url", "https://tenant example.com", false},
                        {"url", "tenant.example.com", false},
                        {"url", "", false}};
  for (const auto& c : urls) EXPECT_EQ(store->isValidTenantURL(c.value), c.valid) << c.value;
  const Check ids[] = {{"id", "3f2a-77_b", true}, {"id", "", false}, {"id", "a b", false}, {"id", "x/y", false}};
  for (const auto& c : ids) EXPECT_EQ(store->isValidTenantId(c.value), c.valid) << c.value;
  EXPECT_FALSE(store->isValidTenantId(std::string(65, 'a')));
  const Check intervals[] = {{"t", "1", true},   {"t", "86400", true}, {"t", "0", false},  {"t", "86401", false},
                             {"t", "-5", false}, {"t", " 60", false},  {"t", "60s", false}, {"t", "", false}};
  for (const auto& c : intervals) EXPECT_EQ(store->isValidTimeInterval(c.value), c.valid) << c.value;
  const Check names[] = {{"n", "Ülvor Tenant", true}, {"n", "", false}, {"n", "a\nb", false}};
  for (const auto& c : names) EXPECT_EQ(store->isValidTenantName(c.value), c.valid) << c.value;
}

TEST_F(CloudStoreTest, PackageQueries) {
  const auto urls = web::json::value::parse(
      R"([{"IProduct":"Other","UpdatesURL":"https://h/o.zip"},{"IProduct":"Headset","UpdatesURL":"https://h/hs.zip",)"
      R"("VoicePrompts":[{"UpdatesURL":"https://h/vp_de.zip"},{"Nope":1},{"UpdatesURL":"https://h/vp_fr.zip"}]}])");
  EXPECT_EQ(store->getProductDownloadURL(urls, "Headset", ""), "https://h/hs.zip");
  EXPECT_EQ(store->getProductDownloadURL(urls, "Missing", ""), "");
  EXPECT_EQ(store->getProductDownloadURL(web::json::value::string("https://h/a.zip"), "x", ""), "https://h/a.zip");
  const auto vps = store->getVoicePromptEntries(urls);
  ASSERT_EQ(vps.size(), 2u);
  EXPECT_EQ(vps[1].at("UpdatesURL").as_string(), "https://h/vp_fr.zip");
  EXPECT_TRUE(store->getVoicePromptEntries(web::json::value::null()).empty());
  EXPECT_FALSE(store->isSoftwareDownloadAllowed());
  store->setValue("AllowSoftwareDownload", "True");
  EXPECT_TRUE(store->isSoftwareDownloadAllowed());
  const auto fw = store->getLocalFirmwareServerPath();
  EXPECT_NE(fw.back(), '/');
  EXPECT_TRUE(std::filesystem::is_directory(fw));
  EXPECT_EQ(store->getConfigFolder().back(), '/');
}

TEST_F(CloudStoreTest, AppliedConfigurationsComeFirstAfterRefresh) {
  store->setTenantConfig("Headset", web::json::value::parse(R"({"own":1})"));
  store->writeJsonDataFile(web::json::value::parse(R"([{"IProduct":"Headset","configSettings":{"cloud":2}}])"),
                           "Config.dat");
  store->refresh();
  EXPECT_EQ(store->getTenantConfig("Headset").serialize(), R"({"cloud":2})");
  store->writeJsonDataFile(web::json::value::array(), "Config.dat");
  store->refresh();
  EXPECT_EQ(store->getTenantConfig("Headset").serialize(), R"({"own":1})");
  // A file cut short (a write that never finished) reads as none applied.
  store->writeJsonDataFile(web::json::value::parse(R"([{"IProduct":"Headset","configSettings":{"cloud":2}}])"),
                           "Config.dat");
  store->refresh();
  std::ofstream(folder / "Config" / "Config.dat", std::ios::trunc) << "[{\"IProduct\":";
  EXPECT_NO_THROW(store->refresh());
  EXPECT_EQ(store->getTenantConfig("Headset").serialize(), R"({"own":1})");
}

TEST_F(CloudStoreTest, EmptyMachineRecordLeavesTheStoredOne) {
  MachineRecord r;
  r.machineName = "pc-1";
  store->applyMachineRecord(r, 0);
  store->applyMachineRecord(MachineRecord{}, 0);
  EXPECT_EQ(store->getMachineRecord().machineName, "pc-1");
  EXPECT_EQ(store->getMachineDetails().at("MachineName").as_string(), "pc-1");
}

TEST(AgentExceptionTest, CodeDefaultsToThree) {
  EXPECT_EQ(AgentException("x").code(), 3);
  EXPECT_EQ(AgentException("x", 0).code(), 0);
  EXPECT_STREQ(AgentException("text").what(), "text");
}

TEST_F(CloudStoreTest, TheRunningAgentIsTheInstalledOneAndTheUpdateNotesAreKeptApart) {
  const auto running = store->getAgentVersion();
  ASSERT_FALSE(running.empty());
  store->setAgentRecord({"A-1", "0.0.1", "0.0.1"});
  store->setValue("AgentSWversion", "0.0.1");
  store->setValue("AgentUpdateStatus", "AgentUpdateStarted");
  store->publishAgentDetails();
  // A later start reads what this one recorded.
  store = std::make_unique<FileConfigStore>(folder);
  const auto id = store->getAgentIdRecord();
  EXPECT_EQ(id.agentId, "A-1");
  EXPECT_EQ(id.installedVersion, running);
  EXPECT_EQ(id.reportedVersion, "0.0.1");
  EXPECT_EQ(store->getAgentRecord().agentVersion, running);
  // The version noted when the update started is the stored one, not the running one.
  EXPECT_EQ(store->getMachineValue("AgentSWversion"), "0.0.1");
  EXPECT_EQ(store->getAgentUpdateStatus(), "AgentUpdateStarted");
  store->resetAgentUpdateStatus();
  EXPECT_EQ(FileConfigStore(folder).getAgentUpdateStatus(), "");
}

std::string thisHostName() {
  char host[256] = {};
  return ::gethostname(host, sizeof host - 1) == 0 ? host : "";
}

std::string thisArchitecture() {
  utsname u{};
  return ::uname(&u) == 0 ? u.machine : "";
}

// The machine's own id, as /etc/machine-id holds it (32 hex digits).
std::string rawMachineId() {
  std::ifstream in("/etc/machine-id");
  std::string id;
  in >> id;
  return id.size() == 32 ? id : "";
}

bool isUuid(const std::string& text) {
  return std::regex_match(text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
}

TEST_F(CloudStoreTest, PublishedDetailsDescribeThisMachineInEveryBody) {
  store->publishAgentDetails();
  const auto r = store->getAgentRecord();
  EXPECT_EQ(r.machineName, thisHostName());
  EXPECT_FALSE(r.machineName.empty());
  EXPECT_EQ(r.osArchitecture, thisArchitecture());
  EXPECT_FALSE(r.osName.empty());
  EXPECT_FALSE(r.osVersion.empty());
  EXPECT_TRUE(isUuid(r.uniqueMachineID)) << r.uniqueMachineID;
  EXPECT_EQ(r.installPath, store->getBaseFolder());
  EXPECT_EQ(r.agentVersion, store->getAgentVersion());

  const auto machine = store->getMachineDetails();
  EXPECT_EQ(machine.at("MachineName").as_string(), r.machineName);
  EXPECT_EQ(machine.at("UniqueMachineID").as_string(), r.uniqueMachineID);
  EXPECT_EQ(machine.at("OSName").as_string(), r.osName);
  EXPECT_EQ(machine.at("OSVersion").as_string(), r.osVersion);
  EXPECT_EQ(machine.at("OSArchitecture").as_string(), r.osArchitecture);
  EXPECT_EQ(machine.at("Manufacturer").as_string(), r.manufacturer);
  EXPECT_EQ(machine.at("Model").as_string(), r.model);
  EXPECT_EQ(machine.at("IPAddress").as_string(), r.ipAddress);
  EXPECT_EQ(machine.at("MACAddress").as_string(), r.macAddress);
  const auto heartbeat = store->getAgentDetails();
  EXPECT_EQ(heartbeat.at("MachineName").as_string(), r.machineName);
  EXPECT_EQ(heartbeat.at("UniqueMachineID").as_string(), r.uniqueMachineID);
  const auto registration = store->getRegistrationAgentDetails();
  EXPECT_EQ(registration.at("UniqueMachineID").as_string(), r.uniqueMachineID);
  EXPECT_EQ(registration.at("InstallPath").as_string(), r.installPath);

  // The store's file keeps the record under its own field names.
  const auto file = web::json::value::parse(content(store->file()));
  EXPECT_EQ(file.at("agent").at("machineName").as_string(), r.machineName);
  EXPECT_EQ(file.at("agent").at("uniqueMachineID").as_string(), r.uniqueMachineID);
}

TEST_F(CloudStoreTest, UniqueMachineIdIsStableAndNeverTheMachinesOwnId) {
  const auto raw = rawMachineId();
  if (raw.empty()) GTEST_SKIP() << "this machine has no machine id";
  store->publishAgentDetails();
  const auto id = store->getAgentRecord().uniqueMachineID;
  ASSERT_TRUE(isUuid(id)) << id;
  std::string digits = id;
  digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
  EXPECT_NE(digits, raw);
  EXPECT_EQ(id.find(raw.substr(0, 8)), std::string::npos);
  for (const auto& f : std::filesystem::recursive_directory_iterator(folder)) {
    if (f.is_regular_file()) {
      EXPECT_EQ(content(f.path()).find(raw), std::string::npos) << f.path();
    }
  }

  // A restart, and a store of its own on a fresh data root, give the same id: it is the
  // machine's, not the data root's.
  store = std::make_unique<FileConfigStore>(folder);
  store->publishAgentDetails();
  EXPECT_EQ(store->getAgentRecord().uniqueMachineID, id);
  const ulvor::platform::sim::TempFolder other{"cloudstore-other"};
  FileConfigStore fresh(other.path());
  fresh.publishAgentDetails();
  EXPECT_EQ(fresh.getAgentRecord().uniqueMachineID, id);
}

TEST_F(CloudStoreTest, PublishingKeepsWhatAnEarlierStoreFileHolds) {
  // A file written before the machine's details were kept: its other sections stay.
  std::ofstream(store->file()) << R"({"agent":{"agentVersion":"0.0.1","installPath":"/old/"},)"
                                  R"("settings":{"SupportEmail":"help@acme.example"},"agentId":{"AgentID":"A-1"}})";
  store = std::make_unique<FileConfigStore>(folder);
  store->publishAgentDetails();
  EXPECT_EQ(store->getValue("SupportEmail"), "help@acme.example");
  EXPECT_EQ(store->getAgentIdRecord().agentId, "A-1");
  EXPECT_EQ(store->getAgentRecord().machineName, thisHostName());
  EXPECT_EQ(store->getAgentRecord().installPath, store->getBaseFolder());
}

}  // namespace
}  // namespace ulvor::ulvorlink
