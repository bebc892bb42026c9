// The handlers' way to the agent core and their services.
#include "AgentCore/AgentConfigFlows.h"

namespace ulvor::ulvorlink {

AgentConfigFlows::AgentConfigFlows(FlowServices services)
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

std::shared_ptr<IFlowCore> AgentConfigFlows::agent() { return m_core ? m_core->lock() : nullptr; }

void AgentConfigFlows::log(int level, const std::string& context, const std::string& text) {
  if (m_logHub) m_logHub->log(level, context, text);
}

}  // namespace ulvor::ulvorlink
