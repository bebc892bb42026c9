// The update sources over what the executor stores, the local packages unpacked into the
// store's update folder, the packages' descriptions and the whitelist's files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/confstore/CloudUpdateSource.h"
#include "platform/confstore/FileConfigStore.h"
#include "platform/confstore/PackageValidator.h"
#include "platform/sim/temp_folder.h"

namespace ulvor::ulvorlink {
namespace {

namespace fs = std::filesystem;

// Runs update sources over offers that the tests write into a store, and checks packages on disk
// against the hashes their offers list. A test usually builds JSON offers, writes them to the
// scheduled file or the silent slot, and asks a CloudUpdateSource of the matching kind, which
// reads the store again on later calls. Unpacked packages lie below the store's update folder in
// folders named after the download's file name, and that name joins an offer to its files. Lookups
// without a usable answer give an empty string, zero or JSON null. The archive reader is a static
// setting of the store class, so the fixture sets it up and clears it around each test.
class Listener : public ICloudUpdateListener {
 public:
  void onCloudUpdate(int target, const utility::string_t& product, int kind) override {
    // Each call becomes one string such as "1,Halde,1", so a test can compare the whole history,
    // with its order and count, in one check.
    calls.push_back(std::to_string(target) + "," + product + "," + std::to_string(kind));
  }
  std::vector<std::string> calls;
};

// Builds an offer in the shape the sources read. The upload id is derived as sid + 1000, so sid 11
// gives 1011, which lets a test tell the two ids apart. Every offer also carries one German voice
// prompt of version 7, whose version is independent of the product's.
web::json::value offer(const std::string& product, const std::string& version, int sid, const std::string& action,
                       bool downloaded, const std::string& url) {
  auto o = web::json::value::object();
  o["IProduct"] = web::json::value::string(product);
  o["Version"] = web::json::value::string(version);
  o["UpdateSchedulerId"] = web::json::value::number(sid);
  o["UploadID"] = web::json::value::number(sid + 1000);
  o["Action"] = web::json::value::string(action);
  o["downloadStatus"] = web::json::value::boolean(downloaded);
  o["UpdateMessage"] = web::json::value::string("Update " + product);
  o["ForceUpdate"] = web::json::value::string("true");
  auto urls = web::json::value::object();
  urls["UpdatesURL"] = web::json::value::string(url);
  auto vp = web::json::value::object();
  vp["UpdatesURL"] = web::json::value::string("https://cdn.example/vp_de.zip");
  vp["Language"] = web::json::value::string("de");
  vp["Version"] = web::json::value::string("7");
  urls["VoicePrompts"] = web::json::value::array({vp});
  o["UpdatesURLs"] = urls;
  return o;
}

class UpdateSourcesTest : public ::testing::Test {
 protected:
  // The reader is installed before the store is created. It captures this fixture, so it is valid
  // only as long as the fixture lives.
  void SetUp() override {
    // The archive reader the program names: here an "archive" stands for the folder
    // beside it named like its stem plus ".content", copied whole.
    FileConfigStore::setArchiveExtractor([this](const fs::path& archive, const fs::path& folder) {
      // Recorded before the copy is tried, so a failed unpacking shows up in the list as well.
      extracted.push_back(archive);
      std::error_code ec;
      // With the error_code overload a missing ".content" folder makes the reader return false
      // instead of throwing; that is how a test stages an unreadable archive.
      fs::copy(fs::path(archive.string() + ".content"), folder, fs::copy_options::recursive, ec);
      return !ec;
    });
    store = std::make_shared<FileConfigStore>(temp.path());
  }
  // The setting is static and outlives the fixture; left in place, it would hold a dangling this
  // for whatever runs next.
  void TearDown() override { FileConfigStore::setArchiveExtractor(nullptr); }
  void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  ulvor::platform::sim::TempFolder temp{"updsources"};
  std::shared_ptr<FileConfigStore> store;
  std::vector<fs::path> extracted;
};

TEST_F(UpdateSourcesTest, EachSourceReadsItsOwnStore) {
  // The two offers differ in product, version and id, so a source that read the other's store
  // would answer visibly wrong.
  store->writeJsonDataFile(
      web::json::value::array({offer("Tavi", "3.0", 11, "ScheduleUpdate", true, "https://cdn.example/Tavi_3.0.zip")}),
      "Update.dat");
  store->writeUpdateStore(
      web::json::value::array({offer("Halde", "1.5", 22, "Silent", false, "https://cdn.example/Halde_1.5.zip?sig=1")}),
      kUpdateStoreSilentOffers);
  CloudUpdateSource scheduled(store, CloudUpdateSource::Kind::Scheduled);
  CloudUpdateSource silent(store, CloudUpdateSource::Kind::Silent);

  EXPECT_EQ(scheduled.getNewVersion("Tavi"), "3.0");
  EXPECT_EQ(scheduled.getNewVersion("Halde"), "");
  EXPECT_EQ(silent.getNewVersion("Halde"), "1.5");
  EXPECT_EQ(scheduled.getUpdateSchedulerId("Tavi"), 11);
  EXPECT_EQ(scheduled.getUploadId("Tavi"), 1011);
  // The reverse lookup: scheduler id 11 leads back to the product name.
  EXPECT_EQ(scheduled.getTextByNumber(11), "Tavi");
  EXPECT_EQ(scheduled.getUpdateMessage("Tavi"), "Update Tavi");
  EXPECT_TRUE(silent.checkComponent("Halde"));
  EXPECT_FALSE(scheduled.checkComponent("Tavi"));
  std::string version, when;
  EXPECT_TRUE(scheduled.checkSecondary("Tavi", version, when));
  EXPECT_EQ(version, "3.0");
  // The voice prompt of a language is its own product key.
  EXPECT_EQ(scheduled.getNewVersion("Tavi_VP_de"), "7");
  EXPECT_EQ(scheduled.getNewVersion("Tavi_VP_fr"), "");
  std::string text;
  // The last argument decides whether the download must be complete. Halde's offer has
  // downloadStatus false, so it is found with 0 and not with 1.
  EXPECT_TRUE(silent.CheckUpdateAvailable("Halde", text, 0));
  EXPECT_FALSE(silent.CheckUpdateAvailable("Halde", text, 1));  // not downloaded yet
  // The package folder is named after the download's file name.
  EXPECT_EQ(scheduled.getPackageName("Tavi", "3.0"), "Tavi_3.0");
  // The version has to be the offered one: 3.0 gave the folder name above, 2.0 gives none.
  EXPECT_EQ(scheduled.getPackageName("Tavi", "2.0"), "");
  EXPECT_EQ(silent.getPackageName("Halde", ""), "");
}

TEST_F(UpdateSourcesTest, NewDownloadedOffersAreToldOnceUntilTheyChange) {
  // Declared before the source, which holds a pointer to it, so the listener is destroyed after
  // the source.
  Listener listener;
  CloudUpdateSource silent(store, CloudUpdateSource::Kind::Silent);
  silent.registerListener(&listener);
  // Rewrites the whole slot each time. AmbrithWindows stays the same and downloaded throughout, so
  // it may be told just once, while Halde varies.
  const auto write = [&](const std::string& version, bool downloaded) {
    store->writeUpdateStore(
        web::json::value::array({offer("Halde", version, 22, "Silent", downloaded, "https://cdn.example/H.zip"),
                                 offer("AmbrithWindows", "9.0", 5, "Silent", true, "https://cdn.example/A.zip")}),
        kUpdateStoreSilentOffers);
  };
  write("1.5", false);
  // The status is 2 with two offers stored although one is not downloaded; the listener hears only
  // of the downloaded one.
  EXPECT_EQ(silent.getUpdateStatus(), 2);
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"0,AmbrithWindows,1"}));
  // The version is unchanged; the download becoming complete is what makes Halde news. The
  // identical write after it must add no call.
  write("1.5", true);
  silent.getUpdateStatus();
  write("1.5", true);
  silent.getUpdateStatus();
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"0,AmbrithWindows,1", "1,Halde,1"}));
  silent.notifyProduct("Halde");
  write("1.6", true);
  silent.getUpdateStatus();
  EXPECT_EQ(listener.calls.back(), "1,Halde,1");
  // Two calls were recorded before notifyProduct, so that call and the change to 1.6 together add
  // exactly one.
  EXPECT_EQ(listener.calls.size(), 3u);
}

