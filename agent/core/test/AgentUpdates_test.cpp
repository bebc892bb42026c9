// The update service's routing between its two sources, on scripted sources, and its
// check of a downloaded agent package on the store's validator.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "AgentCore/AgentUpdates.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "TempDir.h"
#include "platform/confstore/CloudUpdateSource.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "platform/confstore/FileConfigStore.h"
#include "platform/confstore/PackageValidator.h"

namespace ulvor::ulvorlink {
namespace {

// Answers from its maps; records each operation asked, with the product.
class ScriptedSource : public ICloudUpdateInterface {
 public:
  // Also holds the voice-prompt answers, under composed keys such as "Zephyr70,DE,2.1.0,1" with a
  // file path as the value. An empty value and a missing key look the same to the caller, since
  // find() gives an empty string for both.
  std::map<std::string, std::string> versions;  // product -> offered version
  std::map<std::string, int> ids;               // product -> scheduler and upload id
  std::string installer;
  bool shortcut = true;
  int status = 0;
  std::vector<std::string> asked;

  // note() returns an int only so that it can stand left of the comma operator: the question is
  // recorded first, then the value on the right is returned. The overrides written in this form
  // keep that order.
  bool registerListener(ICloudUpdateListener* l) override { return note("registerListener"), l != nullptr; }
  int getUpdateStatus() override { return note("getUpdateStatus"), status; }
  std::string getNewVersion(const utility::string_t& p) override { return note("getNewVersion:" + p), find(p); }
  bool checkProduct(const utility::string_t& p) override { return note("checkProduct:" + p), !find(p).empty(); }
  // The offer is overwritten even when there is none, so a caller's earlier text does not survive
  // a false answer.
  bool CheckUpdateAvailable(const utility::string_t& p, std::string& offer, int) override {
    note("CheckUpdateAvailable:" + p);
    offer = find(p);
    return !offer.empty();
  }
  bool checkComponent(const utility::string_t& p) override { return note("checkComponent:" + p), !find(p).empty(); }
  bool checkSecondary(const utility::string_t& p, std::string&, std::string&) override {
    return note("checkSecondary:" + p), false;
  }
  std::string getTextByNumber(int) override { return note("getTextByNumber"), std::string(); }
  // Tests count() before using ids[p], because operator[] on a map would insert a zero entry for
  // each product asked about. Zero stands for no id.
  int getUploadId(const utility::string_t& p) override { return note("getUploadId:" + p), ids.count(p) ? ids[p] : 0; }
  int getUpdateSchedulerId(const utility::string_t& p) override {
    return note("getUpdateSchedulerId:" + p), ids.count(p) ? ids[p] : 0;
  }
  web::json::value getUpdateDetails(const utility::string_t& p) override {
    note("getUpdateDetails:" + p);
    return details;
  }
  std::string getUpdateMessage(const utility::string_t& p) override { return note("getUpdateMessage:" + p), find(p); }
  std::string getTextByKey(const utility::string_t& p) override { return note("getTextByKey:" + p), std::string(); }
  utility::string_t getRecoveryFirmwareVersion(const utility::string_t& p) override {
    return note("getRecoveryFirmwareVersion:" + p), find(p);
  }
  void notifyProduct(const std::string& p) override { note("notifyProduct:" + p); }
  std::string getNewAgentVersion() override { return note("getNewAgentVersion"), find(kAgentPackageName); }
  std::string getAgentReleaseNotesPath() override { return note("getAgentReleaseNotesPath"), std::string(); }
  std::string getAgentInstallerPath() override { return note("getAgentInstallerPath"), installer; }
  bool getDesktopShortcutFlag() override { return note("getDesktopShortcutFlag"), shortcut; }
  std::string getVoicePromptText(const std::string& p, const std::string&) override {
    return note("getVoicePromptText:" + p), std::string();
  }
  // The four arguments are joined into one key, so a row matches only when product, language,
  // version and flag all agree. A test has to fill versions with exactly this spelling, commas and
  // the final 1 or 0 included.
  std::string getVoicePromptVersion(const std::string& p, const std::string& language, const std::string& version,
                                    bool forFirmware) override {
    const auto key = p + "," + language + "," + version + "," + (forFirmware ? "1" : "0");
    return note("getVoicePromptVersion:" + key), find(key);
  }
  std::string getPackageName(const std::string& p, const std::string&) override {
    return note("getPackageName:" + p), find(p);
  }
  void releaseSecondary() override { note("releaseSecondary"); }

