// The handlers' way to the agent core.
#include "AgentCore/AgentConfigFlows.h"

#include "AgentCore/AgentCore.h"
#include "CoreUtil/IOCCManager.h"

namespace ulvor::ulvorlink {

std::shared_ptr<AgentCore> AgentConfigFlows::agent() {
  std::lock_guard lock(m_agentMutex);
  if (auto core = m_agent.lock()) return core;
  try {
    const auto container = IOCCManager::GetIOCContainer();
    if (!container || !container->isRegistered<IAgentCore>()) return nullptr;
    auto core = std::dynamic_pointer_cast<AgentCore>(container->resolve<IAgentCore>());
    m_agent = core;
    return core;
  } catch (const std::exception&) {
    return nullptr;
  }
}

void AgentConfigFlows::log(int level, const std::string& context, const std::string& text) {
  if (const auto core = agent()) core->log(level, context, text);
}

}  // namespace ulvor::ulvorlink
