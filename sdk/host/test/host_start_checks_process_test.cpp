// talv-sdk-host's checks at start, as a process: under a low open-file limit, many idle
// clients on the UI clients' port leave the UI served when the hard limit allows more, and at
// the hard limit the log says the real cause of the refusals once; run as root, it refuses
// data roots another user could change, on their way or inside them, and writes nothing
// through that user's links, while root's own data roots (a root-owned sticky folder on their
// way, fresh ones under the machine's state folder) and a user's host on its own data roots
// start.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "SdkTestSupport/HostPortLocks.h"
#include "platform/localcert/tls_probe.h"
#include "platform/peercred/idle_clients.h"
#include "platform/sim/child_program.h"
#include "platform/sim/file_text.h"
#include "platform/sim/reachable_build.h"
#include "platform/sim/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ulvor::platform::sim::ChildProgram;
using ulvor::platform::sim::read_text;

// A patient bound on the host's start-up and stop, generous for the sanitizer builds.
constexpr auto kPatience = 90s;
constexpr uid_t kNobody = 65534;
// util-linux's prlimit: sets the child's limits, then runs the program in its place.
constexpr const char* kPrlimit = "/usr/bin/prlimit";
// The usual soft limit lowered, so that a test reaches it with few connections.
constexpr int kLowSoftLimit = 64;
// More idle clients than the low soft limit has descriptors, far fewer than the raised hard one.
constexpr std::size_t kIdleClients = 200;

// A folder of root's that others may enter and read, as a machine's folders are.
constexpr auto kRootsFolder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;

constexpr const char* kRealCause =
    "Refused a local peer: the peer lookup cannot open a socket-diagnostics netlink socket (Too many open files)";

std::string userNamed(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return (entry ? std::string(entry->pw_name) + " " : std::string()) + "(uid " + std::to_string(uid) + ")";
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t found = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++found;
  return found;
}

// Every file below the folder with its bytes, "name: bytes" a line.
std::string listing(const fs::path& folder) {
  std::string all;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    all += fs::relative(entry.path(), folder).string() + ": " + read_text(entry.path()) + "\n";
  return all;
}

// The host's data roots.
struct Roots {
  fs::path programData;
  fs::path localAppData;
  fs::path programFiles;
};

