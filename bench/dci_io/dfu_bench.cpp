// DFU download to the simulated DFU device, whose byte budget is one transfer-size block
// per block time: the throughput reached as a ratio of that budget (the goal is at least
// 0.95), i.e. how little the updater, the transport and the USB I/O add per block.
#include <benchmark/benchmark.h>

#include <chrono>

#include "dci/common/device.h"
#include "dci/io/usb_io.h"
#include "dci/update/dfu_updater.h"
#include "platform/sim/virtual_dfu_device.h"
#include "usb_dfu_transport.h"

namespace {

using namespace ulvor::dci;
using ulvor::platform::sim::VirtualDfuDevice;

class SilentListener : public UpdateListener {
public:
    void update_started(std::shared_ptr<Device>, const update_status_t&) override {}
    void update_progress(std::shared_ptr<Device>, const update_status_t&) override {}
    void component_update_complete(std::shared_ptr<Device>, const update_status_t&) override {}
    void update_complete(std::shared_ptr<Device>, const update_status_t&) override {}
    bool can_proceed_with_update(std::shared_ptr<Device>, const update_status_t&) override { return true; }
};

void DfuDownloadBudgetRatio(benchmark::State& state) {
    const std::uint16_t block = static_cast<std::uint16_t>(state.range(0));
    const auto block_time = std::chrono::microseconds(state.range(1));
    const std::size_t payload_size = std::size_t{block} * 64;
    std::vector<std::uint8_t> payload(payload_size, 0x5A);
    const auto image = testing::make_dfu_image(payload, 0xFFFF, 0xFFFF);
    double ratio_sum = 0;
    int runs = 0;
    for (auto _ : state) {
        auto dfu = VirtualDfuDevice::create({.transfer_size = block, .block_time = block_time,
                                             .status_waits_for_block = true});
        retry_counters_t counters{fwu_state_e::InProgress};
        UpdateProgress progress(nullptr, std::make_shared<SilentListener>());
        DfuUpdater updater(counters, progress, image);
        updater.sleep = [](std::chrono::milliseconds) {};
        updater.set_transport(std::make_unique<testing::UsbDfuTransport>(
            std::make_unique<PUSBIO>(dfu->open(), kDfuInterfaceClass, kDfuInterfaceSubclass)));
        const auto t0 = std::chrono::steady_clock::now();
        int r = 0;
        while ((r = updater.run()) != DfuUpdater::kFinished) {
        }
        const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (counters.state != fwu_state_e::Succeeded || dfu->image().size() != payload_size) {
            state.SkipWithError("download failed");
            break;
        }
        const double budget = static_cast<double>(block) / std::chrono::duration<double>(block_time).count();
        ratio_sum += (static_cast<double>(payload_size) / elapsed) / budget;
        ++runs;
    }
    if (runs > 0) {
        state.counters["budget_ratio"] = ratio_sum / runs;
        state.SetBytesProcessed(static_cast<int64_t>(payload_size) * runs);
    }
}
BENCHMARK(DfuDownloadBudgetRatio)->Args({1024, 1000})->Args({4096, 2000})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
