#pragma once
// The entry object of the secure IPC adapter library: it owns the secure IPC server and
// is its listener, keeps one adapter per connected client and hands each to the hub's
// adapter list, and routes every client's messages to that client's adapter. The hub
// creates it once (createInstance) and ends it (DestroyInstance). Listener calls
// arrive on the server's receive thread; the adapter map is guarded.
// Exports: createInstance and DestroyInstance, as default-visibility symbols.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LogHub/CLogHub.h"
#include "SecureIpc/CSecureIPCServer.h"
#include "SecureIpcBridge/CSecureIPCLogger.h"
#include "SecureIpcBridge/CSecureIpcBridge.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "SoftphoneHub/ISPFactoryInterface.h"
#include "SoftphoneHub/ISPGenericAdapterFactory.h"

namespace talv_sdk::secureipcbridgefactory {

class __attribute__((visibility("default"))) CSecureIpcBridgeFactory
    : public internal::secure_ipc_server::ISecureIPCServerListener,
      public softphone_hub::ISPGenericAdapterFactory {
 public:
  // The process's factory: made on the first call, the same one afterwards (until
  // DestroyInstance).
  static std::shared_ptr<CSecureIpcBridgeFactory> createInstance(std::shared_ptr<loghub::CLogHub> logger,
                                                                 softphone_hub::ISPFactoryInterface& factory,
                                                                 softphone_hub::ISPAdapterListener& listener);
  void DestroyInstance() override;

  // The settings (keys, object names and mode) come from secureipc.conf in the SDK's
  // configurables folder; without both key constants no server is made (no shared-memory
  // object, no softphone served), which the log says once.
  // Cisco Jabber's presence is read from `trayIcons`.
  CSecureIpcBridgeFactory(std::shared_ptr<loghub::ILogHub> logger, softphone_hub::ISPFactoryInterface& factory,
                          softphone_hub::ISPAdapterListener& listener,
                          std::shared_ptr<ulvor::platform::trayicons::ITrayIconSource> trayIcons =
                              ulvor::platform::trayicons::MakeStatusNotifierSource());
  ~CSecureIpcBridgeFactory() override;

  void OnClientConnectionStatusChanged(const std::vector<std::uint8_t>& clientId, bool connected) override;
  void OnMessageReceived(const std::vector<std::uint8_t>& clientId,
                         const internal::secure_ipc::CIPCMessage& message) override;

  std::size_t AdapterCount() const;

 private:
  using AdapterPtr = std::shared_ptr<secureipc_bridge::CSecureIpcBridge>;
  AdapterPtr find(const std::vector<std::uint8_t>& clientId) const;
  void LogoutRedundantSoftphone(const std::vector<std::uint8_t>& clientId, const std::string& name);
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;

  std::shared_ptr<loghub::ILogHub> m_logger;
  softphone_hub::ISPFactoryInterface& m_hubFactory;
  softphone_hub::ISPAdapterListener& m_hubListener;
  const std::shared_ptr<ulvor::platform::trayicons::ITrayIconSource> m_trayIcons;
  std::shared_ptr<internal::secure_ipc::CSecureIPCLogger> m_ipcLogger;  // shared with the server
  mutable std::mutex m_adaptersMutex;  // never held across a call out
  std::map<std::vector<std::uint8_t>, AdapterPtr> m_adapters;
  // Set last: it calls in at once. Empty without key constants.
  std::shared_ptr<internal::secure_ipc_server::ISecureIPCServer> m_server;
};

}  // namespace talv_sdk::secureipcbridgefactory
