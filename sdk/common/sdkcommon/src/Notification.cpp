#include "SdkCommon/Notification.h"

#include <chrono>

namespace talv_sdk::common_utils {

void Notification::Notify() {
  std::lock_guard lock(m_mutex);
  m_condition.notify_all();
}

bool Notification::WaitForNotification(std::int32_t milliseconds) {
  if (milliseconds <= 0) return false;
  std::unique_lock lock(m_mutex);
  return m_condition.wait_for(lock, std::chrono::milliseconds(milliseconds)) == std::cv_status::no_timeout;
}

}  // namespace talv_sdk::common_utils
