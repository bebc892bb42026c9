#include "UlvorlinkAgent/CAgentCoreImpl.h"

#include "AgentCore/AgentExports.h"
#include "CoreUtil/ICoreUtils.h"
#include "UlvorlinkAgent/UlvorlinkAgentFactory.h"

namespace ulvor::ulvorlink {

int CAgentCoreImpl::IApplicationInit() {
  m_logHub = ICoreUtils::getLogHub();
  m_logHub->log(kLogInfo, "CAgentCoreImpl::IApplicationInit", "Entered");
  return UlvorlinkAgentFactory::getServiceInstance()->ServiceEntry();
}

void CAgentCoreImpl::OnExit(std::int32_t exitCode) {
  m_exitCode = exitCode;
  IOnExitAgentAsync([] { IReleaseInstance(); });
}

}  // namespace ulvor::ulvorlink
