/*
 * Adapts the narrower ICallControlListener calls to IHeadsetCommandListener, the interface the
 * adapter implements. Each call enters CoreListenerForwarder, is reshaped where the two signatures
 * differ, and reaches the one target before the core's call returns. Nothing is stored, queued or
 * locked on the way, so the target runs on the calling thread and must bring its own locking.
 * Details the core's call does not carry arrive as empty strings or zeros.
 */
#pragma once
// The call-control core's listener as this adapter implements it: the login status as
// a number and the headsets as records. Until the core offers this surface itself, a
// forwarder turns the core's present calls into these.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::secureipc_bridge {

// A record built by CoreListenerForwarder has only instanceId filled, so a listener must read
// productId 0 or an empty serialNumber as "not given", not as a real value.
struct HeadsetInfoSt {
  std::string instanceId;
  std::string headsetName;
  std::string friendlyName;
  std::string serialNumber;
  std::int32_t unused = 0;
  std::int32_t productId = 0;
  std::int32_t vendorId = 0;
};

class IHeadsetCommandListener {
 public:
  virtual ~IHeadsetCommandListener() = default;
  virtual void LoginStatusChanged(std::int32_t status) = 0;
  virtual void HeadsetAvailable(const HeadsetInfoSt& headset) = 0;
  virtual void HeadsetRemoved(const HeadsetInfoSt& headset) = 0;
  virtual void HeadsetConnected(const HeadsetInfoSt& headset) = 0;
  virtual void HeadsetDisconnected(const HeadsetInfoSt& headset) = 0;
  virtual void AcceptCall(const std::string& callId) = 0;
  virtual void HoldCall(const std::string& callId) = 0;
  virtual void ResumeCall(const std::string& callId) = 0;
  virtual void EndCall(const std::string& callId) = 0;
  virtual void RejectCall(const std::string& callId) = 0;
  virtual void RequestMuteStatus() = 0;
  virtual void SetMuteStatus(bool mute) = 0;
  virtual void OffHook(const std::string& deviceId) = 0;
  virtual void Redial(const std::string& deviceId) = 0;
  virtual void ResponseSystemInformation(const std::string& productName, const std::string& version) = 0;
};

// Hands the core's calls to the adapter's listener; lives as long as the adapter.
class CoreListenerForwarder : public talv::callcontrol::sdk::ICallControlListener {
 public:
  // Keeps a reference, not ownership: the target must outlive this object, since every override
  // uses it unchecked.
  explicit CoreListenerForwarder(IHeadsetCommandListener& target) : m_target(target) {}
  // Only 1 (logged in) and 0 (logged out) ever come from here, although the target's parameter
  // could hold other numbers.
  void LoginStatusChanged(bool loggedIn) override { m_target.LoginStatusChanged(loggedIn ? 1 : 0); }
  void HeadsetAvailable(const std::string& headset) override { m_target.HeadsetAvailable(record(headset)); }
  void HeadsetRemoved(const std::string& headset) override { m_target.HeadsetRemoved(record(headset)); }
  void HeadsetConnected(const std::string& headset) override { m_target.HeadsetConnected(record(headset)); }
  void HeadsetDisconnected(const std::string& headset) override { m_target.HeadsetDisconnected(record(headset)); }
  void AcceptCall(const std::string& callId) override { m_target.AcceptCall(callId); }
  void HoldCall(const std::string& callId) override { m_target.HoldCall(callId); }
  void ResumeCall(const std::string& callId) override { m_target.ResumeCall(callId); }
  void EndCall(const std::string& callId) override { m_target.EndCall(callId); }
  void RejectCall(const std::string& callId) override { m_target.RejectCall(callId); }
  void RequestMuteStatus() override { m_target.RequestMuteStatus(); }
  void SetMuteStatus(bool muted) override { m_target.SetMuteStatus(muted); }
  // The core's call names no device, so the target gets an empty deviceId; the flag is not passed
  // on.
  void OffHook(bool) override { m_target.OffHook(""); }
  void Redial() override { m_target.Redial(""); }
  // The core gives one text, which goes over whole as productName: "Abc 1.2" arrives as
  // productName "Abc 1.2" with an empty version.
  void ResponseSystemInformation(const std::string& information) override {
    m_target.ResponseSystemInformation(information, "");
  }

 private:
  // Each call builds a fresh record that lives only until the forwarded call returns, so a
  // listener that needs it later must copy it, not keep the reference.
  static HeadsetInfoSt record(const std::string& instanceId) {
    HeadsetInfoSt h;
    h.instanceId = instanceId;
    return h;
  }
  IHeadsetCommandListener& m_target;
};

}  // namespace talv_sdk::secureipc_bridge
