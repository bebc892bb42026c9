// One URL against a 50-entry bypass list; an uncached details query against the loopback
// directory beside a cached one. Prints how many cached answers one query costs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "flow_check.h"
#include "dirlookup/bypass.h"
#include "dirlookup/user_details.h"

namespace {

void BM_BypassFiftyEntries(benchmark::State& state) {
  std::string list;
  for (int i = 0; i < 50; ++i) list += (i % 2 ? "*.site" : "10.") + std::to_string(i) + (i % 2 ? ".example;" : ".*;");
  const std::string url = "https://www.unlisted-host.example.org/some/path?query=1";
  for (auto _ : state) benchmark::DoNotOptimize(ldapconnect::isProxyBypassed(list, url));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BypassFiftyEntries);

// The fixture's slapd and KDC for the whole run; stopped when the program ends.
class Directory {
 public:
  Directory() {
    char pattern[] = "/tmp/dirlookup-bench-XXXXXX";
    folder_ = mkdtemp(pattern);
    const std::string cmd = std::string(DIRLOOKUP_NODE) + " " + DIRLOOKUP_FIXTURE + " " + folder_.string();
    child_ = popen(cmd.c_str(), "w");
    const auto ready = folder_ / "ready.json";
    for (int i = 0; i < 300 && !std::filesystem::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(ready);
    std::stringstream text;
    text << in.rdbuf();
    // {"LOCALAPPDATA":"...","KRB5_CONFIG":"...","KRB5CCNAME":"..."}: plain strings without escapes.
    std::string s = text.str();
    for (size_t at = 0; (at = s.find('"', at)) != std::string::npos;) {
      const size_t keyEnd = s.find('"', at + 1);
      const size_t valueStart = s.find('"', keyEnd + 1);
      const size_t valueEnd = s.find('"', valueStart + 1);
      if (keyEnd == std::string::npos || valueEnd == std::string::npos) break;
      setenv(s.substr(at + 1, keyEnd - at - 1).c_str(), s.substr(valueStart + 1, valueEnd - valueStart - 1).c_str(), 1);
      ok_ = true;
      at = valueEnd + 1;
    }
  }
  ~Directory() {
    if (child_ != nullptr) pclose(child_);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  bool ok() const { return ok_; }

 private:
  std::filesystem::path folder_;
  FILE* child_ = nullptr;
  bool ok_ = false;
};

Directory& directory() {
  static Directory d;
  return d;
}

void BM_DetailsUncached(benchmark::State& state) {
  if (!directory().ok()) return state.SkipWithError("the directory fixture did not start");
  int64_t now = 1;
  // Every call is a day later than the last, so every call queries.
  ldapconnect::UserDetailsImpl details([&now] { return now += 25LL * 36000000000LL; });
  for (auto _ : state) {
    if (details.getUserDetails() != 0) return state.SkipWithError("the directory query failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetailsUncached)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DetailsCached(benchmark::State& state) {
  if (!directory().ok()) return state.SkipWithError("the directory fixture did not start");
  ldapconnect::UserDetailsImpl details;
  if (details.getUserDetails() != 0) return state.SkipWithError("the directory query failed");
  for (auto _ : state) benchmark::DoNotOptimize(details.getUserDetails());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetailsCached);

// Keeps each run's rate to print the cached-to-uncached ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end() && !r.error_occurred) rates_[r.run_name.function_name] = it->second;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto u = rates_.find("BM_DetailsUncached"), c = rates_.find("BM_DetailsCached");
    if (u != rates_.end() && c != rates_.end() && u->second > 0) {
      std::printf("details queries a second: uncached %.1f, cached %.0f, ratio %.0f\n", double(u->second),
                  double(c->second), double(c->second) / double(u->second));
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return ulvor::bench::runBenchmarks(argc, argv, &reporter);
}
