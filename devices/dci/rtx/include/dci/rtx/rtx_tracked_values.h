#pragma once
// Values the RTX event handler keeps to report only changes.

#include <cstdint>

namespace ulvor::dci {

struct tracked_value_t {
    std::uint32_t value = 0;
    // Stores `next`; true exactly when it differed.
    bool update(std::uint32_t next) {
        if (next == value) {
            return false;
        }
        value = next;
        return true;
    }
};

struct tracked_flag_t {
    std::uint32_t lead = 0;
    std::uint8_t value = 0;
    // Stores `next`; the bits that changed (old XOR new), non-zero exactly when it differed.
    std::uint8_t update(std::uint8_t next) {
        const auto changed = static_cast<std::uint8_t>(value ^ next);
        value = next;
        return changed;
    }
};

}  // namespace ulvor::dci
