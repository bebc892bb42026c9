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

// Per block: its DNLOAD's data stage, the GETSTATUS that gives the poll timeout, the
// programming, the GETSTATUS that finds it done. Besides: the first GETSTATUS, the end of
// the download (zero-length DNLOAD), the processing wait, the GETSTATUS that starts the
// manifestation and the manifestation itself.
inline std::chrono::duration<double> full_speed_update_budget(std::size_t blocks) {
    const auto frames_per_block = (kFullSpeedBlock + kFullSpeedPacket - 1) / kFullSpeedPacket + 2;
    return static_cast<double>(blocks) * (kFullSpeedFrame * frames_per_block + kFullSpeedProgramming) +
           3 * kFullSpeedFrame + DfuUpdater::kFinishWait + kFullSpeedManifestation;
}

}  // namespace ulvor::dci::testing
