// The handlers' way to the agent core and their services.
#include "AgentCore/AgentConfigFlows.h"

namespace ulvor::ulvorlink {

AgentConfigFlows::AgentConfigFlows(FlowServices services)
    : FlowServiceHolder(std::move(services)) {}

std::shared_ptr<IFlowCore> AgentConfigFlows::agent() { return m_core ? m_core->lock() : nullptr; }

void AgentConfigFlows::log(int level, const std::string& context, const std::string& text) {
  if (m_logHub) m_logHub->log(level, context, text);
}

}  // namespace ulvor::ulvorlink