  web::json::value details = web::json::value::null();
  bool wasAsked(const std::string& what) const { return std::find(asked.begin(), asked.end(), what) != asked.end(); }

 private:
  int note(const std::string& what) {
    asked.push_back(what);
    return 0;
  }
  std::string find(const std::string& p) const {
    const auto it = versions.find(p);
    return it == versions.end() ? std::string() : it->second;
  }
};

class AgentUpdatesTest : public ::testing::Test {
 protected:
  // Both sources are declared before updates because members are initialised in order and updates
  // takes primary in its initialiser. The lambda reads secondary when it is called, so the tests
  // decide with init() whether the second source is in play.
  std::shared_ptr<ScriptedSource> primary = std::make_shared<ScriptedSource>();
  std::shared_ptr<ScriptedSource> secondary = std::make_shared<ScriptedSource>();
  AgentUpdates updates{primary, [this] { return secondary; }};
};

// No init() here, so the source from the lambda is not taken and the primary alone answers.
// checkSecondary then says no by itself and must not pass the question on to the primary.
TEST_F(AgentUpdatesTest, WithoutSecondaryThePrimaryAnswersAndTagsSilent) {
  primary->versions = {{"Tavi", "2.0"}};
  EXPECT_EQ(updates.getNewVersion("Tavi"), "2.0");
  EXPECT_EQ(updates.getSourceTag("Tavi"), kSourceTagSilent);
  EXPECT_EQ(updates.getUpdateMessage("Tavi"), "2.0");
  EXPECT_TRUE(updates.getDesktopShortcutFlag());
  std::string a, b;
  EXPECT_FALSE(updates.checkSecondary("Tavi", a, b));
  EXPECT_FALSE(primary->wasAsked("checkSecondary:Tavi"));
}

TEST_F(AgentUpdatesTest, SecondaryIsAskedFirstAndTaggedOnlyWhenItAnswers) {
  struct Case {
    const char* label;
    std::string secondaryVersion, primaryVersion, version, tag;
  };
  const Case cases[] = {
      {"secondary answers", "3.0", "2.0", "3.0", kSourceTagScheduled},
      {"secondary empty, primary answers", "", "2.0", "2.0", kSourceTagSilent},
      {"neither answers", "", "", "", kSourceTagSilent},
  };
  // Takes the secondary from the fixture's lambda. Without this call the primary would answer the
  // first row with 2.0 and the silent tag.
  updates.init(nullptr);
  // One AgentUpdates object serves all rows, so the tag of the row before is still there when the
  // next one asks. The second row therefore also shows that a scheduled tag turns silent once the
  // secondary has nothing more to offer. With no answer from either side the tag is silent too.
  for (const auto& c : cases) {
    secondary->versions = {{"Tavi", c.secondaryVersion}};
    primary->versions = {{"Tavi", c.primaryVersion}};
    EXPECT_EQ(updates.getNewVersion("Tavi"), c.version) << c.label;
    EXPECT_EQ(updates.getSourceTag("Tavi"), c.tag) << c.label;
  }
}

// The language change asks with a feature value of the voice-prompt table or with a
// code; the sources file prompts by code. The scheduled source is asked first.
TEST_F(AgentUpdatesTest, VoicePromptFilesAreAskedForByLanguageCode) {
  updates.init(nullptr);
  // The keys follow ScriptedSource's key format. The Russian file is present on purpose: the
  // fourth row still expects an empty answer, which shows that a value outside the table is not
  // turned into RU on the way.
  primary->versions = {{"Zephyr70,DE,2.1.0,1", "/dl/silent/Zephyr70_VP_DE_1.3.0.bin"},
                       {"Zephyr70,RU,1.3.0,0", "/dl/silent/Zephyr70_VP_RU_1.3.0.bin"}};
  secondary->versions = {{"Zephyr70,FR,1.3.0,0", "/dl/scheduled/Zephyr70_VP_FR_1.3.0.bin"}};
  struct Case {
    const char* label;
    std::string language, version;
    bool forFirmware;
    std::string path;
  };
  const Case cases[] = {
      {"feature value", "Voice_Prompt_German_Lomvast", "2.1.0", true, "/dl/silent/Zephyr70_VP_DE_1.3.0.bin"},
      {"code", "DE", "2.1.0", true, "/dl/silent/Zephyr70_VP_DE_1.3.0.bin"},
      {"scheduled source first", "Voice_Prompt_French_Yervan", "1.3.0", false, "/dl/scheduled/Zephyr70_VP_FR_1.3.0.bin"},
      // The table has no Russian prompts for that chip: the value is asked for as it is.
      {"value outside the table", "Voice_Prompt_Russian_Umbrath", "1.3.0", false, ""},
      {"other flag", "DE", "2.1.0", false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(updates.getVoicePromptVersion("Zephyr70", c.language, c.version, c.forFirmware), c.path) << c.label;
  // The scheduled source was asked with the code DE and had no such key, so the silent one gave
  // the path. The unknown feature value reached the sources unchanged, as the next line checks.
  EXPECT_TRUE(secondary->wasAsked("getVoicePromptVersion:Zephyr70,DE,2.1.0,1"));
  EXPECT_TRUE(primary->wasAsked("getVoicePromptVersion:Zephyr70,Voice_Prompt_Russian_Umbrath,1.3.0,0"));
}

// The id, detail and notification questions carry no source of their own. They follow the tag that
// getNewVersion left for the product, so the version question has to come first.
TEST_F(AgentUpdatesTest, TaggedQuestionsGoToTheSourceThatOffered) {
  updates.init(nullptr);
  secondary->versions = {{"Tavi", "3.0"}};
  secondary->ids = {{"Tavi", 41}};
  primary->versions = {{"Halde", "1.0"}};
  // "Tavi" has an id in both sources, 41 in the secondary and 99 in the primary, so the number
  // returned tells which of them was asked.
  primary->ids = {{"Halde", 7}, {"Tavi", 99}};
  // Products never asked for have no tag: nobody is asked.
  EXPECT_EQ(updates.getUploadId("Tavi"), 0);
  EXPECT_TRUE(updates.getUpdateDetails("Tavi").is_null());
  EXPECT_FALSE(updates.checkProduct("Tavi"));
  EXPECT_FALSE(secondary->wasAsked("getUploadId:Tavi") || primary->wasAsked("getUploadId:Tavi"));

  // These two calls are made for the tags they leave, not for their results. The secondary offers
  // 3.0 for "Tavi", which becomes scheduled; it has nothing for "Halde", so the primary answers
  // and the tag is silent.
  updates.getNewVersion("Tavi");
  updates.getNewVersion("Halde");
  EXPECT_EQ(updates.getUpdateSchedulerId("Tavi"), 41);
  EXPECT_EQ(updates.getUploadId("Halde"), 7);
  updates.notifyProduct("Tavi");
  EXPECT_TRUE(secondary->wasAsked("notifyProduct:Tavi"));
  EXPECT_FALSE(primary->wasAsked("notifyProduct:Tavi"));

  // The scheduled source is gone: its products answer nothing, the silent ones still do.
  updates.releaseSecondary();
  EXPECT_TRUE(secondary->wasAsked("releaseSecondary"));
  // There is no fallback to the primary's 99: an id belongs to the source that made the offer. The
  // tag stays scheduled after the release, until the product's version is asked for again.
  EXPECT_EQ(updates.getUpdateSchedulerId("Tavi"), 0);
  EXPECT_EQ(updates.getUploadId("Halde"), 7);
  EXPECT_EQ(updates.getSourceTag("Tavi"), kSourceTagScheduled);
}

// The second argument restricts the question to the secondary. With it set, the primary's 2.0 does
// not count, neither before init() nor while the secondary has no version. An empty product name
// is answered with false.
TEST_F(AgentUpdatesTest, CheckUpdateAvailableRules) {
  primary->versions = {{"Tavi", "2.0"}};
  std::string offer;
  EXPECT_FALSE(updates.CheckUpdateAvailable("", false, offer, 0));
  EXPECT_FALSE(updates.CheckUpdateAvailable("Tavi", true, offer, 0));  // secondary only, and none
  EXPECT_TRUE(updates.CheckUpdateAvailable("Tavi", false, offer, 0));
  updates.init(nullptr);
  EXPECT_FALSE(updates.CheckUpdateAvailable("Tavi", true, offer, 0));
  EXPECT_TRUE(secondary->wasAsked("CheckUpdateAvailable:Tavi"));
  secondary->versions = {{"Tavi", "3.0"}};
  // The primary has already recorded this very question from the call before init(). Without the
  // clear, the check that it was left alone would find the old entry.
  primary->asked.clear();
  EXPECT_TRUE(updates.CheckUpdateAvailable("Tavi", false, offer, 0));
  EXPECT_EQ(offer, "3.0");
  EXPECT_FALSE(primary->wasAsked("CheckUpdateAvailable:Tavi"));
}

TEST_F(AgentUpdatesTest, StatusOfTheSecondaryWinsAndShortcutComesFromIt) {
  primary->status = 2;
  EXPECT_EQ(updates.getUpdateStatus(), 2);
  updates.init(nullptr);
  secondary->status = 5;
  secondary->shortcut = false;
  // Both sources have a status now, and the secondary's 5 is returned instead of the primary's 2.
  // The shortcut flag likewise turns false with the secondary's, although the primary's is still
  // true.
  EXPECT_EQ(updates.getUpdateStatus(), 5);
  EXPECT_TRUE(primary->wasAsked("getUpdateStatus"));
  EXPECT_FALSE(updates.getDesktopShortcutFlag());
  EXPECT_FALSE(updates.reservedCheck());
}

// The agent package is checked on the store's validator: the installer's folder against
// the hashes of the agent's offer.
class AgentPackageTest : public AgentUpdatesTest {
 protected:
  // The order matters. The store's modules go into the container before the check needs the
  // validator, and the last call tags the agent package as scheduled, so that its installer path
  // and details are taken from the secondary, where the rows put them.
  void SetUp() override {
    ICoreUtils::ILoadCoreUtils();
    ConfStoreFactory::ILoadIoCContainerConfStore();
    folder = root.path() / "AgentPkg";
    std::filesystem::create_directories(folder);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file. The hash taken later therefore covers the complete content.
    std::ofstream(folder / "setup.run") << "installer bytes";
    updates.init(nullptr);
    secondary->versions = {{kAgentPackageName, "9.1"}};
    updates.getNewVersion(kAgentPackageName);
  }
  // The container is process-wide, so it is dropped here to keep this test's store out of the
  // tests that follow.
  void TearDown() override { IOCCManager::SetIOCContainer(nullptr); }
  // Builds the part of an offer that the check reads:
  // {"UpdatesURLs":{"Files":[{"FileName":name,"Hash":hash}]}}.
  web::json::value filesWithHash(const std::string& name, const std::string& hash) {
    auto file = web::json::value::object();
    file["FileName"] = web::json::value::string(name);
    file["Hash"] = web::json::value::string(hash);
    auto urls = web::json::value::object();
    urls["Files"] = web::json::value::array({file});
    auto details = web::json::value::object();
    details["UpdatesURLs"] = urls;
    return details;
  }
  testing::TempDir root{true};
  std::filesystem::path folder;
};

TEST_F(AgentPackageTest, InstallerFolderIsCheckedAgainstTheOffer) {
  // The hash comes from the validator's own function, so the first row matches whatever the
  // notation of the digest. The other rows then vary one thing each: the hash, the listed name or
  // the installer path.
  const auto good = PackageValidator::sha256File((folder / "setup.run").string());
  struct Case {
    const char* label;
    std::string installer;
    web::json::value details;
    bool valid;
  };
  const Case cases[] = {
      {"matching hash", (folder / "setup.run").string(), filesWithHash("setup.run", good), true},
      {"changed file", (folder / "setup.run").string(), filesWithHash("setup.run", std::string(64, '0')), false},
      {"listed name leaves the folder", (folder / "setup.run").string(), filesWithHash("../setup.run", good), false},
      {"no installer", "", filesWithHash("setup.run", good), false},
      // Without a separator the whole path is the folder: a bare name is no package.
      {"bare name", "setup.run", filesWithHash("setup.run", good), false},
  };
  for (const auto& c : cases) {
    secondary->installer = c.installer;
    secondary->details = c.details;
    EXPECT_EQ(updates.validateAgentSWUpdateFiles(), c.valid) << c.label;
  }
}

// The agent thread takes and drops the secondary source and tags products while an
// export's caller reads the agent package's details and the tags.
TEST(AgentUpdatesThreads, ExportReadsWhileTheAgentThreadChangesSources) {
  testing::TempDir root;
  // Real sources on a real file store are used here instead of scripted ones, since ScriptedSource
  // records into a plain vector and could not be asked from two threads at once.
  auto store = std::make_shared<FileConfigStore>(root.path());
  auto o = web::json::value::object();
  o["IProduct"] = web::json::value::string(kAgentPackageName);
  o["Version"] = web::json::value::string("9.1");
  o["Action"] = web::json::value::string("ScheduleUpdate");
  store->writeJsonDataFile(web::json::value::array({o}), "Update.dat");
  AgentUpdates updates(std::make_shared<CloudUpdateSource>(store, CloudUpdateSource::Kind::Silent),
                       [store] { return std::make_shared<CloudUpdateSource>(store, CloudUpdateSource::Kind::Scheduled); });
  std::atomic<bool> done{false};
  std::thread agent([&] {
    // Each round takes the scheduled source, tags the package with it, drops it and asks again.
    // The last question of the last round meets the silent source alone, which is what makes the
    // final tag predictable.
    for (int i = 0; i < 200; ++i) {
      updates.init(nullptr);
      updates.getNewVersion(kAgentPackageName);
      updates.releaseSecondary();
      updates.getNewVersion(kAgentPackageName);
    }
    done.store(true);
  });
  while (!done.load()) {
    const auto tag = updates.getSourceTag(kAgentPackageName);
    // The interleaving is free, so only the set of legal values is checked; the tag is empty until
    // the first version question. EXPECT is used because a failing ASSERT would leave the function
    // with the thread still joinable, and its destructor would end the process.
    EXPECT_TRUE(tag.empty() || tag == kSourceTagScheduled || tag == kSourceTagSilent);
    const auto version = updates.getNewAgentVersion();
    EXPECT_TRUE(version.empty() || version == "9.1");
    updates.getDesktopShortcutFlag();
  }
  agent.join();
  EXPECT_EQ(updates.getSourceTag(kAgentPackageName), kSourceTagSilent);
}

}  // namespace
}  // namespace ulvor::ulvorlink
