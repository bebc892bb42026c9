#include "TeamsBridge/CTeamsBridge.h"

#include "AdapterCommon/CCallControlLogger.h"
#include "AdapterStandIns/StandInRecord.h"

namespace talv_sdk::teams_bridge {
namespace {

constexpr const char* kAdapter = "Teams";
constexpr const char* kVendor = "Microsoft";

// The headset's requests, recorded as calls of the adapter.
class RecordingCallControlListener : public talv::callcontrol::sdk::ICallControlListener {
 public:
  void LoginStatusChanged(talv::callcontrol::sdk::LoginStatus status) override {
    record("LoginStatusChanged", std::to_string(static_cast<int>(status)));
  }
  void HeadsetAvailable(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override {
    record("HeadsetAvailable", headset.instanceId);
  }
  void HeadsetRemoved(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override {
    record("HeadsetRemoved", headset.instanceId);
  }
  void HeadsetConnected(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override {
    record("HeadsetConnected", headset.instanceId);
  }
  void HeadsetDisconnected(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override {
    record("HeadsetDisconnected", headset.instanceId);
  }
  void AcceptCall(const std::string& callId) override { record("AcceptCall", callId); }
  void HoldCall(const std::string& callId) override { record("HoldCall", callId); }
  void ResumeCall(const std::string& callId) override { record("ResumeCall", callId); }
  void EndCall(const std::string& callId) override { record("EndCall", callId); }
  void RejectCall(const std::string& callId) override { record("RejectCall", callId); }
  void RequestMuteStatus() override { record("RequestMuteStatus", ""); }
  void SetMuteStatus(bool muted) override { record("SetMuteStatus", muted ? "true" : "false"); }
  void OffHook(const std::string& device) override { record("OffHook", device); }
  void Redial(const std::string& target) override { record("Redial", target); }
  void ResponseSystemInformation(const std::string& productName, const std::string& version) override {
    record("ResponseSystemInformation", productName + ":" + version);
  }

 private:
  static void record(const char* operation, const std::string& detail) { standins::Record(kAdapter, operation, detail); }
};

}  // namespace

CTeamsBridge::CTeamsBridge(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                           const std::string& version, const std::string& vendor)
    : m_logger(std::move(logger)), m_name(name) {
  standins::ThrowIfCreationFails(kAdapter);
  standins::Record(kAdapter, "CTeamsBridge", name + ":" + version + ":" + vendor);
  m_callControl = talv::callcontrol::sdk::CreateTelephonyPageCallControlInterface(
      {name, vendor.empty() ? kVendor : vendor, version}, std::make_shared<RecordingCallControlListener>(),
      std::make_shared<AdapterCommon::CCallControlLogger>(m_logger), false);
  if (m_callControl) m_events = m_callControl->GetSoftphoneEventHandler();
}

void CTeamsBridge::SetLoginState(bool loggedIn) {
  standins::Record(kAdapter, "SetLoginState", m_name + ":" + (loggedIn ? "true" : "false"));
  if (!m_events) return;
  if (loggedIn) m_events->SoftphoneLoggedIn();
  else m_events->SoftphoneLoggedOut();
}

void CTeamsBridge::DestroyTeamsBridge() {
  standins::Record(kAdapter, "DestroyTeamsBridge", m_name);
  if (m_events) m_events->SoftphoneLoggedOut();
  m_events.reset();
  m_callControl.reset();
}

}  // namespace talv_sdk::teams_bridge
