// talv-sdk-host as its own process whose log cannot be written for a while: its file and the
// rolled-over one each replaced by a link loop, its file by a FIFO, or its whole log folder
// removed (as a clean-up tool or a user does), while UI clients keep asking. The host serves
// on, says so on standard error once rather than for each line, logs into a file in the log's
// place again as soon as there can be one, and counts every line that reached no file.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "HostProcess.h"
#include "SdkTestSupport/HostPortLocks.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "UiTestSupport.h"
#include "platform/logfile/lost_lines.h"
#include "platform/sim/file_text.h"

namespace {

namespace fs = std::filesystem;
using namespace uibridge_test;
using sdk_host_test::HostProcess;

constexpr const char* kLogName = "TalvCallControlSdk";
// The size past which the host rolls its log over.
constexpr std::uintmax_t kLogLimit = 5 * 1024 * 1024;
// What the host logs of each answer it sends (its start and its end).
constexpr const char* kAnswered = "CWebSocketServer::Send:line";
// Requests sent before their answers are awaited: a UI that asks without waiting, within the
// requests the host takes ahead of its answers.
constexpr std::size_t kBurst = 16;
// The log files: the file and the rolled-over ones.
constexpr std::size_t kRotatedLogFiles = 3;
// How often a lost log is tried again, at a line.
constexpr auto kRetry = std::chrono::seconds(1);

// What stands in the log's place.
enum class Change { LinkLoops, FolderRemoved };

struct Row {
  const char* name;
  Change change;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// A two-link loop in the file's place: file -> file.loop -> file, put there at once (renamed
// over the file), since a log removed first would be made anew at the program's next line.
void loopAt(const fs::path& file) {
  const fs::path other = fs::path(file) += ".loop";
  const fs::path made = fs::path(file) += ".made";
  fs::create_symlink(file.filename(), other);
  fs::create_symlink(other.filename(), made);
  fs::rename(made, file);
}

class HostLogTest : public ::testing::Test {
 protected:
  fs::path log() const { return env.sdkLogFile(kLogName); }
  fs::path rolled() const { return logFile(1); }
  fs::path logFile(std::size_t index) const {
    return index == 0 ? log() : log().parent_path() / (std::string(kLogName) + "." + std::to_string(index) + ".log");
  }

  std::map<std::string, std::string> variables() const {
    return {{"ULVOR_PROC_ROOT", (env.root() / "proc").string()},
            {"APPDATA", (env.root() / "profile" / "AppData" / "Roaming").string()},
            {"USERPROFILE", (env.root() / "profile").string()}};
  }

  // Sends the requests in bursts, each burst's answers awaited before the next: every one
  // answered.
  void ask(TestClient& client, std::size_t requests) {
    for (std::size_t sent = 0; sent < requests;) {
      const auto burst = std::min(kBurst, requests - sent);
      const auto at = client.messageCount();
      for (std::size_t i = 0; i < burst; ++i) client.send(request("heartBeatMsg"));
      ASSERT_FALSE(client.message(at + burst - 1).empty()) << "answers stopped after " << sent << " requests";
      sent += burst;
    }
  }

  // The lines of the host's output that speak of its log file.
  std::vector<std::string> saidOfTheLog(const HostProcess& host) const {
    std::vector<std::string> said;
    for (const auto& line : host.lines())
      if (line.find("its log " + log().string()) != std::string::npos) said.push_back(line);
    return said;
  }

  // The log's size and how many of its lines speak of an answer, read at one time.
  struct LogRead {
    std::uintmax_t bytes = 0;
    std::size_t lines = 0;
  };
  LogRead logRead() const {
    const auto text = ulvor::platform::sim::read_text(log());
    LogRead read{text.size(), 0};
    for (auto at = text.find(kAnswered); at != std::string::npos; at = text.find(kAnswered, at + 1)) ++read.lines;
    return read;
  }
  // Whether an answer's line lands in a file of the log's own in its place. A lost log is tried
  // again at a line at most once a second, and a working one checks its place as often: the UI
  // keeps asking meanwhile.
  bool loggedAgain(TestClient& client) const {
    return eventually([&] {
      client.request(request("heartBeatMsg"));
      return holds(kAnswered);
    });
  }
  // Whether a file of the log's own in its place holds the text.
  bool holds(const std::string& text) const {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(log(), ec)) &&
           ulvor::platform::sim::read_text(log()).find(text) != std::string::npos;
  }

