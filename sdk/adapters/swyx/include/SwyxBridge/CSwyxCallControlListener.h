#pragma once
// The Swyx adapter's listener towards the call-control core. Call ids are SwyxIt! line
// numbers in decimal; commands go straight to the adapter object on the core's thread.
// The listener keeps the core's available headsets and hands the whole list to the
// adapter whenever it changes (under the list's mutex, so two changes never interleave).
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"
#include "SwyxBridge/ISwyxImpl.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::swyxbridge {

// The line of a call id, read as stol reads base 10 (leading blanks, a sign, the longest
// run of digits, anything after it ignored); nothing when it holds no number or one
// beyond 32 bits.
std::optional<long> LineOfCallId(const std::string& callId);

class CSwyxCallControlListener final : public talv::callcontrol::sdk::ICallControlListener {
 public:
  CSwyxCallControlListener(internal::ISwyxImpl* adapter, std::shared_ptr<loghub::ILogHub> logger,
                           std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);
  ~CSwyxCallControlListener() override;

  void SetSoftphoneName(const std::string& name);
  void SetSoftphoneBrand(std::string_view brand);
  void SetSoftphoneVersion(std::string_view version);
  void SetSoftphoneEventHandler(std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> handler);
  // Lets go of the core's event handler, which holds the core's object that holds this
  // listener: the adapter's release ends that circle.
  void ReleaseSoftphoneEventHandler();

  void LoginStatusChanged(talv::callcontrol::sdk::LoginStatus status) override;
  void HeadsetAvailable(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override;
  void HeadsetRemoved(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override;
  void HeadsetConnected(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override;
  void HeadsetDisconnected(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override;
  void AcceptCall(const std::string& callId) override;
  void HoldCall(const std::string& callId) override;
  void ResumeCall(const std::string& callId) override;
  void EndCall(const std::string& callId) override;
  void RejectCall(const std::string& callId) override;
  void RequestMuteStatus() override {}
  void SetMuteStatus(bool mute) override;
  void OffHook(const std::string& callId) override;
  void Redial(const std::string& text) override;
  void ResponseSystemInformation(const std::string&, const std::string&) override {}

 private:
  void log(const char* method, int line, const std::string& text,
           loghub::LogTypes type = loghub::LOG_INFO) const;
  // The line of the call id, or nothing after an error line: a call id that is not a
  // number never reaches the adapter, and no error leaves towards the core.
  std::optional<long> line(const char* method, const std::string& callId) const;

  std::mutex m_headsetMutex;
  std::vector<talv::callcontrol::sdk::HeadsetInfoSt> m_headsets;
  mutable std::mutex m_textMutex;  // the softphone's texts and the event handler
  std::string m_name;
  std::string m_brand;
  std::string m_version;
  internal::ISwyxImpl* m_adapter;
  std::shared_ptr<loghub::ILogHub> m_logger;
  std::shared_ptr<softphone_hub::IInstalledSPFinder> m_finder;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> m_events;
};

}  // namespace talv_sdk::swyxbridge
