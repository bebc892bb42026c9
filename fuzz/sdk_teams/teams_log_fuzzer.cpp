// Arbitrary bytes as Teams' log: both reads of the log reader, with the adapter's
// presence and line handlers as its callbacks.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "TeamsBridge/CMSTeamsLogStatus.h"
#include "TeamsBridge/CTeamsBridge.h"
#include "platform/talvsdk/CallControlSessions.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
  fs::path log;
  std::shared_ptr<talv_sdk::teams_bridge::CTeamsBridge> bridge;
  Fixture() {
    const fs::path root = fs::temp_directory_path() / ("ulvor-teams-fuzz-" + std::to_string(::getpid()));
    const fs::path folder = root / "AppData/Local/Packages/MSTeams_x/LocalCache/Microsoft/MSTeams/Logs";
    fs::create_directories(folder);
    log = folder / "MSTeams_fuzz.log";
    ::setenv("USERPROFILE", root.c_str(), 1);
    // Without a call-control object the adapter runs no worker: the handlers run only
    // on the fuzzer's thread.
    talv::callcontrol::sdk::SetNextCreation(talv::callcontrol::sdk::NextCreation::NoObject);
    bridge = std::make_shared<talv_sdk::teams_bridge::CTeamsBridge>(nullptr, "Microsoft Teams", "1", "Microsoft");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  std::ofstream(fixture.log, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                       static_cast<std::streamsize>(size));
  talv_sdk::teams_bridge::CMSTeamsLogStatus reader(nullptr);
  reader.SetPresenceCallback([&](const std::string& text, std::string& presence, bool& keepSearching) {
    fixture.bridge->SearchPresenceUpdate(text, presence, keepSearching);
  });
  reader.SetLogLineCallback([&](std::string_view line) { fixture.bridge->ProcessLogLine(line); });
  reader.FetchSPPresenceFromLogsForTeams();
  reader.FetchSPPresenceAndCallStatesFromLogsForTeams();
  // A second pass after the file grew by the same bytes again.
  std::ofstream(fixture.log, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(data),
                                                                     static_cast<std::streamsize>(size));
  reader.FetchSPPresenceAndCallStatesFromLogsForTeams();
  return 0;
}