class HostStartChecksTest : public ::testing::Test {
 protected:
  // The environment of a host on those data roots, run by nobody from the reachable build when
  // `asUser`. With `session` false there is no session's runtime folder or bus, as for a
  // program started from a service or by su.
  std::map<std::string, std::string> environment(const Roots& roots, bool asUser = false, bool session = true) const {
    std::map<std::string, std::string> all{{"PROGRAMDATA", roots.programData.string()},
                                           {"ALLUSERSPROFILE", roots.programData.string()},
                                           {"LOCALAPPDATA", roots.localAppData.string()},
                                           {"PROGRAMFILES", roots.programFiles.string()},
                                           {"ULVOR_REGISTRY_ROOT", (data / "Registry").string()},
                                           {"HOME", (data / "home").string()},
                                           {"APPDATA", (data / "AppData").string()},
                                           {"XDG_DATA_HOME", (data / "home/.local/share").string()},
                                           {"XDG_CONFIG_HOME", (data / "home/.config").string()},
                                           {"XDG_RUNTIME_DIR", (data / "runtime").string()}};
    if (!session)
      for (const char* name : {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_ID"}) all[name] = "";
    if (asUser)
      for (const auto& [name, value] : build->variables()) all[name] = value;
    return all;
  }

  Roots rootsIn(const fs::path& folder) const {
    return {folder / "ProgramData", folder / "LocalAppData", folder / "ProgramFiles"};
  }

  void freshData() {
    std::error_code ec;
    fs::remove_all(data, ec);
    fs::remove_all(temp / "root-only", ec);
    for (const auto* folder : {"Registry", "home", "runtime"}) fs::create_directories(data / folder);
    // Modes of their own, whatever the test's umask: a data root's way must not be open to others.
    fs::permissions(data, kRootsFolder, fs::perm_options::replace);
    fs::permissions(data / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  }

  // The host's own log files, one text.
  static std::string logs(const Roots& roots) {
    std::string all;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(roots.programData / "TALVSDK/SDKCore/Logs", ec), end; !ec && it != end;
         it.increment(ec))
      if (it->path().extension() == ".log") all += read_text(it->path());
    return all;
  }

  static std::string tailOf(const std::string& text) {
    return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
  }

  sdk_test::HostPortLocks ports;
  ulvor::platform::sim::TempFolder temp{"host-start"};
  fs::path data = temp.path() / "data";
  std::unique_ptr<ulvor::platform::sim::ReachableBuild> build;
};

struct LimitRow {
  const char* name;
  int hardLimit;
  bool served;  // else the host holds no descriptor for another client, and says why once
};

TEST_F(HostStartChecksTest, IdleClientsPastTheSoftOpenFileLimitLeaveTheUiServedOrTheRealCauseSaidOnce) {
  const LimitRow rows[] = {
      {"a hard limit far above the low soft one", 4096, true},
      {"the hard limit as low as the soft one", kLowSoftLimit, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's runtime needs descriptors of its own (its check of an object's type opens
    // a pipe, its leak check reads /proc at exit), so a process left with none is checked in
    // the plain build only.
    if (!row.served) continue;
#endif
    freshData();
    const auto roots = rootsIn(data);
    const auto limit = "--nofile=" + std::to_string(kLowSoftLimit) + ":" + std::to_string(row.hardLimit);
    ChildProgram host(kPrlimit, {limit, "--", TALV_SDK_HOST_PATH, "--make-certificate"}, environment(roots),
                      std::nullopt, ChildProgram::errors_t::joined);
    ASSERT_TRUE(host.wait_for_line_ending("ready", kPatience)) << host.output();

    ulvor::platform::peercred::testing::IdleClients::probe(sdk_test::kHostUiPort);
    ulvor::platform::peercred::testing::IdleClients idle(sdk_test::kHostUiPort, kIdleClients);
    ASSERT_EQ(idle.opened(), kIdleClients);
    if (row.served) {
      // The UI comes after them all and is served.
      EXPECT_TRUE(ulvor::platform::localcert::handshakes(sdk_test::kHostUiPort,
                                                         roots.programData / "TALVSDK/WCW/UlvorLocal.crt"))
          << host.output();
    } else {
      // The host holds at most its limit of them; it closes the rest, each refused.
      ASSERT_TRUE(idle.serverClosed(kIdleClients - kLowSoftLimit, kPatience))
          << idle.closedNow() << " closed\n"
          << tailOf(logs(roots));
      // Every client is still there: the first refusal of one names the cause, and none is taken
      // for a peer that has gone; the probe that came before them, gone before it was looked up,
      // is said as such.
      const auto end = std::chrono::steady_clock::now() + kPatience;
      while (count(logs(roots), kRealCause) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
      const auto said = logs(roots);
      EXPECT_EQ(ulvor::platform::peercred::testing::firstRefusalOfAPeerThere(said), said.find(kRealCause))
          << tailOf(logs(roots));
      // Every refusal said is the cause's, its count's or a gone peer's.
      const std::string cause = std::string(kRealCause).substr(std::strlen("Refused a local peer"));
      EXPECT_EQ(count(said, "Refused"), count(said, cause) + count(said, ulvor::platform::peercred::testing::kGonePeer))
          << tailOf(logs(roots));
    }
    idle.close();
    EXPECT_EQ(host.stop(SIGTERM, kPatience), 0) << host.output();

    const auto log = logs(roots);
    // The cause is said at once, then counted, not said a line a refused client: more than
    // these were refused. A client that closed before it was looked up may add a line.
    EXPECT_EQ(count(log, kRealCause), row.served ? 0u : 1u) << tailOf(log);
    if (!row.served) {
      EXPECT_LT(count(log, "Refused"), kIdleClients - kLowSoftLimit) << tailOf(log);
    }
  }
}

// Data roots as a test prepares them, and a folder only root may enter, which must stay as it
// was (none when the row has none); with `home`, no variable names the data roots and the host
// finds their defaults in that home, as `sudo -E` leaves a user's HOME to root.
struct Prepared {
  Roots roots;
  fs::path rootOnly;
  fs::path home;
};

struct RootRow {
  const char* name;
  bool asUser;  // the host runs as nobody, else as root
  std::function<Prepared(const fs::path& data)> make;
  // The host's line refusing a data root; empty when it starts.
  std::function<std::string(const Prepared&)> refusal;
  // How it is started: with a session's variables or without, under the test's umask or
  // this one, and how many times one after the other (each start on what the last left).
  bool session = true;
  std::optional<mode_t> umask = std::nullopt;
  int starts = 1;
};

fs::path rootOnlyBeside(const fs::path& data) {
  const auto rootOnly = data.parent_path() / "root-only";
  fs::create_directories(rootOnly);
  fs::permissions(rootOnly, fs::perms::owner_all, fs::perm_options::replace);
  return rootOnly;
}

std::string refusing(const fs::path& folder, const std::string& why) {
  return "talv-sdk-host: will not run as root on " + folder.string() + ": " + why;
}

// Of a user's, as that user's own runs of the host leave it.
void giveToNobody(const fs::path& folder) {
  fs::create_directories(folder);
  ulvor::platform::sim::give_to(folder, kNobody, kNobody);
}

// One file, not a folder's tree, given to nobody.
void giveFileToNobody(const fs::path& file) {
  if (::lchown(file.c_str(), kNobody, kNobody) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot give " + file.string() + " away");
}

// Program data of nobody's whose log folder is a link of nobody's to a root-only folder.
Prepared usersProgramData(const fs::path& data, const Roots& roots) {
  const Prepared made{roots, rootOnlyBeside(data), {}};
  fs::create_directories(made.roots.programData / "TALVSDK/SDKCore");
  fs::create_directory_symlink(made.rootOnly, made.roots.programData / "TALVSDK/SDKCore/Logs");
  giveToNobody(made.roots.programData);
  return made;
}

std::string programDataOfNobodys(const Prepared& p) {
  return refusing(p.roots.programData, "it belongs to " + userNamed(kNobody));
}

Roots rootsBelow(const fs::path& data) { return {data / "ProgramData", data / "LocalAppData", data / "ProgramFiles"}; }

// Program data of root's whose SDK folder is nobody's, as program data that was a user's is
// left when it is given to root without -R: that user's links TALVSDK/SDKCore and TALVSDK/WCW
// lead to a root-only folder.
Prepared usersFolderInRootsProgramData(const fs::path& data) {
  const Prepared made{rootsBelow(data), rootOnlyBeside(data), {}};
  fs::create_directories(made.roots.programData / "TALVSDK");
  for (const char* name : {"SDKCore", "WCW"})
    fs::create_directory_symlink(made.rootOnly, made.roots.programData / "TALVSDK" / name);
  giveToNobody(made.roots.programData / "TALVSDK");
  return made;
}

// The line refusing the program data for what lies at `inside` (below it), and why.
std::function<std::string(const Prepared&)> refusedInside(const char* inside, const std::string& why) {
  return [inside, why](const Prepared& p) {
    return refusing(p.roots.programData, (p.roots.programData / inside).string() + why);
  };
}

TEST_F(HostStartChecksTest, ARootHostRefusesDataRootsAnotherUserCouldChangeAndWritesNothingThroughItsLinks) {
  // The checks are a root host's, and only root runs a host as another user.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  // The machine's state folder, where a root's data roots may lie.
  const ulvor::platform::sim::TempFolder state{"ulvorlink-host-start", "/var/lib"};
  const RootRow rows[] = {
      {"nobody's program data, its log folder a link to a root-only folder", false,
       [](const fs::path& d) {
         return usersProgramData(d, {d / "ProgramData", d / "LocalAppData", d / "ProgramFiles"});
       },
       programDataOfNobodys},
      {"no data root named, the defaults in nobody's home (sudo -E), without a session", false,
       [](const fs::path& d) {
         const auto home = d / "users-home";
         const auto base = home / ".local/share/ulvorlink";
         auto made = usersProgramData(d, {base / "ProgramData", base / "LocalAppData", base / "ProgramFiles"});
         giveToNobody(home);
         made.home = home;
         return made;
       },
       programDataOfNobodys, false},
      {"root's program data holding nobody's TALVSDK, its SDKCore and WCW links of nobody's to a root-only folder",
       false, usersFolderInRootsProgramData, refusedInside("TALVSDK", " belongs to " + userNamed(kNobody))},
      {"root's program data holding a file of nobody's", false,
       [](const fs::path& d) {
         const Prepared made{rootsBelow(d), {}, {}};
         fs::create_directories(made.roots.programData / "TALVSDK/WCW");
         ulvor::platform::sim::write_text(made.roots.programData / "TALVSDK/WCW/UlvorLocal.crt", "");
         giveFileToNobody(made.roots.programData / "TALVSDK/WCW/UlvorLocal.crt");
         return made;
       },
       refusedInside("TALVSDK/WCW/UlvorLocal.crt", " belongs to " + userNamed(kNobody))},
      {"root's program data holding a folder its group may write", false,
       [](const fs::path& d) {
         const Prepared made{rootsBelow(d), {}, {}};
         fs::create_directories(made.roots.programData / "TALVSDK/SDKCore/Logs");
         fs::permissions(made.roots.programData / "TALVSDK/SDKCore/Logs", fs::perms::group_write,
                         fs::perm_options::add);
         return made;
       },
       [](const Prepared& p) {
         return refusing(p.roots.programData,
                         "group or others may write " + (p.roots.programData / "TALVSDK/SDKCore/Logs").string());
       }},
      {"root's local application data holding a folder of nobody's", false,
       [](const fs::path& d) {
         const Prepared made{rootsBelow(d), {}, {}};
         giveToNobody(made.roots.localAppData / "Ulvor");
         return made;
       },
       [](const Prepared& p) {
         return refusing(p.roots.localAppData,
                         (p.roots.localAppData / "Ulvor").string() + " belongs to " + userNamed(kNobody));
       }},
      {"nobody's local application data", false,
       [](const fs::path& d) {
         const Prepared made{{d / "ProgramData", d / "LocalAppData", d / "ProgramFiles"}, {}, {}};
         giveToNobody(made.roots.localAppData);
         return made;
       },
       [](const Prepared& p) { return refusing(p.roots.localAppData, "it belongs to " + userNamed(kNobody)); }},
      {"program files that are a link of nobody's to a root-only folder", false,
       [](const fs::path& d) {
         const Prepared made{{d / "ProgramData", d / "LocalAppData", d / "ProgramFiles"}, rootOnlyBeside(d), {}};
         fs::create_directory_symlink(made.rootOnly, made.roots.programFiles);
         ulvor::platform::sim::give_to(made.roots.programFiles, kNobody, kNobody);
         return made;
       },
       [](const Prepared& p) { return refusing(p.roots.programFiles, "it is a link of " + userNamed(kNobody)); }},
      {"root's data roots, not made yet, in a root-owned sticky folder that all may write", false,
       [](const fs::path& d) {
         fs::create_directories(d / "shared");
         fs::permissions(d / "shared", fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
         const auto in = d / "shared/ulvorlink";
         return Prepared{{in / "ProgramData", in / "LocalAppData", in / "ProgramFiles"}, {}, {}};
       },
       nullptr},
      {"root's data roots, made by its first start under umask 000, then started again", false,
       [](const fs::path& d) {
         return Prepared{{d / "ProgramData", d / "LocalAppData", d / "ProgramFiles"}, {}, {}};
       },
       nullptr, true, mode_t{0}, 2},
      {"root's data roots, made fresh under the machine's state folder, then started again on its own files", false,
       [&state](const fs::path&) {
         return Prepared{rootsBelow(state.path()), {}, {}};
       },
       nullptr, false, std::nullopt, 2},
      {"root's data roots, started twice under umask 077 without a session", false,
       [](const fs::path& d) {
         return Prepared{{d / "ProgramData", d / "LocalAppData", d / "ProgramFiles"}, {}, {}};
       },
       nullptr, false, mode_t{077}, 2},
      {"a user's host on its own data roots", true,
       [](const fs::path& d) {
         return Prepared{{d / "ProgramData", d / "LocalAppData", d / "ProgramFiles"}, {}, {}};
       },
       nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    freshData();
    if (row.asUser) {
      fs::permissions(temp.path(), fs::perms::others_exec, fs::perm_options::add);
      build = std::make_unique<ulvor::platform::sim::ReachableBuild>(TALV_SDK_HOST_PATH, kNobody, temp / "build");
    }
    const auto made = row.make(data);
    if (row.asUser) ulvor::platform::sim::give_to(data, kNobody, kNobody);
    const auto before = made.rootOnly.empty() ? std::string() : listing(made.rootOnly);

    auto variables = environment(made.roots, row.asUser, row.session);
    if (!made.home.empty()) {
      for (const char* name : {"PROGRAMDATA", "ALLUSERSPROFILE", "LOCALAPPDATA", "PROGRAMFILES", "XDG_DATA_HOME"})
        variables[name] = "";
      variables["HOME"] = made.home.string();
    }
    std::string program = row.asUser ? build->program().string() : std::string(TALV_SDK_HOST_PATH);
    std::vector<std::string> arguments{"--make-certificate"};
    if (row.umask) {
      // Started by a shell under that umask.
      char mask[8];
      std::snprintf(mask, sizeof mask, "%03o", static_cast<unsigned>(*row.umask));
      arguments.insert(arguments.begin(), {"-c", std::string("umask ") + mask + " && exec \"$0\" \"$@\"", program});
      program = "/bin/sh";
    }
    const auto user = row.asUser ? std::optional<ChildProgram::user_t>(ChildProgram::user_t{kNobody, kNobody})
                                 : std::nullopt;
    for (int start = 1; start <= row.starts; ++start) {
      SCOPED_TRACE("start " + std::to_string(start));
      ChildProgram host(program, arguments, variables, user, ChildProgram::errors_t::joined);
      if (!row.refusal) {
        ASSERT_TRUE(host.wait_for_line_ending("ready", kPatience)) << host.output();
        EXPECT_TRUE(ulvor::platform::localcert::handshakes(sdk_test::kHostUiPort,
                                                           made.roots.programData / "TALVSDK/WCW/UlvorLocal.crt"))
            << host.output();
        EXPECT_EQ(host.stop(SIGTERM, kPatience), 0) << host.output();
        continue;
      }
      EXPECT_EQ(host.stop(0, kPatience), 1) << host.output();
      EXPECT_EQ(host.output(), row.refusal(made) + "\n");
    }
    if (!made.rootOnly.empty()) {
      EXPECT_EQ(listing(made.rootOnly), before);
    }
  }
}

}  // namespace
