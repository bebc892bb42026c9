// A benchmark program with one flow that works and one that fails, run through the shared main.
#include <benchmark/benchmark.h>

namespace {

void BM_Sound(benchmark::State& state) {
  int sum = 0;
  for (auto _ : state) benchmark::DoNotOptimize(sum += 1);
}
BENCHMARK(BM_Sound);

void BM_Broken(benchmark::State& state) {
  for (auto _ : state) {
    state.SkipWithError("the flow never finished");
    break;
  }
}
BENCHMARK(BM_Broken);

}  // namespace