TEST_F(UpdateSourcesTest, UnreadableOrForeignStoresOfferNothing) {
  CloudUpdateSource scheduled(store, CloudUpdateSource::Kind::Scheduled);
  // Nothing has been written yet: a store without the file counts as having no offers and is not
  // an error.
  EXPECT_EQ(scheduled.getUpdateStatus(), 0);
  // Written directly, past the store's own writer, to get broken JSON into the file. The source
  // then answers as if there were no offer and does not throw.
  writeFile(temp.path() / "Config" / "Update.dat", "{not json");
  EXPECT_EQ(scheduled.getNewVersion("Tavi"), "");
  // A silent offer that landed in the scheduled file is not the scheduled source's.
  store->writeJsonDataFile(web::json::value::array({offer("Tavi", "3.0", 1, "Silent", true, "u")}), "Update.dat");
  EXPECT_EQ(scheduled.getNewVersion("Tavi"), "");
  // Without an offer the details are JSON null, so a caller has to test for that before reading
  // fields.
  EXPECT_TRUE(scheduled.getUpdateDetails("Tavi").is_null());
}

TEST_F(UpdateSourcesTest, AgentPackageFilesComeFromTheDescriptionInsideThePackage) {
  auto agent = offer("AmbrithWindows", "9.0", 5, "ScheduleUpdate", true, "https://cdn.example/Agent_9.0.zip");
  agent["CreateDesktopShortcut"] = web::json::value::boolean(false);
  store->writeJsonDataFile(web::json::value::array({agent}), "Update.dat");
  // The folder has to carry the file name of the offer's URL without ".zip", or the source would
  // not find the description in it.
  const fs::path pkg = fs::path(store->GetUpdatePackageFolder()) / "Agent_9.0";
  writeFile(pkg / "PackageInfo.xml",
            "<Package><InstallerFile>setup.run</InstallerFile><ReleaseNotes>../notes.txt</ReleaseNotes></Package>");
  writeFile(pkg / "setup.run", "x");
  // The file really exists, so the empty release notes path below is due to where it lies and not
  // to its absence.
  writeFile(pkg.parent_path() / "notes.txt", "outside");
  CloudUpdateSource scheduled(store, CloudUpdateSource::Kind::Scheduled);
  EXPECT_EQ(scheduled.getNewAgentVersion(), "9.0");
  EXPECT_EQ(scheduled.getAgentInstallerPath(), (pkg / "setup.run").string());
  // A description naming a file outside its package is not followed.
  EXPECT_EQ(scheduled.getAgentReleaseNotesPath(), "");
  // Follows the field set to false on the offer above; offer() itself does not write that field.
  EXPECT_FALSE(scheduled.getDesktopShortcutFlag());
}

