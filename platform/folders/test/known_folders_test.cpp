#include "platform/folders/known_folders.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace {

using ulvor::platform::folders::knownFolder;

// Sets or clears one variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(KnownFolders, VariableWinsWhenSet) {
  ScopedEnv v("ALLUSERSPROFILE", "/srv/data");
  EXPECT_EQ(knownFolder("ALLUSERSPROFILE"), "/srv/data");
}

TEST(KnownFolders, DefaultsSitUnderXdgDataHome) {
  ScopedEnv xdg("XDG_DATA_HOME", "/home/u/.xdg");
  struct Case { const char* var; const char* expected; };
  for (const Case c : {Case{"ALLUSERSPROFILE", "/home/u/.xdg/ulvorlink/ProgramData"},
                       Case{"PROGRAMDATA", "/home/u/.xdg/ulvorlink/ProgramData"},
                       Case{"LOCALAPPDATA", "/home/u/.xdg/ulvorlink/LocalAppData"},
                       Case{"PROGRAMFILES", "/home/u/.xdg/ulvorlink/ProgramFiles"}}) {
    ScopedEnv unset(c.var, nullptr);
    EXPECT_EQ(knownFolder(c.var), c.expected) << c.var;
  }
}

TEST(KnownFolders, EmptyVariableCountsAsUnset) {
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", "/home/u");
  ScopedEnv v("ALLUSERSPROFILE", "");
  EXPECT_EQ(knownFolder("ALLUSERSPROFILE"), "/home/u/.local/share/ulvorlink/ProgramData");
}

TEST(KnownFolders, ARelativeXdgFolderCountsAsUnset) {
  ScopedEnv home("HOME", "/home/u");
  ScopedEnv v("ALLUSERSPROFILE", nullptr);
  for (const char* relative : {"rel", "./rel", "rel/share"}) {
    ScopedEnv xdg("XDG_DATA_HOME", relative);
    EXPECT_EQ(knownFolder("ALLUSERSPROFILE"), "/home/u/.local/share/ulvorlink/ProgramData") << relative;
    EXPECT_EQ(ulvor::platform::folders::xdgFolder("XDG_DATA_HOME"), std::nullopt) << relative;
  }
  ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(ulvor::platform::folders::xdgFolder("XDG_RUNTIME_DIR"), std::filesystem::path("/run/user/1000"));
}

TEST(KnownFolders, AUsersHomeDefaultsAreTheOnesItsOwnProgramsUseWithoutXdgDataHome) {
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", "/home/u");
  for (const char* variable : {"ALLUSERSPROFILE", "PROGRAMDATA", "LOCALAPPDATA", "PROGRAMFILES"}) {
    ScopedEnv unset(variable, nullptr);
    EXPECT_EQ(ulvor::platform::folders::homeDefaultFolder("/home/u", variable), knownFolder(variable)) << variable;
  }
  EXPECT_EQ(ulvor::platform::folders::homeDefaultFolder("/home/v", "PROGRAMDATA"),
            "/home/v/.local/share/ulvorlink/ProgramData");
}

TEST(KnownFolders, AUsersHomeComesFromTheUserDatabase) {
  EXPECT_EQ(ulvor::platform::folders::homeFolderOf(0), std::filesystem::path("/root"));
  EXPECT_EQ(ulvor::platform::folders::homeFolderOf(4000000000u), std::nullopt);
}

TEST(KnownFolders, AUserWithoutAHomeHasNoDefaultAnotherUserCouldMakeFirst) {
  // A user the user database does not know, as root can become.
  constexpr uid_t kUnknownUser = 4000000000u;
  if (::geteuid() != 0) GTEST_SKIP() << "becoming a user the user database does not know takes root";
  ASSERT_EQ(ulvor::platform::folders::homeFolderOf(kUnknownUser), std::nullopt);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::string text;
    if (::setgid(kUnknownUser) != 0 || ::setuid(kUnknownUser) != 0) text = "not the user";
    for (const char* name : {"HOME", "XDG_DATA_HOME", "ALLUSERSPROFILE"}) ::unsetenv(name);
    ::setenv("TMPDIR", "/tmp", 1);
    using ulvor::platform::folders::missingKnownFolder;
    text += knownFolder("ALLUSERSPROFILE").string() + "|" + missingKnownFolder("ALLUSERSPROFILE").value_or("none");
    for (const auto& [name, value] : {std::pair{"ALLUSERSPROFILE", "/srv/data"}, std::pair{"XDG_DATA_HOME", "/data"},
                                      std::pair{"HOME", "/home/u"}}) {
      ::setenv(name, value, 1);
      text += "|" + std::string(name) + ":" + missingKnownFolder("ALLUSERSPROFILE").value_or("none");
      ::unsetenv(name);
    }
    (void)!::write(pipe[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(pipe[0]);
  ::waitpid(pid, nullptr, 0);
  // Not the shared temporary folder, whose folders any user can make first: a folder no user
  // can make, and the reason a program that needs its data root gives.
  EXPECT_EQ(text,
            "/nonexistent/.local/share/ulvorlink/ProgramData|ALLUSERSPROFILE is unset and the user (uid 4000000000) "
            "has no home: HOME is unset and the user database names none|ALLUSERSPROFILE:none|XDG_DATA_HOME:none|"
            "HOME:none");
}

}  // namespace
