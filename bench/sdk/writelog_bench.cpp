// The caller's cost of the SDK log's long writeLog form, from four threads at once:
// formatting and queueing only, the file is written by the log's worker thread.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "LogHub/CLogHub.h"

namespace {

using talv_sdk::loghub::CLogHub;

std::shared_ptr<CLogHub> g_log;
std::filesystem::path g_root;

void BM_WriteLog(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_root = std::filesystem::temp_directory_path() / ("ulvor-writelog-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(g_root);
    ::setenv("PROGRAMDATA", g_root.c_str(), 1);
    g_log = std::make_shared<CLogHub>("WriteLogBench", true, "Debug");
  }
  const std::string text = "Setting Device Headset A to state Connected";
  for (auto _ : state) {
    g_log->writeLog(talv_sdk::loghub::LOG_INFO, "talv_sdk::softphone_hub::CSoftphoneHub::NotifyDeviceState", 42,
                    text);
  }
  if (state.thread_index() == 0) {
    g_log->resetLogHub();
    g_log.reset();
    std::filesystem::remove_all(g_root);
  }
}
BENCHMARK(BM_WriteLog)->Threads(4)->UseRealTime();

}  // namespace
