#pragma once
// Keeps the system from sleeping or idling while held: the Linux stand-in for asking
// Windows to keep the system required. It holds a "block" inhibitor lock of systemd-logind
// (org.freedesktop.login1.Manager.Inhibit) for sleep and idle; closing the lock's file
// descriptor releases it. Without a system bus or logind, acquire() fails and nothing is
// held. Not thread-safe: one owner.
#include <string>
#include <system_error>

namespace ulvor::platform::power {

class SleepInhibitor {
public:
    SleepInhibitor() = default;
    ~SleepInhibitor() { release(); }
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // `who` and `why` are shown by `systemd-inhibit --list`.
    std::error_code acquire(const std::string& who, const std::string& why);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace ulvor::platform::power
