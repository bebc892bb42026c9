#include "CallCtlModule/SdkHostTrust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "platform/sim/temp_folder.h"

namespace ulvor::ulvorlink {
namespace {

namespace fs = std::filesystem;
constexpr uid_t kUser = 65534;

// A certificate file with its text, owner and mode, its folders made on the way.
void writeCertificate(const fs::path& programData, const std::string& text, uid_t owner, mode_t mode) {
  const auto folder = programData / "TALVSDK" / "WCW";
  fs::create_directories(folder);
  const auto file = folder / "UlvorLocal.crt";
  std::ofstream(file) << text;
  ASSERT_EQ(::chown(file.c_str(), owner, owner), 0);
  ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

TEST(SdkHostTrust, TrustsItsOwnHostElseAsRootTheSessionUsersOwnCertificate) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  struct Case {
    const char* name;
    uid_t self;
    bool ownHost;
    std::optional<uid_t> sessionUser;
    bool userHasHome;
    mode_t userFileMode;
    const char* trusted;  // the text taken; empty: none
    const char* refusal;  // part of the reason; empty: none given
  };
  const Case cases[] = {
      {"the agent's own host first", 0, true, kUser, true, 0644, "own", ""},
      {"the session user's host", 0, false, kUser, true, 0644, "user's", ""},
      {"a certificate the user's group may write", 0, false, kUser, true, 0664, "", "may be written"},
      {"a session user without a home", 0, false, kUser, false, 0644, "", "has no home folder"},
      {"no session", 0, false, std::nullopt, true, 0644, "", ""},
      {"an agent not running as root reads no other user's files", 1000, false, kUser, true, 0644, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::sim::TempFolder temp{"sdk-host-trust"};
    const auto own = temp / "agent/ProgramData";
    const auto home = temp / "home";
    fs::create_directories(own);
    if (c.ownHost) writeCertificate(own, "own", 0, 0644);
    writeCertificate(home / ".local/share/ulvorlink/ProgramData", "user's", kUser, c.userFileMode);
    SdkHostTrust trust(SdkHostTrust::Sources{
        c.self, [&] { return c.sessionUser; },
        [&](uid_t uid) { return uid == kUser && c.userHasHome ? std::optional<fs::path>(home) : std::nullopt; },
        [&] { return own; }});
    const auto certificate = trust.certificate();
    EXPECT_EQ(certificate.pem, c.trusted);
    if (*c.refusal == '\0') {
      EXPECT_EQ(certificate.refusal, "");
    } else {
      EXPECT_NE(certificate.refusal.find(c.refusal), std::string::npos) << certificate.refusal;
    }
  }
}

TEST(SdkHostTrust, WhatStandsInItsOwnHostsCertificatesPlaceIsRefusedWithoutWaiting) {
  // Neither a FIFO without a writer nor an endless device holds the connection attempt up.
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "/dev/zero");
    platform::sim::TempFolder temp{"sdk-host-trust"};
    const auto own = temp / "agent/ProgramData";
    const auto file = own / "TALVSDK/WCW/UlvorLocal.crt";
    fs::create_directories(file.parent_path());
    if (fifo) {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", file);
    }
    SdkHostTrust trust(SdkHostTrust::Sources{
        ::geteuid(), [] { return std::optional<uid_t>(); }, [](uid_t) { return std::optional<fs::path>(); },
        [&] { return own; }});
    const auto certificate = trust.certificate();
    EXPECT_EQ(certificate.pem, "");
    EXPECT_EQ(certificate.refusal,
              file.string() + (fifo ? ": a FIFO, not a regular file" : ": a character device, not a regular file"));
  }
}

}  // namespace
}  // namespace ulvor::ulvorlink
