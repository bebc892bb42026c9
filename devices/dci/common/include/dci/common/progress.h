#pragma once
// Percentages of firmware transfers in 64-bit arithmetic, so images of any size cannot
// overflow them, and with a total of 0 giving 0 rather than dividing by zero.

#include <cstdint>

namespace ulvor::dci {

// done * 100 / total, truncated.
std::uint32_t percent_of(std::uint64_t done, std::uint64_t total);

// Overall percent of `stage_count` stages that count equally, with `done` of `stage_size`
// reached in the stage at `stage_index`: (index * 100 + done * 100 / size) / count.
std::uint32_t stage_percent(std::uint64_t stage_index, std::uint64_t stage_count, std::uint64_t done,
                            std::uint64_t stage_size);

}  // namespace ulvor::dci
