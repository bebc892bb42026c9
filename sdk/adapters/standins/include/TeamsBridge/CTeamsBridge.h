#pragma once
// Stand-in of the adapter for Microsoft Teams: records its construction and calls, and
// like the real adapter reports Teams' log-in state to the call-control core through a
// telephony-page call-control object. The headset's requests that the core sends back
// are recorded as calls of the "Teams" adapter.
#include <memory>
#include <string>

#include "LogHub/ILogHub.h"
#include "TeamsBridge/IMSTeamsPresence.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::teams_bridge {

class CTeamsBridge : public IMSTeamsPresence {
 public:
  CTeamsBridge(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
               const std::string& vendor);
  void SetLoginState(bool loggedIn) override;
  void DestroyTeamsBridge() override;

 private:
  std::shared_ptr<loghub::ILogHub> m_logger;
  std::string m_name;
  std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> m_callControl;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> m_events;
};

}  // namespace talv_sdk::teams_bridge
