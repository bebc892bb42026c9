// The agent program as a process whose log cannot be written for a while: its file and the
// rolled-over one each replaced by a link loop, its file by a FIFO, or its whole Logs folder
// removed (as a clean-up tool or a user does), while a UI client keeps asking. The agent serves
// on, says so on standard error once rather than for each line, logs into a file in the log's
// place again as soon as there can be one, and counts every line that reached no file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SdkTestSupport/FixedPortLock.h"
#include "agent_process_support.h"
#include "platform/logfile/lost_lines.h"
#include "platform/sim/child_program.h"
#include "platform/sim/file_text.h"
#include "platform/sim/temp_folder.h"

namespace ulvor::ulvorlink {
namespace {

namespace fs = std::filesystem;
using platform::sim::ChildProgram;
using namespace testing::agent_process;
using testing::eventually;

// The size past which the agent rolls its log over.
constexpr std::uintmax_t kLogLimit = 5 * 1024 * 1024;
// Requests sent before their answers are awaited: a UI that asks without waiting.
constexpr std::size_t kBurst = 16;
// The start-up status a UI asks for; the agent answers each such request.
constexpr const char* kStatusRequest = R"({"MessageID":2082})";
// The frames the agent answers it with: the status and the device list.
constexpr std::size_t kFramesPerRequest = 2;
// The line the agent logs of each UI request it takes.
constexpr const char* kTaken = "_OnWSMessage : Websocket message recieved";
// The log files: the file and the rolled-over ones.
constexpr std::size_t kRotatedLogFiles = 3;
// How often a lost log is tried again, at a line.
constexpr auto kRetry = std::chrono::seconds(1);

enum class Change { LinkLoops, FolderRemoved };

struct Row {
  const char* name;
  Change change;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// A two-link loop in the file's place: file -> file.loop -> file, put there at once (renamed
// over the file), since a log removed first would be made anew at the program's next line.
void loopAt(const fs::path& file) {
  const fs::path other = fs::path(file) += ".loop";
  const fs::path made = fs::path(file) += ".made";
  fs::create_symlink(file.filename(), other);
  fs::create_symlink(other.filename(), made);
  fs::rename(made, file);
}

class AgentLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry : freshEnvironment(data))
      variables[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    fs::create_directories(agentFolder(data));
    fs::create_directories(data / "home");
  }

  fs::path logs() const { return agentFolder(data) / "Logs"; }
  fs::path log() const { return logs() / "UlvorlinkAgent.log"; }
  fs::path rolled() const { return logs() / "UlvorlinkAgent.1.log"; }

  // Sends the requests in bursts, each burst's answers awaited before the next.
  void ask(AgentUiClient& client, std::size_t requests) {
    for (std::size_t sent = 0; sent < requests;) {
      const auto burst = std::min(kBurst, requests - sent);
      const auto at = client.ui.messages().size();
      for (std::size_t i = 0; i < burst; ++i) ASSERT_EQ(client.send(kStatusRequest), 0) << "after " << sent;
      ASSERT_TRUE(client.ui.waitCount(at + burst)) << "answers stopped after " << sent << " requests";
      sent += burst;
    }
  }

  // The lines of the agent's output that speak of its log file.
  std::vector<std::string> saidOfTheLog(const ChildProgram& agent) const {
    std::vector<std::string> said;
    for (const auto& line : agent.lines())
      if (line.find("its log " + log().string()) != std::string::npos) said.push_back(line);
    return said;
  }

  // Whether a line lands in a file of the log's own in its place, made anew. A lost log is tried
  // again at a line at most once a second, and a working one checks its place as often: the UI
  // keeps asking meanwhile.
  bool loggedAgain(AgentUiClient& client) const {
    return eventually([&] {
      const auto at = client.ui.messages().size();
      if (client.send(kStatusRequest) != 0 || !client.ui.waitCount(at + 1)) return false;
      std::error_code ec;
      return fs::is_regular_file(fs::symlink_status(log(), ec)) && logSize() > 0;
    }, kPatience);
  }

