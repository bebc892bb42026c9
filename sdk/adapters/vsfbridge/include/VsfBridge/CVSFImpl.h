#pragma once
// The adapter of one VSF softphone connection: greets the softphone, reads its
// documents on a receive thread, hands each to the SDK task executor and answers it,
// creates the softphone's call control at its login. Made by the factory on the accept
// thread; destroyed on whichever thread drops it last (never its own receive thread).
// Queued tasks reach it through a gate: a task whose adapter is gone does nothing.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "AdapterCommon/CCallControlLogger.h"
#include "CJPresenceFinder/CJPresenceFinder.h"
#include "LogHub/ILogHub.h"
#include "SoftphoneHub/ISPAdapterInterface.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "VsfBridge/VsfServices.h"
#include "VsfBridge/CCallControlListener.h"
#include "VsfBridge/IVsfBridgeInterface.h"
#include "VsfBridge/internal/CXMLMessageObject.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::vsfbridge {

enum ReturnCode : int {
  RETURNCODE_SUCCESS = 0,
  RETURNCODE_NO_EVENT_HANDLER = 1,
  RETURNCODE_CLIENT_NOTREGISTERED = 8,
};

// The size of the one receive buffer of a connection; a read never exceeds it.
inline constexpr std::size_t kReceiveBufferSize = 2048;

class CVSFImpl : public softphone_hub::ISPAdapterInterface, public internal::IVsfBridgeInterface {
 public:
  CVSFImpl(std::shared_ptr<loghub::ILogHub> logger, softphone_hub::ISPAdapterListener& hubListener, int socketId,
           const std::function<void(int)>& removeCallback, int headsetConnectedDelaySeconds,
           std::shared_ptr<ulvor::platform::trayicons::ITrayIconSource> trayIcons =
               ulvor::platform::trayicons::MakeStatusNotifierSource(),
           VsfServices services = {});
  ~CVSFImpl() override;
  CVSFImpl(const CVSFImpl&) = delete;
  CVSFImpl& operator=(const CVSFImpl&) = delete;

  void SetPreferredSPStatus(bool preferred) override;
  void NotifyDeviceState(const std::string& device, const std::string& state) override;
  std::string GetSoftphoneName() override;
  int GetSocketId() override;

 private:
  using Message = std::shared_ptr<internal::CXMLMessageObject>;
  // Lets queued tasks reach the adapter only while it lives.
  struct TaskGate {
    std::shared_mutex mutex;
    CVSFImpl* adapter = nullptr;
  };

  void connect();
  void closeConnection();
  void StartReceivingDataFromVSF(int socketId);
  void StartReceive(int socketId);
  void ReceiveDataFromClient(const std::string& text);
  Message GetMessageObject(const std::string& piece);
  void NotifyConnectionClosed();
  void PostTask(bool (CVSFImpl::*handler)(const Message&), const Message& message);

  bool HandleConnectionRequest(const Message& message);
  void SetVendorSoftphoneName(const std::string& sfName);
  void StartJabberPresenceFinder();
  int SendConnectionAckToSoftPhone(const std::string& ackName, const std::string& softphoneName,
                                   const std::string& reqId, ReturnCode code);
  void SendAckToSoftPhone(const std::string& reqId, const std::string& requestName, ReturnCode code,
                          const std::string& confId, const std::string& callId);
  int SendDataToSoftPhone(const std::string& text);

  bool HandleCallEvents(const Message& message);
  bool HandleHSEventsToSoftPhone(const Message& message);
  bool HandleLoggingEvents(const Message& message);
  bool HandleActiveDeviceChanged(const Message& message);
  bool HandlePresenceEvent(const Message& message);
  bool HandleSystemInformation(const Message& message);
  bool HandleSPPresentingStatus(const Message& message);
  bool HandleIMNotification(const Message& message);
  bool HandleDNDStatus(const Message& message);
  bool SendMuteHeadsetAck(const std::string& reqId, bool mute);
  void SendActiveDeviceChangedAck(const Message& request, const std::string& hsStatus, const std::string& path);
  bool GetAdapterVersionInfo(std::string& productName, std::string& productVersion, std::string& fileVersion);

  std::string softphoneName() const;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> eventHandler() const;
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;

  std::atomic<int> m_socketId;
  std::function<void(int)> m_removeCallback;
  std::shared_ptr<loghub::ILogHub> m_logger;
  // Where Cisco Jabber's presence finder reads the notification area's icons.
  const std::shared_ptr<ulvor::platform::trayicons::ITrayIconSource> m_trayIcons;
  const VsfServices m_services;
  bool m_preferred = false;
  std::string m_softphoneName;
  std::thread m_receiveThread;
  std::atomic<bool> m_running{false};
  std::mutex m_adapterMutex;
  std::shared_ptr<AdapterCommon::CCallControlLogger> m_callControlLogger;
  std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> m_callControl;
  std::shared_ptr<CCallControlListener> m_listener;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> m_eventHandler;
  std::shared_ptr<cj_presence_finder::ICJPresenceFinder> m_presenceFinder;
  // Guards the softphone name, call control, event handler and presence finder, which
  // handlers write on the executor while hub and core threads read them.
  mutable std::mutex m_memberMutex;
  std::shared_ptr<TaskGate> m_gate;
};

}  // namespace talv_sdk::vsfbridge
