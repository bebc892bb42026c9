#pragma once
// The registration a program (or a test) names for one layer before the agent core's
// loader runs. Set from any thread; the loader, on the main thread at start-up, applies
// it (or the layer's own fallback when none was named) to CoreUtil's shared builder and
// makes the container it builds the shared one.
#include <functional>
#include <mutex>

#include "CoreUtil/IOCCManager.h"
#include "CoreUtil/IocContainer.h"

namespace ulvor::ulvorlink {

class NamedRegistration {
 public:
  using Registration = std::function<void(ioc::ContainerBuilder&)>;

  void set(Registration registration) {
    std::lock_guard lock(mutex_);
    registration_ = std::move(registration);
  }

  void load(const Registration& fallback) {
    Registration registration;
    {
      std::lock_guard lock(mutex_);
      registration = registration_;
    }
    const auto builder = IOCCManager::GetIOCBuilder();
    if (registration) {
      registration(*builder);
    } else {
      fallback(*builder);
    }
    IOCCManager::SetIOCContainer(builder->build());
  }

 private:
  std::mutex mutex_;
  Registration registration_;
};

}  // namespace ulvor::ulvorlink
