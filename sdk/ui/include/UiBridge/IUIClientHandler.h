#pragma once
// One connected UI client as the connection handler sees it. The name and the agent
// flag may be read from any thread.
#include <memory>
#include <string>

#include "UiBridge/WsTypes.h"

namespace talv_sdk::uibridge {

template <typename Config>
class IUIClientHandler {
 public:
  using message_ptr = typename websocketpp::server<Config>::message_ptr;

  virtual ~IUIClientHandler() = default;
  virtual std::string getClientName() = 0;
  virtual websocketpp::connection_hdl GetConnectionHandle() = 0;
  virtual bool getAgentFlag() = 0;
  virtual void OnWSMessage(websocketpp::connection_hdl hdl, message_ptr message) = 0;
  // Its connection has gone: the requests it left waiting are dropped, none is handled after.
  virtual void DropRequests() = 0;
};

using UIClientHandler = IUIClientHandler<websocketpp::config::asio_tls>;

}  // namespace talv_sdk::uibridge
