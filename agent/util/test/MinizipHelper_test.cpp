#include <gtest/gtest.h>

#include "CoreUtil/MinizipHelper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "UtilTestSupport.h"
#include "platform/sim/fifo_release.h"

namespace ulvor::ulvorlink {
namespace {

namespace fs = std::filesystem;
using testsupport::CurrentLog;
using testsupport::readAll;
using testsupport::ScratchDir;

constexpr const char* kZipAdd = "ulvor::ulvorlink::MinizipHelper::zipAdd";
constexpr const char* kExtract = "ulvor::ulvorlink::MinizipHelper::doExtractZip";
constexpr const char* kExtractFile = "ulvor::ulvorlink::MinizipHelper::doExtractCurrentfile";

class MinizipHelperTest : public ::testing::Test {
 protected:
  // An archive holding one entry per (name, content), written through zipAdd.
  std::string makeArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
    const std::string archive = src_.str("archive.zip");
    int i = 0;
    for (const auto& [name, content] : entries) {
      const std::string file = src_.write("source" + std::to_string(i++), content);
      EXPECT_EQ(zip_.zipAdd(archive.c_str(), file.c_str(), name.c_str()), 0) << name;
    }
    return archive;
  }

  // The archive's entries as extraction reads them, extracted into a scratch folder.
  ZipContents contentsOf(const std::string& archive, const fs::path& into) {
    ZipContents contents;
    EXPECT_TRUE(zip_.doExtractZip(archive.c_str(), into.c_str(), contents));
    return contents;
  }