  std::uintmax_t logSize() const {
    std::error_code ec;
    const auto size = fs::file_size(log(), ec);
    return ec ? 0 : size;
  }

  fs::path logFile(std::size_t index) const { return logs() / (index == 0 ? std::string("UlvorlinkAgent.log")
                                                                        : "UlvorlinkAgent." + std::to_string(index) + ".log"); }

  sdk_test::FixedPortLock uiPort{kUiPort};
  platform::sim::TempFolder temp{"agent-log-file"};
  fs::path data = temp.path() / "data";
  std::map<std::string, std::string> variables;
};

class AgentLogFileTest : public AgentLogTest, public ::testing::WithParamInterface<Row> {};

TEST_P(AgentLogFileTest, ALogThatCannotBeWrittenIsSaidOnceAndComesBackWhileTheAgentServesOn) {
  ChildProgram agent(ULVORLINK_AGENT_PATH, {"--console", "--make-certificate"}, variables, std::nullopt,
                     ChildProgram::errors_t::joined);
  const auto ca = agentCertificate(data);
  ASSERT_FALSE(ca.empty()) << agent.output();
  AgentUiClient client(ca);
  ASSERT_TRUE(client.connected()) << agent.output();

  // What one request adds to the log, so that enough of them take it past its size.
  ask(client, kBurst);
  const auto before = logSize();
  ask(client, 10 * kBurst);
  ASSERT_TRUE(eventually([&] { return logSize() > before; }));
  const auto perRequest = std::max<std::uintmax_t>(1, (logSize() - before) / (10 * kBurst));
  const auto pastTheLimit = static_cast<std::size_t>(kLogLimit / perRequest + kLogLimit / perRequest / 2);

  const auto& row = GetParam();
  if (row.change == Change::LinkLoops) {
    loopAt(log());
    loopAt(rolled());
  } else {
    fs::remove_all(logs());
    EXPECT_TRUE(loggedAgain(client)) << agent.output();
  }
  // In the new folder, until its log rolls over: no fewer than its size takes, nor more than a
  // few times as many.
  for (std::size_t sent = 0; sent < pastTheLimit || (row.change == Change::FolderRemoved &&
                                                     !fs::is_regular_file(rolled()) && sent < 4 * pastTheLimit);
       sent += kBurst) {
    ask(client, kBurst);
    if (HasFatalFailure()) break;
  }
  if (HasFatalFailure()) {
    ADD_FAILURE() << agent.output();
    return;
  }
  // While the loops stand the log is lost, and said to be once.
  if (row.change == Change::LinkLoops) {
    ASSERT_TRUE(eventually([&] { return !saidOfTheLog(agent).empty(); })) << agent.output();
    EXPECT_EQ(saidOfTheLog(agent).size(), 1u) << agent.output();
    for (const auto& file : {log(), rolled()}) {
      fs::remove(file);
      fs::remove(fs::path(file) += ".loop");
    }
  }

  // A line logged now lands in a file of the log's own in the log's place, its folder again the
  // owner's alone.
  EXPECT_TRUE(loggedAgain(client)) << agent.output();
  if (row.change == Change::FolderRemoved) {
    // Enough was asked to take the new log past its size: it rolled over in the new folder.
    EXPECT_TRUE(fs::is_regular_file(rolled()));
    EXPECT_EQ(fs::status(logs()).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  EXPECT_EQ(fs::status(log()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ask(client, kBurst);
  client.close();
  EXPECT_EQ(agent.stop(SIGTERM, kStopPatience), 0) << agent.output();
  // At most a line while it could not be written and one when it could again.
  EXPECT_LE(saidOfTheLog(agent).size(), 2u) << agent.output();
}

const Row kRows[] = {
    {"LinkLoops", Change::LinkLoops},
    {"FolderRemoved", Change::FolderRemoved},
};

INSTANTIATE_TEST_SUITE_P(Agent, AgentLogFileTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

namespace lt = platform::logfile::testing;

// Requests taken before the log is taken away: enough to read from the log what each adds.
constexpr std::size_t kTakenBefore = 128;
// How long the log stays lost: longer than several tries.
constexpr auto kLoss = 5 * kRetry;

// What becomes of the log in the middle of a flood.
enum class Loss {
  FolderRemoved,    // the Logs folder removed
  Fifo,             // the file replaced by a FIFO, which goes again after a while
  FifoUntilTheEnd,  // the same, the FIFO still there when the agent ends
  RenamedForAFifo,  // the file renamed away, a FIFO put in its place, which goes again
};

struct LossRow {
  const char* name;
  Loss loss;
  // Whether the UI stops asking a while before the change, and the agent stands still past
  // its once-a-second look at the log's place: the look then sees the change before a line
  // goes into the removed file.
  bool quiet = false;
  // How many times the log is taken away, each after the loss before it was told.
  std::size_t losses = 1;
};

void PrintTo(const LossRow& row, std::ostream* out) { *out << row.name; }

class AgentLogLossTest : public AgentLogTest, public ::testing::WithParamInterface<LossRow> {
 protected:
  // The log files as they are, the oldest first.
  std::string logTexts() const {
    std::string all;
    for (auto i = kRotatedLogFiles + 1; i-- > 0;) all += lt::logText(logFile(i));
    return all;
  }
  // Where the file is renamed to.
  fs::path aside() const { return logs() / "UlvorlinkAgent.aside"; }
};

TEST_P(AgentLogLossTest, EveryLineThatReachesNoFileIsCountedAndSaid) {
  ChildProgram agent(ULVORLINK_AGENT_PATH, {"--console", "--make-certificate"}, variables, std::nullopt,
                     ChildProgram::errors_t::joined);
  const auto ca = agentCertificate(data);
  ASSERT_FALSE(ca.empty()) << agent.output();
  AgentUiClient client(ca);
  ASSERT_TRUE(client.connected()) << agent.output();
  const auto& row = GetParam();

  // A UI that asks on and on, each burst's answers awaited before the next.
  std::atomic<std::size_t> asked{0};
  std::atomic<bool> stalled{false};
  std::atomic<bool> pause{false}, paused{false};
  std::jthread flooding([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      paused = pause.load();
      if (paused) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      for (std::size_t i = 0; i < kBurst; ++i) {
        if (client.send(kStatusRequest) != 0) return stalled.store(true);
        ++asked;
      }
      if (!client.ui.waitCount(kFramesPerRequest * asked)) return stalled.store(true);
    }
  });
  ASSERT_TRUE(eventually([&] { return lt::markedLines(lt::logText(log()), kTaken) >= kTakenBefore || stalled; },
                         kPatience));
  ASSERT_FALSE(stalled) << agent.output();

  // The log taken away while the agent stands still: what the removed file held is known to
  // the line, and each line after it goes into a file made anew or into none. Each loss after
  // the first comes once the one before it has been told.
  lt::Flood before;
  std::size_t takenInRemoved = 0;
  const auto countsSaid = [&] {
    std::size_t counts = 0;
    for (const auto& line : saidOfTheLog(agent)) counts += lt::linesSaidLost(line).has_value();
    return counts;
  };
  const auto cannotWriteSaid = [&] {
    std::size_t said = 0;
    for (const auto& line : saidOfTheLog(agent)) said += line.find("cannot write its log") != std::string::npos;
    return said;
  };
  for (std::size_t loss = 0; loss < row.losses; ++loss) {
    if (row.quiet) {
      pause = true;
      ASSERT_TRUE(eventually([&] { return paused || stalled; }, kPatience));
    }
    {
      lt::HeldStill still(agent.pid());
      ASSERT_TRUE(still.held());
      const auto all = logTexts();
      if (loss == 0) before = lt::floodIn(all, kTaken);
      if (row.loss == Loss::FolderRemoved) {
        takenInRemoved += lt::markedLines(all, kTaken);
        fs::remove_all(logs());
      } else {
        if (row.loss == Loss::RenamedForAFifo) {
          fs::rename(log(), aside());
        } else {
          takenInRemoved += lt::markedLines(lt::logText(log()), kTaken);
          fs::remove(log());
        }
        ASSERT_EQ(::mkfifo(log().c_str(), 0600), 0);
      }
      if (row.quiet) std::this_thread::sleep_for(2 * kRetry);
    }
    pause = false;
    if (row.loss != Loss::FolderRemoved) {
      EXPECT_TRUE(eventually([&] { return cannotWriteSaid() > loss; }, kPatience)) << agent.output();
      std::this_thread::sleep_for(kLoss);
    }
    if (row.loss == Loss::Fifo || row.loss == Loss::RenamedForAFifo) fs::remove(log());
    if (row.loss != Loss::FifoUntilTheEnd) {
      EXPECT_TRUE(eventually([&] { return countsSaid() > loss; }, kPatience)) << agent.output();
    }
  }
  const auto linesPerRequest = before.linesPerMarked();
  flooding.request_stop();
  flooding.join();
  EXPECT_FALSE(stalled) << "answers stopped after " << asked << " requests\n" << agent.output();
  client.close();
  EXPECT_EQ(agent.stop(SIGTERM, kStopPatience), 0) << agent.output();

  // Every request is logged once: those whose line is in neither the removed file nor the
  // files left (the one renamed away among them), and all the agent logged with them, reached
  // no file. A request at either edge of a loss may have lost part of its lines.
  const auto left = logTexts() + lt::logText(aside());
  ASSERT_FALSE(fs::exists(logFile(kRotatedLogFiles))) << "the log rolled over past its last file";
  const auto lostRequests = static_cast<double>(asked) - static_cast<double>(takenInRemoved) -
                            static_cast<double>(lt::markedLines(left, kTaken));
  const auto truth = lostRequests * linesPerRequest;
  // Each count says only the lines lost since the one before it: together they say every one.
  std::size_t cannotWrite = 0, counts = 0, said = 0;
  std::optional<std::size_t> last;
  for (const auto& line : saidOfTheLog(agent)) {
    cannotWrite += line.find("cannot write its log") != std::string::npos;
    if (const auto lost = lt::linesSaidLost(line)) {
      ++counts;
      said += *lost;
      last = lost;
    }
  }
  EXPECT_EQ(counts, row.losses) << agent.output();
  EXPECT_NEAR(static_cast<double>(said), truth, truth / 20 + 2 * static_cast<double>(row.losses) * linesPerRequest)
      << lostRequests << " requests of " << asked << " reached no file, " << linesPerRequest
      << " lines each\n" << agent.output();
  // Said once a loss, however many tries it lasted.
  EXPECT_EQ(cannotWrite, row.loss == Loss::FolderRemoved ? 0u : row.losses) << agent.output();
  if (row.loss == Loss::FifoUntilTheEnd) {
    EXPECT_TRUE(agent.output().find("its log " + log().string() + " was not written again before the end") !=
                std::string::npos)
        << agent.output();
  } else {
    // The log made anew begins with the count of its loss.
    const auto first = lt::firstLine(lt::logText(log()));
    EXPECT_TRUE(first.find("its log " + log().string()) != std::string::npos) << first;
    EXPECT_EQ(lt::linesSaidLost(first), last) << first;
  }
}

const LossRow kLossRows[] = {
    {"FolderRemoved", Loss::FolderRemoved},
    {"FolderRemovedBetweenLines", Loss::FolderRemoved, true},
    {"Fifo", Loss::Fifo},
    {"FifoTwice", Loss::Fifo, false, 2},
    {"FifoUntilTheEnd", Loss::FifoUntilTheEnd},
    {"RenamedForAFifo", Loss::RenamedForAFifo},
};

INSTANTIATE_TEST_SUITE_P(Agent, AgentLogLossTest, ::testing::ValuesIn(kLossRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ulvor::ulvorlink
