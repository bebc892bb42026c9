// Task queue throughput (post from one thread, run on the worker) and how late timed tasks
// run against their deadline.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <vector>

#include "dci/common/task_queue.h"
#include "dci/common/worker_thread.h"

namespace {

using namespace std::chrono_literals;
using ulvor::dci::TaskQueue;
using ulvor::dci::WorkerThread;

void BM_TaskQueuePostRun(benchmark::State& state) {
    const auto batch = static_cast<int>(state.range(0));
    TaskQueue queue;
    WorkerThread worker("bench", queue.sync_token());
    worker.start([&] { queue.run(worker); });
    for (auto _ : state) {
        std::atomic<int> left{batch};
        std::promise<void> done;
        for (int i = 0; i < batch; ++i) {
            queue.post([&] {
                if (left.fetch_sub(1) == 1) {
                    done.set_value();
                }
            });
        }
        done.get_future().wait();
    }
    worker.stop();
    queue.reset();
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_TaskQueuePostRun)->Arg(1)->Arg(1000)->UseRealTime();

void BM_TaskQueuePollSingleThread(benchmark::State& state) {
    TaskQueue queue;
    int ran = 0;
    for (auto _ : state) {
        queue.post([&] { ++ran; });
        queue.wait_next(0ms)();
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TaskQueuePollSingleThread);

// Lateness of a delayed task: time from its deadline to the moment it runs on the worker.
void BM_TimerJitter(benchmark::State& state) {
    const auto delay = std::chrono::milliseconds(state.range(0));
    TaskQueue queue;
    WorkerThread worker("bench", queue.sync_token());
    worker.start([&] { queue.run(worker); });
    std::vector<double> late_us;
    for (auto _ : state) {
        std::promise<std::chrono::steady_clock::time_point> ran;
        const auto due = std::chrono::steady_clock::now() + delay;
        queue.post_delayed([&] { ran.set_value(std::chrono::steady_clock::now()); }, delay);
        const auto at = ran.get_future().get();
        late_us.push_back(std::chrono::duration<double, std::micro>(at - due).count());
    }
    worker.stop();
    queue.reset();
    std::sort(late_us.begin(), late_us.end());
    if (!late_us.empty()) {
        state.counters["late_p50_us"] = late_us[late_us.size() / 2];
        state.counters["late_p99_us"] = late_us[std::min(late_us.size() - 1, late_us.size() * 99 / 100)];
        state.counters["late_max_us"] = late_us.back();
    }
}
BENCHMARK(BM_TimerJitter)->Arg(1)->Arg(10)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
