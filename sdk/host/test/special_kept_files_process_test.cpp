// talv-sdk-host as a process whose settings file's place holds something no writer of the
// settings leaves there, one row a kind: a socket, which cannot even be opened, and a regular
// file that reads on far past the size it has when opened. Either way the host says what it
// found, sets it aside whole, starts with the shipped settings and serves its UI clients.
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
#include <thread>
#include <vector>

#include "SdkTestSupport/HostPortLocks.h"
#include "platform/localcert/tls_probe.h"
#include "platform/sim/bound_socket.h"
#include "platform/sim/child_program.h"
#include "platform/sim/file_text.h"
#include "platform/sim/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ulvor::platform::sim::BoundSocket;
using ulvor::platform::sim::ChildProgram;

constexpr auto kPatience = 90s;

struct Kind {
  const char* name;
  // Puts it in the settings file's place; what it returns lives as long as the host runs.
  std::function<std::shared_ptr<void>(const fs::path& file)> make;
  const char* cause;  // what the host says of it, in brackets
  // Whether what went aside is what the row made.
  std::function<bool(const fs::path& aside)> isWhatWasMade;
};

class HostSpecialKeptFilesTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> variables() const {
    return {{"PROGRAMDATA", (data / "ProgramData").string()},
            {"ALLUSERSPROFILE", (data / "ProgramData").string()},
            {"LOCALAPPDATA", (data / "LocalAppData").string()},
            {"PROGRAMFILES", (data / "ProgramFiles").string()},
            {"ULVOR_REGISTRY_ROOT", (data / "Registry").string()},
            {"HOME", (data / "home").string()},
            {"XDG_DATA_HOME", (data / "home/.local/share").string()}};
  }

  // Whether the host's log holds the text within the patience: the log is written on a
  // thread of its own.
  bool logged(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    do {
      std::error_code ec;
      if (fs::is_regular_file(log, ec) && ulvor::platform::sim::read_text(log).find(text) != std::string::npos)
        return true;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  // Held first: the host listens on the machine's UI port and the web listener's ports.
  sdk_test::HostPortLocks ports;
  ulvor::platform::sim::TempFolder temp{"host-kinds"};
  fs::path data = temp.path() / "data";
  fs::path sdkCore = data / "ProgramData/TALVSDK/SDKCore";
  fs::path settings = sdkCore / "CoreSettings.json";
  fs::path log = sdkCore / "Logs/TalvCallControlSdk.log";
};

TEST_F(HostSpecialKeptFilesTest, WhatStandsInTheSettingsFilesPlaceIsSetAsideAndTheShippedSettingsHold) {
  const Kind kinds[] = {
      {"a socket",
       [](const fs::path& p) -> std::shared_ptr<void> {
         auto socket = std::make_shared<BoundSocket>(p);
         EXPECT_TRUE(socket->bound()) << p;
         return socket;
       },
       "a socket, not a regular file",
       [](const fs::path& aside) { return fs::is_socket(fs::symlink_status(aside)); }},
      // Its size is none; its reads would go on for the whole of the host's address space.
      {"a link to /proc/self/pagemap",
       [](const fs::path& p) -> std::shared_ptr<void> {
         fs::create_symlink("/proc/self/pagemap", p);
         return nullptr;
       },
       "larger than 65536 bytes",  // the settings file's bound
       [](const fs::path& aside) {
         std::error_code ec;
         return fs::read_symlink(aside, ec) == "/proc/self/pagemap";
       }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::error_code ec;
    fs::remove_all(data, ec);
    for (const auto* folder : {"ProgramData/TALVSDK/SDKCore", "ProgramData/TALVSDK/WCW", "LocalAppData",
                               "ProgramFiles", "Registry", "home"})
      fs::create_directories(data / folder);
    const auto made = kind.make(settings);

    ChildProgram host(TALV_SDK_HOST_PATH, {"--make-certificate"}, variables(), std::nullopt,
                      ChildProgram::errors_t::joined);
    ASSERT_TRUE(host.wait_for_line_ending("ready", kPatience)) << host.output();
    EXPECT_TRUE(logged("The settings file " + settings.string() + " is damaged (" + kind.cause + "); set aside as " +
                       settings.string() + ".damaged; the shipped settings hold"))
        << host.output() << ulvor::platform::sim::read_text(log);
    EXPECT_TRUE(kind.isWhatWasMade(fs::path(settings) += ".damaged")) << host.output();
    EXPECT_FALSE(kind.isWhatWasMade(settings)) << host.output();
    EXPECT_TRUE(ulvor::platform::localcert::handshakes(sdk_test::kHostUiPort, data / "ProgramData/TALVSDK/WCW/UlvorLocal.crt"))
        << host.output();
    EXPECT_EQ(host.stop(SIGTERM, kPatience), 0) << host.output();
  }
}

}  // namespace
