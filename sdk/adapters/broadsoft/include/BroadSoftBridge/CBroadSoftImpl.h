#pragma once
// The BroadSoft UC-One adapter: the one adapter object of the process, created by the
// softphone hub when the client is installed. Softphone events from the connection
// manager go to the core's event handler (on the SDK executor's thread); headset commands
// from the listener go to the connection manager (on the core's threads).
#include <atomic>
#include <memory>
#include <string>

#include "AdapterCommon/CCallControlLogger.h"
#include "BroadSoftBridge/BroadSoftEvents.h"
#include "BroadSoftBridge/CBroadSoftCallControlListener.h"
#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"
#include "SoftphoneHub/ISPAdapterInterface.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::broadsoftbridge {

class IBroadSoftConnectionManager;

class CBroadSoftImpl : public softphone_hub::ISPAdapterInterface,
                       public IBroadSoftSPEvents,
                       public IBroadSoftHSEvents {
 public:
  // The process's adapter object, created on the first call; later calls return it and
  // ignore their arguments. `retryIntervalMs` is the pause between registration attempts.
  static std::shared_ptr<CBroadSoftImpl> CreateInstance(std::shared_ptr<loghub::ILogHub> logger,
                                                        const std::string& name, const std::string& version,
                                                        const std::string& brand,
                                                        std::shared_ptr<softphone_hub::IInstalledSPFinder> finder,
                                                        int retryIntervalMs);
  // Ends the connection and releases the process's reference.
  void Destroy();

  CBroadSoftImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
                 const std::string& brand, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder,
                 int retryIntervalMs);
  ~CBroadSoftImpl() override;
  CBroadSoftImpl(const CBroadSoftImpl&) = delete;
  CBroadSoftImpl& operator=(const CBroadSoftImpl&) = delete;

  void SetPreferredSPStatus(bool preferred) override { m_preferred = preferred; }
  void NotifyDeviceState(const std::string&, const std::string&) override {}
  std::string GetSoftphoneName() override { return m_name; }

  void RequestLogin(bool loggedIn) override;
  void ProcessIncomingCall(const std::string_view& callId) override;
  void ProcessOutgoingCall(const std::string_view& callId) override;
  void ProcessActiveCall(const std::string_view& callId) override;
  void ProcessEndCall(const std::string_view& callId) override;
  void ProcessHoldCall(const std::string_view& callId) override;
  void ProcessResumeCall(const std::string_view& callId) override;
  void ProcessMuteCall(bool muted) override;

  void AcceptBroadSoftCall(const std::string_view& callId) override;
  void EndBroadSoftCall(const std::string_view& callId) override;
  void HoldBroadSoftCall(const std::string_view& callId) override;
  void ResumeBroadSoftCall(const std::string_view& callId) override;
  void RejectBroadSoftCall(const std::string_view& callId) override;
  void MuteBroadSoftCall(bool mute) override;
  void RedialLastUser(const std::string_view& unused) override;
  void OffhookEvent(const std::string_view& device) override;

 private:
  void log(const char* method, int line, const std::string& text,
           loghub::LogTypes type = loghub::LOG_INFO) const;

  std::shared_ptr<loghub::ILogHub> m_logger;
  std::shared_ptr<AdapterCommon::CCallControlLogger> m_coreLogger;
  std::string m_name;
  std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> m_callControl;
  std::shared_ptr<CBroadSoftCallControlListener> m_listener;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> m_events;
  // Written on the core's threads, read on the executor's and the core's.
  std::atomic<bool> m_preferred{false};
  std::shared_ptr<IBroadSoftConnectionManager> m_connectionManager;
};

}  // namespace talv_sdk::broadsoftbridge