TEST_F(UpdateSourcesTest, LocalPackageIsUnpackedUnderLocalUpdate) {
  const auto zip = temp.path() / "Tavi_2.8.7.zip";
  // The content does not matter here, since the reader set in SetUp copies the ".content" folder
  // beside the file.
  writeFile(zip, "PK");
  writeFile(fs::path(zip.string() + ".content") / "PackageInfo.xml",
            "<Package><FirmwareVersion>2.8.7</FirmwareVersion><Info><ModelTag>TV20</ModelTag>"
            "<HeadsetModel>Tavi 20</HeadsetModel></Info></Package>");

  const auto folder = store->CopyLocalPackage(zip.string());
  EXPECT_EQ(folder, (fs::path(store->GetUpdatePackageFolder()) / "LocalUpdate" / "Tavi_2.8.7").string());
  // FirmwareVersion stands directly below the root while the model tag and headset model are one
  // level deeper; both depths are found.
  EXPECT_EQ(store->GetPackageFirmwareVersion(folder), "2.8.7");
  EXPECT_EQ(store->GetPackageModelTag(folder), "TV20");
  EXPECT_EQ(store->GetPackageHeadsetModel(folder), "Tavi 20");
  std::string out;
  // The value is delivered twice, as the result and through the first argument.
  EXPECT_EQ(store->ReadXmlValue(out, "HeadsetModel", "", folder + "/PackageInfo.xml", ""), "Tavi 20");
  EXPECT_EQ(out, "Tavi 20");
  EXPECT_EQ(store->ReadXmlValue(out, "Missing", "", folder + "/PackageInfo.xml", ""), "");

  // A second copy replaces the first; what is no archive gives no folder.
  writeFile(fs::path(folder) / "stale.bin", "old");
  // The target folder name depends on the archive's name alone, so the second copy lands in the
  // same place and must clear it first, or stale.bin would pass for a part of the new package.
  EXPECT_EQ(store->CopyLocalPackage(zip.string()), folder);
  EXPECT_FALSE(fs::exists(fs::path(folder) / "stale.bin"));
  const auto notZip = temp.path() / "Tavi.tar";
  writeFile(notZip, "x");
  EXPECT_EQ(store->CopyLocalPackage(notZip.string()), "");
  EXPECT_EQ(store->CopyLocalPackage((temp.path() / "missing.zip").string()), "");
  const auto bad = temp.path() / "bad.zip";
  writeFile(bad, "not a zip");
  EXPECT_EQ(store->CopyLocalPackage(bad.string()), "");
  // A failed unpacking must not leave a folder behind that could later be taken for a package.
  EXPECT_FALSE(fs::exists(fs::path(store->GetUpdatePackageFolder()) / "LocalUpdate" / "bad"));
  // Shows that bad.zip did reach the reader and failed there; it has no ".content" folder.
  EXPECT_EQ(extracted.back(), bad);
  // Without an archive reader no local package is copied.
  FileConfigStore::setArchiveExtractor(nullptr);
  EXPECT_EQ(store->CopyLocalPackage(zip.string()), "");
}

