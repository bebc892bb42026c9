#include "CoreUtil/IOCCManager.h"

#include <mutex>

namespace ulvor::ulvorlink {
namespace {

struct Store {
  std::mutex mutex;
  std::shared_ptr<ioc::ContainerBuilder> builder = std::make_shared<ioc::ContainerBuilder>();
  std::shared_ptr<ioc::Container> current;
};

Store& store() {
  static Store s;
  return s;
}

// Built while the library loads, before any loader can run.
[[maybe_unused]] const bool kBuilderReady = (store(), true);

}  // namespace

std::shared_ptr<ioc::ContainerBuilder> IOCCManager::GetIOCBuilder() {
  std::lock_guard lock(store().mutex);
  return store().builder;
}

std::shared_ptr<ioc::Container> IOCCManager::GetIOCContainer() {
  std::lock_guard lock(store().mutex);
  return store().current;
}

void IOCCManager::SetIOCContainer(std::shared_ptr<ioc::Container> container) {
  std::shared_ptr<ioc::Container> previous;
  {
    std::lock_guard lock(store().mutex);
    previous = std::exchange(store().current, std::move(container));
  }
  // The previous container, if this was its last reference, is released outside the lock.
}

}  // namespace ulvor::ulvorlink
