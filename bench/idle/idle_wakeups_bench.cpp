// Idle wake-ups, counted as the context switches (voluntary and involuntary) of every
// thread over a window with nothing to do: UlvorlinkAgent on a fresh data root with no
// device, talv-sdk-host on a fresh PROGRAMDATA and registry, and the device library's
// enumerator with 0, 20 and 50 simulated Quelb busylights (the agent's device threads). Each
// prints wake-ups per second beside its goal (one for the device library, 0.2 for the agent,
// 1.3 for the host), and the programs their resident memory and threads after the window
// beside theirs (25 MiB, 12) and the time from SIGTERM to their exit. --idle_window=SECONDS
// sets the window (60 unless told).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "SdkTestSupport/FixedPortLock.h"
#include "discovery_fixture.h"
#include "dci/common/product_ids.h"
#include "flow_check.h"
#include "platform/sim/child_program.h"
#include "platform/sim/temp_folder.h"
#include "quelb_simulator.h"

namespace {

namespace fs = std::filesystem;
using ulvor::platform::sim::TempFolder;

std::chrono::seconds window{60};
// Start-up work (the first scans, the certificate, the device queries) ends before the window.
constexpr std::chrono::seconds kSettle{2};
// The goals: wake-ups a second for the device library, the agent with no device, and the
// host (whose secure IPC pass every 800 ms its protocol fixes); each program's resident
// memory and threads when idle with no device.
constexpr double kGoalPerSecond = 1.0;
constexpr double kAgentGoalPerSecond = 0.2;
constexpr double kHostGoalPerSecond = 1.3;
constexpr double kGoalResidentMiB = 25;
constexpr double kGoalThreads = 12;
// The UI port talv-sdk-host listens on; its tests take turns on it.
constexpr std::uint16_t kHostUiPort = 41090;
// The agent's UI port, whose lock the tests that start an agent hold.
constexpr std::uint16_t kAgentUiPort = 58009;

// The context switches of every thread of the process but `skip`.
long long switches(pid_t pid, pid_t skip = 0) {
  long long total = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), ec)) {
    if (skip != 0 && task.path().filename() == std::to_string(skip)) continue;
    std::ifstream in(task.path() / "status");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::atoll(line.substr(line.find(':') + 1).c_str());
    }
  }
  return total;
}

using Program = ulvor::platform::sim::ChildProgram;

// SIGTERM, then the time until the program has exited; negative when it did not exit with
// status 0 within ten seconds.
double stopMilliseconds(Program& program) {
  if (program.stop(SIGTERM, std::chrono::seconds(10)) != 0) return -1;
  return program.stop_took().count();
}

std::string freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(s);
  return std::to_string(ntohs(a.sin_port));
}

// The process's resident memory in MiB and its threads, from its status.
std::pair<double, double> residentAndThreads(pid_t pid) {
  double residentKiB = 0, threads = 0;
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) residentKiB = std::atof(line.substr(6).c_str());
    if (line.rfind("Threads:", 0) == 0) threads = std::atof(line.substr(8).c_str());
  }
  return {residentKiB / 1024, threads};
}

// A program's resident memory and threads once it has idled, beside their goals.
void countSize(benchmark::State& state, pid_t pid) {
  const auto [resident, threads] = residentAndThreads(pid);
  state.counters["rss_mib"] = resident;
  state.counters["goal_rss_mib"] = kGoalResidentMiB;
  state.counters["threads"] = threads;
  state.counters["goal_threads"] = kGoalThreads;
}

// Counts the process's wake-ups over the window and reports them per second.
void countIdle(benchmark::State& state, pid_t pid, pid_t skip = 0, double goal = kGoalPerSecond) {
  std::this_thread::sleep_for(kSettle);
  const auto before = switches(pid, skip);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(window);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double perSecond = static_cast<double>(switches(pid, skip) - before) / seconds;
  state.SetIterationTime(seconds);
  state.counters["wakeups_per_s"] = perSecond;
  state.counters["goal_per_s"] = goal;
  state.counters["of_goal"] = perSecond / goal;
}

