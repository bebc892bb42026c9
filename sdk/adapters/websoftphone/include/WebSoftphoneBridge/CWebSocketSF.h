#pragma once
// The adapter of one websocket softphone connection: the hub's face of it and the
// connection's handler. It does not yet report the softphone's events to the core.
#include <memory>
#include <string>

#include "SoftphoneHub/ISPAdapterInterface.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "WebCallWatcher/CWebSocketSFHandler.h"

namespace talv_sdk::websocketsfadapter {

template <class Config>
class CWebSocketSF : public softphone_hub::ISPAdapterInterface, public wsadapter::CWebSocketSFHandler<Config> {
 public:
  CWebSocketSF(wsadapter::WsServerPtr<Config> server, std::weak_ptr<void> hdl, const std::string& id,
               softphone_hub::ISPAdapterListener&, std::shared_ptr<loghub::ILogHub> logger)
      : wsadapter::CWebSocketSFHandler<Config>(std::move(server), hdl, id, std::move(logger)), m_name(id) {}
  void SetPreferredSPStatus(bool) override {}
  void NotifyDeviceState(const std::string&, const std::string&) override {}
  std::string GetSoftphoneName() override { return m_name; }
  void SendLogoutEvent() {}

 private:
  std::string m_name;
};

}  // namespace talv_sdk::websocketsfadapter
