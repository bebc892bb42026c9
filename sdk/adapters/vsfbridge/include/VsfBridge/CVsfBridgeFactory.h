#pragma once
// The hub's generic adapter factory for VSF softphones: runs the loopback TCP server and
// turns every accepted connection into a CVSFImpl registered with the hub, removed again
// when its connection ends. One per process: CreateInstance makes it or returns the
// living one, DestroyInstance removes every adapter and stops the server. The accept
// thread adds adapters, detached threads remove them; the adapter list is guarded.
#include <list>
#include <memory>
#include <mutex>

#include "LogHub/ILogHub.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "SoftphoneHub/ISPFactoryInterface.h"
#include "SoftphoneHub/ISPGenericAdapterFactory.h"
#include "VsfBridge/CVSFConnectionListener.h"
#include "VsfBridge/CVSFImpl.h"
#include "VsfBridge/IVSFEventListener.h"
#include "VsfBridge/VsfServices.h"

namespace talv_sdk::vsfbridge {

class CVsfBridgeFactory : public IVSFEventListener,
                          public softphone_hub::ISPGenericAdapterFactory,
                          public std::enable_shared_from_this<CVsfBridgeFactory> {
 public:
  // port: the TCP port to serve on; headsetConnectedDelaySeconds: how long after a
  // login a headset-connected event waits; trayIcons: where Cisco Jabber's presence is read;
  // services: the adapters' clock and version texts.
  static std::shared_ptr<softphone_hub::ISPGenericAdapterFactory> CreateInstance(
      softphone_hub::ISPFactoryInterface& factory, softphone_hub::ISPAdapterListener& listener,
      std::shared_ptr<loghub::ILogHub> logger, int port, int headsetConnectedDelaySeconds,
      std::shared_ptr<ulvor::platform::trayicons::ITrayIconSource> trayIcons =
          ulvor::platform::trayicons::MakeStatusNotifierSource(),
      VsfServices services = {});

  CVsfBridgeFactory(softphone_hub::ISPFactoryInterface& factory, softphone_hub::ISPAdapterListener& listener,
                    std::shared_ptr<loghub::ILogHub> logger, int port, int headsetConnectedDelaySeconds,
                    std::shared_ptr<ulvor::platform::trayicons::ITrayIconSource> trayIcons =
                        ulvor::platform::trayicons::MakeStatusNotifierSource(),
                    VsfServices services = {});
  ~CVsfBridgeFactory() override;

  void DestroyInstance() override;
  void VendorSoftphoneConnected(int socket) override;
  void TcpPortModified(int port) override;

 private:
  void AddToFactoryList(int socket);
  void RemoveFromFactoryList(int socketId);
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;

  softphone_hub::ISPFactoryInterface& m_factory;
  softphone_hub::ISPAdapterListener& m_listener;
  std::mutex m_listMutex;
  bool m_destroying = false;  // under m_listMutex: a connection accepted meanwhile is not adopted
  // Held through a removal's call to the hub, so that DestroyInstance returns only once no
  // connection's end is still reporting to the hub.
  std::mutex m_removalMutex;
  std::list<std::shared_ptr<CVSFImpl>> m_adapters;
  std::shared_ptr<loghub::ILogHub> m_logger;
  std::shared_ptr<VSFConnectionListener::CVSFConnectionListener> m_connectionListener;
  int m_headsetConnectedDelaySeconds;
  const std::shared_ptr<ulvor::platform::trayicons::ITrayIconSource> m_trayIcons;
  const VsfServices m_services;
};

}  // namespace talv_sdk::vsfbridge
