// 50 devices of 3 interfaces each arrive through the scripted source: the time until the
// last device's components are reported, and how long a device thread asking the
// interface map for its interfaces waits meanwhile.

#include <atomic>
#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>

#include "discovery_fixture.h"

namespace ulvor::dci::test {
namespace {

constexpr int device_count = 50;
constexpr int interfaces_per_device = 3;

// Device i is one group of three records sharing group, serial and port; only the id differs. For
// i = 4 and k = 2 the id is "G4-2", the group "G4", the serial "SERIAL0000000004" and the port
// "1-5".
void plug_all(Discovery& d) {
    for (int i = 0; i < device_count; ++i) {
        const std::string group = "G" + std::to_string(i);
        const std::string port = "1-" + std::to_string(i + 1);
        for (int k = 0; k < interfaces_per_device; ++k) {
            auto r = hid_record(group + "-" + std::to_string(k), group, qtil_pid,
                                fmt::format("SERIAL{:010d}", i), port);
            d.source->plug(r);
        }
    }
}

void BM_AllComponentsAvailable(benchmark::State& state) {
    for (auto _ : state) {
        Discovery d;
        d.start();
        plug_all(d);
        // The count waited for is the 50 devices, not the 150 interfaces plugged. Building and
        // destroying d also lie inside the timed iteration.
        if (!d.listener->wait_for("components", device_count)) {
            state.SkipWithError("components of every device did not arrive");
            return;
        }
    }
    state.counters["devices"] = device_count;
}
BENCHMARK(BM_AllComponentsAvailable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapWaitDuringDiscovery(benchmark::State& state) {
    for (auto _ : state) {
        Discovery d;
        d.start();
        std::atomic<bool> done{false};
        std::atomic<std::int64_t> longest_ns{0};
        std::atomic<std::int64_t> total_ns{0};
        std::atomic<std::int64_t> calls{0};
        // The lambda captures d and the atomics by reference, so the thread must be joined before
        // any of them leaves scope.
        std::thread reader([&] {
            while (!done.load()) {
                for (auto& device : d.enumerator->get_devices()) {
                    const auto start = std::chrono::steady_clock::now();
                    benchmark::DoNotOptimize(device->get_hid_usages());
                    const auto waited = (std::chrono::steady_clock::now() - start).count();
                    total_ns += waited;
                    ++calls;
                    // Raises the maximum: a failed exchange reloads seen, and the loop ends once
                    // the value is stored or seen is no longer smaller. With 800 stored, a wait of
                    // 1200 replaces it and one of 500 changes nothing.
                    std::int64_t seen = longest_ns.load();
                    while (waited > seen && !longest_ns.compare_exchange_weak(seen, waited)) {
                    }
                }
                std::this_thread::yield();
            }
        });
        plug_all(d);
        const bool complete = d.listener->wait_for("components", device_count);
        // Stop and join come before the result is checked, because returning with a joinable
        // std::thread would terminate the process.
        done = true;
        reader.join();
        if (!complete) {
            state.SkipWithError("components of every device did not arrive");
            return;
        }
        state.counters["longest_wait_us"] = static_cast<double>(longest_ns.load()) / 1000.0;
        // Zero calls gives 0 instead of a division by zero.
        state.counters["mean_wait_us"] =
            calls.load() > 0 ? static_cast<double>(total_ns.load()) / 1000.0 / static_cast<double>(calls.load()) : 0;
    }
}
BENCHMARK(BM_MapWaitDuringDiscovery)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ulvor::dci::test
