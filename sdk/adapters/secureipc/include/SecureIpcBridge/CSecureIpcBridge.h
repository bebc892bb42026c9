#pragma once
// The softphone adapter of one secure IPC client: each decoded message of the client
// becomes a call on the core's event handler, the login creates the client's
// call-control object and the logout deletes it; the core's headset commands go back
// through the adapter's listener. Messages arrive on the server's receive thread; the
// hub and the core call in from their own threads. The name, the preferred flag and
// the core's objects are guarded, and no lock is held across a core call or a send.
// Shared by the factory's map and the hub's adapter list.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AdapterCommon/CCallControlLogger.h"
#include "CJPresenceFinder/CJPresenceFinder.h"
#include "LogHub/ILogHub.h"
#include "SecureIpc/CIPCMessage.h"
#include "SecureIpc/CSecureIPCServer.h"
#include "SecureIpcBridge/CCallControlListener.h"
#include "SecureIpcBridge/ISecureIpcBridgeInterface.h"
#include "SoftphoneHub/ISPAdapterInterface.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::secureipc_bridge {

inline constexpr const char* kCiscoJabber = "Cisco Jabber";
inline constexpr const char* kSdkProductName = "TALVSDK";
inline constexpr const char* kSdkProductVersion = "12.13.0.7441";

class CSecureIpcBridge : public softphone_hub::ISPAdapterInterface, public ISecureIpcBridgeInterface {
 public:
  CSecureIpcBridge(const std::vector<std::uint8_t>& clientId,
                   std::shared_ptr<internal::secure_ipc_server::ISecureIPCServer> server,
                   std::shared_ptr<loghub::ILogHub> logger, softphone_hub::ISPAdapterListener& hubListener,
                   std::shared_ptr<ulvor::platform::trayicons::ITrayIconSource> trayIcons =
                       ulvor::platform::trayicons::MakeStatusNotifierSource());
  ~CSecureIpcBridge() override;
  CSecureIpcBridge(const CSecureIpcBridge&) = delete;
  CSecureIpcBridge& operator=(const CSecureIpcBridge&) = delete;

  // ISPAdapterInterface
  void SetPreferredSPStatus(bool preferred) override;
  void NotifyDeviceState(const std::string& device, const std::string& state) override;
  std::string GetSoftphoneName() override;

  // ISecureIpcBridgeInterface
  std::string GetActiveDeviceInstanceId() override;
  bool GetPreferredSPStatus() override;
  bool SendIPCMessage(const internal::secure_ipc::CIPCMessage& message) override;

  void HandleSoftphoneEvents(const internal::secure_ipc::CIPCMessage& message);

  // The listener the core drives (tests drive it the same way).
  CCallControlListener& Listener() { return *m_listener; }

 private:
  using Handler = void (CSecureIpcBridge::*)(const internal::secure_ipc::CIPCMessage&);
  static const std::map<std::int32_t, Handler> SPEventHandlerMap;

  void LoginEventHandler(const internal::secure_ipc::CIPCMessage& message);
  void LogoutEventHandler();
  void ActiveDeviceChangedEventHandler(const internal::secure_ipc::CIPCMessage& message);
  void SetIMNotificationEvent();
  void IncomingCallEventHandler(const internal::secure_ipc::CIPCMessage& message);
  void OutgoingCallEventHandler(const internal::secure_ipc::CIPCMessage& message);
  void ActiveCallEventHandler(const internal::secure_ipc::CIPCMessage& message);
  void HoldCallEventHandler(const internal::secure_ipc::CIPCMessage& message);
  void EndCallEventHandler(const internal::secure_ipc::CIPCMessage& message);
  void MuteAndUnmuteEventHandler(const internal::secure_ipc::CIPCMessage& message);
  void SetDNDStatus(const internal::secure_ipc::CIPCMessage& message);
  void SetPresentingContentStatus(const internal::secure_ipc::CIPCMessage& message);
  void SetPresenceStatus(const internal::secure_ipc::CIPCMessage& message);
  void SystemInformationEventHandler(const internal::secure_ipc::CIPCMessage& message);
  void StartJabberPresenceFinder(const std::string& name,
                                 const std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler>& handler);
  void DestroyCallControlInterface();
  // The event handler, or null after a LOG_ERROR line naming the skipped event.
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> handlerFor(const char* method, int line);
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;

  std::shared_ptr<loghub::ILogHub> m_logger;
  std::shared_ptr<internal::secure_ipc_server::ISecureIPCServer> m_server;
  std::shared_ptr<AdapterCommon::CCallControlLogger> m_coreLogger;
  // Shared with the core's object, which the adapter ends before the listener goes.
  std::shared_ptr<CCallControlListener> m_listener;

  mutable std::mutex m_mutex;  // guards the members below up to the client id
  std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> m_interface;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> m_eventHandler;
  std::shared_ptr<cj_presence_finder::CJPresenceFinder> m_presenceFinder;
  std::string m_softphoneName;
  std::string m_softphoneBrand;
  std::string m_softphoneVersion;
  std::string m_activeDeviceInstanceId;

  const std::vector<std::uint8_t> m_clientId;
  // Where Cisco Jabber's presence finder reads the notification area's icons.
  const std::shared_ptr<ulvor::platform::trayicons::ITrayIconSource> m_trayIcons;
  std::atomic<bool> m_preferred{false};
};

}  // namespace talv_sdk::secureipc_bridge
