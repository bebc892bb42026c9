#pragma once
// The UI message router's loader and getter. The loader runs on the main thread at
// start-up, after the agent core's; the getter may run on any thread, and its first
// successful resolution builds the handler, which starts the agent.
#include <memory>

#include "IpcHub/IIPCMessageHandler.h"

namespace ulvor::ulvorlink {

class AppMessageHandlerFactory {
 public:
  AppMessageHandlerFactory() = delete;

  static void ILoadIoCContainerAppMessageHandler();
  static std::shared_ptr<IIPCMessageHandler> getAppMessageHandler();
};

}  // namespace ulvor::ulvorlink
