#pragma once
// Time for an RTX module under the fuzzer: sleeps pass at once and a queue read takes
// only what is already there, so a run is as fast as its replies.

#include <chrono>
#include <optional>

#include "dci/rtx/rtx_timing.h"

namespace ulvor::fuzz {

class VirtualRtxTiming : public dci::RtxTiming {
public:
    time_point now() const override { return now_; }
    void sleep(std::chrono::milliseconds d) const override { now_ += d; }
    std::optional<dci::broker_item_t> pop(dci::broker_queue_t& queue, std::chrono::milliseconds) const override {
        return queue.pop(std::chrono::milliseconds(0));
    }

private:
    mutable time_point now_{};
};

}  // namespace ulvor::fuzz
