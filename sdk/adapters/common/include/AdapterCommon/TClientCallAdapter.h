#pragma once
// The part of a direct adapter object whose headset commands all become requests to its
// connection manager (AdapterCommon/ClientConnection.h): the commands, taken on the
// core's threads, handed on to the manager; the preferred-softphone rule for redial; and
// the manager's end. The adapter object owns its manager from its constructor to its
// destructor.
#include <memory>
#include <string_view>

#include "AdapterCommon/ClientConnection.h"
#include "AdapterCommon/TDirectAdapter.h"

namespace AdapterCommon {

template <class SPEvents>
class TClientCallAdapter : public TDirectAdapter<SPEvents>, public IClientHeadsetCommands {
 public:
  void AcceptCall(const std::string_view& callId) override {
    request(&IClientConnectionManager::RequestAcceptCall, callId);
  }
  void EndCall(const std::string_view& callId) override { request(&IClientConnectionManager::RequestEndCall, callId); }
  void HoldCall(const std::string_view& callId) override {
    request(&IClientConnectionManager::RequestHoldCall, callId);
  }
  void ResumeCall(const std::string_view& callId) override {
    request(&IClientConnectionManager::RequestResumeCall, callId);
  }
  void RejectCall(const std::string_view& callId) override {
    request(&IClientConnectionManager::RequestRejectCall, callId);
  }
  void MuteCall(bool mute) override {
    if (m_connectionManager) m_connectionManager->RequestMute(mute);
  }
  void Redial(const std::string_view&) override {
    this->RedialIfPreferred("Redial", [this] {
      if (m_connectionManager) m_connectionManager->RequestRedialLastUser("");
    });
  }
  void Offhook(const std::string_view& device) override { this->LogOffhook("Offhook", device); }

 protected:
  using TDirectAdapter<SPEvents>::TDirectAdapter;

  // Destroy()'s step: the connection ends.
  void DestroyConnection() {
    this->log("Destroy", __LINE__, "Destroy Called");
    if (m_connectionManager) m_connectionManager->DestroyConnectionManager();
  }
  // The destructor's first step, while the rest of the adapter object still stands: the
  // manager's reports stop, then the core's object goes (its end waits for the headset
  // commands running on the core's threads, which read the manager), and only then the
  // manager (and with it the connection's thread).
  void EndConnection() {
    if (m_connectionManager) m_connectionManager->DetachEventSink();
    this->EndCallControl();
    m_connectionManager.reset();
  }

  // Set by the adapter's constructor once its call control exists.
  std::shared_ptr<IClientConnectionManager> m_connectionManager;

 private:
  void request(void (IClientConnectionManager::*call)(const std::string_view&), const std::string_view& callId) {
    if (m_connectionManager) ((*m_connectionManager).*call)(callId);
  }
};

}  // namespace AdapterCommon
