#pragma once
// The agent core library's loader and getters. The loader runs on the main thread at
// start-up (or from the first getter that finds nothing); the getters resolve from the
// current container at every call and may run on any thread.
#include <memory>

#include "AgentCore/IAgentCore.h"
#include "AgentCore/IAgentUpdates.h"
#include "AgentCore/IDeviceWhiteList.h"
#include "AgentCore/IMsgQueue.h"
#include "AgentDeviceHub/IAppDeviceListener.h"
#include "AgentDeviceHub/IAppUpdateListener.h"

namespace ulvor::ulvorlink {

class AgentCoreFactory {
 public:
  AgentCoreFactory() = delete;

  // Loads the cloud request executor, the REST client, the device hub and the
  // call-control module (and CoreUtil, the configuration store and the application
  // settings when the current container has none of them), registers the agent core
  // library's classes and builds the shared container.
  static void ILoadIoCContainerAgentCore();
  // A new queue at every call; empty when the container has none.
  static std::shared_ptr<IMsgQueue> getMsgQueue();
};

class AgentCoreInstanceFactory {
 public:
  AgentCoreInstanceFactory() = delete;

  // Each loads the container when it holds no registration of the interface yet, and
  // returns an empty pointer when it still cannot resolve it. A failure while building
  // the object passes on to the caller.
  static std::shared_ptr<IAgentCore> getAgentCore();
  static std::shared_ptr<IAgentUpdates> getAgentUpdates();
  static std::shared_ptr<IAppDeviceListener> getAppDeviceListener();
  static std::shared_ptr<IAppUpdateListener> getAppUpdateListener();
  static std::shared_ptr<IDeviceWhiteList> getDeviceWhiteList();
};

}  // namespace ulvor::ulvorlink
