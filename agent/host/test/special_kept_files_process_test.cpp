// The agent program as a process whose configuration store's place holds something no writer
// of the store leaves there, one row a kind: a socket, which cannot even be opened, and a
// regular file that reads on far past the size it has when opened. Either way the agent
// says what it found, sets it aside whole, starts from an empty store and serves its UI.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SdkTestSupport/FixedPortLock.h"
#include "platform/localcert/tls_probe.h"
#include "platform/sim/bound_socket.h"
#include "platform/sim/child_program.h"
#include "platform/sim/temp_folder.h"

namespace ulvor::ulvorlink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::sim::BoundSocket;
using platform::sim::ChildProgram;

constexpr std::uint16_t kUiPort = 58009;
// A patient bound on the agent's start-up and stop, generous for the sanitizer builds.
constexpr auto kPatience = 90s;

struct Kind {
  const char* name;
  // Puts it in the store's place; what it returns lives as long as the agent runs.
  std::function<std::shared_ptr<void>(const fs::path& store)> make;
  const char* cause;  // what the agent says of it, in brackets
  // Whether what went aside is what the row made.
  std::function<bool(const fs::path& aside)> isWhatWasMade;
};

class AgentSpecialKeptFilesTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> variables() const {
    return {{"ALLUSERSPROFILE", (data / "ProgramData").string()},
            {"PROGRAMDATA", (data / "ProgramData").string()},
            {"LOCALAPPDATA", (data / "LocalAppData").string()},
            {"APPDATA", (data / "AppData").string()},
            {"HOME", (data / "home").string()},
            {"XDG_DATA_HOME", (data / "home/.local/share").string()},
            {"XDG_CONFIG_HOME", (data / "home/.config").string()},
            {"XDG_RUNTIME_DIR", (data / "runtime").string()}};
  }

  sdk_test::FixedPortLock uiPort{kUiPort};
  platform::sim::TempFolder temp{"agent-kinds"};
  fs::path data = temp.path() / "data";
  fs::path folder = data / "ProgramData/Ulvor/Ulvorlink";
  fs::path store = folder / "confstore.json";
};

TEST_F(AgentSpecialKeptFilesTest, WhatStandsInTheStoresPlaceIsSetAsideAndTheAgentStartsFromAnEmptyStore) {
  const Kind kinds[] = {
      {"a socket",
       [](const fs::path& p) -> std::shared_ptr<void> {
         auto socket = std::make_shared<BoundSocket>(p);
         EXPECT_TRUE(socket->bound()) << p;
         return socket;
       },
       "a socket, not a regular file",
       [](const fs::path& aside) { return fs::is_socket(fs::symlink_status(aside)); }},
      // Its size is none; its reads would go on for the whole of the agent's address space.
      {"a link to /proc/self/pagemap",
       [](const fs::path& p) -> std::shared_ptr<void> {
         fs::create_symlink("/proc/self/pagemap", p);
         return nullptr;
       },
       "larger than 16777216 bytes",  // the store's bound
       [](const fs::path& aside) {
         std::error_code ec;
         return fs::read_symlink(aside, ec) == "/proc/self/pagemap";
       }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::error_code ec;
    fs::remove_all(data, ec);
    fs::create_directories(folder);
    fs::create_directories(data / "home");
    fs::create_directories(data / "runtime");
    fs::permissions(data / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const auto made = kind.make(store);

    ChildProgram agent(ULVORLINK_AGENT_PATH, {"--console", "--make-certificate"}, variables(), std::nullopt,
                       ChildProgram::errors_t::joined);
    ASSERT_TRUE(agent.wait_for_line(
        [](const std::string& line) {
          return line.find("serves the UI") != std::string::npos || line.find("does not start") != std::string::npos;
        },
        kPatience))
        << agent.output();
    const auto said = agent.output();
    EXPECT_NE(said.find("UlvorlinkAgent: " + store.string() + " is damaged (" + kind.cause + "); set aside as " +
                        store.string() + ".damaged; the store starts empty"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("does not start"), std::string::npos) << said;
    EXPECT_TRUE(kind.isWhatWasMade(fs::path(store) += ".damaged")) << said;
    EXPECT_FALSE(kind.isWhatWasMade(store)) << said;
    EXPECT_TRUE(platform::localcert::handshakes(kUiPort, folder.parent_path() / "Secure/local.crt")) << agent.output();
    EXPECT_EQ(agent.stop(SIGTERM, kPatience), 0) << agent.output();
  }
}

}  // namespace
}  // namespace ulvor::ulvorlink
