#pragma once
// The time source of the Conexant family: its pauses between requests, its polls and the
// deadlines of its waits. The product uses the steady clock and real sleeps; tests hand
// in a clock that moves only when slept on, so long waits cost them nothing.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace ulvor::dci {

class CxntTiming {
public:
    using clock = std::chrono::steady_clock;
    using time_point = clock::time_point;

    virtual ~CxntTiming() = default;
    virtual time_point now() const = 0;
    virtual void sleep(std::chrono::milliseconds duration) const = 0;
    // Waits on `condition` (whose mutex `lock` holds) until `stop` holds or `duration`
    // has passed; true when `stop` held.
    virtual bool wait_for(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                          std::chrono::milliseconds duration, const std::function<bool()>& stop) const = 0;

    // The steady clock and real sleeps.
    static std::shared_ptr<const CxntTiming> system();
};

}  // namespace ulvor::dci
