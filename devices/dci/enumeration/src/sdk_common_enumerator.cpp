#include "dci/enumeration/sdk_common_enumerator.h"

#include "dci/common/logger.h"

namespace ulvor::dci {

SdkCommonEnumerator::SdkCommonEnumerator(std::string name)
    : name_(std::move(name)), thread_(name_ + "_enum", task_queue_.sync_token()) {}

SdkCommonEnumerator::~SdkCommonEnumerator() { thread_.stop(); }

void SdkCommonEnumerator::stop_thread() { thread_.stop(); }

void SdkCommonEnumerator::set_filter(hardware_id_predicate_t filter) {
    std::lock_guard lock(listener_mutex_);
    filter_ = std::move(filter);
}

std::shared_ptr<OsInterfaceListener> SdkCommonEnumerator::listener() {
    std::lock_guard lock(listener_mutex_);
    return listener_.lock();
}

void SdkCommonEnumerator::start(std::shared_ptr<OsInterfaceListener> listener) {
    {
        std::lock_guard lock(listener_mutex_);
        listener_ = listener;
    }
    const bool started = thread_.start([this] {
        struct exit_step_t {
            SdkCommonEnumerator* self;
            ~exit_step_t() {
                try {
                    self->stop_enum();
                } catch (const std::exception& e) {
                    GlobalLogger::critical(
                        "~deferred_call: caught deferred function exception - fix in source code: {}", e.what());
                }
            }
        } exit_step{this};
        try {
            start_enum();
            track_interfaces();
        } catch (const std::exception& e) {
            // A source that fails ends alone; the other sources and the enumerator go on.
            GlobalLogger::critical("SdkCommonEnumerator::start: {} enumeration ended by an exception: {}", name_,
                                   e.what());
        }
    });
    if (!started) {
        GlobalLogger::critical("SdkCommonEnumerator::start: Unable to start enumeration thread: {}", 0);
    }
}

void SdkCommonEnumerator::stop() {
    {
        std::lock_guard lock(listener_mutex_);
        listener_.reset();
    }
    thread_.stop();
    task_queue_.reset();
}

void SdkCommonEnumerator::enumerate_once(std::shared_ptr<OsInterfaceListener> listener) {
    {
        std::lock_guard lock(listener_mutex_);
        listener_ = listener;
    }
    enumerate();
    std::lock_guard lock(listener_mutex_);
    listener_.reset();
}

void SdkCommonEnumerator::track_interfaces() {
    GlobalLogger::info("SdkCommonEnumerator::track_interfaces: starting {} interface tracking thread", name_);
    while (!thread_.stop_requested()) {
        if (auto task = task_queue_.wait_next()) {
            try {
                task();
            } catch (const std::exception& e) {
                GlobalLogger::critical("SdkCommonEnumerator::track_interfaces: {} task failed, tracking goes on: {}",
                                       name_, e.what());
            }
        }
    }
    GlobalLogger::info("SdkCommonEnumerator::track_interfaces: stopping {} interface tracking thread", name_);
}

void SdkCommonEnumerator::report_added(std::unique_ptr<os_interface_t> iface) {
    if (auto l = listener()) {
        l->interface_added(std::move(iface));
    }
}

void SdkCommonEnumerator::report_removed(const std::string& id) {
    if (auto l = listener()) {
        l->interface_removed(id);
    }
}

void SdkCommonEnumerator::report_enumerator_removed(const std::string& enumerator_id) {
    if (auto l = listener()) {
        l->enumerator_removed(enumerator_id);
    }
}

void SdkCommonEnumerator::report_notification(const os_notification_t& notification) {
    if (auto l = listener()) {
        l->os_notification(notification);
    }
}

void SdkCommonEnumerator::post(TaskQueue::task_t task) { task_queue_.post(std::move(task)); }

TaskHandle SdkCommonEnumerator::schedule(TaskQueue::task_t task, std::chrono::milliseconds period) {
    return task_queue_.schedule(std::move(task), period);
}

}  // namespace ulvor::dci
