// The Equinox adapter against a scripted client on its pipe: a call event written by
// the client until the core has it (p50/p99; bounded by the 20 ms poll), the CPU the
// idle poll costs, and Poco's parse of a call event beside nlohmann's (ratio).
#include <Poco/JSON/Parser.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <vector>

#include "EquinoxBridge/CEquinoxImpl.h"
#include "EquinoxBridge/CJsonHelper.h"
#include "EquinoxBridge/EquinoxSettings.h"
#include "EquinoxTestSupport/ScriptedEquinoxServer.h"
#include "SdkCommon/CTALVTaskExecutor.h"
#include "platform/namedpipe/named_pipe.h"
#include "platform/talvsdk/CallControlSessions.h"
#include "platform/talvsdk/TaskExecutor.h"

namespace {

using talv_sdk::equinoxbridge::CEquinoxImpl;
constexpr const char* kName = "Avaya Workplace";

const std::string kCallEvent = equinox_test::ScriptedEquinoxServer::CallEvent(
    R"("callId":"4711","callState":"established","remote":"false","muted":"false",)"
    R"("remotePartyName":"Erika Mustermann","remotePartyNumber":"+493012345678")");

// The adapter with its real waits, registered with a scripted client in a folder of its
// own, and the executor it reports through.
struct Rig {
  Rig() {
    folder = std::filesystem::temp_directory_path() / ("ulvor-equinox-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ulvor::platform::namedpipe::setPipeFolder(folder);
    talv_sdk::equinoxbridge::SetEquinoxSettings({});
    server = std::make_unique<equinox_test::ScriptedEquinoxServer>();
    executor->Start();
    talv_sdk::common_utils::CTALVTaskExecutor::CreateExecutorInstance(executor);
    adapter = CEquinoxImpl::CreateInstance(nullptr, kName, "3.8", "Avaya", nullptr);
    session = talv::callcontrol::sdk::FindCallControlSession(kName);
    while (session->Events().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Rig() {
    adapter->Destroy();
    adapter.reset();
    talv_sdk::common_utils::CTALVTaskExecutor::DestroyExecutorInstance();
    executor->Stop();
    server.reset();
    ulvor::platform::namedpipe::setPipeFolder({});
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path folder;
  std::unique_ptr<equinox_test::ScriptedEquinoxServer> server;
  std::shared_ptr<talv::callcontrol::sdk::CTaskExecutor> executor = std::make_shared<talv::callcontrol::sdk::CTaskExecutor>();
  std::shared_ptr<CEquinoxImpl> adapter;
  std::shared_ptr<talv::callcontrol::sdk::CallControlSession> session;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void BM_CallEventToCore(benchmark::State& state) {
  Rig rig;
  std::vector<double> ms;
  // Events come at any point of the poll's period, not just after a poll.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> offsetUs(0, 20000);
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::microseconds(offsetUs(random)));
    state.ResumeTiming();
    const auto before = rig.session->Events().size();
    const auto start = std::chrono::steady_clock::now();
    rig.server->send(kCallEvent);
    // CallActive and MuteStatusChanged.
    while (rig.session->Events().size() < before + 2) std::this_thread::yield();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["p50_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_CallEventToCore)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

double processCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The process's CPU while connected and idle: the receive thread's 20 ms poll alone.
void BM_IdlePollCpu(benchmark::State& state) {
  Rig rig;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double cpuStart = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    cpu += processCpuSeconds() - cpuStart;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
}
BENCHMARK(BM_IdlePollCpu)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// The call id of the event, as each parser reaches it.
std::string callIdByPoco() {
  Poco::JSON::Parser parser;
  auto top = parser.parse(kCallEvent).extract<Poco::JSON::Object::Ptr>();
  auto call = top->getObject("vnd.avaya.clientresources.call.UpdatedEvent.v1")->getObject("vnd.avaya.clientresources.Call.v1");
  return call->get("callId").convert<std::string>();
}

std::string callIdByNlohmann() {
  auto top = nlohmann::json::parse(kCallEvent);
  return top["vnd.avaya.clientresources.call.UpdatedEvent.v1"]["vnd.avaya.clientresources.Call.v1"]["callId"]
      .get<std::string>();
}

void BM_ParseCallEventPoco(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(callIdByPoco());
}
BENCHMARK(BM_ParseCallEventPoco);

void BM_ParseCallEventNlohmann(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(callIdByNlohmann());
}
BENCHMARK(BM_ParseCallEventNlohmann);

// Both parsers in one run, interleaved; the ratio is Poco's time over nlohmann's.
void BM_ParseCallEventRatio(benchmark::State& state) {
  constexpr int kRounds = 200;
  double poco = 0, nlohmannTime = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(callIdByPoco());
    poco += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(callIdByNlohmann());
    nlohmannTime += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["poco_over_nlohmann"] = nlohmannTime > 0 ? poco / nlohmannTime : 0;
}
BENCHMARK(BM_ParseCallEventRatio);

// The adapter's whole parse (Poco first) of the same event.
void BM_GetEquinoxMessage(benchmark::State& state) {
  talv_sdk::equinoxbridge::CJsonHelper helper;
  for (auto _ : state) {
    talv_sdk::equinoxbridge::EquinoxMessage message;
    benchmark::DoNotOptimize(helper.GetEquinoxMessage(kCallEvent, message));
  }
}
BENCHMARK(BM_GetEquinoxMessage);

}  // namespace
