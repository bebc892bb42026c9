#pragma once
// The time source of the RTX family: the pauses between a module's requests and polls,
// the deadlines of the firmware-update engine and its waits on the update queue. The
// product uses the steady clock and real sleeps; tests hand in a clock that moves only
// when slept on, so the long pauses of the protocol cost them nothing.

#include <chrono>
#include <memory>
#include <optional>

#include "dci/io/device_io_broker.h"

namespace ulvor::dci {

class RtxTiming {
public:
    using clock = std::chrono::steady_clock;
    using time_point = clock::time_point;

    virtual ~RtxTiming() = default;
    virtual time_point now() const = 0;
    virtual void sleep(std::chrono::milliseconds duration) const = 0;
    // The next item of `queue`, waiting up to `timeout` of this clock for it.
    virtual std::optional<broker_item_t> pop(broker_queue_t& queue, std::chrono::milliseconds timeout) const = 0;

    // The steady clock and real sleeps.
    static std::shared_ptr<const RtxTiming> system();
};

}  // namespace ulvor::dci
