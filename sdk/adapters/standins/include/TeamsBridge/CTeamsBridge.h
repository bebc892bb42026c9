#pragma once
// Stand-in of the adapter for Microsoft Teams: records its construction and calls.
#include <memory>
#include <string>

#include "LogHub/ILogHub.h"
#include "TeamsBridge/IMSTeamsPresence.h"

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
};

}  // namespace talv_sdk::teams_bridge
