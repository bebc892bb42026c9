#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/udev/monitor.h"

namespace ulvor::platform::udev {

namespace {

std::string text(const char* value) { return value != nullptr ? std::string(value) : std::string(); }

class UdevMonitor : public Monitor {
public:
    explicit UdevMonitor(std::vector<std::string> subsystems) : subsystems_(std::move(subsystems)) {}
    ~UdevMonitor() override { stop(); }

    bool start(callback_t callback) override {
        std::lock_guard lock(mutex_);
        if (thread_.joinable()) {
            return false;
        }
        udev_ = udev_new();
        if (udev_ == nullptr) {
            return false;
        }
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (monitor_ == nullptr) {
            release();
            return false;
        }
        for (const auto& s : subsystems_) {
            udev_monitor_filter_add_match_subsystem_devtype(monitor_, s.c_str(), nullptr);
        }
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0 || udev_monitor_enable_receiving(monitor_) < 0) {
            release();
            return false;
        }
        thread_ = std::thread([this, callback = std::move(callback)] { run(callback); });
        return true;
    }

    void stop() override {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) {
            return;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
        thread_.join();
        release();
    }

private:
    void run(const callback_t& callback) {
        pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {wake_, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                return;
            }
            if ((fds[0].revents & POLLIN) == 0) {
                continue;
            }
            udev_device* d = udev_monitor_receive_device(monitor_);
            if (d == nullptr) {
                continue;
            }
            uevent_t event{text(udev_device_get_action(d)),
                           {text(udev_device_get_syspath(d)), text(udev_device_get_subsystem(d)),
                            text(udev_device_get_sysname(d)), text(udev_device_get_devnode(d))}};
            udev_device_unref(d);
            callback(event);
        }
    }

    void release() {
        if (wake_ >= 0) {
            ::close(wake_);
            wake_ = -1;
        }
        if (monitor_ != nullptr) {
            udev_monitor_unref(monitor_);
            monitor_ = nullptr;
        }
        if (udev_ != nullptr) {
            udev_unref(udev_);
            udev_ = nullptr;
        }
    }

    std::vector<std::string> subsystems_;
    std::mutex mutex_;
    std::thread thread_;
    struct udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    int wake_ = -1;
};

}  // namespace

std::unique_ptr<Monitor> make_udev_monitor(std::vector<std::string> subsystems) {
    return std::make_unique<UdevMonitor>(std::move(subsystems));
}

}  // namespace ulvor::platform::udev
