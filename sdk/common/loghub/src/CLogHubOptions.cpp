/*
 * Keeps one process-wide folder and enable flag under one mutex; each call locks separately, so
 * reading both is not one atomic step.
 */
#include "LogHub/CLogHubOptions.h"

namespace talv_sdk::loghub {

std::shared_ptr<CLogHubOptions> CLogHubOptions::getInstance() {
  // A function-local static is built exactly once, also when two threads ask first.
  static const std::shared_ptr<CLogHubOptions> instance(new CLogHubOptions());
  return instance;
}

std::string CLogHubOptions::getCustomLogFolder() const {
  std::lock_guard lock(m_mutex);
  // The copy is made before the lock is released, so a later set cannot alter the caller's string.
  return m_customLogFolder;
}

void CLogHubOptions::setCustomLogFolder(const std::string& folder) {
  // So a folder once set can be replaced but not cleared.
  if (folder.empty()) return;
  std::lock_guard lock(m_mutex);
  m_customLogFolder = folder;
}

bool CLogHubOptions::getLogEnableStatus() const {
  std::lock_guard lock(m_mutex);
  return m_logEnableStatus;
}

void CLogHubOptions::setLogEnableStatus(bool enabled) {
  std::lock_guard lock(m_mutex);
  m_logEnableStatus = enabled;
}

}  // namespace talv_sdk::loghub
