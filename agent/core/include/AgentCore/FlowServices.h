#pragma once
// What the configuration and update flows are built with: the agent core behind its link,
// the update records they share with it, and the services that live as long as the
// container. The loader fills it from the container.
#include <memory>
#include <utility>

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

// What both flows derive from: the services they were built with, held once.
class FlowServiceHolder {
 protected:
  explicit FlowServiceHolder(FlowServices services)
      : m_core(std::move(services.core)),
        m_updates(std::move(services.updates)),
        m_dataHelper(std::move(services.dataHelper)),
        m_agentConfig(std::move(services.agentConfig)),
        m_tenantConfig(std::move(services.tenantConfig)),
        m_userConfig(std::move(services.userConfig)),
        m_whiteList(std::move(services.whiteList)),
        m_deviceHub(std::move(services.deviceHub)),
        m_clock(std::move(services.clock)),
        m_logHub(std::move(services.logHub)) {}
  ~FlowServiceHolder() = default;
  FlowServiceHolder(const FlowServiceHolder&) = delete;
  FlowServiceHolder& operator=(const FlowServiceHolder&) = delete;

  std::shared_ptr<FlowCoreLink> m_core;
  std::shared_ptr<UpdateTracker> m_updates;
  std::shared_ptr<IDataHelper> m_dataHelper;
  std::shared_ptr<IManageAgentConfig> m_agentConfig;
  std::shared_ptr<ITenantConfig> m_tenantConfig;
  std::shared_ptr<IUserConfig> m_userConfig;
  std::shared_ptr<IDeviceWhiteList> m_whiteList;
  std::shared_ptr<IDeviceHubInterface> m_deviceHub;
  std::shared_ptr<IAgentClock> m_clock;
  std::shared_ptr<ILogHub> m_logHub;
};

}  // namespace ulvor::ulvorlink
