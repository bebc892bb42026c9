#pragma once
// The secure IPC adapter's face towards the call-control core: every headset command,
// headset event and login-status change becomes one message for the adapter's own
// client, and login changes also reach the softphone hub. Called on the core's
// threads; the identity strings are guarded, and no lock is held while it calls out.
// Lives as long as its adapter, which is its sender.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "LogHub/ILogHub.h"
#include "SecureIpcBridge/ISecureIpcBridgeInterface.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::secureipc_bridge {

using HeadsetInfoSt = talv::callcontrol::sdk::HeadsetInfoSt;

class CCallControlListener : public talv::callcontrol::sdk::ICallControlListener {
 public:
  CCallControlListener(ISecureIpcBridgeInterface* sender, softphone_hub::ISPAdapterListener* hubListener,
                       std::shared_ptr<loghub::ILogHub> logger);

  void SetSoftphoneName(const std::string& name);
  void SetSoftphoneBrand(std::string_view brand);
  void SetSoftphoneVersion(std::string_view version);

  void LoginStatusChanged(talv::callcontrol::sdk::LoginStatus status) override;
  void HeadsetAvailable(const HeadsetInfoSt& headset) override;
  void HeadsetRemoved(const HeadsetInfoSt& headset) override;
  void HeadsetConnected(const HeadsetInfoSt& headset) override;
  void HeadsetDisconnected(const HeadsetInfoSt& headset) override;
  void AcceptCall(const std::string& callId) override;
  void HoldCall(const std::string& callId) override;
  void ResumeCall(const std::string& callId) override;
  void EndCall(const std::string& callId) override;
  void RejectCall(const std::string& callId) override;
  void RequestMuteStatus() override;
  void SetMuteStatus(bool mute) override;
  void OffHook(const std::string& deviceId) override;
  void Redial(const std::string& deviceId) override;
  void ResponseSystemInformation(const std::string& productName, const std::string& version) override;

 private:
  void callCommand(const char* method, int line, std::int32_t id, const char* entry, const std::string& callId,
                   const char* failure);
  void headsetEvent(const char* method, int line, std::int32_t id, const char* entry, const HeadsetInfoSt& headset,
                    const char* failure);
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;

  mutable std::mutex m_identityMutex;
  std::string m_softphoneName;
  std::string m_softphoneBrand;
  std::string m_softphoneVersion;
  softphone_hub::ISPAdapterListener* m_hubListener;
  ISecureIpcBridgeInterface* m_sender;
  std::shared_ptr<loghub::ILogHub> m_logger;
};

}  // namespace talv_sdk::secureipc_bridge