// A download's file name becomes a folder name under the download folder: a name that
// would lead elsewhere gives no package.
TEST_F(UpdateSourcesTest, PackageNamesThatLeaveTheFolderAreRefused) {
  // The name is the URL's last segment without ".zip". For "...zip" that leaves "..", the parent
  // folder, and a URL ending in a slash leaves nothing. The backslash case has no further forward
  // slash, so the whole "..\\..\\evil" would be the name.
  const struct {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://cdn.example/pkg/Tavi_3.0.zip", "Tavi_3.0"},
      {"https://cdn.example/pkg/..", ""},
      {"https://cdn.example/pkg/...zip", ""},
      {"https://cdn.example/pkg/..\\..\\evil.zip", ""},
      {"https://cdn.example/pkg/", ""},
  };
  // One source serves all the cases: each write replaces the file, and the next call sees the new
  // offer.
  CloudUpdateSource scheduled(store, CloudUpdateSource::Kind::Scheduled);
  for (const auto& c : cases) {
    store->writeJsonDataFile(web::json::value::array({offer("Tavi", "3.0", 1, "ScheduleUpdate", true, c.url)}),
                             "Update.dat");
    EXPECT_EQ(scheduled.getPackageName("Tavi", "3.0"), c.name) << c.url;
  }
  // Without ".zip" this name leaves ".", which would mean the folder holding the local packages
  // itself.
  const auto dots = temp.path() / "..zip";
  writeFile(dots, "x");
  EXPECT_EQ(store->CopyLocalPackage(dots.string()), "");
}

