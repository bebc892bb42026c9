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
  void LoginStatusChanged(bool loggedIn) override { record("LoginStatusChanged", loggedIn ? "true" : "false"); }
  void HeadsetAvailable(const std::string& headset) override { record("HeadsetAvailable", headset); }
  void HeadsetRemoved(const std::string& headset) override { record("HeadsetRemoved", headset); }
  void HeadsetConnected(const std::string& headset) override { record("HeadsetConnected", headset); }
  void HeadsetDisconnected(const std::string& headset) override { record("HeadsetDisconnected", headset); }
  void AcceptCall(const std::string& callId) override { record("AcceptCall", callId); }
  void HoldCall(const std::string& callId) override { record("HoldCall", callId); }
  void ResumeCall(const std::string& callId) override { record("ResumeCall", callId); }
  void EndCall(const std::string& callId) override { record("EndCall", callId); }
  void RejectCall(const std::string& callId) override { record("RejectCall", callId); }
  void RequestMuteStatus() override { record("RequestMuteStatus", ""); }
  void SetMuteStatus(bool muted) override { record("SetMuteStatus", muted ? "true" : "false"); }
  void OffHook(bool offHook) override { record("OffHook", offHook ? "true" : "false"); }
  void Redial() override { record("Redial", ""); }
  void ResponseSystemInformation(const std::string& information) override {
    record("ResponseSystemInformation", information);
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
