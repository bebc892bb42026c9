#include "dirlookup/log.h"

#include <gtest/gtest.h>

#include <regex>

#include "test_folder.h"

namespace {

using namespace ldapconnect;

TEST(Log, LineFormat) {
  EXPECT_EQ(formatLogLine("2026-01-02 03:04:05", "ldapconnect::f", "text"), "[2026-01-02 03:04:05] ldapconnect::f : text\n");
  EXPECT_EQ(formatLogLine("", "g", ""), "[] g : \n");
}

TEST(Log, PathOfBrand) {
  struct Case { const char* brand; const char* path; };
  for (const Case c : {Case{"Sodrav", "/pd/Sodrav/Sodrav Tonehall/Logs/LdapConnect.log"},
                       Case{"sodrav", "/pd/sodrav/sodrav Connect/logs/LdapConnect.log"},
                       Case{"SODRAV", "/pd/SODRAV/SODRAV Connect/logs/LdapConnect.log"},
                       Case{"Ulvor", "/pd/Ulvor/Ulvor Connect/logs/LdapConnect.log"}}) {
    EXPECT_EQ(logFilePathForBrand("/pd", c.brand), c.path) << c.brand;
  }
}

TEST(Log, BrandWordsThatWouldChooseAnotherFolderAreRefused) {
  struct Case { std::string brand; bool accepted; };
  for (const Case& c : {Case{"Ulvor", true}, Case{"Ulvor Pro", true}, Case{"Ulvör", true}, Case{"", true},
                        Case{"a/b", false}, Case{"a\\b", false}, Case{"..", false}, Case{"x..y", false},
                        Case{"a\nb", false}, Case{"a\tb", false}, Case{std::string("a\0b", 3), false},
                        Case{"a\x7f", false}}) {
    EXPECT_EQ(isAcceptableBrandWord(c.brand), c.accepted) << c.brand;
  }
}

TEST(Log, LinesGoToTheBrandsFileAndARefusedBrandKeepsThePath) {
  dirlookup_test::TempFolder pd("log");
  setenv("PROGRAMDATA", pd.path().c_str(), 1);
  const auto file = pd.path() / "Ulvor" / "Ulvor Connect" / "logs" / "LdapConnect.log";
  std::filesystem::create_directories(file.parent_path());
  setBrandName("Ulvor");
  EXPECT_EQ(Log::instance().path(), file);
  setBrandName("../../etc");
  EXPECT_EQ(Log::instance().path(), file);
  writeLog("ldapconnect::test", "hello");
  const std::string text = dirlookup_test::readFile(file);
  const std::regex expected(
      R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] ldapconnect::setBrandName : Set brand name Ulvor to file path success!
\[[^\]]+\] ldapconnect::setBrandName : Refused brand name [^\n]*
\[[^\]]+\] ldapconnect::test : hello
)");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
  Log::instance().setPath({});
  writeLog("ldapconnect::test", "dropped");
  EXPECT_EQ(dirlookup_test::readFile(file), text);
  unsetenv("PROGRAMDATA");
}

TEST(Log, UnopenableFileSaysSoOnStandardOutput) {
  dirlookup_test::TempFolder pd("logmissing");
  Log::instance().setPath(pd.path() / "no-such-folder" / "LdapConnect.log");
  testing::internal::CaptureStdout();
  writeLog("ldapconnect::test", "lost");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error Opening File\n");
  Log::instance().setPath({});
}

}  // namespace
