#pragma once
// The call-control module's loader and getters. The loader registers the module
// (CallCtlModuleImpl, one object behind the adapter, the client and the call-duration
// report) on the shared builder and builds the container, on the main thread at
// start-up; the getters resolve at every call, from any thread, and raise
// ioc::ResolutionException when nothing is registered.
#include <memory>

#include "platform/callctl/ScriptedCallControl.h"

namespace ulvor::ulvorlink {

// The one class to change when the module over the real call-control SDK arrives.
using CallCtlModuleImpl = ScriptedCallControl;

class CallCtlModuleFactory {
 public:
  CallCtlModuleFactory() = delete;

  static void ILoadIoCContainerCallCtlModule();
  static std::shared_ptr<ICallControlAdapter> getCallControlAdapter();
  static std::shared_ptr<ITalvClientImpl> getTalvClientImpl();
};

}  // namespace ulvor::ulvorlink
