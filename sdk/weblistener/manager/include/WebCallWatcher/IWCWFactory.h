#pragma once
// What the listener asks the web softphone adapter for: the handler object of a new
// websocket connection, the news that one closed, and a REST softphone's handler. Called
// on the SDK core's executor. With create set an implementation returns the existing
// object or makes one; without it, it only looks up.
#include <memory>
#include <string>

#include "WebCallWatcher/CRestHandler.h"
#include "WebCallWatcher/CWebSocketSFHandler.h"

namespace WebCallWatcher {

class IWCWFactory {
 public:
  virtual ~IWCWFactory() = default;
  virtual std::shared_ptr<talv_sdk::wsadapter::CWebSocketSFHandler<talv_sdk::wsadapter::TlsConfig>>
  GetWebSocketSFHandler(bool create, talv_sdk::wsadapter::WsServerPtr<talv_sdk::wsadapter::TlsConfig> server,
                        websocketpp::connection_hdl hdl, std::string& defaultName) = 0;
  virtual std::shared_ptr<talv_sdk::wsadapter::CWebSocketSFHandler<talv_sdk::wsadapter::PlainConfig>>
  GetWebSocketSFHandler(bool create, talv_sdk::wsadapter::WsServerPtr<talv_sdk::wsadapter::PlainConfig> server,
                        websocketpp::connection_hdl hdl, std::string& defaultName) = 0;
  virtual void WSConnectionClosed(talv_sdk::wsadapter::WsServerPtr<talv_sdk::wsadapter::TlsConfig> server,
                                  websocketpp::connection_hdl hdl) = 0;
  virtual void WSConnectionClosed(talv_sdk::wsadapter::WsServerPtr<talv_sdk::wsadapter::PlainConfig> server,
                                  websocketpp::connection_hdl hdl) = 0;
  virtual std::shared_ptr<talv_sdk::restadapter::CRestHandler> GetRESTSFHandler(bool create,
                                                                                const std::string& id) = 0;
};

}  // namespace WebCallWatcher
