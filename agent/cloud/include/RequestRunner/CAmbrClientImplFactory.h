#pragma once
// The cloud request executor's loader and getter. The loader registers the executor's
// classes on the shared builder (the agent core's loader calls it first, on the main
// thread at start-up); the getter may be called from any thread.
#include <memory>

#include "RequestRunner/IAmbrClient.h"

namespace ulvor::ulvorlink {

class CAmbrClientImplFactory {
 public:
  CAmbrClientImplFactory() = delete;

  static void ILoadIoCContainerAmbrClient();
  // The shared client; empty when the container holds none.
  static std::shared_ptr<IAmbrClient> getAmbrClient();
};

}  // namespace ulvor::ulvorlink
