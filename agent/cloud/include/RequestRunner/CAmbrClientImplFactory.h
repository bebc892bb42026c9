#pragma once
// The cloud request executor's loader and getter. The loader registers the executor's
// four classes (single instances) on the shared builder and stores a freshly built
// container; the agent core's loader calls it first, on the main thread at start-up.
// The getter may be called from any thread; it loads the registrations only when the
// current container holds none of the library's classes.
#include <memory>

#include "RequestRunner/IAmbrClient.h"

namespace ulvor::ulvorlink {

class CAmbrClientImplFactory {
 public:
  CAmbrClientImplFactory() = delete;

  static void ILoadIoCContainerAmbrClient();
  // The shared client; empty when it cannot be resolved.
  static std::shared_ptr<IAmbrClient> getAmbrClient();
};

}  // namespace ulvor::ulvorlink
