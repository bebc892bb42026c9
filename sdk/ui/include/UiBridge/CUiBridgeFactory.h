#pragma once
// The process-wide UI adapter factory. The core creates it, registers its UI interface
// (which makes the websocket server, the connection handler and NativeUI, once each)
// and then starts the listener through NativeUI. Creation and registration run on the
// core's thread before UI clients are served; the getters may be called from any
// thread afterwards and only read. The factory shares ownership of all it hands out.
#include <cstdint>
#include <memory>
#include <mutex>

#include "LogHub/ILogHub.h"
#include "UiBridge/IUiBridgeFactory.h"

namespace talv_sdk::uibridge {

// Where the UI server listens: loopback only.
inline constexpr const char* kUiListenAddress = "127.0.0.1";
inline constexpr std::uint16_t kUiListenPort = 41090;

class NativeUI;
class CUIConnectionHandler;

class CUiBridgeFactory : public IUiBridgeFactory {
 public:
  // Logs "Create factory instance" through the given logger; the first call makes the
  // factory with that logger and the port its server listens on (0: one the system
  // picks), later calls return the same factory.
  static std::shared_ptr<IUiBridgeFactory> CreateUiBridgeFactoryInstance(std::shared_ptr<loghub::ILogHub> logger,
                                                                         std::uint16_t listenPort = kUiListenPort);
  // The factory, empty before the first CreateUiBridgeFactoryInstance.
  static std::shared_ptr<CUiBridgeFactory> GetInstance();
  // Drops the process-wide factory, stopping its listener; the next creation starts
  // afresh. For the core's shutdown and for tests.
  static void ReleaseInstance();

  explicit CUiBridgeFactory(std::shared_ptr<loghub::ILogHub> logger, std::uint16_t listenPort = kUiListenPort);
  ~CUiBridgeFactory() override;
  CUiBridgeFactory(const CUiBridgeFactory&) = delete;
  CUiBridgeFactory& operator=(const CUiBridgeFactory&) = delete;

  void RegisterUIInterface(std::shared_ptr<IUIInterface> uiInterface) override;
  void UnRegisterUIInterface() override;
  std::shared_ptr<INativeUI> GetUINativeUIInstance() override;
  std::shared_ptr<IUIInterface> GetUIInterfaceInstance() override;
  std::shared_ptr<IUIConnectionHandler> GetUIConnectionHandlerInstance() override;
  std::shared_ptr<IWebSocketServer> GetWebSocketInstance() override;
  std::shared_ptr<UIClientHandler> CreateUIClientHandlerInstance(std::weak_ptr<void> connection,
                                                                 std::string clientName) override;

 private:
  void CreateUiBridgeInstances();
  std::shared_ptr<IWebSocketServer> GetWebSocketInstanceQuiet() const;
  void log(int line, const char* method, const std::string& text) const;

  std::shared_ptr<loghub::ILogHub> m_logger;
  const std::uint16_t m_listenPort;
  // Guards the four members below: the core may unregister while the executor's
  // thread creates a client handler.
  mutable std::mutex m_mutex;
  std::shared_ptr<NativeUI> m_nativeUI;
  std::shared_ptr<CUIConnectionHandler> m_connectionHandler;
  std::shared_ptr<IUIInterface> m_uiInterface;
  std::shared_ptr<IWebSocketServer> m_webSocketServer;
};

}  // namespace talv_sdk::uibridge
