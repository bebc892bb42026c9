// A whole DFU update (download, finish with its processing wait, manifest and reset)
// against the simulated DFU device paced as a real full-speed device: 64-byte control
// packets, one per 1 ms frame, and the device's own poll timeouts: each block is
// programmed in the time its status answer gives, the manifestation likewise, and the
// device stalls whatever comes sooner. Reports payload bytes per second, the rate those
// times allow and the ratio of the two (the goal is at least 0.95), i.e. how little the
// updater, the transport and the USB I/O add. The caller only waits as the device asks,
// asleep.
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
    const auto programming = std::chrono::milliseconds(state.range(1));
    const auto manifestation = std::chrono::milliseconds(state.range(2));
    const std::size_t blocks = 64;
    const std::size_t payload_size = std::size_t{block} * blocks;
    std::vector<std::uint8_t> payload(payload_size, 0x5A);
    const auto image = testing::make_dfu_image(payload, 0xFFFF, 0xFFFF);
    // Per block: its DNLOAD's data stage, the GETSTATUS that gives the poll timeout, the
    // programming, the GETSTATUS that finds it done. Besides: the first GETSTATUS, the end
    // of the download (zero-length DNLOAD), the processing wait, the GETSTATUS that starts
    // the manifestation and the manifestation itself.
    const auto frames_per_block = (block + full_speed_packet - 1) / full_speed_packet + 2;
    const std::chrono::duration<double> budget = blocks * (full_speed_frame * frames_per_block + programming) +
                                                 3 * full_speed_frame + DfuUpdater::kFinishWait + manifestation;
    double elapsed_sum = 0;
    int runs = 0;
    for (auto _ : state) {
        auto dfu = VirtualDfuDevice::create({.transfer_size = block, .packet_size = full_speed_packet,
                                             .frame = full_speed_frame, .poll_timeout = programming,
                                             .manifest_poll_timeout = manifestation});
        retry_counters_t counters{fwu_state_e::InProgress};
        UpdateProgress progress(nullptr, std::make_shared<SilentListener>());
        DfuUpdater updater(counters, progress, image);
        updater.set_transport(std::make_unique<testing::UsbDfuTransport>(
            std::make_unique<PUSBIO>(dfu->open(), kDfuInterfaceClass, kDfuInterfaceSubclass)));
        const auto t0 = std::chrono::steady_clock::now();
        while (updater.run() != DfuUpdater::kFinished) {
        }
        elapsed_sum += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
    const double elapsed = elapsed_sum / runs;
    state.counters["payload_Bps"] = static_cast<double>(payload_size) / elapsed;
    state.counters["budget_Bps"] = static_cast<double>(payload_size) / budget.count();
    state.counters["budget_ratio"] = budget.count() / elapsed;
    state.SetBytesProcessed(static_cast<int64_t>(payload_size) * runs);
}
// 1 KiB blocks, each programmed in the 5 ms the device states, and a manifestation of
// 50 ms, as a full-speed headset's DFU mode takes.
BENCHMARK(DfuWholeUpdateBudgetRatio)
    ->Args({1024, 5, 50})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
