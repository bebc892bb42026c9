#include "dirlookup/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dirlookup/log.h"
#include "test_folder.h"

namespace {

using namespace ldapconnect;
using dirlookup_test::readFile;
using dirlookup_test::TempFolder;

const char* kText =
    "password=0123456789abcdef\nsalt=s4lt=8by\n# a comment\nldap_uri = ldap://dc.corp.example:389\n"
    "ldap_domain=corp.example\r\nproxy_autoconfig_url=http://pac.example/p.pac\ninstaller_opener=/usr/bin/xdg-open\n"
    "unknown=1\nno equals sign\n";

class SettingsFile : public testing::Test {
 protected:
  void SetUp() override { Log::instance().setPath(folder_.path() / "LdapConnect.log"); }
  void TearDown() override { Log::instance().setPath({}); }
  std::filesystem::path write(mode_t mode) {
    const auto p = folder_.path() / "settings.txt";
    std::ofstream(p) << kText;
    chmod(p.c_str(), mode);
    return p;
  }
  std::string log() const { return readFile(folder_.path() / "LdapConnect.log"); }
  TempFolder folder_{"settings"};
};

TEST_F(SettingsFile, OwnPrivateFileIsRead) {
  const Settings s = readSettingsFile(write(0600));
  EXPECT_EQ(s.password, "0123456789abcdef");
  EXPECT_EQ(s.salt, "s4lt=8by");
  EXPECT_EQ(s.ldapUri, "ldap://dc.corp.example:389");
  EXPECT_EQ(s.ldapDomain, "corp.example");
  EXPECT_EQ(s.proxyAutoconfigUrl, "http://pac.example/p.pac");
  EXPECT_EQ(s.installerOpener, "/usr/bin/xdg-open");
  EXPECT_EQ(log(), "");
}

TEST_F(SettingsFile, FileOpenToOthersIsIgnoredAndLoggedWithoutItsValues) {
  for (const mode_t mode : {0640, 0604, 0620, 0602, 0610}) {
    const Settings s = readSettingsFile(write(mode));
    EXPECT_FALSE(s.password || s.ldapUri || s.installerOpener) << std::oct << mode;
  }
  EXPECT_NE(log().find("others have access to it"), std::string::npos);
  EXPECT_EQ(log().find("0123456789abcdef"), std::string::npos);
}

TEST_F(SettingsFile, FileOfAnotherOwnerIsIgnored) {
  std::filesystem::path p = "/etc/passwd";  // root's, when the test runs as another user
  if (geteuid() == 0) {
    p = write(0600);
    ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
  }
  const Settings s = readSettingsFile(p);
  EXPECT_FALSE(s.password || s.ldapUri);
  EXPECT_NE(log().find("not owned by the user"), std::string::npos);
}

TEST_F(SettingsFile, LinksFoldersAndMissingFilesGiveNothing) {
  const auto target = write(0600);
  const auto link = folder_.path() / "link.txt";
  std::filesystem::create_symlink(target, link);
  EXPECT_FALSE(readSettingsFile(link).password);
  EXPECT_FALSE(readSettingsFile(folder_.path()).password);
  EXPECT_FALSE(readSettingsFile(folder_.path() / "missing.txt").password);
  EXPECT_EQ(log().find("missing.txt"), std::string::npos);  // no file is not worth a line
}

TEST(SettingsPath, UnderLocalAppData) {
  setenv("LOCALAPPDATA", "/home/u/lad", 1);
  EXPECT_EQ(settingsFilePath(), "/home/u/lad/Ulvor/DirLookup/settings.txt");
  unsetenv("LOCALAPPDATA");
}

}  // namespace
