// The whole UI road over TLS on loopback: a UI client's request goes through IpcHub's
// server, the UI router, the agent core's queue and thread, and comes back as the frame
// of the agent's callback. Measured, in the same run, beside a bare websocketpp TLS echo
// server: p50/p99 in microseconds, round trips per second, and the road's figures as
// ratios of the echo's.
//
// The request is a setting change for a headset the scripted device hub has connected:
// the router acknowledges it at once (2053), the agent thread writes the setting through
// the hub and refreshes the UI's device list; the round trip ends at that refresh (2002).
// The bare server answers the same request with the very frames the road sent for it
// (taken from one round trip before the measuring starts): the same bytes on the wire
// each way, so the ratio is what the agent adds, not what the frames cost. The changes go
// one at a time, a little more than the agent's list-refresh window apart (a user's
// click, not a flood): each is a single change, whose list goes out at once. Goal: p50 at
// most 3 times the echo's (the two thread hops of the road).
#include "flow_check.h"
#include "tls_roundtrip.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/temp_folder.h"
#include "uiroad_agent.h"

namespace {


constexpr const char* kSettingChange =
    R"({"MessageID":2053,"Data":{"deviceid":"bench-hs","configName":"Ring_Tone","data":"Ring_Tone_2"}})";

constexpr double kGoalP50Ratio = 3;
// Past the refresh window, with room for a loaded machine's timer.
std::chrono::steady_clock::duration changeGap() {
  return ulvor::bench::uiRoadRefreshWindow() + std::chrono::milliseconds(10);
}
// Round trips the gap apart take real time that the timer does not see: a fixed count.
constexpr int kRoadIterations = 200;

bool isListRefresh(const std::string& frame) { return frame.find(R"("MessageID":2002)") != std::string::npos; }

// The frames the road answers a request with, in the order they came, until stop(): the
// acknowledgement and the list refresh come from two threads, in either order.
class AnswerRecorder {
 public:
  bool take(const std::string& frame) {
    std::lock_guard lock(mutex_);
    if (recording_) frames_.push_back(frame);
    return isListRefresh(frame);
  }
  void stop() {
    std::lock_guard lock(mutex_);
    recording_ = false;
  }
  std::vector<std::string> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  std::mutex mutex_;
  bool recording_ = true;
  std::vector<std::string> frames_;
};

// The agent and the bare server, one client for each, for the whole run.
struct Road {
  Road() {
    const auto port = ulvor::bench::freeLoopbackPort();
    ulvor::bench::startUiRoadAgent(root.path(), port);
    roadClient = std::make_unique<ulvor::bench::RoundTripClient>(
        port, 0, [this](const std::string& frame) { return recorder.take(frame); });
    roadClient->roundTrip(kSettingChange);
    // Long enough for an acknowledgement that comes after the refresh.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    recorder.stop();
    answer = recorder.frames();
    bare = std::make_unique<ulvor::bench::BareEchoServer>(
        root.path() / "Secure" / "local.crt", root.path() / "Secure" / "local.key", 0,
        [this](const std::string& request) { return request == kSettingChange ? &answer : nullptr; });
    bareClient = std::make_unique<ulvor::bench::RoundTripClient>(bare->port(), 0, isListRefresh);
    answerBytes = 0;
    for (const auto& frame : answer) answerBytes += frame.size();
    answerFrames = answer.size();
  }
  ~Road() {
    // The agent ends the way the UI asks it to, before the server and the containers go.
    roadClient->send(R"({"MessageID":2072})");
    ulvor::bench::waitForUiRoadAgentExit();
    roadClient.reset();
    bareClient.reset();
    bare.reset();
  }

  ulvor::platform::sim::TempFolder root{"uiroad"};
  AnswerRecorder recorder;
  std::vector<std::string> answer;  // what the bare server sends for the setting change
  std::size_t answerFrames = 0, answerBytes = 0;
  std::unique_ptr<ulvor::bench::BareEchoServer> bare;
  std::unique_ptr<ulvor::bench::RoundTripClient> roadClient, bareClient;
};

std::unique_ptr<Road>& road() {
  static std::unique_ptr<Road> r;
  return r;
}

void setUp(const benchmark::State&) {
  if (!road()) road() = std::make_unique<Road>();
}

// The counters of the answer both servers send: its frames and their bytes.
void countAnswer(benchmark::State& state) {
  state.counters["answer_frames"] = static_cast<double>(road()->answerFrames);
  state.counters["answer_bytes"] = static_cast<double>(road()->answerBytes);
}

// A road whose first round trip failed has nothing to measure, nor a peer to measure it by.
bool roadAnswered(benchmark::State& state) {
  if (!road()->roadClient->failed() && road()->answerFrames > 0) return true;
  state.SkipWithError("the agent did not answer the setting change with a list refresh");
  return false;
}

void BM_UiRoadRoundTrip(benchmark::State& state) {
  if (!roadAnswered(state)) return;
  ulvor::bench::measureRoundTrips(state, *road()->roadClient, kSettingChange, changeGap());
  countAnswer(state);
}
BENCHMARK(BM_UiRoadRoundTrip)->Setup(setUp)->UseRealTime()->Iterations(kRoadIterations);

void BM_BareEchoRoundTrip(benchmark::State& state) {
  if (!roadAnswered(state)) return;
  ulvor::bench::measureRoundTrips(state, *road()->bareClient, kSettingChange);
  countAnswer(state);
}
BENCHMARK(BM_BareEchoRoundTrip)->Setup(setUp)->UseRealTime();

// Alternates the two in one loop, so both see the same machine load.
void BM_UiRoadVersusBareEcho(benchmark::State& state) {
  if (!roadAnswered(state)) return;
  auto& r = *road();
  ulvor::bench::measureVersus(state, *r.roadClient, kSettingChange, *r.bareClient, kSettingChange, "road_",
                              changeGap());
  countAnswer(state);
  state.counters["goal_p50_ratio"] = kGoalP50Ratio;
}
BENCHMARK(BM_UiRoadVersusBareEcho)->Setup(setUp)->UseRealTime()->Iterations(kRoadIterations);

}  // namespace

int main(int argc, char** argv) {
  const int status = ulvor::bench::runBenchmarks(argc, argv);
  road().reset();
  return status;
}
