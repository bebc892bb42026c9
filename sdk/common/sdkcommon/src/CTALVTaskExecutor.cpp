#include "SdkCommon/CTALVTaskExecutor.h"

namespace talv_sdk::common_utils {

std::shared_ptr<CTALVTaskExecutor> CTALVTaskExecutor::m_pTalvTaskExecutor;
std::mutex CTALVTaskExecutor::m_instanceMutex;

CTALVTaskExecutor::CTALVTaskExecutor(std::shared_ptr<talv::callcontrol::sdk::ITaskExecutor> executor)
    : m_executor(std::move(executor)) {}

std::shared_ptr<CTALVTaskExecutor> CTALVTaskExecutor::CreateExecutorInstance(
    std::shared_ptr<talv::callcontrol::sdk::ITaskExecutor> executor) {
  if (!executor) return nullptr;
  std::lock_guard lock(m_instanceMutex);
  if (!m_pTalvTaskExecutor) m_pTalvTaskExecutor.reset(new CTALVTaskExecutor(std::move(executor)));
  return m_pTalvTaskExecutor;
}

void CTALVTaskExecutor::DestroyExecutorInstance() {
  std::lock_guard lock(m_instanceMutex);
  m_pTalvTaskExecutor.reset();
}

void CTALVTaskExecutor::AddTask(const Task& task) {
  std::lock_guard lock(m_instanceMutex);
  if (m_pTalvTaskExecutor) m_pTalvTaskExecutor->AddTaskToQueue(task);
}

void CTALVTaskExecutor::AddTaskToQueue(const Task& task) {
  if (m_executor) m_executor->QueueTask(task, 0);
}

}  // namespace talv_sdk::common_utils
