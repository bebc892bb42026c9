// The Teams adapter's reading of Teams' log: a tail pass over 200 000 realistic lines
// with the adapter's handlers on RE2, beside the same expressions on std::regex over
// 20 000 of the same lines in the same run (lines per second, and the ratio); and the backward scan of a 100 MB log
// without a presence entry (time, and the process's peak resident size).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "flow_check.h"
#include "TeamsBridge/CMSTeamsLogStatus.h"
#include "TeamsBridge/CTeamsBridge.h"
#include "TeamsBridge/TeamsLogPatterns.h"
#include "platform/talvsdk/CallControlSessions.h"

namespace {

namespace fs = std::filesystem;
using namespace talv_sdk::teams_bridge;

constexpr int kRe2Lines = 200000;
// std::regex takes some 30 us a line: a tenth of the lines keeps the run short.
constexpr int kStdRegexLines = 20000;

fs::path logFolder() {
  static const fs::path folder = [] {
    const fs::path root = fs::temp_directory_path() / ("ulvor-teams-bench-" + std::to_string(::getpid()));
    const fs::path logs = root / "AppData/Local/Packages/MSTeams_x/LocalCache/Microsoft/MSTeams/Logs";
    fs::create_directories(logs);
    ::setenv("USERPROFILE", root.c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("ulvor-teams-bench-" + std::to_string(::getpid())), ec);
    });
    return logs;
  }();
  return folder;
}

// Teams' lines as it writes them in a call-heavy hour: mostly other components'
// entries, now and then a call, a device change, a notification or a presence.
std::string realisticLines(int count) {
  std::string out;
  char id[40];
  for (int i = 0; i < count; ++i) {
    out += "2024-05-01T10:00:00.";
    out += std::to_string(100 + i % 900);
    out += "Z Inf\t";
    switch (i % 50) {
      case 0:
        std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", i, i);
        out += "HfpVoipCallCoordinatorImpl: reportIncomingCall for callId: " + std::string(id);
        break;
      case 10:
        std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", i - 10, i - 10);
        out += "HfpVoipCallCoordinatorImpl: reportCallEnded for callId: " + std::string(id);
        break;
      case 20: out += "SignalAudioOutputDeviceChanged: Headset Earphone (Kovra 75 Headset)"; break;
      case 30: out += "Received Action: UserPresenceAction: {source: user, availability: Busy}"; break;
      default:
        out += "[calling-stack] CallingAgent: updateDeviceState session=8f1c2a state=connected quality=good "
               "jitter=3 packetLoss=0.0 rtt=41 codec=SILK bitrate=36000";
    }
    out += "\n";
  }
  return out;
}

std::shared_ptr<CTeamsBridge> makeBridge() {
  // No worker: the benchmark drives the reader and the handlers on its own thread.
  talv::callcontrol::sdk::SetNextCreation(talv::callcontrol::sdk::NextCreation::NoObject);
  return std::make_shared<CTeamsBridge>(nullptr, "Microsoft Teams", "1", "Microsoft");
}

// The handlers' expressions in ECMAScript on std::regex, tried on each line in the
// handlers' order.
struct StdRegexHandlers {
  std::vector<std::regex> patterns;
  StdRegexHandlers() {
    for (const auto p : kEcmaPatterns) patterns.emplace_back(std::string(p), std::regex::ECMAScript);
  }
  std::size_t onLine(std::string_view line) const {
    std::size_t found = 0;
    std::match_results<std::string_view::const_iterator> m;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      if (i == static_cast<std::size_t>(TeamsPattern::CallIdFormat)) continue;
      found += std::regex_search(line.begin(), line.end(), m, patterns[i]);
    }
    return found;
  }
};

void tailPass(benchmark::State& state, bool onRe2) {
  const fs::path log = logFolder() / "MSTeams_tail.log";
  const int count = onRe2 ? kRe2Lines : kStdRegexLines;
  const std::string lines = realisticLines(count);
  const auto bridge = makeBridge();
  const StdRegexHandlers stdHandlers;
  std::size_t found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(log, std::ios::binary | std::ios::trunc) << "2024-05-01T09:59:59.000Z Info Teams started\n";
    CMSTeamsLogStatus reader(nullptr);
    if (onRe2) {
      reader.SetPresenceCallback([&](const std::string& t, std::string& p, bool& k) { bridge->SearchPresenceUpdate(t, p, k); });
      reader.SetLogLineCallback([&](std::string_view line) { bridge->ProcessLogLine(line); });
    } else {
      reader.SetPresenceCallback([](const std::string&, std::string&, bool&) {});
      reader.SetLogLineCallback([&](std::string_view line) { found += stdHandlers.onLine(line); });
    }
    // The first pass reads only the last window; the timed one then reads all that came.
    reader.FetchSPPresenceAndCallStatesFromLogsForTeams();
    std::ofstream(log, std::ios::binary | std::ios::app) << lines;
    state.ResumeTiming();
    reader.FetchSPPresenceAndCallStatesFromLogsForTeams();
  }
  benchmark::DoNotOptimize(found);
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

void BM_TailPassRe2(benchmark::State& state) { tailPass(state, true); }
void BM_TailPassStdRegex(benchmark::State& state) { tailPass(state, false); }

void BM_BackwardScanOf100MBWithoutPresence(benchmark::State& state) {
  const fs::path log = logFolder() / "MSTeams_big.log";
  {
    std::ofstream out(log, std::ios::binary | std::ios::trunc);
    const std::string chunk = realisticLines(1000);
    std::string block;
    for (std::size_t i = 0; i < 100; ++i) block += chunk;
    // Without a presence entry anywhere.
    std::string::size_type at;
    while ((at = block.find("UserPresenceAction")) != std::string::npos) block.replace(at, 18, "UserProfileAction_");
    for (std::size_t written = 0; written < 100u * 1024 * 1024; written += block.size()) out << block;
  }
  const auto bridge = makeBridge();
  for (auto _ : state) {
    CMSTeamsLogStatus reader(nullptr);
    reader.SetPresenceCallback([&](const std::string& t, std::string& p, bool& k) { bridge->SearchPresenceUpdate(t, p, k); });
    reader.SetLogLineCallback([](std::string_view) {});
    benchmark::DoNotOptimize(reader.FetchSPPresenceFromLogsForTeams());
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  fs::remove(log);
}

BENCHMARK(BM_TailPassRe2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TailPassStdRegex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackwardScanOf100MBWithoutPresence)->Unit(benchmark::kMillisecond);

// Prints RE2's lines per second over std::regex's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      const auto rate = r.counters.find("lines/s");
      if (rate == r.counters.end()) continue;
      if (r.benchmark_name() == "BM_TailPassRe2") re2 = rate->second.value;
      if (r.benchmark_name() == "BM_TailPassStdRegex") stdRegex = rate->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (re2 > 0 && stdRegex > 0) std::printf("tail pass lines per second, RE2 / std::regex: %.2f\n", re2 / stdRegex);
  }
  double re2 = 0, stdRegex = 0;
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return ulvor::bench::runBenchmarks(argc, argv, &reporter);
}