TEST_F(UpdateSourcesTest, WhitelistFilesStayInTheDataFolder) {
  // The data folder is returned with its trailing separator, so a file name can be appended
  // directly.
  const auto path = store->GetDataFolder() + "CloudWhiteList.txt";
  web::json::value out;
  EXPECT_TRUE(store->ReadJsonFile(out, path, "CloudWhiteList.txt").is_null());
  store->WriteJsonFile(path, web::json::value::parse(R"([{"version":"8.6.0"}])"));
  EXPECT_EQ(store->ReadJsonFile(out, path, "CloudWhiteList.txt").serialize(), R"([{"version":"8.6.0"}])");
  // Masking with perms::all leaves the nine access bits, which must be exactly 0600.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Writing outside the data folder throws, so the caller cannot mistake it for a saved file,
  // whereas the read at the end of this test answers null.
  EXPECT_THROW(store->WriteJsonFile(store->GetDataFolder() + "../escape.txt", web::json::value::array()),
               ConfigException);
  EXPECT_FALSE(fs::exists(temp.path() / "escape.txt"));
  EXPECT_TRUE(store->ReadJsonFile(out, (temp.path() / "confstore.json").string(), "x").is_null());
}

// The language change asks for the file of a downloaded voice-prompt package: by the
// firmware its offer brings, or by the prompts' own version.
TEST_F(UpdateSourcesTest, VoicePromptFileOfADownloadedPackage) {
  const auto downloads = fs::path(store->GetUpdatePackageFolder());
  // Replaces the prompt list that offer() made with one German prompt of version 1.4.0. The
  // firmware stays at 3.0, so the two versions cannot be confused in the cases.
  const auto vpOffer = [](const std::string& url, bool downloaded) {
    auto o = offer("Tavi", "3.0", 11, "ScheduleUpdate", downloaded, "https://cdn.example/Tavi_3.0.zip");
    auto vp = web::json::value::object();
    vp["UpdatesURL"] = web::json::value::string(url);
    vp["Language"] = web::json::value::string("de");
    vp["Version"] = web::json::value::string("1.4.0");
    o["UpdatesURLs"]["VoicePrompts"] = web::json::value::array({vp});
    return o;
  };
  // Matches the last segment of the good URL below once its query and ".zip" are gone.
  const auto folder = downloads / "Tavi_VP_DE_1.4.0";
  writeFile(folder / "Tavi_VP_DE.xml", "<VP><VoicePrompts><DE>vp_de.bin</DE></VoicePrompts></VP>");
  writeFile(folder / "vp_de.bin", "prompts");
  const auto file = (folder / "vp_de.bin").string();
  // Points at a file that exists in the neighbouring folder, so only leaving its own package can
  // explain the refusal. Gone, on the next line, is the opposite: a plain name without a file.
  writeFile(downloads / "Bad" / "Tavi_VP_DE.xml", "<VP><VoicePrompts><DE>../Tavi_VP_DE_1.4.0/vp_de.bin</DE></VoicePrompts></VP>");
  writeFile(downloads / "Gone" / "Tavi_VP_DE.xml", "<VP><VoicePrompts><DE>missing.bin</DE></VoicePrompts></VP>");
  const std::string good = "https://cdn.example/vp/Tavi_VP_DE_1.4.0.zip?sig=2";
  struct Case {
    const char* label;
    std::string url;
    bool downloaded;
    std::string language, version;
    // Selects what the version is compared with: the offer's firmware (3.0) when true, the
    // prompts' own version (1.4.0) when false.
    bool forFirmware;
    // The expected full path; empty where no file may be given.
    std::string path;
  };
  const Case cases[] = {
      {"for the firmware its offer brings", good, true, "DE", "3.0", true, file},
      {"for another firmware", good, true, "DE", "2.9", true, ""},
      {"by the prompts' version, any case", good, true, "de", "1.4.0", false, file},
      {"another prompts' version", good, true, "DE", "1.3.0", false, ""},
      {"another language", good, true, "FR", "3.0", true, ""},
      {"no language", good, true, "", "3.0", true, ""},
      {"offer not downloaded", good, false, "DE", "3.0", true, ""},
      {"folder name leaving the download folder", "https://cdn.example/vp/..", true, "DE", "3.0", true, ""},
      {"description naming a path", "https://cdn.example/vp/Bad.zip", true, "DE", "3.0", true, ""},
      {"description naming a missing file", "https://cdn.example/vp/Gone.zip", true, "DE", "3.0", true, ""},
  };
  CloudUpdateSource scheduled(store, CloudUpdateSource::Kind::Scheduled);
  for (const auto& c : cases) {
    store->writeJsonDataFile(web::json::value::array({vpOffer(c.url, c.downloaded)}), "Update.dat");
    EXPECT_EQ(scheduled.getVoicePromptVersion("Tavi", c.language, c.version, c.forFirmware), c.path) << c.label;
  }
  // The file still holds the last case's offer for Tavi, so this asks for a product without any
  // offer.
  EXPECT_EQ(scheduled.getVoicePromptVersion("Halde", "DE", "3.0", true), "");
}

