// The agent program as a process under the file-system sandbox of its shipped systemd unit,
// as the unit's keys set it up: each agent has a mount namespace of its own in which the
// machine's /run is a folder of the test, read-only under the unit's ProtectSystem=strict
// but for the runtime folders the unit names (RuntimeDirectory=), which stay writable. The
// agent under its unit holds its single-instance lock there, so a second agent started by
// hand beside it ends, also one that a login session or su gave a runtime folder; an agent
// that cannot take its lock does not start. An agent of a user other than root runs in a
// user namespace of its own as that user, without a capability; the test's files, made by
// root, are its own there, and the files of every other user stay another's. Such an agent
// holds its lock beside its data root, so every agent of the user on one data root meets
// it, whatever its session or home say. Agents also start, as root and as a user of the
// machine, where the machine refuses them something (a log, a console, a service manager, a
// folder, a home): each says what and why, and none aborts or writes outside the test's folders.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "SdkTestSupport/FixedPortLock.h"
#include "platform/folders/known_folders.h"
#include "platform/instancelock/instance_lock.h"
#include "platform/localcert/tls_probe.h"
#include "platform/sim/reachable_build.h"
#include "platform/sim/temp_folder.h"

extern char** environ;

namespace ulvor::ulvorlink::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A patient bound on what the agent does on its own, generous for the sanitizer builds.
constexpr auto kPatience = std::chrono::milliseconds(90000);
// The agent's UI port when nothing configures another.
constexpr std::uint16_t kUiPort = 58009;
// The user other than root that an agent runs as (no account of the machine), and the
// owner of the files another user made.
constexpr uid_t kUser = 4242;
constexpr uid_t kOtherUser = 65534;
// A user of the machine whose home is missing.
constexpr uid_t kNobody = 65534;

