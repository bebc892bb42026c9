// A Telepo engine event to the core's call: the kit's event thread calls the call-state
// sink, which goes through the adapter object to the core's event handler on that same
// thread (p50/p99 of that call), with the adapter's log lines written to a sink that keeps
// nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "TelepoBridge/CTelepoImpl.h"
#include "platform/mitelkit/MitelKitControl.h"
#include "platform/talvsdk/CallControlSessions.h"

namespace {

class NullLogHub : public talv_sdk::loghub::ILogHub {
 public:
  void writeLog(talv_sdk::loghub::LogTypes, const std::string&) const override {}
  void writeLog(talv_sdk::loghub::LogTypes, const std::string&, std::int32_t, const std::string&) const override {}
  void resetLogHub() override {}
  void setLoggingEnabled(bool) override {}
};

void BM_EngineEventToCore(benchmark::State& state) {
  namespace kit = mitel::control;
  kit::Reset();
  kit::OfferService(1);
  auto adapter = talv_sdk::telepobridge::CTelepoImpl::CreateInstance(std::make_shared<NullLogHub>(), "Telepo Bench",
                                                                     "1", "B", nullptr);
  if (!kit::WaitUntil([] { return kit::ConnectedClients() == 1; })) {
    state.SkipWithError("the adapter did not connect");
    adapter->Destroy();
    return;
  }
  std::vector<double> micros;
  for (auto _ : state) {
    kit::FireCallState([&](auto& sink) {
      const auto start = std::chrono::steady_clock::now();
      sink.onRinging("c1");
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    });
  }
  adapter->Destroy();
  kit::Reset();
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
}
BENCHMARK(BM_EngineEventToCore)->UseRealTime();

}  // namespace
