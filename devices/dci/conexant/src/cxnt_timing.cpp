#include "dci/conexant/cxnt_timing.h"

#include <thread>

namespace ulvor::dci {
namespace {

class SystemTiming : public CxntTiming {
public:
    time_point now() const override { return clock::now(); }
    void sleep(std::chrono::milliseconds duration) const override { std::this_thread::sleep_for(duration); }
    bool wait_for(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                  std::chrono::milliseconds duration, const std::function<bool()>& stop) const override {
        return condition.wait_until(lock, clock::now() + duration, stop);
    }
};

}  // namespace

std::shared_ptr<const CxntTiming> CxntTiming::system() {
    static const auto timing = std::make_shared<const SystemTiming>();
    return timing;
}

}  // namespace ulvor::dci
