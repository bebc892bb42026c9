#pragma once
// The UI adapter's one entry for the call-control core: register the core's UI
// interface and obtain the objects the adapter makes. Builds as C++17 and C++20 (the
// websocket types are only named here). Slot order is the contract with the core.
#include <memory>
#include <string>

#include "UiBridge/IUIConnectionHandler.h"
#include "UiBridge/IUIInterface.h"
#include "UiSupport/INativeUI.h"

namespace websocketpp::config {
struct asio_tls;
}  // namespace websocketpp::config

namespace talv_sdk::uibridge {

class IWebSocketServer;
template <typename Config>
class IUIClientHandler;
using UIClientHandler = IUIClientHandler<websocketpp::config::asio_tls>;

class IUiBridgeFactory {
 public:
  virtual ~IUiBridgeFactory() = default;
  virtual void RegisterUIInterface(std::shared_ptr<IUIInterface> uiInterface) = 0;
  virtual void UnRegisterUIInterface() = 0;
  virtual std::shared_ptr<INativeUI> GetUINativeUIInstance() = 0;
  virtual std::shared_ptr<IUIInterface> GetUIInterfaceInstance() = 0;
  virtual std::shared_ptr<IUIConnectionHandler> GetUIConnectionHandlerInstance() = 0;
  virtual std::shared_ptr<IWebSocketServer> GetWebSocketInstance() = 0;
  // A new client handler for an accepted connection (a websocketpp connection_hdl).
  virtual std::shared_ptr<UIClientHandler> CreateUIClientHandlerInstance(std::weak_ptr<void> connection,
                                                                         std::string clientName) = 0;
};

}  // namespace talv_sdk::uibridge
