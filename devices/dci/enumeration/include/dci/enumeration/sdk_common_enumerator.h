#pragma once
// The common body of a discovery source: its own thread named "<name>_enum" with a task
// queue, the weak link to the listener and the filter. start and stop come from the
// enumerator's thread; reports go to the listener while it exists and are dropped after.

#include <memory>
#include <mutex>
#include <string>

#include "dci/common/task_queue.h"
#include "dci/common/worker_thread.h"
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
    void track_interfaces() override;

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

    // Sources stop their own thread in their destructor, before their members go.
    void stop_thread();

private:
    std::shared_ptr<OsInterfaceListener> listener();

    std::string name_;
    TaskQueue task_queue_;
    WorkerThread thread_;
    std::mutex listener_mutex_;
    std::weak_ptr<OsInterfaceListener> listener_;
    hardware_id_predicate_t filter_;
};

}  // namespace ulvor::dci
