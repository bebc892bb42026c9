// A SwyxIt! line notification to the core event it becomes, through the window layer,
// the adapter's hidden window and the SDK task executor (events/s, p50/p99): posted by
// another process over a private session bus (this process asks the peer, which
// broadcasts the notification), beside the same notification posted in this process
// straight to the adapter's window (the ratio is what the other process and the bus add).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "SdkCommon/CTALVTaskExecutor.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "SwyxBridge/CSwyxConnection.h"
#include "SwyxBridge/CSwyxImpl.h"
#include "SwyxTestSupport/ScriptedSwyxLineManager.h"
#include "WinMsgPeer/PeerProcess.h"
#include "platform/sim/private_dbus.h"
#include "platform/talvsdk/TaskExecutor.h"

namespace {

namespace wm = ulvor::platform::winmsg;
using Clock = std::chrono::steady_clock;

// The adapter's log, which tells when a line event has been reported to the core.
class EventLog : public talv_sdk::loghub::ILogHub {
 public:
  void writeLog(talv_sdk::loghub::LogTypes, const std::string&) const override {}
  void writeLog(talv_sdk::loghub::LogTypes, const std::string&, std::int32_t, const std::string& text) const override {
    if (text != "ProcessCallEvents ends") return;
    std::lock_guard lock(m_mutex);
    ++m_events;
    m_changed.notify_all();
  }
  void resetLogHub() override {}
  void setLoggingEnabled(bool) override {}
  std::size_t events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  bool waitFor(std::size_t n) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_events >= n; });
  }

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  mutable std::size_t m_events = 0;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * p))];
}

void BM_SwyxLineNotificationToCoreEvent(benchmark::State& state) {
  ulvor::platform::sim::PrivateDbus bus(ulvor::platform::sim::bus_kind_e::session);
  sdk_test::SdkTestEnvironment env;
  env.startProcess(4100, "SwyxIt!.exe");
  auto executor = std::make_shared<talv::callcontrol::sdk::CTaskExecutor>();
  executor->Start();
  talv_sdk::common_utils::CTALVTaskExecutor::CreateExecutorInstance(executor);
  swyx_test::ScriptedSwyxLineManager lines(2);
  lines.setUser("bench");
  swyx_test::ScriptedLine ringing;
  ringing.state = 3;
  lines.setLine(1, ringing);
  auto log = std::make_shared<EventLog>();
  auto adapter = talv_sdk::swyxbridge::CSwyxImpl::CreateInstance(log, "SwyxIt!", "13.0", "Swyx", nullptr);
  const auto finish = [&] {
    adapter->Destroy();
    adapter.reset();
    talv_sdk::common_utils::CTALVTaskExecutor::DestroyExecutorInstance();
    executor->Stop();
  };
  const wm::HWND window = talv_sdk::swyxbridge::CSwyxConnection::WindowHandle();
  winmsg_test::PeerProcess peer({"answer", "UlvorSwyxBenchAsk", "WM_LineMgrNotification"});
  const std::string ready = peer.ReadLine();
  if (!lines.waitForTarget() || window == wm::kNoWindow || !wm::ConnectedToSessionBus() ||
      ready.rfind("ready ", 0) != 0) {
    state.SkipWithError("no adapter window or no peer");
    finish();
    return;
  }
  const wm::HWND peerWindow = std::stoull(ready.substr(6));
  const wm::UINT ask = wm::RegisterWindowMessage("UlvorSwyxBenchAsk");

  std::vector<double> micros;
  const auto peerStart = Clock::now();
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto expected = log->events() + 1;
    // The peer answers with the line-details notification of line 0 + 1.
    wm::PostMessage(peerWindow, ask, 2, 0);
    if (!log->waitFor(expected)) {
      state.SkipWithError("the notification did not arrive");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  const double peerSeconds = std::chrono::duration<double>(Clock::now() - peerStart).count();
  wm::PostMessage(peerWindow, wm::WM_CLOSE, 0, 0);
  peer.WaitForExit();

  // The same notification posted in this process, as many times.
  std::vector<double> local;
  const auto localStart = Clock::now();
  for (std::size_t i = 0; i < micros.size(); ++i) {
    const auto start = Clock::now();
    const auto expected = log->events() + 1;
    wm::PostMessage(window, talv_sdk::swyxbridge::CSwyxConnection::LineManagerNotificationMessage(), 2, 1);
    if (!log->waitFor(expected)) break;
    local.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  const double localSeconds = std::chrono::duration<double>(Clock::now() - localStart).count();
  finish();

  state.counters["p50_us"] = percentile(micros, 0.5);
  state.counters["p99_us"] = percentile(micros, 0.99);
  state.counters["events_per_s"] = peerSeconds > 0 ? static_cast<double>(micros.size()) / peerSeconds : 0;
  state.counters["local_p50_us"] = percentile(local, 0.5);
  state.counters["local_p99_us"] = percentile(local, 0.99);
  state.counters["local_events_per_s"] = localSeconds > 0 ? static_cast<double>(local.size()) / localSeconds : 0;
  const double localP50 = percentile(local, 0.5);
  state.counters["peer_over_local_p50"] = localP50 > 0 ? percentile(micros, 0.5) / localP50 : 0;
}
BENCHMARK(BM_SwyxLineNotificationToCoreEvent)->UseRealTime();

}  // namespace