  CurrentLog log_;
  ScratchDir src_;
  ScratchDir dst_;
  MinizipHelper zip_;
};

TEST_F(MinizipHelperTest, AddsFilesUnderTheirNamesAndAppends) {
  const std::string archive = src_.str("logs.zip");
  const std::string agentLog = src_.write("agent.log", "line 1\nline 2\n");
  const std::string other = src_.write("other.txt", std::string(100000, 'q'));
  EXPECT_EQ(zip_.zipAdd(archive.c_str(), agentLog.c_str(), nullptr), 0);
  EXPECT_EQ(zip_.zipAdd(archive.c_str(), other.c_str(), "renamed.txt"), 0);
  EXPECT_EQ(zip_.zipAdd(archive.c_str(), agentLog.c_str(), ""), 0);

  EXPECT_LT(fs::file_size(archive), 2000u);  // deflated

  const auto contents = contentsOf(archive, dst_.path());
  ASSERT_EQ(contents.size(), 2u);  // the third entry repeats the first name
  EXPECT_EQ(contents.at("agent.log"), (std::map<int, std::string>{{14, "line 1\nline 2\n"}}));
  EXPECT_EQ(contents.at("renamed.txt").begin()->second, std::string(100000, 'q'));

  // The entry's date is the file's last-write time in local time, to two seconds; the
  // extracted file takes it back.
  const auto difference = fs::last_write_time(dst_.path() / "agent.log") - fs::last_write_time(agentLog);
  EXPECT_LE(std::chrono::abs(std::chrono::duration_cast<std::chrono::milliseconds>(difference)).count(), 2000);
}

TEST_F(MinizipHelperTest, MissingSourceLeavesAClosedArchiveWithAnEmptyEntry) {
  const std::string archive = src_.str("a.zip");
  const std::string missing = src_.str("missing.log");
  EXPECT_EQ(zip_.zipAdd(archive.c_str(), missing.c_str(), nullptr), -1);
  EXPECT_TRUE(log_.keeper->has(kLogError, kZipAdd, "Error in opening " + missing + " for reading"));
  const auto contents = contentsOf(archive, dst_.path());
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(contents.at("missing.log"), (std::map<int, std::string>{{0, ""}}));
}

TEST_F(MinizipHelperTest, RefusesToAppendToAFileThatIsNoArchive) {
  const std::string notZip = src_.write("not.zip", "plain text, no archive");
  const std::string file = src_.write("f.txt", "x");
  EXPECT_EQ(zip_.zipAdd(notZip.c_str(), file.c_str(), nullptr), -1);
  EXPECT_EQ(readAll(notZip), "plain text, no archive");
}

TEST_F(MinizipHelperTest, ExtractsAFlatArchiveIntoANewFolder) {
  const std::string archive = makeArchive({{"a.txt", "alpha"}, {"b.bin", std::string("\0\1\2", 3)}, {"empty", ""}});
  const std::string cwd = fs::current_path().string();
  const fs::path target = dst_.path() / "new";
  ZipContents contents;
  ASSERT_TRUE(zip_.doExtractZip(archive.c_str(), target.c_str(), contents));
  EXPECT_EQ(fs::current_path().string(), cwd);
  EXPECT_EQ(readAll(target / "a.txt"), "alpha");
  EXPECT_EQ(readAll(target / "b.bin"), std::string("\0\1\2", 3));
  EXPECT_TRUE(fs::exists(target / "empty"));
  EXPECT_EQ(readAll(target / "empty"), "");
  EXPECT_EQ(contents["a.txt"], (std::map<int, std::string>{{5, "alpha"}}));
  EXPECT_EQ(contents["empty"], (std::map<int, std::string>{{0, ""}}));
  EXPECT_TRUE(log_.keeper->has(kLogInfo, kExtractFile, "File Name : a.txt"));

  // The file takes the entry's time.
  const auto entryTime = fs::last_write_time(src_.path() / "source0");
  const auto extracted = fs::last_write_time(target / "a.txt");
  EXPECT_LE(std::chrono::abs(std::chrono::duration_cast<std::chrono::seconds>(extracted - entryTime)).count(), 2);
}

TEST_F(MinizipHelperTest, MissingArchiveIsReported) {
  EXPECT_FALSE(zip_.extractZip(src_.str("none.zip").c_str(), dst_.str("out").c_str()));
  EXPECT_TRUE(log_.keeper->has(kLogInfo, kExtract, " file not found"));
  EXPECT_FALSE(fs::exists(dst_.path() / "out"));
}

TEST_F(MinizipHelperTest, ABadChecksumStopsTheExtraction) {
  const std::string archive = makeArchive({{"a.txt", "alpha alpha alpha"}, {"b.txt", "beta"}});
  // Change the stored CRC of the first entry in both its local and its central header.
  std::string bytes = readAll(archive);
  const std::string local("PK\3\4", 4), central("PK\1\2", 4);
  bytes[bytes.find(local) + 14] ^= 0x55;
  bytes[bytes.find(central) + 16] ^= 0x55;
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;

  EXPECT_FALSE(zip_.extractZip(archive.c_str(), dst_.str().c_str()));
  EXPECT_TRUE(log_.keeper->has(kLogError, kExtractFile, "error closing zipfile\n"));
  EXPECT_TRUE(log_.keeper->has(kLogError, kExtract, "Extract current file and read next file failed"));
  EXPECT_FALSE(fs::exists(dst_.path() / "b.txt"));
}

TEST_F(MinizipHelperTest, SubFolderEntriesNeedTheirFolder) {
  const std::string archive = makeArchive({{"dir/file.txt", "inside"}});
  EXPECT_FALSE(zip_.extractZip(archive.c_str(), dst_.str().c_str()));
  fs::create_directory(dst_.path() / "dir");
  EXPECT_TRUE(zip_.extractZip(archive.c_str(), dst_.str().c_str()));
  EXPECT_EQ(readAll(dst_.path() / "dir" / "file.txt"), "inside");
}

TEST_F(MinizipHelperTest, NamesThatLeaveTheFolderAreRefused) {
  const fs::path target = dst_.path() / "deep" / "target";
  fs::create_directories(target);
  for (const std::string name : {"../../evil.txt", "/evil.txt", "C:/evil.txt", "sub/../../evil.txt", ".."}) {
    log_.keeper->clear();
    const std::string archive = makeArchive({{name, "evil"}});
    EXPECT_FALSE(zip_.extractZip(archive.c_str(), target.c_str())) << name;
    EXPECT_TRUE(log_.keeper->has(kLogError, kExtractFile, "Unable to open file for writing")) << name;
    fs::remove(archive);
  }
  for (const auto& e : fs::recursive_directory_iterator(dst_.path()))
    EXPECT_TRUE(fs::is_directory(e.path())) << "written: " << e.path();
  EXPECT_FALSE(fs::exists("/evil.txt"));

  // Only the part after the last backslash counts.
  const std::string archive = makeArchive({{"x\\..\\..\\evil.txt", "kept inside"}});
  EXPECT_TRUE(zip_.extractZip(archive.c_str(), target.c_str()));
  EXPECT_EQ(readAll(target / "evil.txt"), "kept inside");
}

TEST_F(MinizipHelperTest, LinksInTheFolderDoNotLeadOutside) {
  ScratchDir outside;
  outside.write("victim.txt", "unchanged");
  fs::create_directory_symlink(outside.path(), dst_.path() / "linkdir");
  fs::create_symlink(outside.path() / "victim.txt", dst_.path() / "victim.txt");

  for (const std::string name : {"linkdir/new.txt", "victim.txt"}) {
    const std::string archive = makeArchive({{name, "evil"}});
    EXPECT_FALSE(zip_.extractZip(archive.c_str(), dst_.str().c_str())) << name;
    fs::remove(archive);
  }
  EXPECT_EQ(readAll(outside.path() / "victim.txt"), "unchanged");
  EXPECT_FALSE(fs::exists(outside.path() / "new.txt"));
}

TEST_F(MinizipHelperTest, ALeadingDotIsDroppedAndAnEmptyNameStops) {
  const std::string archive = makeArchive({{".profile", "p"}});
  EXPECT_TRUE(zip_.extractZip(archive.c_str(), dst_.str().c_str()));
  EXPECT_EQ(readAll(dst_.path() / "profile"), "p");
  fs::remove(archive);
  const std::string trailing = makeArchive({{"dir\\", "x"}});
  EXPECT_FALSE(zip_.extractZip(trailing.c_str(), dst_.str().c_str()));
}

// A FIFO wherever a zip archive or one of its entries is opened, to read or to write: never
// waited on, refused with one line naming it and why, and the call fails.
TEST_F(MinizipHelperTest, AFifoWhereAnArchiveOrAnEntryIsOpenedIsRefusedWithoutWaiting) {
  const std::string sound = makeArchive({{"a.txt", "alpha"}});
  const std::string file = src_.write("f.txt", "x");
  const fs::path target = dst_.path() / "target";
  fs::create_directories(target);
  struct Case {
    const char* name;
    fs::path fifo;
    std::function<bool()> call;
    int level;
    const char* context;
    std::string line;
  };
  const fs::path addTo = src_.path() / "fifo.zip";
  const fs::path added = src_.path() / "fifo.log";
  const fs::path extracted = src_.path() / "fifo-archive.zip";
  const fs::path entry = target / "a.txt";
  const std::string fifoLine = " is damaged (a FIFO, not a regular file)";
  const std::string other = src_.str("other.zip");
  const Case cases[] = {
      {"the archive added to", addTo, [&] { return zip_.zipAdd(addTo.c_str(), file.c_str(), nullptr) == 0; }, kLogError,
       kZipAdd, addTo.string() + fifoLine + "; nothing is added to it"},
      {"the file added", added, [&] { return zip_.zipAdd(other.c_str(), added.c_str(), nullptr) == 0; }, kLogError,
       kZipAdd, added.string() + fifoLine + "; it is not added to " + other},
      {"the archive extracted", extracted, [&] { return zip_.extractZip(extracted.c_str(), target.c_str()); },
       kLogError, kExtract, extracted.string() + fifoLine + "; nothing is extracted"},
      {"an entry's place", entry, [&] { return zip_.extractZip(sound.c_str(), target.c_str()); }, kLogError,
       kExtractFile, fs::canonical(target).string() + "/a.txt" + fifoLine + "; it is not extracted"},
  };
  for (const auto& c : cases) {
    log_.keeper->clear();
    ASSERT_EQ(::mkfifo(c.fifo.c_str(), 0600), 0) << c.name;
    bool succeeded = true;
    EXPECT_TRUE(platform::sim::endsWithoutAFifoPeer(c.fifo, [&] { succeeded = c.call(); }))
        << c.name << " was waited on";
    EXPECT_FALSE(succeeded) << c.name;
    EXPECT_TRUE(log_.keeper->has(c.level, c.context, c.line)) << c.name << ": " << c.line;
    EXPECT_EQ(fs::symlink_status(c.fifo).type(), fs::file_type::fifo) << c.name;
  }
}

}  // namespace
}  // namespace ulvor::ulvorlink
