// Throughput of the stored-text encryption (MB/s of plain text) and of version
// comparison (comparisons per second).
#include <benchmark/benchmark.h>

#include <iostream>
#include <string>

#include "CoreUtil/CEncryptDecryptData.h"
#include "CoreUtil/StringUtil.h"

namespace {

using ulvor::ulvorlink::CEncryptDecryptData;
using ulvor::ulvorlink::StringUtil;

std::string jsonText(std::size_t size) {
  std::string text = "{\"TenantSetting\":\"";
  text += std::string(size > 20 ? size - 20 : 0, 'x');
  text += "\"}";
  return text;
}

void BM_Encrypt(benchmark::State& state) {
  CEncryptDecryptData crypt;
  const std::string text = jsonText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(crypt.encrypt(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Encrypt)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

void BM_Decrypt(benchmark::State& state) {
  CEncryptDecryptData crypt;
  const std::string text = jsonText(static_cast<std::size_t>(state.range(0)));
  const std::string record = crypt.encrypt(text);
  // decrypt reports each attempt on standard output; keep it out of the figures.
  std::cout.setstate(std::ios::failbit);
  for (auto _ : state) benchmark::DoNotOptimize(crypt.decrypt(record));
  std::cout.clear();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Decrypt)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

void BM_CompareVersionTexts(benchmark::State& state) {
  const std::string pairs[][2] = {{"1.12.345", "1.12.344"}, {"2.0", "10.0"}, {"3.4.5.6", "3.4.5"}, {"1.2", "1.2.0.9"}};
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& p = pairs[i++ % 4];
    benchmark::DoNotOptimize(StringUtil::CompareVersion(p[0], p[1]));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CompareVersionTexts);

void BM_CompareSupportedFWVersions(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(StringUtil::CompareSupportedFWVersions("1.5.0", "1.0.0", "2.0.0"));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CompareSupportedFWVersions);

}  // namespace
