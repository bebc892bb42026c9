#pragma once
// What the configuration and update flows are built with: the agent core behind its link,
// the update records they share with it, and the services that live as long as the
// container. The loader fills it from the container.
#include <memory>

#include "AgentCore/IAgentClock.h"
#include "AgentCore/IDeviceWhiteList.h"
#include "AgentCore/IFlowCore.h"
#include "AgentCore/IUserConfig.h"
#include "AgentCore/UpdateTracker.h"
#include "CoreUtil/ILogHub.h"
#include "platform/appsettings/IDataHelper.h"
#include "platform/appsettings/IManageAgentConfig.h"
#include "platform/confstore/ITenantConfig.h"
#include "AgentDeviceHub/IDeviceHubInterface.h"

namespace ulvor::ulvorlink {

struct FlowServices {
  std::shared_ptr<FlowCoreLink> core;
  std::shared_ptr<UpdateTracker> updates;
  std::shared_ptr<IDataHelper> dataHelper;
  std::shared_ptr<IManageAgentConfig> agentConfig;
  std::shared_ptr<ITenantConfig> tenantConfig;
  std::shared_ptr<IUserConfig> userConfig;
  std::shared_ptr<IDeviceWhiteList> whiteList;
  std::shared_ptr<IDeviceHubInterface> deviceHub;
  std::shared_ptr<IAgentClock> clock;
  std::shared_ptr<ILogHub> logHub;
};

}  // namespace ulvor::ulvorlink
