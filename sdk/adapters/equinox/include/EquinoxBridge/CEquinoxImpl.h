#pragma once
// The Avaya Equinox adapter: the one adapter object of the process, created by the
// softphone hub when the client is installed. Pipe events from the connection manager
// go to the core's event handler (on the SDK executor's thread); headset commands from
// the listener go to the connection manager (on the core's threads).
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "AdapterCommon/CCallControlLogger.h"
#include "EquinoxBridge/CEquinoxCallControlListener.h"
#include "EquinoxBridge/EquinoxEvents.h"
#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"
#include "SoftphoneHub/ISPAdapterInterface.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::equinoxbridge {

class IEquinoxConnectionManager;

class CEquinoxImpl : public IEquinoxSPEvents, public IEquinoxHSEvents, public softphone_hub::ISPAdapterInterface {
 public:
  // The process's adapter object, created on the first call; later calls return it and
  // ignore their arguments.
  static std::shared_ptr<CEquinoxImpl> CreateInstance(std::shared_ptr<loghub::ILogHub> logger,
                                                      const std::string& name, const std::string& version,
                                                      const std::string& brand,
                                                      std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);
  // The process's adapter object, or empty.
  static std::shared_ptr<IEquinoxSPEvents> GetInstance();
  // When this is the process's object: ends the pipe side (after the receive thread's
  // current sleep) and releases the process's reference.
  void Destroy();

  CEquinoxImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
               const std::string& brand, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);
  ~CEquinoxImpl() override;
  CEquinoxImpl(const CEquinoxImpl&) = delete;
  CEquinoxImpl& operator=(const CEquinoxImpl&) = delete;

  void SetPreferredSPStatus(bool preferred) override { m_preferred = preferred; }
  void NotifyDeviceState(const std::string&, const std::string&) override {}
  std::string GetSoftphoneName() override { return m_name; }

  void RequestLogin(bool loggedIn) override;
  void ProcessIncomingCall(const std::string_view& callId) override;
  void ProcessOutgoingCall(const std::string_view& callId) override;
  void ProcessActiveCall(const std::string_view& callId) override;
  void ProcessEndCall(const std::string_view& callId, bool muted) override;
  void ProcessHoldCall(const std::string_view& callId) override;
  void ProcessResumeCall(const std::string_view& callId) override;
  void ProcessMuteCall(bool muted) override;

  void AcceptEquinoxCall(const std::string_view& callId) override;
  void EndEquinoxCall(const std::string_view& callId) override;
  void HoldEquinoxCall(const std::string_view& callId) override;
  void ResumeEquinoxCall(const std::string_view& callId) override;
  void RejectEquinoxCall(const std::string_view& callId) override;
  void MuteEquinoxCall(bool mute) override;
  void Redial(const std::string_view& unused) override;
  void Offhook(const std::string_view& device) override;

 private:
  void log(const char* method, int line, const std::string& text, loghub::LogTypes type = loghub::LOG_INFO) const;

  std::shared_ptr<loghub::ILogHub> m_logger;
  std::shared_ptr<AdapterCommon::CCallControlLogger> m_coreLogger;
  std::string m_name;
  std::mutex m_mutex;  // Destroy
  std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> m_callControl;
  std::shared_ptr<CEquinoxCallControlListener> m_listener;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> m_events;
  // Written on the core's threads, read on the executor's and the core's.
  std::atomic<bool> m_preferred{false};
  std::shared_ptr<IEquinoxConnectionManager> m_connectionManager;
};

}  // namespace talv_sdk::equinoxbridge
