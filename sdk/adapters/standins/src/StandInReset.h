#pragma once
// Each stand-in's single instance registers how to release it, for ResetStandIns().
#include <memory>
#include <mutex>

namespace talv_sdk::standins {

void RegisterReset(void (*reset)());

// One stand-in's process-wide instance, guarded by its own mutex.
template <class T>
class SingleInstance {
 public:
  template <class Make>
  std::shared_ptr<T> obtain(Make make) {
    std::lock_guard lock(m_mutex);
    if (!m_instance) m_instance = make();
    return m_instance;
  }
  std::shared_ptr<T> current() {
    std::lock_guard lock(m_mutex);
    return m_instance;
  }
  void release() {
    std::shared_ptr<T> gone;
    std::lock_guard lock(m_mutex);
    gone.swap(m_instance);
  }

 private:
  std::mutex m_mutex;
  std::shared_ptr<T> m_instance;
};

}  // namespace talv_sdk::standins