  // Held first: the host listens on the machine's UI port and the web listener's ports.
  sdk_test::HostPortLocks ports;
  sdk_test::SdkTestEnvironment env;
};

class HostLogFileTest : public HostLogTest, public ::testing::WithParamInterface<Row> {};

TEST_P(HostLogFileTest, ALogThatCannotBeWrittenIsSaidOnceAndComesBackWhileTheHostServesOn) {
  HostProcess host(TALV_SDK_HOST_PATH, {"--make-certificate"}, variables(), std::nullopt,
                   ulvor::platform::sim::ChildProgram::errors_t::joined);
  ASSERT_TRUE(host.waitReady()) << joined(host.lines());
  TestClient client(talv_sdk::uibridge::kUiListenPort);
  ASSERT_TRUE(client.waitState(TestClient::State::open));
  ASSERT_EQ(withoutTimestamp(client.message(0)), kConnected);

  // What one answer adds to the log (two lines), so that enough of them take it past its size.
  ask(client, kBurst);
  ASSERT_TRUE(eventually([&] { return logRead().lines >= 2 * kBurst; }));
  const auto first = logRead();
  ask(client, kBurst);
  ASSERT_TRUE(eventually([&] { return logRead().lines >= first.lines + 2 * kBurst; }));
  const auto second = logRead();
  const auto perAnswer = std::max<std::uintmax_t>(1, 2 * (second.bytes - first.bytes) / (second.lines - first.lines));
  const auto pastTheLimit = static_cast<std::size_t>(kLogLimit / perAnswer + kLogLimit / perAnswer / 4);
  const auto& row = GetParam();
  const fs::path folder = log().parent_path();
  if (row.change == Change::LinkLoops) {
    loopAt(log());
    loopAt(rolled());
  } else {
    fs::remove_all(folder);
    EXPECT_TRUE(loggedAgain(client)) << joined(host.lines());
  }
  ask(client, pastTheLimit);
  if (HasFatalFailure()) {
    ADD_FAILURE() << joined(host.lines());
    return;
  }
  // While the loops stand the log is lost, and said to be once.
  if (row.change == Change::LinkLoops) {
    ASSERT_TRUE(eventually([&] { return !saidOfTheLog(host).empty(); })) << joined(host.lines());
    EXPECT_EQ(saidOfTheLog(host).size(), 1u) << joined(host.lines());
    fs::remove(log());
    fs::remove(fs::path(log()) += ".loop");
    fs::remove(rolled());
    fs::remove(fs::path(rolled()) += ".loop");
  }

  // A line asked for now lands in a file of the log's own in the log's place, its folder again
  // the owner's alone.
  EXPECT_TRUE(loggedAgain(client)) << joined(host.lines());
  // Enough was asked to take the new log past its size: it rolled over in the new folder.
  if (row.change == Change::FolderRemoved) {
    EXPECT_TRUE(fs::is_regular_file(rolled()));
  }
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(log()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(withoutTimestamp(client.request(request("heartBeatMsg"))),
            response("heartBeatMsg", R"({"status":"alive"})"));
  EXPECT_EQ(host.stop(SIGTERM), 0) << joined(host.lines());
  // At most a line while it could not be written and one when it could again.
  EXPECT_LE(saidOfTheLog(host).size(), 2u) << joined(host.lines());
}

const Row kRows[] = {
    {"LinkLoops", Change::LinkLoops},
    {"FolderRemoved", Change::FolderRemoved},
};

INSTANTIATE_TEST_SUITE_P(SdkHost, HostLogFileTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

namespace lt = ulvor::platform::logfile::testing;

// Frames sent before the log is taken away: enough to read from the log what each adds.
constexpr std::size_t kSentBefore = 128;
// How long the log stays lost: longer than several tries.
constexpr auto kLoss = 5 * kRetry;
// What the host logs of each frame it sends to a UI client: two lines (its start and its end).
constexpr std::size_t kMarkedPerFrame = 2;

// What becomes of the log in the middle of a flood.
enum class Loss {
  FolderRemoved,    // the log folder removed
  Fifo,             // the file replaced by a FIFO, which goes again after a while
  FifoUntilTheEnd,  // the same, the FIFO still there when the host ends
  RenamedForAFifo,  // the file renamed away, a FIFO put in its place, which goes again
};

struct LossRow {
  const char* name;
  Loss loss;
  // Whether the UI stops asking a while before the change, and the host stands still past
  // its once-a-second look at the log's place: the look then sees the change before a line
  // goes into the removed file.
  bool quiet = false;
};

void PrintTo(const LossRow& row, std::ostream* out) { *out << row.name; }

class HostLogLossTest : public HostLogTest, public ::testing::WithParamInterface<LossRow> {
 protected:
  // The log files as they are, the oldest first.
  std::string logTexts() const {
    std::string all;
    for (auto i = kRotatedLogFiles + 1; i-- > 0;) all += lt::logText(logFile(i));
    return all;
  }
  // Where the file is renamed to.
  fs::path aside() const { return log().parent_path() / (std::string(kLogName) + ".aside"); }
};

TEST_P(HostLogLossTest, EveryLineThatReachesNoFileIsCountedAndSaid) {
  HostProcess host(TALV_SDK_HOST_PATH, {"--make-certificate"}, variables(), std::nullopt,
                   ulvor::platform::sim::ChildProgram::errors_t::joined);
  ASSERT_TRUE(host.waitReady()) << joined(host.lines());
  const auto& row = GetParam();
  std::size_t received = 0;
  lt::Flood before;
  std::size_t sentInRemoved = 0;
  {
    TestClient client(talv_sdk::uibridge::kUiListenPort);
    ASSERT_TRUE(client.waitState(TestClient::State::open));
    ASSERT_EQ(withoutTimestamp(client.message(0)), kConnected);

    // A UI that asks on and on, each burst's answers awaited before the next.
    std::atomic<bool> stalled{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> pause{false}, paused{false};
    std::thread flooding([&] {
      while (!stop) {
        paused = pause.load();
        if (paused) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        const auto at = client.messageCount();
        for (std::size_t i = 0; i < kBurst; ++i) client.send(request("heartBeatMsg"));
        if (client.message(at + kBurst - 1).empty()) return stalled.store(true);
      }
    });
    // Ends the flood however the test goes on from here.
    struct Joined {
      std::thread& thread;
      std::atomic<bool>& stop;
      ~Joined() {
        stop = true;
        if (thread.joinable()) thread.join();
      }
    } joinedAtEnd{flooding, stop};
    ASSERT_TRUE(eventually([&] {
      return lt::markedLines(lt::logText(log()), kAnswered) >= kMarkedPerFrame * kSentBefore || stalled;
    }));
    ASSERT_FALSE(stalled) << joined(host.lines());

    // The log taken away while the host stands still: what the removed file held is known to
    // the line, and each line after it goes into a file made anew or into none.
    if (row.quiet) {
      pause = true;
      ASSERT_TRUE(eventually([&] { return paused || stalled; }));
    }
    {
      lt::HeldStill still(host.pid());
      ASSERT_TRUE(still.held());
      const auto all = logTexts();
      before = lt::floodIn(all, kAnswered);
      if (row.loss == Loss::FolderRemoved) {
        sentInRemoved = lt::markedLines(all, kAnswered);
        fs::remove_all(log().parent_path());
      } else {
        if (row.loss == Loss::RenamedForAFifo) {
          fs::rename(log(), aside());
        } else {
          sentInRemoved = lt::markedLines(lt::logText(log()), kAnswered);
          fs::remove(log());
        }
        ASSERT_EQ(::mkfifo(log().c_str(), 0600), 0);
      }
      if (row.quiet) std::this_thread::sleep_for(2 * kRetry);
    }
    pause = false;
    if (row.loss != Loss::FolderRemoved) {
      EXPECT_TRUE(host.wait_for_line_holding("cannot write its log " + log().string(), sdk_host_test::kPatience))
          << joined(host.lines());
      std::this_thread::sleep_for(kLoss);
    }
    if (row.loss == Loss::Fifo || row.loss == Loss::RenamedForAFifo) fs::remove(log());
    if (row.loss != Loss::FifoUntilTheEnd) {
      EXPECT_TRUE(host.wait_for_line(
          [&](const std::string& line) {
            return line.find("its log " + log().string()) != std::string::npos && lt::linesSaidLost(line);
          },
          sdk_host_test::kPatience))
          << joined(host.lines());
    }
    stop = true;
    flooding.join();
    EXPECT_FALSE(stalled) << "answers stopped\n" << joined(host.lines());
    client.close();
    EXPECT_TRUE(client.waitState(TestClient::State::closed));
    received = client.messageCount();
  }
  EXPECT_EQ(host.stop(SIGTERM), 0) << joined(host.lines());

  // Every frame the host sends is logged: the lines of those in neither the removed file nor
  // the files left (the one renamed away among them), and all the host logged with them,
  // reached no file. A frame at either edge of the loss may have lost part of its lines.
  const auto left = logTexts() + lt::logText(aside());
  ASSERT_FALSE(fs::exists(logFile(kRotatedLogFiles))) << "the log rolled over past its last file";
  const auto lostMarked = static_cast<double>(kMarkedPerFrame * received) - static_cast<double>(sentInRemoved) -
                          static_cast<double>(lt::markedLines(left, kAnswered));
  const auto truth = lostMarked * before.linesPerMarked();
  const auto linesPerFrame = kMarkedPerFrame * before.linesPerMarked();
  std::size_t cannotWrite = 0, counts = 0, said = 0;
  for (const auto& line : saidOfTheLog(host)) {
    cannotWrite += line.find("cannot write its log") != std::string::npos;
    if (const auto lost = lt::linesSaidLost(line)) {
      ++counts;
      said += *lost;
    }
  }
  EXPECT_EQ(counts, 1u) << joined(host.lines());
  EXPECT_NEAR(static_cast<double>(said), truth, truth / 20 + 2 * linesPerFrame)
      << lostMarked / kMarkedPerFrame << " frames of " << received << " reached no file, " << linesPerFrame
      << " lines each\n" << joined(host.lines());
  // Said once, however many tries the loss lasted.
  EXPECT_EQ(cannotWrite, row.loss == Loss::FolderRemoved ? 0u : 1u) << joined(host.lines());
  if (row.loss == Loss::FifoUntilTheEnd) {
    EXPECT_TRUE(joined(host.lines()).find("its log " + log().string() + " was not written again before the end") !=
                std::string::npos)
        << joined(host.lines());
  } else {
    // The log made anew begins with the count.
    const auto first = lt::firstLine(lt::logText(log()));
    EXPECT_TRUE(first.find("its log " + log().string()) != std::string::npos) << first;
    EXPECT_EQ(lt::linesSaidLost(first), said) << first;
  }
}

const LossRow kLossRows[] = {
    {"FolderRemoved", Loss::FolderRemoved},
    {"FolderRemovedBetweenLines", Loss::FolderRemoved, true},
    {"Fifo", Loss::Fifo},
    {"FifoUntilTheEnd", Loss::FifoUntilTheEnd},
    {"RenamedForAFifo", Loss::RenamedForAFifo},
};

INSTANTIATE_TEST_SUITE_P(SdkHost, HostLogLossTest, ::testing::ValuesIn(kLossRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
