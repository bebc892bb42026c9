#pragma once
// Tells when the system is about to sleep and when it has woken: the Linux stand-in for the
// system power requests Windows sends a driver. It follows logind's PrepareForSleep signal
// (org.freedesktop.login1.Manager) on the system bus: true before suspend or hibernation,
// false after the system resumes. logind does not say which sleep state it enters, nor
// lets a listener refuse it. The callback runs on the watcher's own thread and must not
// call stop(). start() and stop() from one owner thread.
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

namespace ulvor::platform::power {

class SleepWatcher {
public:
    using Callback = std::function<void(bool sleeping)>;

    SleepWatcher() = default;
    ~SleepWatcher() { stop(); }
    SleepWatcher(const SleepWatcher&) = delete;
    SleepWatcher& operator=(const SleepWatcher&) = delete;

    // Subscribes and starts the thread; an error (no system bus) leaves nothing running.
    std::error_code start(Callback callback);
    void stop();
    bool running() const { return thread_.joinable(); }

private:
    struct Bus;
    std::shared_ptr<Bus> bus_;
    std::jthread thread_;
};

}  // namespace ulvor::platform::power
