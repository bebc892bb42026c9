#pragma once
// Time for a Conexant chip under the fuzzer: sleeps and waits pass at once and each
// reading of the clock moves it on a little, so every deadline comes after a bounded
// number of polls.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "dci/conexant/cxnt_timing.h"

namespace ulvor::fuzz {

class VirtualCxntTiming : public dci::CxntTiming {
public:
    time_point now() const override {
        now_ += std::chrono::milliseconds(5);
        return now_;
    }
    void sleep(std::chrono::milliseconds d) const override { now_ += d; }
    bool wait_for(std::condition_variable&, std::unique_lock<std::mutex>&, std::chrono::milliseconds d,
                  const std::function<bool()>& stop) const override {
        if (stop()) {
            return true;
        }
        sleep(d);
        return stop();
    }

private:
    mutable time_point now_{};
};

}  // namespace ulvor::fuzz
