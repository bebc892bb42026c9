// Log lines per second through the agent's log hub: to the rotating log file, and to a
// null sink (the hub's own cost: context trimming, response formatting, registry
// look-up and flush threshold).
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "flow_check.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IConfigFileData.h"
#include "CoreUtil/ILogHub.h"

namespace {

using namespace ulvor::ulvorlink;

const std::string kContext = "ulvor::ulvorlink::AgentCore::Execute";
const std::string kText = "Device 0x0b0e:0x24c8 attached, firmware 1.12.345, state 3";

std::filesystem::path gFolder;

// spdlog keeps a logger per project name for the life of the process, and a benchmark
// function runs several times: each hub is made once.
std::shared_ptr<ILogHub> configuredHub(const std::string& project) {
  ICoreUtils::ILoadCoreUtils();
  ICoreUtils::getConfigFileData()->readConfigFile({{"project_name", project},
                                                   {"log_filepath", (gFolder / "").string()},
                                                   {"log_filename", project},
                                                   {"log_level", "INFO"}});
  auto hub = ICoreUtils::getLogHub();
  hub->configure();
  return hub;
}

void BM_LogToRotatingFile(benchmark::State& state) {
  static const auto hub = configuredHub("BenchFile");
  for (auto _ : state) hub->log(kLogInfo, kContext, kText);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogToRotatingFile);

void BM_LogToNullSink(benchmark::State& state) {
  static const auto hub = [] {
    auto h = configuredHub("BenchNull");
    // The hub looks its logger up by name at every line: put one with a null sink there.
    spdlog::drop("BenchNull");
    auto logger = std::make_shared<spdlog::logger>("BenchNull", std::make_shared<spdlog::sinks::null_sink_mt>());
    logger->set_level(spdlog::level::info);
    spdlog::register_logger(logger);
    return h;
  }();
  for (auto _ : state) hub->log(kLogInfo, kContext, kText);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogToNullSink);

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = (std::filesystem::temp_directory_path() / "coreutil-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  gFolder = pattern;
  setenv("ALLUSERSPROFILE", pattern.c_str(), 1);  // the loader's services look there
  const int status = ulvor::bench::runBenchmarks(argc, argv);
  spdlog::shutdown();
  std::error_code ec;
  std::filesystem::remove_all(gFolder, ec);
  return status;
}
