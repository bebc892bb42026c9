#pragma once
// Guards a series of detail queries to one device: results that mean the device did not
// answer are counted, and once `limit` of them have been seen every further check throws
// dci_exception DeviceNotResponding, so the caller gives the device up. Checks and resets
// may come from several threads; the limit is fixed at construction.

#include <atomic>
#include <cstdint>

#include "dci/common/result.h"

namespace ulvor::dci {

class response_error_counter {
public:
    explicit response_error_counter(std::uint32_t max_count) : limit(max_count) {}

    // Sets the count to 0; the count before.
    std::uint32_t reset() { return count.exchange(0); }
    // The result unchanged while the count stays below the limit; throws from then on,
    // whatever the result, until reset.
    result_e check_response(result_e result);
    // DeviceIsInaccessible, DeviceNotResponding, CommandTimedOut and IoTimedOut.
    static bool is_counted_result(result_e result);

private:
    const std::uint32_t limit;
    std::atomic<std::uint32_t> count{0};
};

}  // namespace ulvor::dci
