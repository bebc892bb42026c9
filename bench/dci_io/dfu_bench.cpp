// A whole DFU update (download, finish with its processing wait, manifest and reset)
// against the simulated DFU device paced as a real full-speed device: 64-byte control
// packets, one per 1 ms frame, and a programming time per block that the device holds
// its status request for. Reports payload bytes per second and that rate over the
// budget those times allow (the goal is at least 0.95), i.e. how little the updater,
// the transport and the USB I/O add. The caller only waits as the device makes it.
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

constexpr std::uint16_t full_speed_packet = 64;
constexpr auto full_speed_frame = std::chrono::milliseconds(1);

void DfuWholeUpdateBudgetRatio(benchmark::State& state) {
    const std::uint16_t block = static_cast<std::uint16_t>(state.range(0));
    const auto programming = std::chrono::microseconds(state.range(1));
    const std::size_t blocks = 64;
    const std::size_t payload_size = std::size_t{block} * blocks;
    std::vector<std::uint8_t> payload(payload_size, 0x5A);
    const auto image = testing::make_dfu_image(payload, 0xFFFF, 0xFFFF);
    // Per block: its DNLOAD's data stage, its programming, the GETSTATUS that waits for it;
    // then the end of the download (zero-length DNLOAD, GETSTATUS), the processing wait,
    // and the reset.
    const auto frames_per_block = (block + full_speed_packet - 1) / full_speed_packet + 1;
    const std::chrono::duration<double> budget =
        blocks * (full_speed_frame * frames_per_block + programming) + 3 * full_speed_frame +
        DfuUpdater::kFinishWait;
    double ratio_sum = 0;
    double rate_sum = 0;
    int runs = 0;
    for (auto _ : state) {
        auto dfu = VirtualDfuDevice::create({.transfer_size = block, .block_time = programming,
                                             .status_waits_for_block = true, .packet_size = full_speed_packet,
                                             .frame = full_speed_frame});
        retry_counters_t counters{fwu_state_e::InProgress};
        UpdateProgress progress(nullptr, std::make_shared<SilentListener>());
        DfuUpdater updater(counters, progress, image);
        updater.set_transport(std::make_unique<testing::UsbDfuTransport>(
            std::make_unique<PUSBIO>(dfu->open(), kDfuInterfaceClass, kDfuInterfaceSubclass)));
        const auto t0 = std::chrono::steady_clock::now();
        int r = 0;
        while ((r = updater.run()) != DfuUpdater::kFinished) {
            if (r == DfuUpdater::kBusyCallAgain) {
                state.SkipWithError("the device reported busy: it holds its status instead");
                return;
            }
        }
        const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (counters.state != fwu_state_e::Succeeded || dfu->image().size() != payload_size || !dfu->manifested()) {
            state.SkipWithError("the update failed");
            return;
        }
        rate_sum += static_cast<double>(payload_size) / elapsed;
        ratio_sum += budget.count() / elapsed;
        ++runs;
    }
    state.counters["payload_Bps"] = rate_sum / runs;
    state.counters["budget_ratio"] = ratio_sum / runs;
    state.SetBytesProcessed(static_cast<int64_t>(payload_size) * runs);
}
// 1 KiB blocks with 5 ms of programming each, as a full-speed headset's DFU mode takes.
BENCHMARK(DfuWholeUpdateBudgetRatio)->Args({1024, 5000})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
