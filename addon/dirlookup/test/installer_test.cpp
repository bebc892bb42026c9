#include "dirlookup/installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dirlookup/log.h"
#include "test_folder.h"

namespace {

using namespace ldapconnect;
using dirlookup_test::readFile;
using dirlookup_test::TempFolder;

// A stub opener script that prints its argument and what the test asks, then exits.
class Installer : public testing::Test {
 protected:
  void SetUp() override {
    name_ = "dirlookup-test-" + std::to_string(getpid());
    Log::instance().setPath(folder_.path() / "LdapConnect.log");
  }
  void TearDown() override {
    std::filesystem::remove(marker());
    Log::instance().setPath({});
  }
  std::string opener(const std::string& body) {
    const auto p = folder_.path() / "opener.sh";
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    chmod(p.c_str(), 0700);
    return p.string();
  }
  std::filesystem::path marker() const { return std::string(kMarkerFolder) + name_ + kMarkerSuffix; }
  std::string log() const { return readFile(folder_.path() / "LdapConnect.log"); }

  TempFolder folder_{"installer"};
  std::string name_;
};

TEST_F(Installer, ResultIsTheWaitStatusAndOutputIsLogged) {
  struct Case { const char* body; int status; const char* logged; };
  for (const Case c : {Case{"echo \"opening $1\"; exit 0", 0, "exitcode :0Error : opening /pkgs/a b;$(x).pkg\n"},
                       Case{"echo oops >&2; exit 3", 3 << 8, "exitcode :768Error : oops\n"},
                       Case{"kill -TERM $$", SIGTERM, "exitcode :15Error : "}}) {
    EXPECT_EQ(runInstaller("/pkgs/a b;$(x).pkg", name_, opener(c.body)), c.status) << c.body;
    EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    EXPECT_TRUE(std::filesystem::is_regular_file(marker()));
  }
}

TEST_F(Installer, LongOutputIsCollectedWhole) {
  const std::string o = opener("i=0; while [ $i -lt 2000 ]; do printf 'line %04d of output\\n' $i; i=$((i+1)); done");
  EXPECT_EQ(runInstaller("/p.pkg", name_, o), 0);
  const std::string text = log();
  EXPECT_NE(text.find("line 0000 of output\nline 0001"), std::string::npos);
  EXPECT_NE(text.find("line 1999 of output\n"), std::string::npos);
  EXPECT_EQ(text.size() - text.find("Error : line 0000"), std::string("Error : ").size() + 2000 * 20 + 1);
}

TEST_F(Installer, StartFailureGivesMinusOne) {
  EXPECT_EQ(runInstaller("/p.pkg", name_, (folder_.path() / "no-such-opener").string()), -1);
  EXPECT_NE(log().find("popen() failed."), std::string::npos);
  EXPECT_NE(log().find("exitcode :-1Error : \n"), std::string::npos);
}

TEST_F(Installer, NamesThatLeaveTheMarkerFolderAreRefused) {
  const std::string o = opener("touch \"$0.ran\"");
  const std::vector<std::string> names = {"../etc/x", "a/b", "a\\b", "..", "x..y", std::string("a\0b", 3)};
  for (const auto& name : names) {
    EXPECT_EQ(runInstaller("/p.pkg", name, o), -5) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(o + ".ran"));
  EXPECT_NE(log().find("Could not create or open"), std::string::npos);
}

TEST_F(Installer, MarkerIsNotWrittenThroughALink) {
  const auto target = folder_.path() / "target";
  std::ofstream(target) << "keep";
  std::filesystem::create_symlink(target, marker());
  const std::string o = opener("touch \"$0.ran\"");
  EXPECT_EQ(runInstaller("/p.pkg", name_, o), -5);
  EXPECT_EQ(readFile(target), "keep");
  EXPECT_FALSE(std::filesystem::exists(o + ".ran"));
}

TEST_F(Installer, MarkerIsEmptiedWhenPresent) {
  std::ofstream(marker()) << "old";
  EXPECT_EQ(generateSWUpdateFile(name_), 0);
  EXPECT_EQ(readFile(marker()), "");
  EXPECT_NE(log().find("File Created :" + marker().string()), std::string::npos);
}

}  // namespace
