// The agent program's checks at start, as a process: under a low open-file limit, many idle
// clients on its UI port leave the UI served when the hard limit allows more, and at the hard
// limit the log says the real cause of the refusals once; run as root, it refuses a data root
// another user could change, on its way or inside it, and writes nothing through that user's
// links, while root's own data root (a root-owned sticky folder on its way, a fresh one under
// the machine's state folder, a link of root's to a folder of root's inside) and a user's
// agent on its own data root start.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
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

#include "SdkTestSupport/FixedPortLock.h"
#include "platform/localcert/tls_probe.h"
#include "platform/peercred/idle_clients.h"
#include "platform/sim/child_program.h"
#include "platform/sim/file_text.h"
#include "platform/sim/reachable_build.h"
#include "platform/sim/temp_folder.h"

namespace ulvor::ulvorlink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::sim::ChildProgram;
using platform::sim::read_text;
using platform::sim::write_text;

constexpr std::uint16_t kUiPort = 58009;
// A patient bound on the agent's start-up and stop, generous for the sanitizer builds.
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

// The end of a log, for a failure's message.
std::string tailOf(const fs::path& log) {
  const auto text = read_text(log);
  return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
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

class AgentStartChecksTest : public ::testing::Test {
 protected:
  // The environment of an agent whose data root is `root` (ALLUSERSPROFILE and PROGRAMDATA),
  // run by nobody from the reachable build when `asUser`. With `session` false there is no
  // session's runtime folder or bus, as for a program started from a service or by su.
  std::map<std::string, std::string> environment(const fs::path& root, bool asUser = false,
                                                 bool session = true) const {
    std::map<std::string, std::string> all{{"ALLUSERSPROFILE", root.string()},
                                           {"PROGRAMDATA", root.string()},
                                           {"LOCALAPPDATA", (data / "LocalAppData").string()},
                                           {"APPDATA", (data / "AppData").string()},
                                           {"HOME", (data / "home").string()},
                                           {"XDG_DATA_HOME", (data / "home/.local/share").string()},
                                           {"XDG_CONFIG_HOME", (data / "home/.config").string()},
                                           {"XDG_RUNTIME_DIR", (data / "runtime").string()}};
    if (!session)
      for (const char* name : {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_ID"}) all[name] = "";
    if (asUser)
      for (const auto& [name, value] : build->variables()) all[name] = value;
    return all;
  }

  // A fresh data folder with the agent's runtime folder in it.
  void freshData() {
    std::error_code ec;
    fs::remove_all(data, ec);
    fs::remove_all(temp / "root-only", ec);
    fs::create_directories(data / "runtime");
    // Modes of their own, whatever the test's umask: a data root's way must not be open to others.
    fs::permissions(data, kRootsFolder, fs::perm_options::replace);
    fs::permissions(data / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  }

  fs::path logOf(const fs::path& root) const { return root / "Ulvor/Ulvorlink/Logs/UlvorlinkAgent.log"; }

  sdk_test::FixedPortLock uiPort{kUiPort};
  platform::sim::TempFolder temp{"agent-start"};
  fs::path data = temp.path() / "data";
  std::unique_ptr<platform::sim::ReachableBuild> build;
};

struct LimitRow {
  const char* name;
  int hardLimit;
  bool served;  // else the agent holds no descriptor for another client, and says why once
};

TEST_F(AgentStartChecksTest, IdleClientsPastTheSoftOpenFileLimitLeaveTheUiServedOrTheRealCauseSaidOnce) {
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
    const auto root = data / "ProgramData";
    const auto limit = "--nofile=" + std::to_string(kLowSoftLimit) + ":" + std::to_string(row.hardLimit);
    ChildProgram agent(kPrlimit, {limit, "--", ULVORLINK_AGENT_PATH, "--console", "--make-certificate"},
                       environment(root), std::nullopt, ChildProgram::errors_t::joined);
    ASSERT_TRUE(agent.wait_for_line_holding("serves the UI", kPatience)) << agent.output();

    platform::peercred::testing::IdleClients::probe(kUiPort);
    platform::peercred::testing::IdleClients idle(kUiPort, kIdleClients);
    ASSERT_EQ(idle.opened(), kIdleClients);
    if (row.served) {
      // The UI comes after them all and is served.
      EXPECT_TRUE(platform::localcert::handshakes(kUiPort, root / "Ulvor/Secure/local.crt")) << agent.output();
    } else {
      // The agent holds at most its limit of them; it closes the rest, each refused.
      ASSERT_TRUE(idle.serverClosed(kIdleClients - kLowSoftLimit, kPatience))
          << idle.closedNow() << " closed\n"
          << tailOf(logOf(root));
      // Every client is still there: the first refusal of one names the cause, and none is taken
      // for a peer that has gone; the probe that came before them, gone before it was looked up,
      // is said as such.
      const auto end = std::chrono::steady_clock::now() + kPatience;
      while (count(read_text(logOf(root)), kRealCause) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
      const auto said = read_text(logOf(root));
      EXPECT_EQ(platform::peercred::testing::firstRefusalOfAPeerThere(said), said.find(kRealCause))
          << tailOf(read_text(logOf(root)));
      // Every refusal said is the cause's, its count's or a gone peer's.
      const std::string cause = std::string(kRealCause).substr(std::strlen("Refused a local peer"));
      EXPECT_EQ(count(said, "Refused"), count(said, cause) + count(said, platform::peercred::testing::kGonePeer))
          << tailOf(read_text(logOf(root)));
    }
    idle.close();
    EXPECT_EQ(agent.stop(SIGTERM, kPatience), 0) << agent.output();

    const auto log = read_text(logOf(root));
    // The cause is said at once, then counted, not said a line a refused client: more than
    // these were refused. A client that closed before it was looked up may add a line.
    EXPECT_EQ(count(log, kRealCause), row.served ? 0u : 1u) << tailOf(logOf(root));
    if (!row.served) {
      EXPECT_LT(count(log, "Refused"), kIdleClients - kLowSoftLimit) << tailOf(logOf(root));
    }
  }
}

// A data root as a test prepares it: `root` is the agent's data root, `rootOnly` a folder only
// root may enter, which must stay as it was; with `home`, no variable names the data root and
// the agent finds its default in that home, as `sudo -E` leaves a user's HOME to root.
struct Prepared {
  fs::path root;
  fs::path rootOnly;
  fs::path home;
};

struct RootRow {
  const char* name;
  bool asUser;  // the agent runs as nobody, else as root
  std::function<Prepared(const fs::path& data)> make;
  // The agent's line refusing the data root (from the prepared root); empty when it starts.
  std::function<std::string(const Prepared&)> refusal;
  // How it is started: with a session's variables or without, under the test's umask or
  // this one, and how many times one after the other (each start on what the last left).
  bool session = true;
  std::optional<mode_t> umask = std::nullopt;
  int starts = 1;
};

// One file, not a folder's tree, given to nobody.
void giveFileToNobody(const fs::path& file) {
  if (::lchown(file.c_str(), kNobody, kNobody) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot give " + file.string() + " away");
}

fs::path rootOnlyBeside(const fs::path& data) {
  const auto rootOnly = data.parent_path() / "root-only";
  fs::create_directories(rootOnly);
  fs::permissions(rootOnly, fs::perms::owner_all, fs::perm_options::replace);
  return rootOnly;
}

// A data root of nobody's (as that user's own runs of the agent leave it) whose log is a link
// of nobody's; `link` makes the link in the Logs folder, given the
// root-only folder.
Prepared usersDataRoot(const fs::path& data, const fs::path& root,
                       const std::function<void(const fs::path& logs, const fs::path& rootOnly)>& link) {
  const auto rootOnly = rootOnlyBeside(data);
  const auto logs = root / "Ulvor/Ulvorlink/Logs";
  fs::create_directories(logs.parent_path());
  link(logs, rootOnly);
  platform::sim::give_to(root, kNobody, kNobody);
  return {root, rootOnly, {}};
}

void linkToRootsFile(const fs::path& logs, const fs::path& rootOnly) {
  write_text(rootOnly / "kept.log", "root's own\n");
  fs::create_directories(logs);
  fs::create_symlink(rootOnly / "kept.log", logs / "UlvorlinkAgent.log");
}

std::string belongsToNobody(const Prepared& s) {
  return "UlvorlinkAgent: will not run as root on " + s.root.string() + ": it belongs to " + userNamed(kNobody);
}

// A data root of root's whose own files lie in `Ulvor` of nobody's, as a data root that was a
// user's is left when it is given to root without -R: that user's links Ulvor/Ulvorlink and
// Ulvor/Secure lead to a root-only folder.
Prepared usersFolderInRootsDataRoot(const fs::path& data) {
  const Prepared made{data / "ProgramData", rootOnlyBeside(data), {}};
  fs::create_directories(made.root / "Ulvor");
  for (const char* name : {"Ulvorlink", "Secure"})
    fs::create_directory_symlink(made.rootOnly, made.root / "Ulvor" / name);
  platform::sim::give_to(made.root / "Ulvor", kNobody, kNobody);
  return made;
}

// The line refusing a data root for what lies at `inside` (below the data root), and why.
std::function<std::string(const Prepared&)> refusedInside(const char* inside, const std::string& why) {
  return [inside, why](const Prepared& s) {
    return "UlvorlinkAgent: will not run as root on " + s.root.string() + ": " + (s.root / inside).string() + why;
  };
}

TEST_F(AgentStartChecksTest, ARootAgentRefusesADataRootAnotherUserCouldChangeAndWritesNothingThroughItsLinks) {
  // The checks are a root agent's, and only root runs an agent as another user.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  // The machine's state folder, where the installed unit keeps the agent's data root.
  const platform::sim::TempFolder state{"ulvorlink-start", "/var/lib"};
  const RootRow rows[] = {
      {"nobody's data root, its log a link to root's file in a root-only folder", false,
       [](const fs::path& d) { return usersDataRoot(d, d / "ProgramData", linkToRootsFile); }, belongsToNobody},
      {"nobody's data root, its log a dangling link into a root-only folder", false,
       [](const fs::path& d) {
         return usersDataRoot(d, d / "ProgramData", [](const fs::path& logs, const fs::path& rootOnly) {
           fs::create_directories(logs);
           fs::create_symlink(rootOnly / "made.log", logs / "UlvorlinkAgent.log");
         });
       },
       belongsToNobody},
      {"nobody's data root, its log folder a link to a root-only folder", false,
       [](const fs::path& d) {
         return usersDataRoot(d, d / "ProgramData", [](const fs::path& logs, const fs::path& rootOnly) {
           fs::create_directory_symlink(rootOnly, logs);
         });
       },
       belongsToNobody},
      {"no data root named, the default in nobody's home (sudo -E), without a session", false,
       [](const fs::path& d) {
         const auto home = d / "users-home";
         auto made = usersDataRoot(d, home / ".local/share/ulvorlink/ProgramData", linkToRootsFile);
         platform::sim::give_to(home, kNobody, kNobody);
         made.home = home;
         return made;
       },
       belongsToNobody, false},
      {"root's data root holding nobody's Ulvor, its Ulvorlink and Secure links of nobody's to a root-only folder",
       false, usersFolderInRootsDataRoot, refusedInside("Ulvor", " belongs to " + userNamed(kNobody))},
      {"root's data root whose Ulvor/Secure is a link of nobody's to a root-only folder", false,
       [](const fs::path& d) {
         const Prepared made{d / "ProgramData", rootOnlyBeside(d), {}};
         fs::create_directories(made.root / "Ulvor/Ulvorlink");
         fs::create_directory_symlink(made.rootOnly, made.root / "Ulvor/Secure");
         platform::sim::give_to(made.root / "Ulvor/Secure", kNobody, kNobody);
         return made;
       },
       refusedInside("Ulvor/Secure", " is a link of " + userNamed(kNobody))},
      {"root's data root holding a file of nobody's", false,
       [](const fs::path& d) {
         const Prepared made{d / "ProgramData", {}, {}};
         fs::create_directories(made.root / "Ulvor/Ulvorlink/Config");
         write_text(made.root / "Ulvor/Ulvorlink/Config/config.txt", "");
         giveFileToNobody(made.root / "Ulvor/Ulvorlink/Config/config.txt");
         return made;
       },
       refusedInside("Ulvor/Ulvorlink/Config/config.txt", " belongs to " + userNamed(kNobody))},
      {"root's data root holding a folder its group may write", false,
       [](const fs::path& d) {
         const Prepared made{d / "ProgramData", {}, {}};
         fs::create_directories(made.root / "Ulvor/Ulvorlink/Logs");
         fs::permissions(made.root / "Ulvor/Ulvorlink/Logs", fs::perms::group_write, fs::perm_options::add);
         return made;
       },
       [](const Prepared& s) {
         return "UlvorlinkAgent: will not run as root on " + s.root.string() + ": group or others may write " +
                (s.root / "Ulvor/Ulvorlink/Logs").string();
       }},
      {"root's data root whose log folder is a link of root's into a folder of nobody's", false,
       [](const fs::path& d) {
         const Prepared made{d / "ProgramData", {}, {}};
         fs::create_directories(d / "users/Logs");
         platform::sim::give_to(d / "users", kNobody, kNobody);
         fs::create_directories(made.root / "Ulvor/Ulvorlink");
         fs::create_directory_symlink(d / "users/Logs", made.root / "Ulvor/Ulvorlink/Logs");
         return made;
       },
       [](const Prepared& s) {
         return "UlvorlinkAgent: will not run as root on " + s.root.string() + ": " +
                (s.root.parent_path() / "users/Logs").string() + " belongs to " + userNamed(kNobody);
       }},
      {"root's data root whose log folder is a link of root's to a folder of root's", false,
       [](const fs::path& d) {
         const Prepared made{d / "ProgramData", {}, {}};
         fs::create_directories(d / "logs");
         fs::permissions(d / "logs", kRootsFolder, fs::perm_options::replace);
         fs::create_directories(made.root / "Ulvor/Ulvorlink");
         fs::create_directory_symlink(d / "logs", made.root / "Ulvor/Ulvorlink/Logs");
         return made;
       },
       nullptr},
      {"root's data root in a folder that others may write", false,
       [](const fs::path& d) {
         fs::create_directories(d / "open");
         fs::permissions(d / "open", fs::perms::all, fs::perm_options::replace);
         return Prepared{d / "open/ProgramData", {}, {}};
       },
       [](const Prepared& s) {
         return "UlvorlinkAgent: will not run as root on " + s.root.string() + ": group or others may write " +
                s.root.parent_path().string();
       }},
      {"root's data root, not made yet, in a root-owned sticky folder that all may write", false,
       [](const fs::path& d) {
         fs::create_directories(d / "shared");
         fs::permissions(d / "shared", fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
         return Prepared{d / "shared/ulvorlink/ProgramData", {}, {}};
       },
       nullptr},
      {"root's data root, made by its first start under umask 000, then started again", false,
       [](const fs::path& d) { return Prepared{d / "ProgramData", {}, {}}; }, nullptr, true, mode_t{0}, 2},
      {"root's data root, made fresh under the machine's state folder, then started again on its own files", false,
       [&state](const fs::path&) {
         return Prepared{state / "ProgramData", {}, {}};
       },
       nullptr, false, std::nullopt, 2},
      {"root's data root, started twice under umask 077 without a session", false,
       [](const fs::path& d) { return Prepared{d / "ProgramData", {}, {}}; }, nullptr, false, mode_t{077}, 2},
      {"a user's agent on its own data root", true,
       [](const fs::path& d) {
         fs::create_directories(d / "ProgramData");
         platform::sim::give_to(d, kNobody, kNobody);
         return Prepared{d / "ProgramData", {}, {}};
       },
       nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    freshData();
    if (row.asUser) {
      fs::permissions(temp.path(), fs::perms::others_exec, fs::perm_options::add);
      build = std::make_unique<platform::sim::ReachableBuild>(ULVORLINK_AGENT_PATH, kNobody, temp / "build");
    }
    const auto setup = row.make(data);
    if (row.asUser) platform::sim::give_to(data, kNobody, kNobody);
    const auto before = setup.rootOnly.empty() ? std::string() : listing(setup.rootOnly);

    auto variables = environment(setup.root, row.asUser, row.session);
    if (!setup.home.empty()) {
      for (const char* name : {"ALLUSERSPROFILE", "PROGRAMDATA", "XDG_DATA_HOME"}) variables[name] = "";
      variables["HOME"] = setup.home.string();
    }
    std::string program = row.asUser ? build->program().string() : std::string(ULVORLINK_AGENT_PATH);
    std::vector<std::string> arguments{"--console", "--make-certificate"};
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
      ChildProgram agent(program, arguments, variables, user, ChildProgram::errors_t::joined);
      if (!row.refusal) {
        ASSERT_TRUE(agent.wait_for_line_holding("serves the UI", kPatience)) << agent.output();
        EXPECT_TRUE(platform::localcert::handshakes(kUiPort, setup.root / "Ulvor/Secure/local.crt")) << agent.output();
        EXPECT_EQ(agent.stop(SIGTERM, kPatience), 0) << agent.output();
        continue;
      }
      EXPECT_EQ(agent.stop(0, kPatience), 1) << agent.output();
      EXPECT_EQ(agent.output(), row.refusal(setup) + "\n");
    }
    if (!setup.rootOnly.empty()) {
      EXPECT_EQ(listing(setup.rootOnly), before);
    }
  }
}

}  // namespace
}  // namespace ulvor::ulvorlink
