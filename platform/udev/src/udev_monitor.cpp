#include <libudev.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/udev/monitor.h"

namespace ulvor::platform::udev {

namespace {

std::string text(const char* value) { return value != nullptr ? std::string(value) : std::string(); }

// The process's one netlink socket and the one thread that reads it, shared by every
// monitor that listens: the thread runs while any of them does. The kernel's filter
// passes the subsystems of the monitors listening; each monitor is handed the changes of
// its own subsystems. Monitors start and stop under `lifecycle_`; the reading thread takes
// `mutex_` only, so a stop that joins it never waits on itself.
class MonitorHub {
public:
    static MonitorHub& instance() {
        // Never destroyed: a monitor that a static object stops at exit still finds it.
        static auto* hub = new MonitorHub;
        return *hub;
    }

    // The monitor's number, or 0 when the socket could not be opened.
    std::uint64_t add(const std::vector<std::string>& subsystems, Monitor::callback_t callback) {
        std::lock_guard life(lifecycle_);
        std::unique_lock lock(mutex_);
        if (monitor_ == nullptr && !open_locked()) {
            return 0;
        }
        const std::uint64_t id = ++last_id_;
        subscribers_[id] = {std::set<std::string>(subsystems.begin(), subsystems.end()),
                            std::make_shared<Monitor::callback_t>(std::move(callback))};
        filter_locked();
        if (!receiving_) {
            subscribers_.erase(id);
            close_locked();
            return 0;
        }
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
            pthread_setname_np(thread_.native_handle(), "udev_monitor");
        }
        return id;
    }

    // Once this returns, the monitor's callback is not running and is not called again
    // (but for a call from the callback itself, which returns at once).
    void remove(std::uint64_t id) {
        std::lock_guard life(lifecycle_);
        std::unique_lock lock(mutex_);
        if (subscribers_.erase(id) == 0) {
            return;
        }
        if (std::this_thread::get_id() == thread_.get_id()) {
            // The reading thread goes on; the next stop from elsewhere, or a start, finds it.
            return;
        }
        called_.wait(lock, [&] { return calling_ != id; });
        if (!subscribers_.empty()) {
            filter_locked();
            return;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
        std::thread reader = std::move(thread_);
        lock.unlock();
        reader.join();
        lock.lock();
        close_locked();
    }

private:
    struct subscriber_t {
        std::set<std::string> subsystems;
        std::shared_ptr<Monitor::callback_t> callback;
    };

    bool open_locked() {
        udev_ = udev_new();
        if (udev_ == nullptr) {
            return false;
        }
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (monitor_ == nullptr || wake_ < 0) {
            close_locked();
            return false;
        }
        return true;
    }

    // Points the kernel's filter at the subsystems of the monitors listening, and starts
    // receiving the first time. A filter the socket refuses leaves every change to the
    // monitors' own choice.
    void filter_locked() {
        std::set<std::string> wanted;
        for (const auto& [id, s] : subscribers_) {
            wanted.insert(s.subsystems.begin(), s.subsystems.end());
        }
        if (receiving_ && wanted == filtered_) {
            return;
        }
        udev_monitor_filter_remove(monitor_);
        for (const auto& s : wanted) {
            udev_monitor_filter_add_match_subsystem_devtype(monitor_, s.c_str(), nullptr);
        }
        filtered_ = wanted;
        if (!receiving_) {
            receiving_ = udev_monitor_enable_receiving(monitor_) >= 0;
        } else if (udev_monitor_filter_update(monitor_) < 0) {
            udev_monitor_filter_remove(monitor_);
            udev_monitor_filter_update(monitor_);
            filtered_.clear();
        }
    }

    void close_locked() {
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
        receiving_ = false;
        filtered_.clear();
    }

    void run() {
        pollfd fds[2];
        {
            std::lock_guard lock(mutex_);
            fds[0] = {udev_monitor_get_fd(monitor_), POLLIN, 0};
            fds[1] = {wake_, POLLIN, 0};
        }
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
            std::unique_lock lock(mutex_);
            udev_device* d = udev_monitor_receive_device(monitor_);
            if (d == nullptr) {
                continue;
            }
            const uevent_t event{text(udev_device_get_action(d)),
                                 {text(udev_device_get_syspath(d)), text(udev_device_get_subsystem(d)),
                                  text(udev_device_get_sysname(d)), text(udev_device_get_devnode(d))}};
            udev_device_unref(d);
            // In the order the monitors started; one that stops meanwhile is skipped.
            std::vector<std::uint64_t> ids;
            for (const auto& [id, s] : subscribers_) {
                if (s.subsystems.count(event.node.subsystem) != 0) {
                    ids.push_back(id);
                }
            }
            for (const auto id : ids) {
                const auto found = subscribers_.find(id);
                if (found == subscribers_.end()) {
                    continue;
                }
                const auto callback = found->second.callback;
                calling_ = id;
                lock.unlock();
                (*callback)(event);
                lock.lock();
                calling_ = 0;
                called_.notify_all();
            }
        }
    }

    std::mutex lifecycle_;
    std::mutex mutex_;
    std::condition_variable called_;
    std::map<std::uint64_t, subscriber_t> subscribers_;
    std::uint64_t last_id_ = 0;
    // The monitor whose callback the reading thread runs now; 0 when none.
    std::uint64_t calling_ = 0;
    std::thread thread_;
    struct udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    int wake_ = -1;
    bool receiving_ = false;
    std::set<std::string> filtered_;
};

class UdevMonitor : public Monitor {
public:
    explicit UdevMonitor(std::vector<std::string> subsystems) : subsystems_(std::move(subsystems)) {}
    ~UdevMonitor() override { stop(); }

    bool start(callback_t callback) override {
        std::lock_guard lock(mutex_);
        if (id_ != 0) {
            return false;
        }
        id_ = MonitorHub::instance().add(subsystems_, std::move(callback));
        return id_ != 0;
    }

    void stop() override {
        std::lock_guard lock(mutex_);
        if (id_ == 0) {
            return;
        }
        MonitorHub::instance().remove(id_);
        id_ = 0;
    }

private:
    std::vector<std::string> subsystems_;
    std::mutex mutex_;
    std::uint64_t id_ = 0;
};

}  // namespace

std::unique_ptr<Monitor> make_udev_monitor(std::vector<std::string> subsystems) {
    return std::make_unique<UdevMonitor>(std::move(subsystems));
}

}  // namespace ulvor::platform::udev
