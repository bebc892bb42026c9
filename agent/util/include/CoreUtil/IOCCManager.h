#pragma once
// Keeps the one process-wide container builder, into which every agent library
// registers, and the container most recently built from it. Loaders run on the main
// thread at start-up; afterwards any thread may take a copy of the current container.
#include <memory>

#include "CoreUtil/IocContainer.h"

namespace ulvor::ulvorlink {

class IOCCManager {
 public:
  IOCCManager() = delete;

  // Never empty: the builder exists from library load until unload.
  static std::shared_ptr<ioc::ContainerBuilder> GetIOCBuilder();
  // Empty until the first SetIOCContainer.
  static std::shared_ptr<ioc::Container> GetIOCContainer();
  // Makes the given container current; the previous one lives on while others hold it.
  static void SetIOCContainer(std::shared_ptr<ioc::Container> container);

  // Resolves I from the current container; raises ioc::ResolutionException when no
  // container is current or I is not registered. Every library's getters use it.
  template <class I>
  static std::shared_ptr<I> Resolve() {
    const auto container = GetIOCContainer();
    if (!container) throw ioc::ResolutionException("no container has been built yet");
    return container->resolve<I>();
  }
};

}  // namespace ulvor::ulvorlink