// The keys of the shipped unit's [Service] section, each with its values in order.
std::multimap<std::string, std::string> unitKeys() {
  std::ifstream in(ULVORLINK_AGENT_UNIT);
  std::multimap<std::string, std::string> keys;
  for (std::string line; std::getline(in, line);) {
    const auto equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    keys.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return keys;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// How the unit's agent sees /run: read-only under ProtectSystem=strict, with its runtime
// folders (made with the unit's mode) writable.
struct RunSandbox {
  bool readOnly = false;
  std::vector<std::string> writable;
  mode_t mode = 0755;
};

RunSandbox sandboxOf(const std::multimap<std::string, std::string>& unit) {
  RunSandbox sandbox;
  for (auto [it, end] = unit.equal_range("ProtectSystem"); it != end; ++it) sandbox.readOnly = it->second == "strict";
  for (auto [it, end] = unit.equal_range("RuntimeDirectory"); it != end; ++it)
    for (const auto& name : words(it->second)) sandbox.writable.push_back(name);
  for (auto [it, end] = unit.equal_range("RuntimeDirectoryMode"); it != end; ++it)
    sandbox.mode = static_cast<mode_t>(std::stoul(it->second, nullptr, 8));
  return sandbox;
}

// The agent's arguments as the unit's ExecStart gives them.
std::vector<std::string> unitArguments(const std::multimap<std::string, std::string>& unit) {
  const auto it = unit.find("ExecStart");
  if (it == unit.end()) return {};
  auto all = words(it->second);
  return {all.begin() + (all.empty() ? 0 : 1), all.end()};
}

// The agent's environment on a fresh data root, without a session's runtime folder (a
// system service has none): the lock then lives in /run/ulvorlink. The entries of `extra`
// ("NAME=value") replace those of their names; an entry "NAME" without a value unsets it.
std::vector<std::string> agentEnvironment(const fs::path& data, bool asService,
                                          const std::vector<std::string>& extra = {}) {
  static const std::vector<std::string> replaced{
      "XDG_RUNTIME_DIR", "NOTIFY_SOCKET", "INVOCATION_ID", "DBUS_SYSTEM_BUS_ADDRESS",
      "ALLUSERSPROFILE", "PROGRAMDATA",   "LOCALAPPDATA",  "APPDATA",
      "PROGRAMFILES",    "HOME",          "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (std::find(replaced.begin(), replaced.end(), entry.substr(0, entry.find('='))) == replaced.end())
      environment.push_back(entry);
  }
  for (const std::string& entry :
       {"ALLUSERSPROFILE=" + (data / "ProgramData").string(), "PROGRAMDATA=" + (data / "ProgramData").string(),
        "LOCALAPPDATA=" + (data / "LocalAppData").string(), "APPDATA=" + (data / "AppData").string(),
        "PROGRAMFILES=" + (data / "ProgramFiles").string(), "HOME=" + (data / "home").string(),
        "XDG_DATA_HOME=" + (data / "home/.local/share").string(),
        "XDG_CONFIG_HOME=" + (data / "home/.config").string()})
    environment.push_back(entry);
  // systemd marks the programs it starts; the agent then runs as the service.
  if (asService) environment.push_back("INVOCATION_ID=0123456789abcdef0123456789abcdef");
  std::set<std::string> names;
  for (const auto& entry : extra) names.insert(entry.substr(0, entry.find('=')));
  std::erase_if(environment, [&](const std::string& e) { return names.count(e.substr(0, e.find('='))) != 0; });
  for (const auto& entry : extra)
    if (entry.find('=') != std::string::npos) environment.push_back(entry);
  return environment;
}

// A user other than root that an agent runs as: in a user namespace of its own (the
// test's files are then its own), or as the machine's user itself, to whom root's files
// are another's.
// The machine's user runs the build's program where it can reach it.
struct RunAs {
  uid_t uid;
  bool ownNamespace = true;
  const platform::sim::ReachableBuild* build = nullptr;
};

// A file of the test's mounted over a path of the machine in the agent's namespace.
struct Cover {
  fs::path file;
  fs::path over;
};

// How the agent's process starts beyond its user and sandbox.
struct Launch {
  std::optional<mode_t> umask = {};  // the umask it starts under; else the test's
  std::vector<Cover> covers = {};    // e.g. /proc/locks hidden, another user database
  // Its standard descriptors that it finds closed (of 0, 1 and 2).
  std::vector<int> closed = {};
  // Its standard output a pipe whose reader has ended, as `| true` leaves it.
  bool outputToEndedPipe = false;
  // Folders it sees read-only.
  std::vector<fs::path> readOnly = {};
  // When set, the machine's root file system is read-only to it but for this folder (the
  // test's) and the folders the sanitizers write their reports to: an agent that runs as
  // root where it should not cannot leave anything on the machine.
  fs::path onlyWritable = {};
};

// The folders the sanitizers' settings among the environment's entries write reports to.
std::vector<std::string> reportFolders(const std::vector<std::string>& environment) {
  std::vector<std::string> folders;
  for (const auto& entry : environment) {
    const auto name = entry.substr(0, entry.find('='));
    const auto value = entry.substr(std::min(entry.size(), name.size() + 1));
    if (name == "ULVOR_SANITIZER_REPORT_PATH") folders.push_back(fs::path(value).parent_path().string());
    if (name != "ASAN_OPTIONS" && name != "UBSAN_OPTIONS" && name != "TSAN_OPTIONS" && name != "LSAN_OPTIONS")
      continue;
    std::istringstream options(value);
    for (std::string option; std::getline(options, option, ':');)
      if (option.starts_with("log_path=")) folders.push_back(fs::path(option.substr(9)).parent_path().string());
  }
  std::erase_if(folders, [](const std::string& folder) { return folder.empty() || !fs::is_directory(folder); });
  return folders;
}

// One agent in a mount namespace of its own whose /run is `machineRun`, sandboxed or not,
// as root or as `user`; its output in `log`. Everything the child needs is made before the
// fork: it makes only system calls until it runs the agent.
class SandboxedAgent {
 public:
  SandboxedAgent(const fs::path& machineRun, const RunSandbox* sandbox, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const fs::path& log,
                 std::optional<RunAs> user = std::nullopt, const Launch& launch = {})
      : log_(log) {
    // util-linux's unshare enters the user's namespace and runs the agent there: the child
    // itself cannot, as ThreadSanitizer's helper thread outlives the fork, and a process
    // with more than one thread enters no new user namespace.
    std::vector<std::string> argv;
    if (user && user->ownNamespace) {
      const auto id = std::to_string(user->uid);
      argv = {"/usr/bin/unshare", "--user", "--map-user=" + id, "--map-group=" + id, "--"};
    }
    const bool become = user && !user->ownNamespace;
    const uid_t becomes = user ? user->uid : 0;
    argv.push_back(user && user->build ? user->build->program().string() : ULVORLINK_AGENT_PATH);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args, env;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    auto envCopy = environment;
    if (user && user->build)
      for (const auto& [name, value] : user->build->variables()) {
        std::erase_if(envCopy, [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
        envCopy.push_back(name + "=" + value);
      }
    for (auto& e : envCopy) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> runtime;
    if (sandbox)
      for (const auto& name : sandbox->writable) runtime.push_back("/run/" + name);
    const std::string run = machineRun.string();
    const bool readOnly = sandbox && sandbox->readOnly;
    const mode_t mode = sandbox ? sandbox->mode : 0755;
    std::vector<std::pair<std::string, std::string>> covers;
    for (const auto& cover : launch.covers) covers.emplace_back(cover.file.string(), cover.over.string());
    std::vector<std::string> readOnlyFolders;
    for (const auto& folder : launch.readOnly) readOnlyFolders.push_back(folder.string());
    std::vector<std::string> keptWritable;
    if (!launch.onlyWritable.empty()) {
      keptWritable = reportFolders(envCopy);
      keptWritable.push_back(launch.onlyWritable.string());
    }
    const std::vector<int> closed = launch.closed;
    const std::optional<mode_t> umask = launch.umask;
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // A pipe whose reader ends before the agent starts: its first write fails.
    int endedPipe[2] = {-1, -1};
    if (launch.outputToEndedPipe) {
      if (::pipe2(endedPipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
      ::close(endedPipe[0]);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(endedPipe[1] >= 0 ? endedPipe[1] : out, 1);
      ::dup2(out, 2);
      // The step that failed goes into the log, for the test's message.
      const auto fail = [](const char* step) {
        (void)!::write(2, step, std::strlen(step));
        ::_exit(120);
      };
      if (::unshare(CLONE_NEWNS) != 0) fail("sandbox: no mount namespace\n");
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("sandbox: mounts not private\n");
      if (::mount(run.c_str(), "/run", nullptr, MS_BIND, nullptr) != 0) fail("sandbox: no /run\n");
      for (const auto& folder : runtime) {
        if ((::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) || ::chmod(folder.c_str(), mode) != 0 ||
            ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
          fail("sandbox: no runtime folder\n");
      }
      if (readOnly && ::mount(nullptr, "/run", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        fail("sandbox: /run not read-only\n");
      for (const auto& [file, over] : covers)
        if (::mount(file.c_str(), over.c_str(), nullptr, MS_BIND, nullptr) != 0) fail("sandbox: a cover not mounted\n");
      for (const auto& folder : readOnlyFolders)
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
            ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
          fail("sandbox: a folder not read-only\n");
      if (!keptWritable.empty()) {
        // Mounts of their own first, which the root file system's read-only remount spares.
        for (const auto& folder : keptWritable)
          if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            fail("sandbox: a folder not kept writable\n");
        if (::mount(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
          fail("sandbox: the root file system not read-only\n");
      }
      if (umask) ::umask(*umask);
      if (become && (::setgroups(0, nullptr) != 0 || ::setgid(becomes) != 0 || ::setuid(becomes) != 0))
        fail("sandbox: not the user\n");
      // As a shell leaves it, whatever the test ignores: a write to an ended pipe kills.
      ::signal(SIGPIPE, SIG_DFL);
      for (const int fd : closed) ::close(fd);
      ::execve(args[0], args.data(), env.data());
      fail("sandbox: the agent did not start\n");
    }
    ::close(out);
    if (endedPipe[1] >= 0) ::close(endedPipe[1]);
  }
  ~SandboxedAgent() {
    if (pid_ > 0 && !exitCode_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  SandboxedAgent(const SandboxedAgent&) = delete;
  SandboxedAgent& operator=(const SandboxedAgent&) = delete;

  // The exit code once the agent ended within the patience; -1 when a signal ended it.
  std::optional<int> exited() {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!ended() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    return exitCode_;
  }
  bool running() { return !ended(); }
  // Ends the agent with SIGTERM; its exit code.
  std::optional<int> stop() {
    if (!exitCode_) ::kill(pid_, SIGTERM);
    return exited();
  }
  std::string output() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  bool ended() {
    if (exitCode_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }

  fs::path log_;
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

std::string lockFile() { return platform::instancelock::lockFileName("ulvorlink"); }

// Whether a process holds the lock of the file: the test's own try fails.
bool lockHeld(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// systemd's reading of a boolean setting.
bool unitBoolean(const std::multimap<std::string, std::string>& unit, const std::string& key) {
  const auto it = unit.find(key);
  if (it == unit.end()) return false;
  static const std::set<std::string> yes{"yes", "true", "on", "1"};
  return yes.count(it->second) != 0;
}

bool eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!condition() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
  return condition();
}

// Whether the agent on the data root got as far as writing its UI certificate, which it
// does once it holds its lock; false as soon as it ended first.
bool writesItsCertificate(SandboxedAgent& agent, const fs::path& data) {
  const auto certificate = data / "ProgramData/Ulvor/Secure/local.crt";
  return eventually([&] { return fs::exists(certificate) || !agent.running(); }) && fs::exists(certificate);
}

// Whether the agent serves the UI with the pair it wrote, for an agent whose log says nothing
// (it logs to standard error): a TLS client trusting that certificate is served.
bool servesItsPair(SandboxedAgent& agent, const fs::path& data) {
  const auto certificate = data / "ProgramData/Ulvor/Secure/local.crt";
  const auto served = [&] {
    return fs::exists(certificate) && ulvor::platform::localcert::handshakes(kUiPort, certificate);
  };
  return eventually([&] { return served() || !agent.running(); }) && agent.running();
}

// Whether the agent ended with exit code 1, its output holding `text`.
::testing::AssertionResult endsSaying(SandboxedAgent& agent, const std::string& text) {
  const auto code = agent.exited();
  if (code == 1 && agent.output().find(text) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exit code " << (code ? std::to_string(*code) : "none") << ", not 1 with \""
                                       << text << "\":\n"
                                       << agent.output();
}

// The text of a regular file; empty for anything else.
std::string fileText(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return {};
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The agent's log on a data root with the default log folder.
fs::path agentLog(const fs::path& data) { return data / "ProgramData/Ulvor/Ulvorlink/Logs/UlvorlinkAgent.log"; }

// Whether the agent on the data root got as far as serving the UI, as its log says; false as
// soon as it ended first.
bool servesTheUi(SandboxedAgent& agent, const fs::path& data) {
  const auto serving = [&] { return fileText(agentLog(data)).find("Serving the UI on wss://") != std::string::npos; };
  return eventually([&] { return serving() || !agent.running(); }) && serving();
}

// The agent's lines when its log cannot be opened.
std::string unopenableLogLine(const fs::path& file, const std::string& cause) {
  return "UlvorlinkAgent cannot open its log " + file.string() + " (" + cause + "); it logs to standard error.";
}

class ServiceSandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(machineRun);
    fs::permissions(machineRun, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  }

  // The home of the user other than root, the same whatever the data root of its agent.
  std::vector<std::string> userHome() const {
    return {"HOME=" + (temp / "user-home").string(), "XDG_DATA_HOME=" + (temp / "user-home/.local/share").string()};
  }

  // Nobody's account: its home is missing, and nothing names a data home or a runtime folder.
  static std::vector<std::string> nobodysEnvironment() {
    return {"HOME=/nonexistent", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"};
  }

  // A data root of the user's own, in a test folder it may pass through.
  void prepareDataOf(const fs::path& data, uid_t owner) {
    fs::permissions(temp.path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    for (const auto* folder : {"", "/ProgramData", "/LocalAppData", "/AppData", "/ProgramFiles"}) {
      const auto path = data.string() + folder;
      fs::create_directories(path);
      EXPECT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
    }
  }

  sdk_test::FixedPortLock uiPort{kUiPort};
  platform::sim::TempFolder temp{"agent-sandbox"};
  fs::path machineRun = temp / "run";
  std::multimap<std::string, std::string> unit = unitKeys();
};

TEST_F(ServiceSandboxTest, UnderItsUnitTheAgentHoldsItsLockAndAnAgentStartedBesideItEnds) {
  const auto sandbox = sandboxOf(unit);
  ASSERT_TRUE(sandbox.readOnly) << "the unit no longer protects the system: this case tests nothing";
  SandboxedAgent service(machineRun, &sandbox, unitArguments(unit), agentEnvironment(temp / "service", true),
                         temp / "service.log");
  // The agent writes its UI certificate after it took its lock.
  ASSERT_TRUE(writesItsCertificate(service, temp / "service")) << service.output();

  // The same program started by hand as root, outside the unit, with a data root of its
  // own, and with the runtime folder it may have been given: pam_systemd gives root's
  // login session /run/user/0, su keeps the user's.
  struct Case {
    const char* name;
    std::optional<uid_t> runtimeOwner;  // the owner of /run/user/<uid>, the folder named
  };
  const Case cases[] = {
      {"without a runtime folder", std::nullopt},
      {"in root's login session", 0},
      {"through su from a user's session", 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto index = std::to_string(&c - cases);
    std::vector<std::string> extra;
    if (c.runtimeOwner) {
      const auto runtime = machineRun / "user" / std::to_string(*c.runtimeOwner);
      fs::create_directories(runtime);
      ASSERT_EQ(::chown(runtime.c_str(), *c.runtimeOwner, *c.runtimeOwner), 0);
      ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
      extra.push_back("XDG_RUNTIME_DIR=/run/user/" + std::to_string(*c.runtimeOwner));
    }
    SandboxedAgent byHand(machineRun, nullptr, {"--console", "--make-certificate"},
                          agentEnvironment(temp / ("hand-" + index), false, extra), temp / ("hand-" + index + ".log"));
    EXPECT_TRUE(endsSaying(byHand, "UlvorlinkAgent is running already"));
  }
  EXPECT_TRUE(service.running()) << service.output();
  EXPECT_EQ(service.stop(), 0) << service.output();
}

TEST_F(ServiceSandboxTest, AUsersAgentHoldsItsLockBesideItsDataRootAloneAndASecondThereEnds) {
  // Started from its session, whose runtime folder it may write, with a home of its own:
  // neither holds its mark, nor does the machine's folder (its own in its namespace).
  const auto runtime = machineRun / "user" / std::to_string(kUser);
  fs::create_directories(runtime);
  ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
  auto inSession = userHome();
  inSession.push_back("XDG_RUNTIME_DIR=/run/user/" + std::to_string(kUser));
  SandboxedAgent first(machineRun, nullptr, {"--console", "--make-certificate"},
                       agentEnvironment(temp / "user", false, inSession), temp / "user.log", RunAs{kUser});
  ASSERT_TRUE(writesItsCertificate(first, temp / "user")) << first.output();
  EXPECT_TRUE(lockHeld(temp / "user/ProgramData/Ulvor/Locks" / lockFile()));
  EXPECT_TRUE(fs::is_empty(runtime));
  EXPECT_FALSE(fs::exists(machineRun / "ulvorlink"));
  EXPECT_FALSE(fs::exists(temp / "user-home"));

  SandboxedAgent second(machineRun, nullptr, {"--console", "--make-certificate"},
                        agentEnvironment(temp / "user", false, inSession), temp / "user-again.log", RunAs{kUser});
  EXPECT_TRUE(endsSaying(second, "UlvorlinkAgent is running already"));
  EXPECT_TRUE(first.running()) << first.output();
  EXPECT_EQ(first.stop(), 0) << first.output();
}

TEST_F(ServiceSandboxTest, AFailedStartOfTheServiceLeavesTheMarkOfARootAgentStartedByHand) {
  const auto sandbox = sandboxOf(unit);
  // Started by hand while the service is stopped: it makes the machine's folder.
  SandboxedAgent byHand(machineRun, nullptr, {"--console", "--make-certificate"},
                        agentEnvironment(temp / "hand", false), temp / "hand.log");
  ASSERT_TRUE(writesItsCertificate(byHand, temp / "hand")) << byHand.output();
  // The service's start, and its restart once the failed start has stopped the unit.
  for (const char* start : {"start", "restart"}) {
    SCOPED_TRACE(start);
    SandboxedAgent service(machineRun, &sandbox, unitArguments(unit),
                           agentEnvironment(temp / (std::string("service-") + start), true),
                           temp / (std::string("service-") + start + ".log"));
    EXPECT_TRUE(endsSaying(service, "UlvorlinkAgent is running already"));
    // What systemd does to the unit's folders when the failed start stops: it removes its
    // runtime folders unless the unit keeps them.
    if (!unitBoolean(unit, "RuntimeDirectoryPreserve"))
      for (const auto& name : sandbox.writable) fs::remove_all(machineRun / name);
  }
  EXPECT_TRUE(byHand.running()) << byHand.output();
  EXPECT_EQ(byHand.stop(), 0) << byHand.output();
}

TEST_F(ServiceSandboxTest, AUsersAgentEndsWhileTheMachinesAgentRuns) {
  const auto sandbox = sandboxOf(unit);
  SandboxedAgent service(machineRun, &sandbox, unitArguments(unit), agentEnvironment(temp / "service", true),
                         temp / "service.log");
  ASSERT_TRUE(writesItsCertificate(service, temp / "service")) << service.output();
  // A user of the machine to whom the machine's folder is root's, whose home is missing;
  // and a user in a namespace of its own with a home.
  prepareDataOf(temp / "nobody", kNobody);
  const platform::sim::ReachableBuild build(ULVORLINK_AGENT_PATH, kNobody, temp / "build");
  struct Case {
    const char* name;
    RunAs user;
    fs::path data;
    std::vector<std::string> environment;
  };
  const Case cases[] = {
      {"a user of the machine", RunAs{kNobody, false, &build}, temp / "nobody", nobodysEnvironment()},
      {"a user in its own namespace", RunAs{kUser}, temp / "user", userHome()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxedAgent user(machineRun, nullptr, {"--console", "--make-certificate"},
                        agentEnvironment(c.data, false, c.environment), c.data.string() + ".log", c.user);
    EXPECT_TRUE(endsSaying(user, "UlvorlinkAgent is running already as the machine's agent"));
    EXPECT_FALSE(fs::exists(c.data / "ProgramData/Ulvor/Secure/local.crt"));
  }
  EXPECT_TRUE(service.running()) << service.output();
  EXPECT_EQ(service.stop(), 0) << service.output();
}

TEST_F(ServiceSandboxTest, AnAgentOfAUserWithoutAHomeStartsWithItsMarkUnderItsDataRoot) {
  prepareDataOf(temp / "nobody", kNobody);
  const platform::sim::ReachableBuild build(ULVORLINK_AGENT_PATH, kNobody, temp / "build");
  SandboxedAgent agent(machineRun, nullptr, {"--console", "--make-certificate"},
                       agentEnvironment(temp / "nobody", false, nobodysEnvironment()), temp / "nobody.log",
                       RunAs{kNobody, false, &build});
  EXPECT_TRUE(writesItsCertificate(agent, temp / "nobody")) << agent.output();
  EXPECT_TRUE(lockHeld(temp / "nobody/ProgramData/Ulvor/Locks" / lockFile())) << agent.output();
  EXPECT_FALSE(fs::exists("/nonexistent"));
  EXPECT_EQ(agent.stop(), 0) << agent.output();
}

TEST_F(ServiceSandboxTest, AnAgentThatCannotTakeItsLockDoesNotStart) {
  auto withoutRuntimeFolder = sandboxOf(unit);
  withoutRuntimeFolder.writable.clear();
  const auto userLocks = temp / "data/ProgramData/Ulvor/Locks";
  struct Case {
    const char* name;
    const RunSandbox* sandbox;
    std::optional<uid_t> user;
    std::function<void()> prepare;
    fs::path folder;  // the lock's folder, which the agent's message names
  };
  const Case cases[] = {
      {"/run read-only and no runtime folder", &withoutRuntimeFolder, std::nullopt, [] {}, "/run/ulvorlink"},
      {"a lock folder others may write", nullptr, std::nullopt,
       [&] {
         fs::create_directories(machineRun / "ulvorlink");
         fs::permissions(machineRun / "ulvorlink", fs::perms::all);
       },
       "/run/ulvorlink"},
      {"a user's lock folder another user made first", nullptr, kUser,
       [&] {
         fs::create_directories(userLocks);
         ASSERT_EQ(::chown(userLocks.c_str(), kOtherUser, kOtherUser), 0);
       },
       userLocks},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(machineRun / "ulvorlink");
    c.prepare();
    const auto log = temp / (std::string("agent-") + std::to_string(&c - cases) + ".log");
    // The service as its unit starts it, a user's agent as the user starts it.
    const auto arguments = c.user ? std::vector<std::string>{"--console", "--make-certificate"} : unitArguments(unit);
    SandboxedAgent agent(machineRun, c.sandbox, arguments,
                         agentEnvironment(temp / "data", !c.user, c.user ? userHome() : std::vector<std::string>{}), log,
                         c.user ? std::optional(RunAs{*c.user}) : std::nullopt);
    EXPECT_TRUE(endsSaying(agent, "UlvorlinkAgent cannot take its single-instance lock"));
    EXPECT_NE(agent.output().find(c.folder.string()), std::string::npos) << agent.output();
    EXPECT_FALSE(fs::exists(temp / "data/ProgramData/Ulvor/Secure/local.crt"));
  }
}

TEST_F(ServiceSandboxTest, AUsersAgentsOnOneDataRootMeetWhateverTheirSessionOrHomeSays) {
  // The same user and data root, started from a desktop terminal (its session's runtime
  // folder set) and from a shell without a session (sudo -u, su, cron), in both orders; and
  // started again through sudo, which hands it another home; and from a shell with a narrow
  // umask.
  const auto runtime = machineRun / "user" / std::to_string(kUser);
  fs::create_directories(runtime);
  ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
  auto inSession = userHome();
  inSession.push_back("XDG_RUNTIME_DIR=/run/user/" + std::to_string(kUser));
  const std::vector<std::string> throughSudo{"HOME=" + (temp / "other-home").string(), "XDG_DATA_HOME"};
  struct Case {
    const char* name;
    std::vector<std::string> first, second;
    Launch launch;  // of both agents
  };
  const Case cases[] = {
      {"from its session, then without one", inSession, userHome(), {}},
      {"without a session, then from its session", userHome(), inSession, {}},
      {"from its home, then through sudo with another", userHome(), throughSudo, {}},
      {"under umask 077, without a session, then from its session", userHome(), inSession, {.umask = mode_t{077}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data = temp / ("same-" + std::to_string(&c - cases));
    SandboxedAgent first(machineRun, nullptr, {"--console", "--make-certificate"},
                         agentEnvironment(data, false, c.first), data.string() + "-first.log", RunAs{kUser},
                         c.launch);
    ASSERT_TRUE(writesItsCertificate(first, data)) << first.output();
    EXPECT_TRUE(lockHeld(data / "ProgramData/Ulvor/Locks" / lockFile()));
    SandboxedAgent second(machineRun, nullptr, {"--console", "--make-certificate"},
                          agentEnvironment(data, false, c.second), data.string() + "-second.log", RunAs{kUser},
                          c.launch);
    EXPECT_TRUE(endsSaying(second, "UlvorlinkAgent is running already; this copy ends."));
    EXPECT_TRUE(first.running()) << first.output();
    EXPECT_EQ(first.stop(), 0) << first.output();
  }
}

TEST_F(ServiceSandboxTest, ARootAgentStartedUnderANarrowUmaskLeavesTheMachinesMarkInSight) {
  // Started by hand while no machine's folder is there, as a root shell with umask 077
  // starts it.
  SandboxedAgent byHand(machineRun, nullptr, {"--console", "--make-certificate"},
                        agentEnvironment(temp / "hand", false), temp / "hand.log", std::nullopt,
                        Launch{.umask = mode_t{077}});
  ASSERT_TRUE(writesItsCertificate(byHand, temp / "hand")) << byHand.output();
  // A user of the machine, to whom the folder is root's, sees its mark.
  prepareDataOf(temp / "nobody", kNobody);
  const platform::sim::ReachableBuild build(ULVORLINK_AGENT_PATH, kNobody, temp / "build");
  SandboxedAgent user(machineRun, nullptr, {"--console", "--make-certificate"},
                      agentEnvironment(temp / "nobody", false, nobodysEnvironment()), temp / "nobody.log",
                      RunAs{kNobody, false, &build});
  EXPECT_TRUE(endsSaying(user, "UlvorlinkAgent is running already as the machine's agent"));
  EXPECT_TRUE(byHand.running()) << byHand.output();
  EXPECT_EQ(byHand.stop(), 0) << byHand.output();
}

TEST_F(ServiceSandboxTest, AUsersAgentThatCannotReadTheKernelsTableOfLocksSaysSoAndRuns) {
  const auto sandbox = sandboxOf(unit);
  SandboxedAgent service(machineRun, &sandbox, unitArguments(unit), agentEnvironment(temp / "service", true),
                         temp / "service.log");
  ASSERT_TRUE(writesItsCertificate(service, temp / "service")) << service.output();
  // A hardened container's /proc/locks: there, but not to be read.
  const auto cover = temp / "no-locks-table";
  std::ofstream(cover) << "";
  ASSERT_EQ(::chmod(cover.c_str(), 0), 0);
  SandboxedAgent user(machineRun, nullptr, {"--console", "--make-certificate"},
                      agentEnvironment(temp / "user", false, userHome()), temp / "user.log", RunAs{kUser},
                      Launch{.covers = {{cover, "/proc/locks"}}});
  const std::string line =
      "UlvorlinkAgent cannot tell whether the machine's agent (root's) runs (cannot read the kernel's table of locks "
      "/proc/locks: Permission denied); this copy runs.";
  EXPECT_TRUE(writesItsCertificate(user, temp / "user")) << user.output();
  EXPECT_NE(user.output().find(line), std::string::npos) << user.output();
  const auto log = temp / "user/ProgramData/Ulvor/Ulvorlink/Logs/UlvorlinkAgent.log";
  EXPECT_TRUE(eventually([&] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {}).find(line) != std::string::npos;
  })) << log;
  EXPECT_TRUE(user.running()) << user.output();
  EXPECT_EQ(user.stop(), 0) << user.output();
  EXPECT_TRUE(service.running()) << service.output();
  EXPECT_EQ(service.stop(), 0) << service.output();
}

TEST_F(ServiceSandboxTest, AnAgentOfAUserWithoutAHomeOrADataRootDoesNotStart) {
  // A user the user database does not know, and root in a container whose user database
  // names no root; with no HOME, no data home and no data root, whose temporary folder holds
  // a `.local` another user made first, with a configuration the agent would read. Each
  // runs with no more rights than it has: the user as itself, root on a root file system
  // read-only but for the test's folder, so that an agent that went on touches nothing of
  // the machine's.
  ASSERT_EQ(platform::folders::homeFolderOf(kUser), std::nullopt);
  const auto tmp = temp / "tmp";
  const auto planted = tmp / ".local/share/ulvorlink/ProgramData/Ulvor/Ulvorlink/Config";
  fs::create_directories(planted);
  std::ofstream(planted / "config.txt") << "log_filepath=" << (tmp / ".local/logs/").string() << "\n";
  ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
  for (auto folder = planted; folder != tmp; folder = folder.parent_path()) {
    ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  }
  ASSERT_EQ(::chown((planted / "config.txt").c_str(), kOtherUser, kOtherUser), 0);
  fs::permissions(temp.path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  const auto tree = [&] {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(tmp)) paths.insert(entry.path().string());
    return paths;
  };
  const auto before = tree();
  // A user database without root, read through its files alone.
  const auto passwd = temp / "passwd", nsswitch = temp / "nsswitch.conf";
  std::ofstream(passwd) << "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n";
  std::ofstream(nsswitch) << "passwd: files\ngroup: files\nshadow: files\n";
  const platform::sim::ReachableBuild build(ULVORLINK_AGENT_PATH, kUser, temp / "build");
  struct Case {
    const char* name;
    std::optional<RunAs> user;
    Launch launch;
    const char* line;
  };
  const Case cases[] = {
      {"a user the user database does not know", RunAs{kUser, false, &build}, {},
       "UlvorlinkAgent has no data root (ALLUSERSPROFILE is unset and the user (uid 4242) has no home: HOME is unset "
       "and the user database names none); it does not start."},
      {"root in a container whose user database names no root", std::nullopt,
       {.covers = {{passwd, "/etc/passwd"}, {nsswitch, "/etc/nsswitch.conf"}}, .onlyWritable = temp.path()},
       "UlvorlinkAgent has no data root (ALLUSERSPROFILE is unset and the user (uid 0) has no home: HOME is unset "
       "and the user database names none); it does not start."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto index = std::to_string(&c - cases);
    SandboxedAgent agent(
        machineRun, nullptr, {"--console", "--make-certificate"},
        agentEnvironment(temp / "unused", false,
                         {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "ALLUSERSPROFILE",
                          "PROGRAMDATA", "LOCALAPPDATA", "APPDATA", "PROGRAMFILES", "TMPDIR=" + tmp.string()}),
        temp / ("agent-" + index + ".log"), c.user, c.launch);
    // Nothing follows the refusal: the agent took no mark and opened no log.
    EXPECT_TRUE(endsSaying(agent, c.line));
    EXPECT_EQ(agent.output(), std::string(c.line) + "\n");
    EXPECT_EQ(tree(), before);
    EXPECT_FALSE(fs::exists(machineRun / "ulvorlink"));
    EXPECT_FALSE(fs::exists("/nonexistent"));
  }
}

TEST_F(ServiceSandboxTest, AnAgentWhoseLogCannotBeOpenedSaysWhyAndRunsLoggingToStandardError) {
  // Each case as root and as a user of the machine (under umask 077), or as that user alone
  // where only another user's files refuse it: what one run as root leaves on a user's data
  // root.
  const platform::sim::ReachableBuild build(ULVORLINK_AGENT_PATH, kUser, temp / "build");
  fs::permissions(temp.path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  const auto closed = temp / "closed";  // root's, which the user may pass through but not write
  fs::create_directories(closed);
  fs::permissions(closed, fs::perms(0755));
  struct Unopenable {
    std::vector<std::string> arguments;  // the agent's beyond its own
    fs::path file;                       // the log it names
    std::string cause;
  };
  struct Case {
    const char* name;
    bool asRoot;
    std::function<Unopenable(const fs::path& logs, uid_t owner)> prepare;  // logs: the default folder
  };
  const auto defaultLog = [](const fs::path& logs) { return logs / "UlvorlinkAgent.log"; };
  const Case cases[] = {
      {"a folder in its place", true,
       [&](const fs::path& logs, uid_t owner) {
         fs::create_directories(defaultLog(logs));
         EXPECT_EQ(::chown(defaultLog(logs).c_str(), owner, owner), 0);
         return Unopenable{{}, defaultLog(logs), "a folder, not a regular file"};
       }},
      {"a FIFO in its place, which would wait for a reader", true,
       [&](const fs::path& logs, uid_t owner) {
         EXPECT_EQ(::mkfifo(defaultLog(logs).c_str(), 0600), 0);
         EXPECT_EQ(::chown(defaultLog(logs).c_str(), owner, owner), 0);
         return Unopenable{{}, defaultLog(logs), "a FIFO, not a regular file"};
       }},
      {"a device in its place", true,
       [&](const fs::path& logs, uid_t) {
         EXPECT_EQ(::mknod(defaultLog(logs).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         return Unopenable{{}, defaultLog(logs), "a character device, not a regular file"};
       }},
      {"a log folder given that cannot be made", true,
       [&](const fs::path& logs, uid_t) {
         std::ofstream(logs / "file") << "a file, not a folder";
         return Unopenable{{"-Dlog_filepath=" + (logs / "file/logs/").string()}, logs / "file/logs/UlvorlinkAgent.log",
                           "cannot make the folder " + (logs / "file/logs").string() + ": Not a directory"};
       }},
      {"a log file root left", false,
       [&](const fs::path& logs, uid_t) {
         std::ofstream(defaultLog(logs)) << "root's lines\n";
         EXPECT_EQ(::chmod(defaultLog(logs).c_str(), 0600), 0);
         return Unopenable{{}, defaultLog(logs), "Permission denied"};
       }},
      {"a log folder root left", false,
       [&](const fs::path& logs, uid_t) {
         EXPECT_EQ(::chown(logs.c_str(), 0, 0), 0);
         EXPECT_EQ(::chmod(logs.c_str(), 0700), 0);
         return Unopenable{{}, defaultLog(logs), "Permission denied"};
       }},
      {"a log folder given below one the user may not write", false,
       [&](const fs::path&, uid_t) {
         return Unopenable{{"-Dlog_filepath=" + (closed / "logs/").string()}, closed / "logs/UlvorlinkAgent.log",
                           "cannot make the folder " + (closed / "logs").string() + ": Permission denied"};
       }},
  };
  for (const auto& c : cases) {
    for (const bool asRoot : {true, false}) {
      if (asRoot && !c.asRoot) continue;
      SCOPED_TRACE(std::string(c.name) + (asRoot ? ", as root" : ", as a user"));
      const uid_t owner = asRoot ? 0 : kUser;
      const auto data = temp / ("log-" + std::to_string(&c - cases) + (asRoot ? "-root" : "-user"));
      prepareDataOf(data, owner);
      const auto logs = agentLog(data).parent_path();
      fs::create_directories(logs);
      for (auto folder = logs; folder != data; folder = folder.parent_path())
        ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
      const auto unopenable = c.prepare(logs, owner);
      struct stat before{};
      const bool stood = ::lstat(unopenable.file.c_str(), &before) == 0;
      std::vector<std::string> arguments{"--console", "--make-certificate"};
      arguments.insert(arguments.end(), unopenable.arguments.begin(), unopenable.arguments.end());
      SandboxedAgent agent(machineRun, nullptr, arguments, agentEnvironment(data, false, userHome()),
                           data.string() + ".log",
                           asRoot ? std::nullopt : std::optional(RunAs{kUser, false, &build}),
                           Launch{.umask = asRoot ? std::nullopt : std::optional(mode_t{077})});
      const bool runs = writesItsCertificate(agent, data);
      EXPECT_TRUE(runs) << agent.output();
      if (!runs) continue;
      const auto output = agent.output();
      const auto line = unopenableLogLine(unopenable.file, unopenable.cause);
      EXPECT_EQ(occurrences(output, line), 1u) << output;
      // Its log follows on standard error.
      EXPECT_NE(output.find("Starting UlvorlinkAgent", output.find(line)), std::string::npos) << output;
      // What stood in the log's place stays as it was.
      struct stat after{};
      if (stood) {
        ASSERT_EQ(::lstat(unopenable.file.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
      }
      EXPECT_TRUE(agent.running()) << output;
      EXPECT_EQ(agent.stop(), 0) << agent.output();
    }
  }
}

TEST_F(ServiceSandboxTest, AnAgentWhoseConsoleIsClosedOrGoneRunsOnAndWritesItNowhereElse) {
  // As root and as a user of the machine: its console lines land neither in its lock file
  // nor in its log, and a console write that fails ends nothing.
  const platform::sim::ReachableBuild build(ULVORLINK_AGENT_PATH, kUser, temp / "build");
  struct Case {
    const char* name;
    Launch launch;
    bool logUnopenable;  // so that the agent's lines go to its standard error
  };
  const Case cases[] = {
      {"standard output a pipe whose reader ended", {.outputToEndedPipe = true}, false},
      {"standard output closed", {.closed = {1}}, false},
      {"standard error closed, its log one it cannot open", {.closed = {2}}, true},
      {"standard output and error closed", {.closed = {1, 2}}, false},
  };
  for (const auto& c : cases) {
    for (const bool asRoot : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (asRoot ? ", as root" : ", as a user"));
      const uid_t owner = asRoot ? 0 : kUser;
      const auto data = temp / ("console-" + std::to_string(&c - cases) + (asRoot ? "-root" : "-user"));
      prepareDataOf(data, owner);
      if (c.logUnopenable) {
        fs::create_directories(agentLog(data));
        for (auto folder = agentLog(data); folder != data; folder = folder.parent_path())
          ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
      }
      fs::remove_all(machineRun / "ulvorlink");
      SandboxedAgent agent(machineRun, nullptr, {"--console", "--make-certificate"},
                           agentEnvironment(data, false, userHome()), data.string() + ".log",
                           asRoot ? std::nullopt : std::optional(RunAs{kUser, false, &build}), c.launch);
      // Past every line of its start, up to serving the UI.
      const bool runs = c.logUnopenable ? servesItsPair(agent, data) : servesTheUi(agent, data);
      EXPECT_TRUE(runs) << agent.output() << fileText(agentLog(data));
      if (!runs) continue;
      const auto lock = (asRoot ? machineRun / "ulvorlink" : data / "ProgramData/Ulvor/Locks") / lockFile();
      EXPECT_TRUE(lockHeld(lock));
      EXPECT_EQ(fileText(lock), "");
      if (!c.logUnopenable) {
        const auto log = fileText(agentLog(data));
        EXPECT_EQ(log.find("Made a self-signed certificate"), std::string::npos) << log;
      }
      EXPECT_TRUE(agent.running()) << agent.output();
      EXPECT_EQ(agent.stop(), 0) << agent.output();
    }
  }
}

TEST_F(ServiceSandboxTest, AnAgentStartedNeitherWithConsoleNorByAServiceManagerSaysSoAndEndsWithOne) {
  // As root, and as a user of the machine without a session and from its session.
  const platform::sim::ReachableBuild build(ULVORLINK_AGENT_PATH, kUser, temp / "build");
  auto inSession = userHome();
  inSession.push_back("XDG_RUNTIME_DIR=/run/user/" + std::to_string(kUser));
  struct Case {
    const char* name;
    bool asRoot;
    std::vector<std::string> environment;
  };
  const Case cases[] = {
      {"root", true, {}},
      {"a user without a session", false, userHome()},
      {"a user in its session", false, inSession},
  };
  const std::string line =
      "UlvorlinkAgent cannot run as a service (the dispatcher's error 1063: no service manager started it); it ends. "
      "Started from a shell, it runs with --console.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data = temp / ("no-manager-" + std::to_string(&c - cases));
    prepareDataOf(data, c.asRoot ? 0 : kUser);
    SandboxedAgent agent(machineRun, nullptr, {"--make-certificate"}, agentEnvironment(data, false, c.environment),
                         data.string() + ".log", c.asRoot ? std::nullopt : std::optional(RunAs{kUser, false, &build}));
    EXPECT_TRUE(endsSaying(agent, line));
    EXPECT_EQ(occurrences(agent.output(), line), 1u) << agent.output();
    // Its log says it too, in the dispatcher's words.
    EXPECT_NE(fileText(agentLog(data)).find("StartServiceCtrlDispatcher returned error : 1063"), std::string::npos)
        << fileText(agentLog(data));
  }
}

TEST_F(ServiceSandboxTest, AUsersAgentOnADataRootItCannotWriteSaysWhyAndDoesNotStart) {
  const platform::sim::ReachableBuild build(ULVORLINK_AGENT_PATH, kUser, temp / "build");
  // A folder of root's that the user may pass through but not write.
  fs::permissions(temp.path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  const auto closed = temp / "closed";
  fs::create_directories(closed);
  fs::permissions(closed, fs::perms(0755));
  struct Case {
    const char* name;
    fs::path data;
    bool readOnly;  // the data root, which is the user's own
    const char* cause;
  };
  const Case cases[] = {
      {"a data root below a folder the user may not write", closed / "data", false, "Permission denied"},
      {"a read-only data root", temp / "read-only", true, "Read-only file system"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.readOnly) prepareDataOf(c.data, kUser);
    Launch launch;
    if (c.readOnly) launch.readOnly = {c.data};
    SandboxedAgent agent(machineRun, nullptr, {"--console", "--make-certificate"},
                         agentEnvironment(c.data, false, userHome()), temp / (std::string(c.name) + ".log"),
                         RunAs{kUser, false, &build}, launch);
    EXPECT_TRUE(endsSaying(agent, "UlvorlinkAgent cannot take its single-instance lock (cannot make the folder " +
                                      (c.data / "ProgramData/Ulvor/Locks").string() + ": " + c.cause +
                                      "); it does not start."));
  }
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
