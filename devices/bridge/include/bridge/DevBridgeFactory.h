#pragma once
// Registers the bridge (CDevBridge, one object built at its first resolution) as
// IDevBridge in the shared container, and resolves it. The loader runs on the main thread
// at start-up; getDevBridge may be called from any thread afterwards.
#include <memory>

#include "bridge/IDevBridge.h"

namespace ulvor::ulvorlink {

class DevBridgeFactory {
 public:
  DevBridgeFactory() = delete;
  static void ILoadIoCContainerDevBridge();
  // Registers the bridge first when nothing is registered; empty when that fails.
  static std::shared_ptr<IDevBridge> getDevBridge();
};

}  // namespace ulvor::ulvorlink
