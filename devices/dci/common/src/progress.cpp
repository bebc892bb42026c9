#include "dci/common/progress.h"

#include <limits>

namespace ulvor::dci {

namespace {

std::uint64_t scaled_ratio(std::uint64_t done, std::uint64_t total) {
    if (total == 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(done) * 100 / total);
}

std::uint32_t clamp32(std::uint64_t value) {
    return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(value);
}

}  // namespace

std::uint32_t percent_of(std::uint64_t done, std::uint64_t total) {
    return clamp32(scaled_ratio(done, total));
}

std::uint32_t stage_percent(std::uint64_t stage_index, std::uint64_t stage_count, std::uint64_t done,
                            std::uint64_t stage_size) {
    if (stage_count == 0) {
        return 0;
    }
    const unsigned __int128 sum = static_cast<unsigned __int128>(stage_index) * 100 + scaled_ratio(done, stage_size);
    return clamp32(static_cast<std::uint64_t>(sum / stage_count));
}

}  // namespace ulvor::dci
