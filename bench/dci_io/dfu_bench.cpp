// A whole DFU update (download, finish with its processing wait, manifest and reset)
// against the simulated DFU device paced as a real full-speed device: 64-byte control
// packets, one per 1 ms frame, and the device's own poll timeouts: each 1 KiB block is
// programmed in the 5 ms its status answer gives, the manifestation in 50 ms, and the
// device stalls whatever comes sooner. Reports payload bytes per second of the transfer,
// the rate those times allow and the ratio of the two (the goal is at least 0.95), i.e.
// how little the updater, the transport and the USB I/O add; the finish (the updater's
// fixed 6 s wait after the download) and the manifestation apart, each beside its own
// budget, and the whole update's ratio. The caller only waits as the device asks, asleep.
#include <fmt/format.h>

#include <benchmark/benchmark.h>

#include <chrono>

#include "dci/common/device.h"
#include "dci/io/usb_io.h"
#include "dci/update/dfu_updater.h"
#include "dci/update/silent_update_listener.h"
#include "platform/sim/virtual_dfu_device.h"
#include "full_speed_dfu.h"
#include "usb_dfu_transport.h"

namespace {

using namespace ulvor::dci;
using ulvor::platform::sim::VirtualDfuDevice;

void DfuWholeUpdateBudgetRatio(benchmark::State& state) {
    const std::size_t blocks = 64;
    const std::size_t payload_size = std::size_t{testing::kFullSpeedBlock} * blocks;
    std::vector<std::uint8_t> payload(payload_size, 0x5A);
    const auto image = testing::make_dfu_image(payload, 0xFFFF, 0xFFFF);
    const auto budget = testing::full_speed_phase_budgets(blocks);
    testing::dfu_phases_t sum;
    int runs = 0;
    for (auto _ : state) {
        auto dfu = VirtualDfuDevice::create(testing::full_speed_dfu_device());
        retry_counters_t counters{fwu_state_e::InProgress};
        UpdateProgress progress(nullptr, std::make_shared<testing::SilentUpdateListener>());
        DfuUpdater updater(counters, progress, image);
        updater.set_transport(std::make_unique<testing::UsbDfuTransport>(
            std::make_unique<PUSBIO>(dfu->open(), kDfuInterfaceClass, kDfuInterfaceSubclass)));
        testing::DfuPhaseClock clock;
        clock.start();
        for (int r = updater.run();; r = updater.run()) {
            clock.step(updater.stage());
            if (r == DfuUpdater::kFinished) break;
        }
        const auto phases = clock.phases();
        sum.transfer += phases.transfer;
        sum.finish += phases.finish;
        sum.manifest += phases.manifest;
        if (counters.state != fwu_state_e::Succeeded || dfu->image() != payload || !dfu->manifested()) {
            state.SkipWithError("the update failed");
            return;
        }
        if (dfu->early_requests() != 0) {
            state.SkipWithError("the device was spoken to before its poll timeout had passed");
            return;
        }
        ++runs;
    }
    const testing::dfu_phases_t mean{sum.transfer / runs, sum.finish / runs, sum.manifest / runs};
    state.counters["payload_Bps"] = static_cast<double>(payload_size) / mean.transfer.count();
    state.counters["budget_Bps"] = static_cast<double>(payload_size) / budget.transfer.count();
    state.counters["budget_ratio"] = budget.total().count() / mean.total().count();
    testing::report_phases(state, mean, budget);
    fmt::print("DFU update: transfer {:.3f} s (budget {:.3f} s, ratio {:.3f}, goal: at least 0.95), finish wait {:.3f} s "
               "(budget {:.3f} s), manifestation {:.3f} s (budget {:.3f} s), whole {:.3f}\n",
               mean.transfer.count(), budget.transfer.count(), budget.transfer.count() / mean.transfer.count(),
               mean.finish.count(), budget.finish.count(), mean.manifest.count(), budget.manifest.count(),
               budget.total().count() / mean.total().count());
}
BENCHMARK(DfuWholeUpdateBudgetRatio)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
