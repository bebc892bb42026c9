#pragma once
// The SDK libraries' way to hand work to the core's worker thread: a process-wide
// wrapper of the core's executor. The core creates it at start-up (tasks posted before
// are dropped) and destroys it at shutdown. AddTask may be called from any thread; the
// core's queueing runs under the instance mutex, so it must not post again itself.
#include <functional>
#include <memory>
#include <mutex>

#include "platform/talvsdk/TaskExecutor.h"

namespace talv_sdk::common_utils {

using Task = std::function<void()>;

class ITALVTaskExecutor {
 public:
  virtual ~ITALVTaskExecutor() = default;

 private:
  friend class CTALVTaskExecutor;
  virtual void AddTaskToQueue(const Task& task) = 0;
};

class CTALVTaskExecutor : public ITALVTaskExecutor {
 public:
  // Empty for an empty executor; otherwise the one instance, created with the first
  // executor given (later executors are ignored).
  static std::shared_ptr<CTALVTaskExecutor> CreateExecutorInstance(
      std::shared_ptr<talv::callcontrol::sdk::ITaskExecutor> executor);
  static void DestroyExecutorInstance();
  // Queues the task on the core's executor; dropped silently when no instance exists.
  static void AddTask(const Task& task);

  CTALVTaskExecutor(const CTALVTaskExecutor&) = default;
  CTALVTaskExecutor& operator=(const CTALVTaskExecutor&) = default;
  ~CTALVTaskExecutor() override = default;

 private:
  explicit CTALVTaskExecutor(std::shared_ptr<talv::callcontrol::sdk::ITaskExecutor> executor);
  void AddTaskToQueue(const Task& task) override;

  std::shared_ptr<talv::callcontrol::sdk::ITaskExecutor> m_executor;

  static std::shared_ptr<CTALVTaskExecutor> m_pTalvTaskExecutor;
  static std::mutex m_instanceMutex;
};

}  // namespace talv_sdk::common_utils
