// The whole UI road over TLS on loopback: a UI client's request goes through IpcHub's
// server, the UI router, the agent core's queue and thread, and comes back as the frame
// of the agent's callback. Measured, in the same run, beside a bare websocketpp TLS echo
// server: p50/p99 in microseconds, round trips per second, and the road's figures as
// ratios of the echo's.
//
// The request is a setting change for a headset the scripted device hub has connected:
// the router acknowledges it at once (2053), the agent thread writes the setting through
// the hub and refreshes the UI's device list; the round trip ends at that refresh (2002).
#include "flow_check.h"
#include "tls_roundtrip.h"

#include "platform/sim/temp_folder.h"
#include "uiroad_agent.h"

namespace {


constexpr const char* kSettingChange =
    R"({"MessageID":2053,"Data":{"deviceid":"bench-hs","configName":"Ring_Tone","data":"Ring_Tone_2"}})";
constexpr const char* kEcho = R"({"MessageID":2064,"MessageType":1,"Data":{}})";

bool isListRefresh(const std::string& frame) { return frame.find(R"("MessageID":2002)") != std::string::npos; }

// The agent and the bare echo server, one client for each, for the whole run.
struct Road {
  Road() {
    const auto port = ulvor::bench::freeLoopbackPort();
    ulvor::bench::startUiRoadAgent(root.path(), port);
    roadClient = std::make_unique<ulvor::bench::RoundTripClient>(port, 0, isListRefresh);
    bare = std::make_unique<ulvor::bench::BareEchoServer>(root.path() / "Secure" / "local.crt",
                                                          root.path() / "Secure" / "local.key");
    bareClient = std::make_unique<ulvor::bench::RoundTripClient>(bare->port());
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

void BM_UiRoadRoundTrip(benchmark::State& state) {
  ulvor::bench::measureRoundTrips(state, *road()->roadClient, kSettingChange);
}
BENCHMARK(BM_UiRoadRoundTrip)->Setup(setUp)->UseRealTime();

void BM_BareEchoRoundTrip(benchmark::State& state) {
  ulvor::bench::measureRoundTrips(state, *road()->bareClient, kEcho);
}
BENCHMARK(BM_BareEchoRoundTrip)->Setup(setUp)->UseRealTime();

// Alternates the two in one loop, so both see the same machine load.
void BM_UiRoadVersusBareEcho(benchmark::State& state) {
  auto& r = *road();
  ulvor::bench::measureVersus(state, *r.roadClient, kSettingChange, *r.bareClient, kEcho, "road_");
}
BENCHMARK(BM_UiRoadVersusBareEcho)->Setup(setUp)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int status = ulvor::bench::runBenchmarks(argc, argv);
  road().reset();
  return status;
}
