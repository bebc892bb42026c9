#pragma once
namespace talv_sdk::teams_bridge {

class IMSTeamsPresence {
 public:
  virtual ~IMSTeamsPresence() = default;
  virtual void SetLoginState(bool loggedIn) = 0;
  virtual void DestroyTeamsBridge() = 0;
};

}  // namespace talv_sdk::teams_bridge
