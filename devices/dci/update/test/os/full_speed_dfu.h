#pragma once
// The simulated DFU device paced as a real full-speed device, for the DFU benchmarks:
// 64-byte control packets, one per 1 ms frame; 1 KiB blocks, each programmed in the 5 ms
// the device's status answer gives; a 50 ms manifestation. And the least time a whole
// update of such a device takes, which the benchmarks measure against.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "dci/update/dfu_updater.h"
#include "platform/sim/virtual_dfu_device.h"

namespace ulvor::dci::testing {

inline constexpr std::uint16_t kFullSpeedPacket = 64;
inline constexpr std::chrono::milliseconds kFullSpeedFrame{1};
inline constexpr std::uint16_t kFullSpeedBlock = 1024;
inline constexpr std::chrono::milliseconds kFullSpeedProgramming{5};
inline constexpr std::chrono::milliseconds kFullSpeedManifestation{50};

inline platform::sim::VirtualDfuDevice::config_t full_speed_dfu_device() {
    return {.transfer_size = kFullSpeedBlock,
            .packet_size = kFullSpeedPacket,
            .frame = kFullSpeedFrame,
            .poll_timeout = kFullSpeedProgramming,
            .manifest_poll_timeout = kFullSpeedManifestation};
}

// The least time each phase of a whole update takes. The transfer: the first GETSTATUS,
// then per block its DNLOAD's data stage, the GETSTATUS that gives the poll timeout, the
// programming and the GETSTATUS that finds it done. The finish: the end of the download
// (zero-length DNLOAD) and the processing wait the updater gives the device. The
// manifestation: the GETSTATUS that starts it and the manifestation itself.
struct dfu_phases_t {
    std::chrono::duration<double> transfer{};
    std::chrono::duration<double> finish{};
    std::chrono::duration<double> manifest{};
    std::chrono::duration<double> total() const { return transfer + finish + manifest; }
};

inline dfu_phases_t full_speed_phase_budgets(std::size_t blocks) {
    const auto frames_per_block = (kFullSpeedBlock + kFullSpeedPacket - 1) / kFullSpeedPacket + 2;
    return {static_cast<double>(blocks) * (kFullSpeedFrame * frames_per_block + kFullSpeedProgramming) + kFullSpeedFrame,
            kFullSpeedFrame + DfuUpdater::kFinishWait, kFullSpeedFrame + kFullSpeedManifestation};
}

inline std::chrono::duration<double> full_speed_update_budget(std::size_t blocks) {
    return full_speed_phase_budgets(blocks).total();
}

// Splits one update's time into its phases by the stage each step of the updater ran in:
// the transfer (until the download's last block), the finish (the end of the download and
// the processing wait), the manifestation and reset.
class DfuPhaseClock {
public:
    void start() {
        start_ = transfer_end_ = finish_end_ = end_ = std::chrono::steady_clock::now();
        stage_ = DfuUpdater::stage_e::Init;
    }
    // After each run() of the updater, with the stage it leaves.
    void step(DfuUpdater::stage_e next) {
        using stage_e = DfuUpdater::stage_e;
        const auto now = std::chrono::steady_clock::now();
        if (stage_ == stage_e::Init || stage_ == stage_e::Download) {
            transfer_end_ = finish_end_ = now;
        } else if (stage_ == stage_e::FinishUpgrade) {
            finish_end_ = now;
        }
        end_ = now;
        stage_ = next;
    }
    dfu_phases_t phases() const { return {transfer_end_ - start_, finish_end_ - transfer_end_, end_ - finish_end_}; }

private:
    std::chrono::steady_clock::time_point start_, transfer_end_, finish_end_, end_;
    DfuUpdater::stage_e stage_ = DfuUpdater::stage_e::Init;
};

// The counters of a run's phases beside their budgets: each phase's seconds and the budget
// over it (1 is the device's own pace; the goal for the transfer is at least 0.95).
template <typename State>
void report_phases(State& state, const dfu_phases_t& measured, const dfu_phases_t& budget) {
    const auto ratio = [](std::chrono::duration<double> b, std::chrono::duration<double> m) {
        return m.count() > 0 ? b.count() / m.count() : 0.0;
    };
    state.counters["transfer_s"] = measured.transfer.count();
    state.counters["transfer_ratio"] = ratio(budget.transfer, measured.transfer);
    state.counters["finish_s"] = measured.finish.count();
    state.counters["finish_ratio"] = ratio(budget.finish, measured.finish);
    state.counters["manifest_s"] = measured.manifest.count();
    state.counters["manifest_ratio"] = ratio(budget.manifest, measured.manifest);
}

}  // namespace ulvor::dci::testing
