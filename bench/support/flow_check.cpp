#include "flow_check.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace ulvor::bench {
namespace {

// Shows every run on the reporter it wraps and keeps the runs whose flow failed.
class FlowCheckReporter : public benchmark::BenchmarkReporter {
 public:
  explicit FlowCheckReporter(benchmark::BenchmarkReporter& shown) : shown_(shown) {}

  bool ReportContext(const Context& context) override {
    // The library gives its streams to the reporter it is handed, which is this one.
    shown_.SetOutputStream(&GetOutputStream());
    shown_.SetErrorStream(&GetErrorStream());
    return shown_.ReportContext(context);
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.error_occurred) failed_.emplace_back(r.benchmark_name(), r.error_message);
    }
    shown_.ReportRuns(runs);
  }

  void Finalize() override { shown_.Finalize(); }

  const std::vector<std::pair<std::string, std::string>>& failed() const { return failed_; }

 private:
  benchmark::BenchmarkReporter& shown_;
  std::vector<std::pair<std::string, std::string>> failed_;
};

}  // namespace

int runBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter* display) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FlowCheckReporter check(display != nullptr ? *display : *benchmark::CreateDefaultDisplayReporter());
  benchmark::RunSpecifiedBenchmarks(&check);
  benchmark::Shutdown();
  for (const auto& [name, message] : check.failed()) {
    std::fprintf(stderr, "benchmark %s failed: %s\n", name.c_str(), message.c_str());
  }
  return check.failed().empty() ? 0 : 1;
}

}  // namespace ulvor::bench
