// The handlers' way to the agent core, and the handlers of the voice-prompt,
// call-control, busylight and video work that this agent does not take on yet: each
// logs that it was called and changes nothing.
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

void AgentConfigFlows::notYetHandled(const char* handler) {
  log(kLogDebug, std::string("AgentCore::") + handler, "not handled by this agent");
}


// A voice-prompt language change is refused while another one runs; otherwise, for now,
// the record is cleared so that the device's answer is merged.
void AgentConfigFlows::ChangeVoicePromptLanguage(DeviceConfiguration& voicePrompt, const std::shared_ptr<CHeadsetInfo>&,
                                                 ConfigApplySource source, std::string& reasons) {
  if (VPChangeVariables.isVPChangeInProgress.load() && source != Reset) {
    if (reasons.find("Unable_To_Set") != std::string::npos) {
      reasons += "," + voicePrompt.FeatureName;
    } else {
      reasons += "Unable_To_Set : " + voicePrompt.FeatureName;
    }
  }
  if (!VPChangeVariables.isVPChangeInProgress.load()) notYetHandled("ChangeVoicePromptLanguage");
  voicePrompt.FeatureName.clear();
  voicePrompt.FeatureValue.clear();
}

}  // namespace ulvor::ulvorlink