// The cloud contract document's example of an update query's answer (docs/cloud): its
// offer's "UpdatesURLs" is an array of one package a product.
web::json::value documentedOfferByProduct() {
  // Without the variable the path is taken relative to the current directory, so the test must
  // then run from the source root.
  const char* root = std::getenv("ULVOR_TEST_SOURCE_DIR");
  std::ifstream in(fs::path(root ? root : ".") / "docs" / "cloud" / "updates-answer-by-product.json");
  EXPECT_TRUE(in) << "no example";
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  // Returned by value: the first offer is copied out of the parsed document, so callers may change
  // it freely.
  return web::json::value::parse(text).at("Updates").at(0);
}

TEST_F(UpdateSourcesTest, PackageFolderIsCheckedFileByFile) {
  const auto pkg = temp.path() / "pkg";
  writeFile(pkg / "fw.bin", "firmware");
  writeFile(pkg / "quelb.bin", "quelb firmware");
  writeFile(pkg / "xandrel.bin", "xandrel firmware");
  const auto hash = PackageValidator::sha256File((pkg / "fw.bin").string());
  // The simple shape, where "UpdatesURLs" is one object with a file list. The document's offer
  // used below has an array with one entry for each product instead, and the validator has to
  // handle both.
  const auto details = [](const std::string& name, const std::string& h) {
    auto f = web::json::value::object();
    f["FileName"] = web::json::value::string(name);
    f["Hash"] = web::json::value::string(h);
    auto urls = web::json::value::object();
    urls["Files"] = web::json::value::array({f});
    auto d = web::json::value::object();
    d["UpdatesURLs"] = urls;
    return d;
  };
  // The document's offer of Quelb, with the true hashes of its files in the entry of the
  // product named, the document's own in the other.
  const auto byProduct = [&](const std::string& trueEntry) {
    auto d = documentedOfferByProduct();
    for (auto& entry : d.at("UpdatesURLs").as_array()) {
      // Skipped entries keep the document's hashes, which do not fit the files written above.
      if (entry.at("IProduct").as_string() != trueEntry) continue;
      auto& file = entry.at("Files").at(0);
      // The name comes from the document, so pkg must hold a file called that; a missing one would
      // hash to an empty string.
      const auto name = file.at("FileName").as_string();
      file["Hash"] = web::json::value::string(PackageValidator::sha256File((pkg / name).string()));
      // The entry's own "Hash" is meant for the archive. It gets the file's hash because the
      // archive check below passes quelb.bin as the archive.
      entry["Hash"] = file.at("Hash");
    }
    return d;
  };
  PackageValidator validator;
  std::string reason;
  struct Case {
    const char* label;
    web::json::value details;
    const char* product;
    bool valid;
  };
  auto upper = hash;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // In the case with a path in the name, "../pkg/fw.bin" leads to the real file and the hash is
  // right, so the path alone causes the refusal. An offer without any hashes is refused too.
  const Case cases[] = {
      {"matching", details("fw.bin", hash), "Tavi", true},
      {"upper-case hash", details("fw.bin", upper), "Tavi", true},
      {"wrong hash", details("fw.bin", std::string(64, 'a')), "Tavi", false},
      {"missing file", details("gone.bin", hash), "Tavi", false},
      {"path in the name", details("../pkg/fw.bin", hash), "Tavi", false},
      {"no hashes at all", web::json::value::object(), "Tavi", false},
      {"the product's own entry of several", byProduct("Quelb"), "Quelb", true},
      {"another product's entry true, its own not", byProduct("Xandrel_30"), "Quelb", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validator.ValidatePackage(pkg.string(), c.details, c.product, reason), c.valid) << c.label;
    // The downloaded archive is checked against the same entry's "Hash".
    if (c.details.has_field("UpdatesURLs") && c.details.at("UpdatesURLs").is_array()) {
      // Reached by the two cases built from the document. The validator must choose the entry by
      // product: in the last case Xandrel_30 has a true hash, yet Quelb's entry does not fit
      // quelb.bin.
      EXPECT_EQ(validator.validatePackage((pkg / "quelb.bin").string(), c.details.at("UpdatesURLs"), c.product, reason),
                c.valid)
          << c.label << ", archive";
    }
  }
}

