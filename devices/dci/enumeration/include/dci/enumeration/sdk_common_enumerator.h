#pragma once
// The common body of a discovery source: a task queue whose tasks run on a thread of the
// source's own named "<name>_enum", the weak link to the listener and the filter. The
// thread runs while there is work: it starts with the first look that start() posts, and
// with each task posted later, and ends when the queue holds no task, due or timed. start
// and stop come from the enumerator's thread; reports go to the listener while it exists
// and are dropped after.

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dci/common/task_queue.h"
#include "dci/enumeration/enumeration_interfaces.h"

namespace ulvor::dci {

class SdkCommonEnumerator : public OSInterfaceEnumerator {
public:
    explicit SdkCommonEnumerator(std::string name);
    ~SdkCommonEnumerator() override;

    void set_filter(hardware_id_predicate_t filter) override;
    void start(std::shared_ptr<OsInterfaceListener> listener) override;
    void stop() override;
    void enumerate_once(std::shared_ptr<OsInterfaceListener> listener) override;

    const std::string& name() const { return name_; }

protected:
    void report_added(std::unique_ptr<os_interface_t> iface);
    void report_removed(const std::string& id);
    void report_enumerator_removed(const std::string& enumerator_id);
    void report_notification(const os_notification_t& notification);
    // Runs `task` on the source's thread.
    void post(TaskQueue::task_t task);
    // Runs `task` on the source's thread now and then every `period`.
    TaskHandle schedule(TaskQueue::task_t task, std::chrono::milliseconds period);

    // Sources stop in their destructor, before their members go: no task runs after
    // this, and stop_enum has run when start_enum had.
    void stop_thread();

private:
    std::shared_ptr<OsInterfaceListener> listener();
    // Starts the thread when tasks may run and none runs them. The caller holds the lock.
    void wake_locked();
    void run_tasks();
    // Ends the thread and runs stop_enum when start_enum ran; `stop_enum` false in the
    // base destructor, where the source's own part is gone.
    void halt(bool stop_enum);

    std::string name_;
    TaskQueue task_queue_;
    // Under the task queue's lock: tasks run from start to stop; a thread runs them now;
    // start_enum ran and stop_enum has not.
    bool started_ = false;
    bool running_ = false;
    bool enum_started_ = false;
    std::thread thread_;
    std::mutex listener_mutex_;
    std::weak_ptr<OsInterfaceListener> listener_;
    hardware_id_predicate_t filter_;
};

}  // namespace ulvor::dci
