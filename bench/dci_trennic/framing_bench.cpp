// Framing and filtering of Trennic datagrams with 86 payload bytes, 10^5 per run: a plain
// payload and one of 0x10 bytes only (every byte escaped, four reports instead of two).
// Reports the time per datagram and the allocations per datagram of each half.

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "dci/common/checksum.h"
#include "dci/trennic/trennic_datagram_io.h"

namespace {

std::atomic<std::size_t> allocations{0};

}  // namespace

// The replaced global allocation functions count every allocation; they pair malloc with
// free themselves, which the compiler cannot tell from a mismatched new and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace ulvor::dci {
namespace {

constexpr int datagrams_per_run = 100000;
constexpr std::size_t payload_size = 86;
constexpr std::size_t report_size = 64;

std::vector<std::uint8_t> datagram(std::uint8_t fill) {
    std::vector<std::uint8_t> payload(payload_size, fill);
    payload[0] = 0xEF;  // Trennic_Flash_GetKey's answer: its row has 86 bytes
    payload[1] = 0xE3;
    payload[2] = 0x01;
    std::vector<std::uint8_t> d(12 + payload.size(), 0x00);
    const std::uint8_t header[12] = {0xEF, 0xBE, 0x01, 0x00, 0x00, 0x04, 0x05, 0x00, payload_size, 0x00,
                                     crc8(payload.data(), payload.size()), 0x00};
    std::copy(std::begin(header), std::end(header), d.begin());
    std::copy(payload.begin(), payload.end(), d.begin() + 12);
    return d;
}

std::vector<packet_t> reports_of(const std::vector<std::uint8_t>& stream) {
    std::vector<packet_t> reports;
    for (std::size_t at = 0; at < stream.size(); at += report_size - 2) {
        const std::size_t n = std::min(report_size - 2, stream.size() - at);
        packet_t r{trennic_base_report_id, static_cast<std::uint8_t>(n)};
        r.insert(r.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                 stream.begin() + static_cast<std::ptrdiff_t>(at + n));
        r.resize(report_size, 0x00);
        reports.push_back(std::move(r));
    }
    return reports;
}

void BM_Frame(benchmark::State& state) {
    const auto d = datagram(static_cast<std::uint8_t>(state.range(0)));
    std::size_t allocs = 0;
    for (auto _ : state) {
        const std::size_t before = allocations.load();
        for (int i = 0; i < datagrams_per_run; ++i) {
            auto stream = trennic_frame_stream(d);
            benchmark::DoNotOptimize(stream.data());
        }
        allocs += allocations.load() - before;
    }
    const double count = static_cast<double>(state.iterations()) * datagrams_per_run;
    state.counters["ns_per_datagram"] =
        benchmark::Counter(count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_datagram"] = static_cast<double>(allocs) / count;
}

void BM_Filter(benchmark::State& state) {
    const auto d = datagram(static_cast<std::uint8_t>(state.range(0)));
    const auto reports = reports_of(trennic_frame_stream(d));
    const auto type = std::make_shared<TrennicPelnarparserDatagramType>(trennic_base_report_id);
    const TrennicPacketFilter filter(type, trennic_command_info_t{{0xEF, 0xE3, 0x01}, 86, "[]"});
    // The broker hands the filter the reports collected so far, one more each time.
    std::vector<std::vector<packet_t>> steps;
    for (std::size_t n = 1; n <= reports.size(); ++n) {
        steps.emplace_back(reports.begin(), reports.begin() + static_cast<std::ptrdiff_t>(n));
    }
    std::size_t allocs = 0;
    for (auto _ : state) {
        const std::size_t before = allocations.load();
        for (int i = 0; i < datagrams_per_run; ++i) {
            for (const auto& step : steps) {
                auto r = filter(step);
                benchmark::DoNotOptimize(r);
            }
        }
        allocs += allocations.load() - before;
    }
    const double count = static_cast<double>(state.iterations()) * datagrams_per_run;
    state.counters["reports"] = static_cast<double>(reports.size());
    state.counters["ns_per_datagram"] =
        benchmark::Counter(count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_datagram"] = static_cast<double>(allocs) / count;
}

// Argument: the payload's fill byte (0x42 plain, 0x10 all escaped).
BENCHMARK(BM_Frame)->Arg(0x42)->Arg(0x10)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Filter)->Arg(0x42)->Arg(0x10)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace ulvor::dci
