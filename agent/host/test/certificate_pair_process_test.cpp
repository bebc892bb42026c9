// The agent program as a process on a data root whose UI certificate pair does not load, or
// whose certificate folder lies on a full disk at its first start: what it says, what it
// leaves on disk, and that a TLS client trusting the pair on disk is served once it loads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "IpcHub/SelfSignedCertificate.h"
#include "SdkTestSupport/FixedPortLock.h"
#include "platform/localcert/tls_probe.h"
#include "platform/sim/child_program.h"
#include "platform/sim/file_text.h"
#include "platform/sim/full_disk.h"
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

// Who runs the agent: the machine's agent (root) where the test may be root, else a user whom
// file permissions bind (nobody for a root test, the test's own user otherwise).
struct Runner {
  const char* name;
  bool machine;
};

class AgentCertificatePairTest : public ::testing::Test {
 protected:
  // The data root, given to the user who runs the agent.
  void prepare(bool asUser) {
    asUser_ = asUser && ::geteuid() == 0;
    fs::create_directories(secure);
    fs::create_directories(data / "home");
    fs::create_directories(data / "runtime");
    fs::permissions(data / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    if (!asUser_) return;
    fs::permissions(temp.path(), fs::perms::others_exec, fs::perm_options::add);
    platform::sim::give_to(data, kNobody, kNobody);
    // The build may lie where the user cannot reach it (a fresh clone in a private folder).
    if (!build) build = std::make_unique<platform::sim::ReachableBuild>(ULVORLINK_AGENT_PATH, kNobody, temp / "build");
  }

  // The agent's program as its user reaches it.
  std::string program() const { return asUser_ ? build->program().string() : ULVORLINK_AGENT_PATH; }

  std::map<std::string, std::string> environment() const {
    return {{"ALLUSERSPROFILE", (data / "ProgramData").string()},
            {"PROGRAMDATA", (data / "ProgramData").string()},
            {"LOCALAPPDATA", (data / "LocalAppData").string()},
            {"APPDATA", (data / "AppData").string()},
            {"HOME", (data / "home").string()},
            {"XDG_DATA_HOME", (data / "home/.local/share").string()},
            {"XDG_CONFIG_HOME", (data / "home/.config").string()},
            {"XDG_RUNTIME_DIR", (data / "runtime").string()}};
  }

  // The settings its program runs with: the data root's, and the reachable build's.
  std::map<std::string, std::string> variables() const {
    auto all = environment();
    if (asUser_)
      for (const auto& [name, value] : build->variables()) all[name] = value;
    return all;
  }

  std::optional<ChildProgram::user_t> user() const {
    if (!asUser_) return std::nullopt;
    return ChildProgram::user_t{kNobody, kNobody};
  }

  // The agent with its standard output and error as one stream.
  std::unique_ptr<ChildProgram> start(const std::vector<std::string>& arguments) {
    return std::make_unique<ChildProgram>(program(), arguments, variables(), user(), ChildProgram::errors_t::joined);
  }

  sdk_test::FixedPortLock uiPort{kUiPort};
  platform::sim::TempFolder temp{"agent-pair"};
  fs::path data = temp.path() / "data";
  fs::path secure = data / "ProgramData/Ulvor/Secure";
  fs::path certificate = secure / "local.crt";
  fs::path key = secure / "local.key";
  bool asUser_ = false;
  std::unique_ptr<platform::sim::ReachableBuild> build;
};

// How much room the certificate folder's disk has at the first start.
struct Room {
  const char* name;
  bool forTheKey;  // else none at all
};

TEST_F(AgentCertificatePairTest, AFullDiskAtTheFirstStartLeavesNoPartOfThePairAndEndsSayingWhereAndWhy) {
  // The filler gives one page back before the agent starts: the key is written, then the
  // certificate finds no room.
  const std::string giveBackAPage =
      "truncate -s -" + std::to_string(::sysconf(_SC_PAGESIZE)) + " \"$0/filler\" && exec \"$@\"";
  for (const Room room : {Room{"no room", false}, Room{"room for the key only", true}}) {
    for (const Runner runner : {Runner{"the machine's agent", true}, Runner{"a user's agent", false}}) {
      SCOPED_TRACE(std::string(room.name) + ", " + runner.name);
      if (runner.machine && ::geteuid() != 0) continue;  // only root runs the machine's agent
      std::error_code ec;
      fs::remove_all(data, ec);
      prepare(!runner.machine);
      std::string path = program();
      std::vector<std::string> arguments{"--console", "--make-certificate"};
      if (room.forTheKey) {
        arguments.insert(arguments.begin(), {"-c", giveBackAPage, secure.string(), path});
        path = "/bin/sh";
      }
      platform::sim::ProgramOnAFullDisk agent(path, arguments, secure, data / "listing", variables(), user());
      const int code = agent.program().stop(0, kPatience);
      const auto said = agent.program().output();
      EXPECT_EQ(code, 1) << said;
      EXPECT_NE(said.find("UlvorlinkAgent: Cannot make the certificate in " + secure.string() +
                          ": No space left on device; it does not start."),
                std::string::npos)
          << said;
      EXPECT_EQ(said.find("serves the UI"), std::string::npos) << said;
      // The full disk held nothing of the pair, not even an empty key or a temporary.
      EXPECT_EQ(agent.listing(), "filler\n") << said;
    }
  }
}

struct Damage {
  const char* name;
  bool onKey;     // else on the certificate
  bool asUser;    // run by a user whom file permissions bind
  std::function<void(const fs::path& file, const fs::path& other)> make;
  std::string cause;  // what the agent says after "<file>: "
};

TEST_F(AgentCertificatePairTest, APairThatDoesNotLoadIsSaidInsteadOfServedAndServesOnceMended) {
  const auto replace = [](const fs::path& file, const std::function<void()>& make) {
    fs::remove(file);
    make();
  };
  const Damage cases[] = {
      {"garbage as the certificate", false, false, [](const fs::path& f, const fs::path&) { write_text(f, "garbage\n"); },
       "no certificate (PEM) in it"},
      {"a FIFO as the certificate", false, false,
       [&](const fs::path& f, const fs::path&) { replace(f, [&] { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }); },
       "a FIFO, not a regular file"},
      {"/dev/zero as the key", true, false,
       [&](const fs::path& f, const fs::path&) { replace(f, [&] { fs::create_symlink("/dev/zero", f); }); },
       "a character device, not a regular file"},
      {"another pair's key", true, false,
       [](const fs::path& f, const fs::path& other) {
         fs::copy_file(other / "local.key", f, fs::copy_options::overwrite_existing);
       },
       "the key does not match the certificate"},
      {"a key the user may not read", true, true,
       [](const fs::path& f, const fs::path&) {
         // Root's key on the user's data root, as a root agent run once there leaves it.
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(f.c_str(), 0, 0), 0);
           fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
         } else {
           fs::permissions(f, fs::perms::none, fs::perm_options::replace);
         }
       },
       "Permission denied"},
  };
  const auto other = temp.path() / "other";
  ipc::writeSelfSignedCertificate(other);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(data, ec);
    prepare(c.asUser);
    ipc::writeSelfSignedCertificate(secure);
    if (asUser_) platform::sim::give_to(secure, kNobody, kNobody);
    const auto& file = c.onKey ? key : certificate;
    c.make(file, other);

    auto agent = start({"--console"});
    ASSERT_TRUE(agent->wait_for_line(
        [](const std::string& line) {
          return line.find("cannot serve the UI") != std::string::npos || line.find("serves the UI") != std::string::npos;
        },
        kPatience))
        << agent->output();
    const auto said = agent->output();
    EXPECT_NE(said.find("UlvorlinkAgent listens on wss://127.0.0.1:58009 but cannot serve the UI: its certificate pair "
                        "does not load (" +
                        file.string() + ": " + c.cause),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("serves the UI"), std::string::npos) << said;

    // Mended on disk, the pair serves from the next connection on, without a restart.
    fs::remove(file);
    ipc::writeSelfSignedCertificate(secure);
    if (asUser_) platform::sim::give_to(secure, kNobody, kNobody);
    EXPECT_TRUE(platform::localcert::handshakes(kUiPort, certificate)) << agent->output();
    EXPECT_EQ(agent->stop(SIGTERM, kPatience), 0) << agent->output();
  }
}

