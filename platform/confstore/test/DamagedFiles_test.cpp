// The configuration store on files that are damaged or not the agent's to read: the store's
// own file at construction and at a reload, and the cloud's files it reads later. A damaged
// file is set aside beside itself (an earlier copy kept) and told to the notice sink with
// what the store does instead; none is read without end or waited on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "AsUnprivilegedUser.h"
#include "platform/savefile/kept_notices.h"
#include "platform/confstore/FileConfigStore.h"
#include "platform/confstore/PackageDescription.h"
#include "platform/sim/file_text.h"
#include "platform/sim/temp_folder.h"

namespace ulvor::ulvorlink {
namespace {

namespace fs = std::filesystem;

// What can stand where a kept file should be.
enum class Damage { Garbage, Empty, CutOff, NoObject, Folder, Fifo, EndlessDevice, TooLarge };

struct DamageCase {
  const char* name;
  Damage damage;
  const char* reason;  // part of the notice's cause
};

constexpr DamageCase kDamages[] = {
    {"garbage", Damage::Garbage, "not valid JSON"},
    {"an empty file", Damage::Empty, "not valid JSON"},
    {"a file cut off", Damage::CutOff, "not valid JSON"},
    {"a JSON list", Damage::NoObject, "no JSON object"},
    {"a folder", Damage::Folder, "a folder, not a regular file"},
    {"a FIFO", Damage::Fifo, "a FIFO, not a regular file"},
    {"a link to /dev/zero", Damage::EndlessDevice, "a character device, not a regular file"},
    {"a file over its bound", Damage::TooLarge, "larger than"},
};

// Puts the damage at path, whose sound content would be `sound`.
void damage(const fs::path& path, Damage what, const std::string& sound) {
  fs::create_directories(path.parent_path());
  switch (what) {
    case Damage::Garbage: std::ofstream(path, std::ios::binary) << "\x01\xfe garbage \x7f"; break;
    case Damage::Empty: std::ofstream(path, std::ios::binary).flush(); break;
    case Damage::CutOff: std::ofstream(path, std::ios::binary) << sound.substr(0, sound.size() / 2); break;
    case Damage::NoObject: std::ofstream(path, std::ios::binary) << "[1,2]"; break;
    case Damage::Folder: fs::create_directories(path / "inside"); break;
    case Damage::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; break;
    case Damage::EndlessDevice: fs::create_symlink("/dev/zero", path); break;
    case Damage::TooLarge: {
      // Sound JSON, only far longer than any store file is.
      std::ofstream out(path, std::ios::binary);
      out << R"({"settings":{"SupportEmail":")" << std::string(17 * 1024 * 1024, 'x') << R"("}})";
      break;
    }
  }
}

// Takes what every store tells while a test runs.
class Notices {
 public:
  Notices() {
    platform::savefile::setKeptFileNoticeSink([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~Notices() { platform::savefile::setKeptFileNoticeSink(nullptr); }
  Notices(const Notices&) = delete;
  Notices& operator=(const Notices&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The one line that names every part; empty when none does.
  std::string lineWith(const std::vector<std::string>& parts) const {
    for (const auto& line : lines()) {
      bool all = true;
      for (const auto& part : parts) all = all && line.find(part) != std::string::npos;
      if (all) return line;
    }
    return {};
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  std::string all() const {
    std::string text;
    for (const auto& line : lines()) text += line + "\n";
    return text;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

constexpr const char* kSoundStore = R"({"user":{"UserName":"alice"},"settings":{"SupportEmail":"help@example.test"}})";

class DamagedFilesTest : public ::testing::Test {
 protected:
  platform::sim::TempFolder temp{"confstore-damage"};
  fs::path folder = temp.path() / "store";
  fs::path storeFile = folder / "confstore.json";
  Notices notices;
};

TEST_F(DamagedFilesTest, ADamagedStoreIsSetAsideAndTheStoreStartsEmpty) {
  for (const auto& c : kDamages) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    notices.clear();
    damage(storeFile, c.damage, kSoundStore);
    // What the damage wrote, when it wrote a file.
    const bool wroteFile =
        c.damage != Damage::Folder && c.damage != Damage::Fifo && c.damage != Damage::EndlessDevice;
    const std::string written = wroteFile ? ulvor::platform::sim::read_text(storeFile) : std::string();
    const auto aside = fs::path(storeFile.string() + ".damaged");
    std::unique_ptr<FileConfigStore> store;
    ASSERT_NO_THROW(store = std::make_unique<FileConfigStore>(folder));
    EXPECT_EQ(store->getUserName(), "");
    EXPECT_EQ(store->getSupportEmail(), "");
    EXPECT_FALSE(notices
                     .lineWith({storeFile.string() + " is damaged (", c.reason, "set aside as " + aside.string(),
                                "the store starts empty"})
                     .empty())
        << notices.all();
    // Nothing lost: what stood there is beside the store, as it was (a folder still one its
    // owner may enter).
    EXPECT_TRUE(fs::exists(fs::symlink_status(aside)));
    if (c.damage == Damage::Folder) {
      EXPECT_NE(fs::status(aside).permissions() & fs::perms::owner_exec, fs::perms::none);
    }
    EXPECT_EQ(fs::symlink_status(aside).type(), c.damage == Damage::Folder          ? fs::file_type::directory
                                                : c.damage == Damage::Fifo          ? fs::file_type::fifo
                                                : c.damage == Damage::EndlessDevice ? fs::file_type::symlink
                                                                                    : fs::file_type::regular);
    if (wroteFile) {
      const std::string kept = ulvor::platform::sim::read_text(aside);
      EXPECT_EQ(kept.size(), written.size());
      EXPECT_TRUE(kept == written) << "the copy set aside differs from what stood there";
    }
    // The store writes its file anew.
    store->setUserName("bob");
    EXPECT_EQ(FileConfigStore(folder).getUserName(), "bob");
  }
}

TEST_F(DamagedFilesTest, AStoreDamagedAgainKeepsTheCopySetAsideBefore) {
  damage(storeFile, Damage::Garbage, kSoundStore);
  { FileConfigStore first(folder); }
  damage(storeFile, Damage::CutOff, kSoundStore);
  { FileConfigStore second(folder); }
  EXPECT_TRUE(fs::is_regular_file(storeFile.string() + ".damaged"));
  EXPECT_TRUE(fs::is_regular_file(storeFile.string() + ".damaged.1"));
  EXPECT_FALSE(notices.lineWith({"set aside as " + storeFile.string() + ".damaged.1"}).empty()) << notices.all();
}

TEST_F(DamagedFilesTest, AReloadOfADamagedStoreKeepsWhatWasLoaded) {
  fs::create_directories(folder);
  std::ofstream(storeFile) << kSoundStore;
  FileConfigStore store(folder);
  ASSERT_EQ(store.getUserName(), "alice");
  fs::remove(storeFile);
  damage(storeFile, Damage::Fifo, kSoundStore);
  store.reloadConfiguration();
  EXPECT_EQ(store.getUserName(), "alice");
  EXPECT_FALSE(notices.lineWith({storeFile.string() + " is damaged (a FIFO", "the loaded settings hold"}).empty())
      << notices.all();
}

// A reload that finds the store's file gone keeps what was loaded and writes it back, said in
// one line; a store that never held anything stays without a file and says nothing.
TEST_F(DamagedFilesTest, AReloadOfAStoreGoneKeepsWhatWasLoadedAndWritesItBack) {
  fs::create_directories(folder);
  {
    FileConfigStore never(folder);
    never.reloadConfiguration();
    EXPECT_FALSE(fs::exists(storeFile));
  }
  std::ofstream(storeFile) << kSoundStore;
  FileConfigStore store(folder);
  fs::remove(storeFile);
  store.reloadConfiguration();
  store.reloadConfiguration();
  EXPECT_EQ(store.getUserName(), "alice");
  EXPECT_EQ(FileConfigStore(folder).getSupportEmail(), "help@example.test");
  const auto lines = notices.lines();
  const auto told = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(storeFile.string() + " is gone; the loaded settings hold and are written in its place") !=
           std::string::npos;
  });
  EXPECT_EQ(told, 1) << notices.all();
}

TEST_F(DamagedFilesTest, AStoreTheAgentMayNotReadIsNeitherSetAsideNorReplaced) {
  fs::create_directories(folder);
  std::ofstream(storeFile) << kSoundStore;
  EXPECT_TRUE(testsupport::as_unprivileged_user(temp.path(), [&] {
    if (::chmod(storeFile.c_str(), 0) != 0 || ::access(storeFile.c_str(), R_OK) == 0) return false;
    try {
      FileConfigStore store(folder);
    } catch (const ConfigException& e) {
      return std::string(e.what()) ==
                 "cannot read the configuration store " + storeFile.string() + " (Permission denied)" &&
             fs::exists(storeFile) && !fs::exists(storeFile.string() + ".damaged");
    }
    return false;
  }));
}

// The cloud's files, each as the store reads it, and what it reads instead of damage.
struct CloudFile {
  const char* name;  // below the store's folder
  // What the cloud writes there; an encrypted record's text is the cipher's to read.
  const char* sound;
  // Reads the file again as the agent does after the cloud wrote it; true when it reads as
  // if it were not there.
  std::function<bool(FileConfigStore&)> readsAsMissing;
  // The reader takes no path that leads out of the store's folder: a link elsewhere is
  // never opened.
  bool linksRefused = false;
};

constexpr const char* kAppliedProduct = "Ulvor 5200";

const CloudFile kCloudFiles[] = {
    {"Config/Update.dat", R"({"offers":[{"product":"Ulvor 5200"}]})",
     [](FileConfigStore& s) {
       web::json::value v;
       s.readJsonDataFile(v, "Update.dat");
       return v.is_null();
     }},
    {"Config/UpdateStore-0.json", R"([{"offer":1}])",
     [](FileConfigStore& s) {
       web::json::value v;
       s.readUpdateStore(v, kUpdateStoreSilentOffers);
       return v.is_null();
     }},
    {"Config/Config.dat", R"([{"IProduct":"Ulvor 5200","configSettings":{"Ring":"2"}}])",
     [](FileConfigStore& s) {
       s.refresh();
       return !s.hasTenantConfig(kAppliedProduct);
     }},
    {"Config/TenantConfiguration.dat", "tenant record",
     [](FileConfigStore& s) {
       s.refreshTenantSettings();
       return s.readTenantValues().at("TenantID").empty();
     }},
    {"Config/AgentMachineConfig.dat", "machine record",
     [](FileConfigStore& s) { return s.getMachineValue("SupportEmail").empty(); }},
    {"Config/Token.dat", "token record", [](FileConfigStore& s) { return s.getToken().empty(); }},
    {"Config/WhiteList.json", R"({"hosts":["t.example"]})",
     [](FileConfigStore& s) {
       web::json::value v;
       s.ReadJsonFile(v, s.getConfigFolder() + "WhiteList.json", "WhiteList.json");
       return v.is_null();
     },
     true},
    {"stored-1.json", R"([{"status":"done"}])",
     [](FileConfigStore& s) {
       web::json::value v;
       s.readStoredJson(v, kStoredSilentUpdateStatus);
       return v.is_array() && v.size() == 0;
     }},
};

TEST_F(DamagedFilesTest, ACloudFileThatIsNoRegularFileIsSetAsideAndReadAsMissing) {
  // The cipher reads every record it is given as one holding each value a test looks for:
  // a record reads as missing only when the store reads none.
  class AnyRecord : public IStoredTextCipher {
   public:
    std::string encrypt(const std::string& text) override { return text; }
    std::string decrypt(const std::string&) override {
      return R"({"TenantID":"t-1","URL":"https://t.example","SupportEmail":"help@t.example"})";
    }
  };
  FileConfigStore::setCipherSource([c = std::make_shared<AnyRecord>()] { return c; });
  // The next test gets the store's own cipher however this one ends.
  struct CipherReset {
    ~CipherReset() { FileConfigStore::setCipherSource(nullptr); }
  } cipherReset;
  for (const auto& file : kCloudFiles) {
    for (const Damage what : {Damage::Folder, Damage::Fifo, Damage::EndlessDevice}) {
      if (what == Damage::EndlessDevice && file.linksRefused) continue;
      SCOPED_TRACE(std::string(file.name) + " as damage " + std::to_string(static_cast<int>(what)));
      fs::remove_all(folder);
      notices.clear();
      FileConfigStore store(folder);
      const auto path = folder / file.name;
      // Sound, the file reads as there: what the damage makes missing is the damage's doing.
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << file.sound;
      ASSERT_FALSE(file.readsAsMissing(store)) << notices.all();
      fs::remove(path);
      damage(path, what, file.sound);
      EXPECT_TRUE(file.readsAsMissing(store));
      EXPECT_FALSE(
          notices.lineWith({path.string() + " is damaged (", "set aside as " + path.string() + ".damaged"}).empty())
          << notices.all();
      EXPECT_TRUE(fs::exists(fs::symlink_status(path.string() + ".damaged")));
      EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    }
  }
}

TEST_F(DamagedFilesTest, APackageDescriptionThatIsNoRegularFileIsToldAndReadsAsNone) {
  FileConfigStore store(folder);
  const auto package = folder / "LocalFirmwareServer" / "pkg";
  for (const Damage what : {Damage::Folder, Damage::Fifo, Damage::EndlessDevice}) {
    SCOPED_TRACE(static_cast<int>(what));
    fs::remove_all(package);
    notices.clear();
    damage(package / "PackageInfo.xml", what, "");
    EXPECT_EQ(store.GetPackageFirmwareVersion(package.string()), "");
    EXPECT_EQ(store.getFWVersionFromXml("FWVersion", "", (package / "PackageInfo.xml").string()), "");
    EXPECT_FALSE(
        notices.lineWith({"the package description " + (package / "PackageInfo.xml").string(), "not a regular file"})
            .empty())
        << notices.all();
    // A package's own file stays where it is.
    EXPECT_TRUE(fs::exists(fs::symlink_status(package / "PackageInfo.xml")));
  }
}

// Every JSON file the store writes is one it reads back: a number beyond a double's range
// (an infinity, as "1e999" reads) is left out where it stands, each one named in one line,
// and the other values are kept.
TEST_F(DamagedFilesTest, EveryJsonFileTheStoreWritesReadsBackWhole) {
  struct Writer {
    const char* name;
    const char* file;  // below the store's folder
    std::function<void(FileConfigStore&, const web::json::value&)> write;
  };
  const Writer writers[] = {
      {"a stored list", "stored-7.json",
       [](FileConfigStore& s, const web::json::value& v) { s.writeStoredJson(v, 7); }},
      {"a data file", "Config/Update.dat",
       [](FileConfigStore& s, const web::json::value& v) { s.writeJsonDataFile(v, "Update.dat"); }},
      {"an update store", "Config/UpdateStore-0.json",  // the silent offers' store
       [](FileConfigStore& s, const web::json::value& v) { s.writeUpdateStore(v, kUpdateStoreSilentOffers); }},
      {"a file of the cloud's folder", "Config/offers.json",
       [](FileConfigStore& s, const web::json::value& v) { s.WriteJsonFile(s.getConfigFolder() + "offers.json", v); }},
  };
  const double infinity = std::numeric_limits<double>::infinity();
  auto value = web::json::value::array();
  value[0] = web::json::value::number(1);
  value[1] = web::json::value::number(infinity);
  value[2] = web::json::value::object();
  value[2]["x"] = web::json::value::number(-infinity);
  value[2]["y"] = web::json::value::string("kept");
  for (const auto& writer : writers) {
    SCOPED_TRACE(writer.name);
    fs::remove_all(folder);
    notices.clear();
    FileConfigStore store(folder);
    writer.write(store, value);
    const auto path = folder / writer.file;
    web::json::value written;
    ASSERT_NO_THROW(written = web::json::value::parse(platform::sim::read_text(path)))
        << platform::sim::read_text(path);
    EXPECT_EQ(written.serialize(), R"([1,{"y":"kept"}])");
    EXPECT_EQ(notices.lines(),
              std::vector<std::string>{path.string() + ": 2 numbers out of range, which JSON cannot hold, are left "
                                                       "out ([1], [2].x); the other values are kept"});
  }
}

// Lines told while no sink is named wait for the one the program names.
TEST(StoreNoticesTest, LinesToldBeforeASinkIsNamedReachIt) {
  platform::sim::TempFolder temp{"confstore-notices"};
  const auto store = temp.path() / "confstore.json";
  std::ofstream(store) << "{";
  { FileConfigStore early(temp.path()); }
  std::vector<std::string> heard;
  platform::savefile::setKeptFileNoticeSink([&](const std::string& line) { heard.push_back(line); });
  platform::savefile::setKeptFileNoticeSink(nullptr);
  EXPECT_EQ(std::count_if(heard.begin(), heard.end(),
                          [&](const std::string& line) { return line.starts_with(store.string() + " is damaged"); }),
            1);
}

}  // namespace
}  // namespace ulvor::ulvorlink
