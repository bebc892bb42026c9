#include "dci/rtx/rtx_timing.h"

#include <thread>

namespace ulvor::dci {

namespace {

class SystemRtxTiming : public RtxTiming {
public:
    time_point now() const override { return clock::now(); }
    void sleep(std::chrono::milliseconds duration) const override { std::this_thread::sleep_for(duration); }
    std::optional<broker_item_t> pop(broker_queue_t& queue, std::chrono::milliseconds timeout) const override {
        return queue.pop(timeout);
    }
};

}  // namespace

std::shared_ptr<const RtxTiming> RtxTiming::system() {
    static const auto timing = std::make_shared<const SystemRtxTiming>();
    return timing;
}

}  // namespace ulvor::dci
