#pragma once
// The sinks the connection manager gives a connected engine client: the user's sign-in
// state, call states and call lifecycle, passed on to the adapter object. The client owns
// them and calls them on the kit's event threads.
#include <memory>
#include <string>

#include "LogHub/ILogHub.h"
#include "TelepoBridge/TelepoEvents.h"
#include "platform/mitelkit/MitelKit.h"

namespace talv_sdk::telepobridge {

class CEngineEvents final : public mitel::remoting::EngineEventsIf {
 public:
  // Asks the engine whether a user is signed in already (a kit exception leaves here).
  CEngineEvents(std::shared_ptr<loghub::ILogHub> logger, std::shared_ptr<mitel::MitelClient> client,
                ITelepoSoftPhoneEvents* softphoneEvents);
  void onSigningIn() override {}
  void onSigningInFailed(const std::string& reason) override;
  void onSignedIn() override;
  void onSigningOut(const std::string&) override {}
  void onSignedOut(const std::string&) override;

 private:
  void log(const char* method, int line, const std::string& text) const;
  std::shared_ptr<loghub::ILogHub> m_logger;
  ITelepoSoftPhoneEvents* m_softphoneEvents;
  std::shared_ptr<mitel::MitelClient> m_client;
};

class CCallStateEvents final : public mitel::remoting::CallStateEventsIf {
 public:
  CCallStateEvents(std::shared_ptr<loghub::ILogHub> logger, std::shared_ptr<mitel::MitelClient> client,
                   ITelepoSoftPhoneEvents* softphoneEvents);
  void onConnecting(const std::string&) override {}
  void onCalling(const std::string& callId) override;
  void onRinging(const std::string& callId) override;
  void onBusy(const std::string&) override {}
  void onDeclined(const std::string&) override {}
  void onFailed(const std::string&, std::int32_t, const std::string&) override {}
  void onConnected(const std::string& callId) override;
  void onOnHold(const std::string&) override {}
  void onHolding(const std::string& callId) override;
  void onResuming(const std::string& callId) override;
  void onIdle(const std::string&) override {}
  void onDisconnecting(const std::string&) override {}
  void onDisconnected(const std::string&) override {}
  void onDeclining(const std::string&) override {}
  void onRemoteHold(const std::string&) override {}
  void onTransferring(const std::string&) override {}
  void onBlindTransferring(const std::string&) override {}
  void onTerminated(const std::string& callId) override;
  void onCallStateChanged(const std::string&, std::int32_t) override {}
  void onSystemMicMuteChanged(bool muted) override;

 private:
  void log(const char* method, int line, const std::string& text,
           loghub::LogTypes type = loghub::LOG_INFO) const;
  std::shared_ptr<loghub::ILogHub> m_logger;
  ITelepoSoftPhoneEvents* m_softphoneEvents;
  std::shared_ptr<mitel::MitelClient> m_client;
};

class CCallLifecycleEvents final : public mitel::remoting::CallLifecycleEventsIf {
 public:
  CCallLifecycleEvents(std::shared_ptr<loghub::ILogHub> logger, ITelepoSoftPhoneEvents* softphoneEvents);
  void onCallCreated(const std::string& callId) override;
  void onCallTerminated(const std::string& callId) override;

 private:
  void log(const char* method, int line, const std::string& text) const;
  std::shared_ptr<loghub::ILogHub> m_logger;
};

}  // namespace talv_sdk::telepobridge