// Whether the agent's output or one of its own log files on the data root holds the text
// within the patience: its log is written on a thread of its own.
bool toldWithin(const ChildProgram& agent, const fs::path& data, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  do {
    if (agent.output().find(text) != std::string::npos) return true;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec) && it->path().extension() == ".log" &&
          read_text(it->path()).find(text) != std::string::npos)
        return true;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// The pair is read at each client's hello: damaged while the agent serves, it fails every
// handshake from then on, each failure saying which file and why, and serves again once
// mended.
TEST_F(AgentCertificatePairTest, APairDamagedWhileServingFailsEachHandshakeSayingWhy) {
  const auto replace = [](const fs::path& file, const std::function<void()>& make) {
    fs::remove(file);
    make();
  };
  const Damage cases[] = {
      {"garbage as the certificate", false, false, [](const fs::path& f, const fs::path&) { write_text(f, "garbage\n"); },
       "no certificate (PEM) in it"},
      {"a FIFO as the key", true, false,
       [&](const fs::path& f, const fs::path&) { replace(f, [&] { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }); },
       "a FIFO, not a regular file"},
  };
  prepare(false);
  ipc::writeSelfSignedCertificate(secure);
  // What the clients trust: the pair's certificate as it was, wherever the damage is.
  const auto trusted = temp.path() / "trusted.crt";
  fs::copy_file(certificate, trusted);
  const auto soundKey = read_text(key);
  auto agent = start({"--console"});
  ASSERT_TRUE(agent->wait_for_line_holding("serves the UI", kPatience)) << agent->output();
  ASSERT_TRUE(platform::localcert::handshakes(kUiPort, trusted)) << agent->output();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& file = c.onKey ? key : certificate;
    c.make(file, {});
    EXPECT_FALSE(platform::localcert::handshakes(kUiPort, trusted)) << agent->output();
    EXPECT_TRUE(toldWithin(*agent, data, "The certificate pair does not load: " + file.string() + ": " + c.cause))
        << agent->output();
    fs::remove(file);
    write_text(file, c.onKey ? soundKey : read_text(trusted));
    EXPECT_TRUE(platform::localcert::handshakes(kUiPort, trusted)) << agent->output();
  }
  EXPECT_EQ(agent->stop(SIGTERM, kPatience), 0) << agent->output();
}

