#include "dci/enumeration/sdk_common_enumerator.h"

#include <pthread.h>

#include <system_error>

#include "dci/common/logger.h"

namespace ulvor::dci {

SdkCommonEnumerator::SdkCommonEnumerator(std::string name) : name_(std::move(name)) {}

SdkCommonEnumerator::~SdkCommonEnumerator() { halt(false); }

void SdkCommonEnumerator::stop_thread() { halt(true); }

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
    const auto token = task_queue_.sync_token();
    auto lock = token->lock();
    if (started_) {
        GlobalLogger::critical("SdkCommonEnumerator::start: Unable to start enumeration thread: {}", 0);
        return;
    }
    token->reset();
    // Nothing is followed before start_enum, so what waits is left from an earlier run.
    task_queue_.clear();
    started_ = true;
    lock.unlock();
    GlobalLogger::info("SdkCommonEnumerator::start: starting {} interface tracking", name_);
    // The first look comes before any change a callback posts once start_enum follows them.
    post([this] {
        {
            auto held = task_queue_.sync_token()->lock();
            enum_started_ = true;
        }
        try {
            start_enum();
        } catch (const std::exception& e) {
            // A source that fails ends alone; the other sources and the enumerator go on.
            GlobalLogger::critical("SdkCommonEnumerator::start: {} enumeration ended by an exception: {}", name_,
                                   e.what());
            auto held = task_queue_.sync_token()->lock();
            started_ = false;
            task_queue_.clear();
        }
    });
}

void SdkCommonEnumerator::stop() {
    {
        std::lock_guard lock(listener_mutex_);
        listener_.reset();
    }
    halt(true);
}

void SdkCommonEnumerator::halt(bool stop_enum) {
    const auto token = task_queue_.sync_token();
    auto lock = token->lock();
    const bool was_started = started_;
    started_ = false;
    token->request_stop();
    std::thread thread = std::move(thread_);
    const bool ran = enum_started_;
    enum_started_ = false;
    lock.unlock();
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id()) {
            // Stopped from one of its own tasks: the thread ends when the task returns.
            thread.detach();
        } else {
            thread.join();
        }
    }
    if (stop_enum && ran) {
        try {
            this->stop_enum();
        } catch (const std::exception& e) {
            GlobalLogger::critical("~deferred_call: caught deferred function exception - fix in source code: {}",
                                   e.what());
        }
    }
    // What the followers posted while they stopped goes with the rest.
    task_queue_.reset();
    if (was_started || ran) {
        GlobalLogger::info("SdkCommonEnumerator::stop: stopped {} interface tracking", name_);
    }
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

void SdkCommonEnumerator::wake_locked() {
    if (!started_ || running_ || task_queue_.empty()) {
        return;
    }
    if (thread_.joinable()) {
        // The last thread found the queue empty under this lock and has nothing left to do
        // but return.
        thread_.join();
    }
    try {
        thread_ = std::thread([this] { run_tasks(); });
    } catch (const std::system_error& e) {
        // The tasks wait in the queue; the next one posted tries again.
        GlobalLogger::critical("SdkCommonEnumerator::start: Unable to start enumeration thread: {}", e.what());
        return;
    }
    running_ = true;
    // The system keeps at most 15 bytes of a thread's name; it only helps debuggers.
    pthread_setname_np(thread_.native_handle(), (name_ + "_enum").substr(0, 15).c_str());
}

void SdkCommonEnumerator::run_tasks() {
    thread_log_context() = name_ + "_enum";
    const auto token = task_queue_.sync_token();
    for (;;) {
        {
            auto lock = token->lock();
            if (!started_ || token->stop_requested() || task_queue_.empty()) {
                running_ = false;
                return;
            }
        }
        if (auto task = task_queue_.wait_next()) {
            try {
                task();
            } catch (const std::exception& e) {
                GlobalLogger::critical("SdkCommonEnumerator::track_interfaces: {} task failed, tracking goes on: {}",
                                       name_, e.what());
            }
        }
    }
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

void SdkCommonEnumerator::post(TaskQueue::task_t task) {
    task_queue_.post(std::move(task));
    auto lock = task_queue_.sync_token()->lock();
    wake_locked();
}

TaskHandle SdkCommonEnumerator::schedule(TaskQueue::task_t task, std::chrono::milliseconds period) {
    auto handle = task_queue_.schedule(std::move(task), period);
    auto lock = task_queue_.sync_token()->lock();
    wake_locked();
    return handle;
}

}  // namespace ulvor::dci
