// The agent program as a process with a UI on its UI port that sends requests and never
// reads their answers, as a UI that hangs with its socket open does: the agent holds no more
// for it than a bound, answers another client meanwhile, and ends on SIGTERM in its usual way.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "SdkTestSupport/FixedPortLock.h"
#include "UiPeer.h"
#include "platform/sim/child_program.h"
#include "platform/sim/process_status.h"
#include "platform/sim/temp_folder.h"

namespace ulvor::ulvorlink::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::sim::ChildProgram;

constexpr std::uint16_t kUiPort = 58009;
// A patient bound on the agent's start-up and stop, generous for the sanitizer builds.
constexpr auto kPatience = 90s;
// What the agent may take on over its use with one UI while a UI floods it: well above what
// it holds for a UI and its parsed requests, far below what keeping every answer takes.
constexpr std::size_t kNotBuffered = 48u << 20;
// A flood's write that takes in nothing this long: the agent no longer reads that UI.
constexpr auto kStalled = 2s;

std::map<std::string, std::string> freshEnvironment(const fs::path& data) {
  fs::create_directories(data / "home");
  fs::create_directories(data / "runtime");
  fs::permissions(data / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  return {{"ALLUSERSPROFILE", (data / "ProgramData").string()},
          {"PROGRAMDATA", (data / "ProgramData").string()},
          {"LOCALAPPDATA", (data / "LocalAppData").string()},
          {"APPDATA", (data / "AppData").string()},
          {"HOME", (data / "home").string()},
          {"XDG_DATA_HOME", (data / "home/.local/share").string()},
          {"XDG_CONFIG_HOME", (data / "home/.config").string()},
          {"XDG_RUNTIME_DIR", (data / "runtime").string()}};
}

// Everything the agent wrote to its own log files below the data root.
std::string agentLog(const fs::path& data) {
  std::string text;
  std::error_code e;
  for (fs::recursive_directory_iterator it(data, e), end; !e && it != end; it.increment(e)) {
    if (!it->is_regular_file() || it->path().extension() != ".log") continue;
    std::ifstream in(it->path());
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

TEST(UiClientBacklogProcessTest, AUiThatNeverReadsItsAnswersIsNotBufferedWhileAnotherClientIsAnsweredAndTheAgentStops) {
  sdk_test::FixedPortLock uiPort{kUiPort};
  platform::sim::TempFolder temp{"agent-backlog"};
  const auto data = temp.path() / "data";
  ChildProgram agent(ULVORLINK_AGENT_PATH, {"--console", "--make-certificate"}, freshEnvironment(data), std::nullopt,
                     ChildProgram::errors_t::joined);
  ASSERT_TRUE(agent.wait_for_line_holding("serves the UI", kPatience)) << agent.output();

  // The UI asks for the start-up status once and reads the answer, to learn what one costs.
  const std::string request = R"({"MessageID":2082})";
  UiPeer ui(kUiPort);
  ui.send(0x1, request);
  std::optional<UiPeer::Frame> answer;
  do answer = ui.read();
  while (answer && answer->payload.find(R"("MessageID":2082)") == std::string::npos);
  ASSERT_TRUE(answer) << agent.output();
  const auto before = platform::sim::residentBytes(agent.pid());
  ASSERT_GT(before, 0u);

  // Then it asks again and again, reading nothing: kept, the answers would take four times
  // the bound.
  const std::size_t requests = 4 * kNotBuffered / answer->payload.size() + 1;
  std::atomic<bool> stop{false};
  std::size_t sent = 0;
  std::thread flood([&] { sent = ui.flood(request, requests, kStalled, stop); });

  // Meanwhile a second client's opening handshake and ping are answered.
  {
    UiPeer second(kUiPort);
    second.send(0x9, "still there?");
    const auto pong = second.read();
    ASSERT_TRUE(pong.has_value());
    EXPECT_EQ(pong->opcode, 0xA);
    EXPECT_EQ(pong->payload, "still there?");
  }
  flood.join();
  const auto after = platform::sim::residentBytes(agent.pid());
#if !defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed memory resident in its quarantine, so there the resident size
  // says nothing of what the agent holds; the plain and thread-checked builds measure it.
  EXPECT_LT(after, before + kNotBuffered) << "the agent kept the answers of a UI that reads nothing: " << after
                                          << " bytes resident, " << before << " before; " << sent
                                          << " bytes of requests sent";
#else
  (void)after;
  (void)sent;
#endif

  // SIGTERM ends it as it ends an agent whose UI reads, whatever that UI left queued.
  EXPECT_EQ(agent.stop(SIGTERM, kPatience), 0) << agent.output();
  EXPECT_EQ(agentLog(data).find("did not finish in time"), std::string::npos) << agent.output();
}

TEST(UiClientBacklogProcessTest, AUiThatPipelinesThousandsOfRequestsAndReadsThemLateGetsEveryAnswerOnAnOpenConnection) {
  sdk_test::FixedPortLock uiPort{kUiPort};
  platform::sim::TempFolder temp{"agent-late"};
  const auto data = temp.path() / "data";
  ChildProgram agent(ULVORLINK_AGENT_PATH, {"--console", "--make-certificate"}, freshEnvironment(data), std::nullopt,
                     ChildProgram::errors_t::joined);
  ASSERT_TRUE(agent.wait_for_line_holding("serves the UI", kPatience)) << agent.output();

  // Far more requests at once than the answers that may wait unsent for the UI before the agent
  // reads it no further, then nothing read for a while: the agent stops reading the UI, and
  // reads it again once the UI has taken what waited.
  const std::string request = R"({"MessageID":2082})";
  constexpr std::size_t kRequests = 2000;
  UiPeer ui(kUiPort);
  ui.send(std::vector<std::pair<int, std::string>>(kRequests, {0x1, request}));
  std::this_thread::sleep_for(kStalled);
  std::size_t answered = 0;
  while (answered < kRequests) {
    const auto frame = ui.read();
    if (!frame) break;
    answered += frame->payload.find(R"("MessageID":2082)") != std::string::npos;
  }
  EXPECT_EQ(answered, kRequests) << agent.output();
  // Still open, and still answered.
  ui.send(0x1, request);
  std::optional<UiPeer::Frame> after;
  do after = ui.read();
  while (after && after->payload.find(R"("MessageID":2082)") == std::string::npos);
  EXPECT_TRUE(after.has_value()) << "the connection is gone";
  EXPECT_EQ(agent.stop(SIGTERM, kPatience), 0) << agent.output();
}

TEST(UiClientBacklogProcessTest, AUiThatPingsAndNeverReadsIsNotBufferedAndTheAgentStops) {
  sdk_test::FixedPortLock uiPort{kUiPort};
  platform::sim::TempFolder temp{"agent-pings"};
  const auto data = temp.path() / "data";
  ChildProgram agent(ULVORLINK_AGENT_PATH, {"--console", "--make-certificate"}, freshEnvironment(data), std::nullopt,
                     ChildProgram::errors_t::joined);
  ASSERT_TRUE(agent.wait_for_line_holding("serves the UI", kPatience)) << agent.output();

  // The UI pings once and reads the pong, then pings again and again, reading nothing: its
  // pongs, kept, would take twice the bound.
  const std::string ping(125, 'p');
  UiPeer ui(kUiPort);
  ui.send(0x9, ping);
  std::optional<UiPeer::Frame> pong;
  do pong = ui.read();
  while (pong && pong->opcode != 0xA);
  ASSERT_TRUE(pong) << agent.output();
  const auto before = platform::sim::residentBytes(agent.pid());
  ASSERT_GT(before, 0u);
  const std::size_t pings = 2 * kNotBuffered / ping.size() + 1;
  std::atomic<bool> stop{false};
  const auto sent = ui.flood(ping, pings, kStalled, stop, 0x9);
  const auto after = platform::sim::residentBytes(agent.pid());
#if !defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed memory resident in its quarantine, so there the resident size
  // says nothing of what the agent holds; the plain and thread-checked builds measure it.
  EXPECT_LT(after, before + kNotBuffered) << "the agent kept the pongs of a UI that reads nothing: " << after
                                          << " bytes resident, " << before << " before; " << sent
                                          << " bytes of pings sent";
#else
  (void)after;
  (void)sent;
#endif
  EXPECT_EQ(agent.stop(SIGTERM, kPatience), 0) << agent.output();
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