// The unpacked package is what the device gets, so it is what is checked: each listed
// file as it lies in the folder now, whatever archive is left beside it.
TEST_F(UpdateSourcesTest, UnpackedFilesAreCheckedAgainstTheirOwnEntry) {
  const auto pkg = temp.path() / "Tavi_VP_DE_1.4.0";
  writeFile(pkg / "vp_de.bin", "prompts in German");
  writeFile(pkg / "Tavi_VP_DE.xml", "<VP/>");
  // Hashes the files as they are when the entry is built, so later changes in the folder no longer
  // agree with it.
  const auto entry = [&](const std::string& language) {
    auto files = web::json::value::array();
    for (const auto* name : {"vp_de.bin", "Tavi_VP_DE.xml"}) {
      auto f = web::json::value::object();
      f["FileName"] = web::json::value::string(name);
      f["Hash"] = web::json::value::string(PackageValidator::sha256File((pkg / name).string()));
      // Indexing at the current size appends to the array.
      files[files.size()] = f;
    }
    auto vp = web::json::value::object();
    vp["Language"] = web::json::value::string(language);
    vp["Files"] = files;
    return vp;
  };
  // The firmware's own list names other files; the prompts have theirs.
  auto details = web::json::value::parse(R"({"UpdatesURLs":{"Hash":"00","Files":[{"FileName":"fw.bin","Hash":"00"}]}})");
  // The German entry comes second and in lower case, so "VP_DE" passes only if the language is
  // searched for and compared without regard to case.
  details["UpdatesURLs"]["VoicePrompts"] = web::json::value::array({entry("FR"), entry("de")});
  PackageValidator validator;
  const auto check = [&](const std::string& tag) {
    // ValidatePackage takes the tag through its last argument, the same one that carries the
    // reason in other tests, so each call gets its own string.
    std::string text = tag;
    return validator.ValidatePackage(pkg.string(), details, "Tavi", text);
  };
  EXPECT_TRUE(check("VP_DE"));
  EXPECT_FALSE(check(""));       // the firmware's files are not there
  EXPECT_FALSE(check("VP_ES"));  // no prompts of that language offered
  // A prefix without a language must not fall back to some entry or to the firmware's list.
  EXPECT_FALSE(check("VP_"));

  // One byte changed, with the downloaded archive left beside the folder.
  writeFile(fs::path(pkg.string() + ".zip"), "PK");
  // The length stays the same, so comparing sizes would not notice; the hash does.
  writeFile(pkg / "vp_de.bin", "prompts in Germen");
  EXPECT_FALSE(check("VP_DE"));
  writeFile(pkg / "vp_de.bin", "prompts in German");
  // The restored file has to pass again first, otherwise the failure after the removal would prove
  // nothing about the missing file.
  ASSERT_TRUE(check("VP_DE"));
  fs::remove(pkg / "Tavi_VP_DE.xml");
  // vp_de.bin is still correct, but every listed file has to be there.
  EXPECT_FALSE(check("VP_DE"));
}

}  // namespace
}  // namespace ulvor::ulvorlink