void BM_AgentIdle(benchmark::State& state) {
  for (auto _ : state) {
    // An agent run as root takes the machine's single-instance mark, whatever its data root:
    // it takes its turn with the agents the tests start, which all hold the UI port's lock.
    sdk_test::FixedPortLock agentTurn(kAgentUiPort);
    TempFolder root("ulvor-idle-agent");
    const auto data = root / "Ulvor" / "Ulvorlink";
    fs::create_directories(data);
    std::ofstream(data / "appsettings.json") << R"({"values":{"SRV_AGENTCORESERVICE_PORT":")" + freePort() + R"("}})";
    fs::create_directories(root / "run");
    Program agent(AGENT_PATH, {"--console", "--make-certificate"},
                  {{"ALLUSERSPROFILE", root.path().string()}, {"XDG_RUNTIME_DIR", (root / "run").string()}});
    if (!agent.wait_for_line_holding("serves the UI on", std::chrono::seconds(30))) {
      state.SkipWithError("the agent never served the UI");
      return;
    }
    countIdle(state, agent.pid(), 0, kAgentGoalPerSecond);
    countSize(state, agent.pid());
    const double exitMs = stopMilliseconds(agent);
    if (exitMs < 0) {
      state.SkipWithError("the agent did not exit cleanly on SIGTERM");
      return;
    }
    state.counters["sigterm_exit_ms"] = exitMs;
  }
}
BENCHMARK(BM_AgentIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_SdkHostIdle(benchmark::State& state) {
  for (auto _ : state) {
    // The host listens on its UI port and the web listeners' ports: every one is held, so
    // that no test of the same machine finds one taken while the host idles.
    sdk_test::FixedPortLock port(kHostUiPort);
    std::vector<std::unique_ptr<sdk_test::FixedPortLock>> webPorts;
    for (std::uint16_t p = 41081; p <= 41088; ++p) webPorts.push_back(std::make_unique<sdk_test::FixedPortLock>(p));
    TempFolder root("ulvor-idle-host");
    for (const char* folder : {"ProgramData", "Registry", "home", "run"}) fs::create_directories(root / folder);
    Program host(HOST_PATH, {"--make-certificate"},
                 {{"PROGRAMDATA", (root / "ProgramData").string()},
                  // The web listeners' TLS pair is looked for under ALLUSERSPROFILE, where
                  // --make-certificate writes it when both name one folder.
                  {"ALLUSERSPROFILE", (root / "ProgramData").string()},
                  {"ULVOR_REGISTRY_ROOT", (root / "Registry").string()},
                  {"HOME", (root / "home").string()},
                  {"LOCALAPPDATA", (root / "home").string()},
                  {"XDG_RUNTIME_DIR", (root / "run").string()}});
    if (!host.wait_for_line_holding("ready", std::chrono::seconds(30))) {
      state.SkipWithError("talv-sdk-host never said ready");
      return;
    }
    countIdle(state, host.pid(), 0, kHostGoalPerSecond);
    countSize(state, host.pid());
    const double exitMs = stopMilliseconds(host);
    if (exitMs < 0) {
      state.SkipWithError("talv-sdk-host did not exit cleanly on SIGTERM");
      return;
    }
    state.counters["sigterm_exit_ms"] = exitMs;
    state.counters["sigterm_goal_ms"] = 50;
  }
}
BENCHMARK(BM_SdkHostIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The agent's device library with n busylights present: every thread of this process but
// the one that counts.
void BM_DeviceLibraryIdleWithBusylights(benchmark::State& state) {
  using namespace ulvor::dci;
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::unique_ptr<ulvor::dci::testing::QuelbSimulator>> simulators;
    test::Discovery d;
    for (int i = 0; i < n; ++i) {
      const std::string serial = fmt::format("QB{:014d}", i);
      auto& sim = *simulators.emplace_back(std::make_unique<ulvor::dci::testing::QuelbSimulator>(serial, std::array<std::uint8_t, 3>{1, 0, 3}));
      scripted_interface_t r;
      r.kind = scripted_interface_t::kind_e::hid;
      r.id = "quelb-" + std::to_string(i);
      r.device_group = "G-" + serial;
      r.port_path = fmt::format("1-{}", i + 1);
      r.hardware_id.vendor_id = ulvor_vendor_id;
      r.hardware_id.product_id = quelb_product_ids[0];
      r.hardware_id.product_name = "Busylight";
      r.hardware_id.serial_number = serial;
      r.usages = {{0xFF00, 0x0001}};
      r.create_raw_io = [&sim]() -> std::unique_ptr<RawDeviceIO> { return sim.open_io(); };
      r.create_hid_io = [&sim]() -> std::unique_ptr<HIDDeviceIO> { return sim.open_io(); };
      d.source->plug(r);
    }
    d.start();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (d.enumerator->get_devices().size() < static_cast<std::size_t>(n) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (d.enumerator->get_devices().size() != static_cast<std::size_t>(n)) {
      state.SkipWithError("not every busylight was found");
      return;
    }
    countIdle(state, ::getpid(), static_cast<pid_t>(::syscall(SYS_gettid)));
    state.counters["devices"] = n;
  }
}
BENCHMARK(BM_DeviceLibraryIdleWithBusylights)->Arg(0)->Arg(20)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--idle_window=", 14) == 0) {
      window = std::chrono::seconds(std::max(1, std::atoi(argv[i] + 14)));
      continue;
    }
    rest.push_back(argv[i]);
  }
  rest.push_back(nullptr);
  return ulvor::bench::runBenchmarks(static_cast<int>(rest.size()) - 1, rest.data());
}
