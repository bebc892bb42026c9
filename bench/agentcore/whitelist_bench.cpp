// The firmware status of 20 connected headsets against the built-in whitelist, as the
// agent works it out on each connect: one pass over all 20 per iteration.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "AgentCore/DeviceWhiteList.h"
#include "CoreUtil/ILogHub.h"

using namespace ulvor::ulvorlink;

namespace {

struct Headset {
  std::string name;
  std::string firmware;
};

// Twenty headsets of the table's models, at their newest, an older listed or a newer
// firmware, some with a count suffix.
std::vector<Headset> headsets() {
  std::vector<Headset> out;
  const auto& table = builtInDeviceWhiteList();
  for (auto it = table.begin(); out.size() < 20; ++it) {
    if (it == table.end()) it = table.begin();
    const auto& versions = it->second;
    const auto n = out.size();
    const auto& firmware = n % 3 == 0 ? versions.back() : versions.front();
    out.push_back({n % 4 == 0 ? it->first + "(2)" : it->first, firmware});
  }
  return out;
}

void BM_FirmwareStatusOf20Headsets(benchmark::State& state) {
  CDeviceWhiteList list(builtInDeviceWhiteList(), std::chrono::milliseconds(0));
  const auto all = headsets();
  for (auto _ : state) {
    for (const auto& h : all) benchmark::DoNotOptimize(list.GetDeviceFWStatus(h.name, h.firmware));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
  state.counters["per_headset"] =
      benchmark::Counter(static_cast<double>(state.iterations() * all.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FirmwareStatusOf20Headsets);

}  // namespace
