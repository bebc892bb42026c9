// CRC and MD5 throughput in bytes per second over a firmware-sized buffer.

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "dci/common/checksum.h"

namespace {

std::vector<std::uint8_t> buffer(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    return data;
}

template <typename F>
void run(benchmark::State& state, F checksum) {
    const auto data = buffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(checksum(data.data(), data.size()));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Crc8(benchmark::State& state) { run(state, ulvor::dci::crc8); }
void BM_Crc16(benchmark::State& state) { run(state, ulvor::dci::crc16_ccitt); }
void BM_Crc32(benchmark::State& state) { run(state, ulvor::dci::crc32); }
void BM_Md5(benchmark::State& state) {
    run(state, [](const std::uint8_t* d, std::size_t n) {
        std::array<std::uint8_t, 16> digest{};
        return ulvor::dci::md5_digest(d, static_cast<std::uint32_t>(n), digest.data());
    });
}

BENCHMARK(BM_Crc8)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_Crc16)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_Crc32)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_Md5)->Arg(1 << 20);

}  // namespace