TEST_F(AgentCertificatePairTest, MakingTheCertificateSetsAPairThatDoesNotLoadAsideAndServesANewOne) {
  prepare(false);
  ipc::writeSelfSignedCertificate(secure);
  const auto oldKey = read_text(key);
  write_text(certificate, "-----BEGIN CERTIFICATE-----\ncut off");

  auto agent = start({"--console", "--make-certificate"});
  ASSERT_TRUE(agent->wait_for_line_holding("serves the UI", kPatience)) << agent->output();
  const auto said = agent->output();
  EXPECT_NE(said.find("UlvorlinkAgent: the UI server's certificate and key did not load (" + certificate.string() +
                      ": no certificate (PEM) in it"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("set aside as " + (secure / "local.key.damaged").string() + ", " +
                      (secure / "local.crt.damaged").string()),
            std::string::npos)
      << said;
  // Nothing of the damaged pair is lost.
  EXPECT_EQ(read_text(secure / "local.crt.damaged"), "-----BEGIN CERTIFICATE-----\ncut off");
  EXPECT_EQ(read_text(secure / "local.key.damaged"), oldKey);
  EXPECT_TRUE(platform::localcert::handshakes(kUiPort, certificate)) << agent->output();
  EXPECT_EQ(agent->stop(SIGTERM, kPatience), 0) << agent->output();
}

}  // namespace
}  // namespace ulvor::ulvorlink
