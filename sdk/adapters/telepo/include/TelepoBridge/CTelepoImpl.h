#pragma once
// The Telepo adapter: the one adapter object of the process, created by the softphone hub
// when a Telepo client is installed. It reaches the client's engine through the Mitel
// engine kit (CTelepoConnection). Headset commands from the listener run on the core's
// threads into the connection; the softphone's events arrive on the kit's threads and go
// to the core's event handler there.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "AdapterCommon/CCallControlLogger.h"
#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"
#include "SoftphoneHub/ISPAdapterInterface.h"
#include "TelepoBridge/CTelepoCallControlListener.h"
#include "TelepoBridge/TelepoEvents.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::telepobridge {

class CTelepoConnection;

class CTelepoImpl final : public softphone_hub::ISPAdapterInterface,
                          public ITelepoHeadsetEvents,
                          public ITelepoSoftPhoneEvents {
 public:
  // The process's adapter object, created on the first call; later calls return it and
  // ignore their arguments.
  static std::shared_ptr<CTelepoImpl> CreateInstance(std::shared_ptr<loghub::ILogHub> logger,
                                                     const std::string& name, const std::string& version,
                                                     const std::string& brand,
                                                     std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);
  static std::shared_ptr<CTelepoImpl> GetInstance();
  // Ends the call control and the connection and releases the process's reference.
  void Destroy();

  CTelepoImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
              const std::string& brand, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);
  ~CTelepoImpl() override;
  CTelepoImpl(const CTelepoImpl&) = delete;
  CTelepoImpl& operator=(const CTelepoImpl&) = delete;

  void SetPreferredSPStatus(bool preferred) override { m_preferred = preferred; }
  void NotifyDeviceState(const std::string&, const std::string&) override {}
  std::string GetSoftphoneName() override { return m_name; }

  void AcceptCall(const std::string& callId) override;
  void EndCall(const std::string& callId) override;
  void HoldCall(const std::string& callId) override;
  void ResumeCall(const std::string& callId) override;
  void RejectCall(const std::string& callId) override;
  bool MuteCall(bool mute) override;
  bool Redial(const std::string& unused) override;

  void ProcessIncomingCallEvent(const std::string_view& callId) override;
  void ProcessOutgoingCallEvent(const std::string_view& callId) override;
  void ProcessAcceptCallEvent(const std::string_view& callId) override;
  void ProcessEndCallEvent(const std::string_view& callId) override;
  void ProcessMuteEvent(bool muted) override;
  void RequestLoginEvent() override;
  void RequestLogoutEvent() override;
  void ProcessHoldActiveCallEvent(const std::string_view& callId) override;
  void ProcessResumeHeldCallEvent(const std::string_view& callId) override;
  void SetRedialNumber(const std::string_view& number) override;

 private:
  void log(const char* method, int line, const std::string& text,
           loghub::LogTypes type = loghub::LOG_INFO) const;
  std::shared_ptr<CTelepoConnection> connection() const;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> events() const;
  // A call command: "Start", the line and the connection's command for a call id, "End".
  void command(const char* method, int line, const char* text, const std::string& callId,
               void (CTelepoConnection::*slot)(const std::string&));
  // A softphone event: its line and the handler's call, when there is a handler.
  template <class Call>
  void event(const char* method, int line, const std::string& text, const Call& call);

  std::shared_ptr<loghub::ILogHub> m_logger;
  std::shared_ptr<AdapterCommon::CCallControlLogger> m_coreLogger;
  std::atomic<bool> m_preferred{false};
  std::string m_name;
  mutable std::mutex m_mutex;  // the redial number, the connection and the event handler
  std::string m_redialNumber;
  std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> m_callControl;
  std::shared_ptr<CTelepoCallControlListener> m_listener;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> m_events;
  std::shared_ptr<CTelepoConnection> m_connection;
};

}  // namespace talv_sdk::telepobridge
