// A broadcast's round trip: this process broadcasts a registered message and waits for
// the answer another process broadcasts back over a private session bus (p50/p99), beside
// the same round trip between two threads of this process (the ratio is the bus's cost).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "WinMsgPeer/PeerProcess.h"
#include "platform/sim/private_dbus.h"
#include "platform/winmsg/winmsg.h"

namespace {

namespace wm = ulvor::platform::winmsg;
using Clock = std::chrono::steady_clock;

bool waitFor(wm::UINT id) {
  wm::MSG m;
  while (wm::WaitMessage(std::chrono::seconds(10))) {
    if (wm::GetMessage(&m) != 0 && m.message == id) return true;
  }
  return false;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * p))];
}

// The in-process round trip: a thread answers each ask with a broadcast.
double localP50(wm::UINT ask, wm::UINT answer, int rounds) {
  std::promise<void> ready;
  std::thread answering([&] {
    const wm::HWND window = wm::CreateWindow("Bench window", "answering");
    ready.set_value();
    wm::MSG m;
    for (int i = 0; i < rounds; ++i) {
      do {
        if (!wm::WaitMessage(std::chrono::seconds(10))) return;
        wm::GetMessage(&m);
      } while (m.message != ask);
      wm::PostMessage(wm::HWND_BROADCAST, answer, m.wParam, m.lParam);
    }
    wm::DestroyWindow(window);
  });
  ready.get_future().wait();
  std::vector<double> micros;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    wm::PostMessage(wm::HWND_BROADCAST, ask, 0, i);
    if (!waitFor(answer)) break;
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  answering.join();
  return percentile(micros, 0.5);
}

void BM_BroadcastRoundTripOverTheBus(benchmark::State& state) {
  ulvor::platform::sim::PrivateDbus bus(ulvor::platform::sim::bus_kind_e::session);
  wm::RegisterClass({"Bench window", nullptr, 0});
  // One window per run: every window of this thread would get its own copy of each answer.
  const wm::HWND asking = wm::CreateWindow("Bench window", "asking");
  if (!wm::ConnectedToSessionBus()) {
    state.SkipWithError("no private bus");
    return;
  }
  const wm::UINT ask = wm::RegisterWindowMessage("UlvorBenchAsk");
  const wm::UINT answer = wm::RegisterWindowMessage("UlvorBenchAnswer");
  winmsg_test::PeerProcess peer({"answer", "UlvorBenchAsk", "UlvorBenchAnswer"});
  const std::string ready = peer.ReadLine();
  if (ready.rfind("ready ", 0) != 0) {
    state.SkipWithError("the peer did not start");
    return;
  }
  const wm::HWND peerWindow = std::stoull(ready.substr(6));
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = Clock::now();
    wm::PostMessage(wm::HWND_BROADCAST, ask, 0, 1);
    if (!waitFor(answer)) {
      state.SkipWithError("no answer");
      return;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  const double p50 = percentile(micros, 0.5);
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = percentile(micros, 0.99);
  // The peer goes first, so that only the answering thread answers; late answers go too.
  wm::PostMessage(peerWindow, wm::WM_CLOSE, 0, 0);
  peer.WaitForExit();
  wm::MSG m;
  while (wm::PeekMessage(&m)) {
  }
  const double local = localP50(ask, answer, 200);
  state.counters["local_p50_us"] = local;
  state.counters["bus_over_local"] = local > 0 ? p50 / local : 0;
  wm::DestroyWindow(asking);
  while (wm::PeekMessage(&m)) {
  }
}
BENCHMARK(BM_BroadcastRoundTripOverTheBus)->UseRealTime();

}  // namespace
