#include <stdexcept>
#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/talvsdk/CallControl.h"
#include "platform/talvsdk/CallControlProvider.h"
#include "platform/talvsdk/CallControlSessions.h"

namespace talv::callcontrol::sdk {
namespace {

constexpr int kLogInfo = 1;

class RecordingSession final : public CallControlSession, public ISoftphoneEventHandler {
 public:
  RecordingSession(SoftphoneInfoSt info, SessionKind kind, std::shared_ptr<ICallControlListener> listener)
      : m_info(std::move(info)), m_kind(kind), m_listener(std::move(listener)) {}

  const SoftphoneInfoSt& Info() const override { return m_info; }
  SessionKind Kind() const override { return m_kind; }
  std::vector<SoftphoneEvent> Events() const override {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  std::shared_ptr<ICallControlListener> Listener() const override { return m_listener; }

  void SoftphoneStarted() override { record("SoftphoneStarted"); }
  void SoftphoneStopped() override { record("SoftphoneStopped"); }
  void SoftphoneLoggedIn() override { record("SoftphoneLoggedIn"); }
  void SoftphoneLoggedOut() override { record("SoftphoneLoggedOut"); }
  void OutgoingCall(const std::string& callId) override { record("OutgoingCall", callId); }
  void IncomingCall(const std::string& callId) override { record("IncomingCall", callId); }
  void CallActive(const std::string& callId) override { record("CallActive", callId); }
  void CallHeld(const std::string& callId) override { record("CallHeld", callId); }
  void CallEnded(const std::string& callId) override { record("CallEnded", callId); }
  void ActiveDeviceChanged(bool supported, const std::string& deviceName) override {
    record("ActiveDeviceChanged", flag(supported) + " " + deviceName);
  }
  void MuteStatusChanged(bool muted) override { record("MuteStatusChanged", flag(muted)); }
  void RingerStatusChanged(bool ringing) override { record("RingerStatusChanged", flag(ringing)); }
  void PresentingStatusChanged(bool presenting) override { record("PresentingStatusChanged", flag(presenting)); }
  void NewIMNotification() override { record("NewIMNotification"); }
  void PresenceChanged(const std::string& presence) override { record("PresenceChanged", presence); }
  void DNDStatusChanged(bool doNotDisturb) override { record("DNDStatusChanged", flag(doNotDisturb)); }

 private:
  static std::string flag(bool b) { return b ? "true" : "false"; }
  void record(std::string name, std::string detail = {}) {
    std::lock_guard lock(m_mutex);
    m_events.push_back({std::move(name), std::move(detail)});
  }

  const SoftphoneInfoSt m_info;
  const SessionKind m_kind;
  const std::shared_ptr<ICallControlListener> m_listener;
  mutable std::mutex m_mutex;
  std::vector<SoftphoneEvent> m_events;
};

std::mutex g_sessionsMutex;
std::vector<std::shared_ptr<RecordingSession>> g_sessions;
NextCreation g_next = NextCreation::Object;  // guarded by g_sessionsMutex

NextCreation takeNextCreation() {
  std::lock_guard lock(g_sessionsMutex);
  return std::exchange(g_next, NextCreation::Object);
}

class CallControlObject final : public ICallControlInterface {
 public:
  CallControlObject(std::shared_ptr<RecordingSession> session, bool withHandler)
      : m_session(std::move(session)), m_withHandler(withHandler) {
    std::lock_guard lock(g_sessionsMutex);
    g_sessions.push_back(m_session);
  }
  ~CallControlObject() override {
    std::lock_guard lock(g_sessionsMutex);
    g_sessions.erase(std::remove(g_sessions.begin(), g_sessions.end(), m_session), g_sessions.end());
  }
  std::shared_ptr<ISoftphoneEventHandler> GetSoftphoneEventHandler() override {
    return m_withHandler ? m_session : nullptr;
  }

 private:
  std::shared_ptr<RecordingSession> m_session;
  const bool m_withHandler;
};

class RecordingProvider final : public ICallControlProvider {
 public:
  std::unique_ptr<ICallControlInterface> CreateCallControl(CallControlKind kind, const SoftphoneInfoSt& info,
                                                           std::shared_ptr<ICallControlListener> listener,
                                                           std::shared_ptr<ILogger> logger) override {
    const NextCreation next = takeNextCreation();
    if (next == NextCreation::NoObject) return nullptr;
    if (next == NextCreation::Throws) throw std::runtime_error("call control could not be created");
    if (logger) logger->WriteLog(kLogInfo, "Call control created for " + info.name);
    return std::make_unique<CallControlObject>(std::make_shared<RecordingSession>(info, kind, std::move(listener)),
                                               next == NextCreation::Object);
  }
};

// A test program that links the recorder runs on it.
[[maybe_unused]] const bool g_installed = [] {
  InstallCallControlProvider(std::make_shared<RecordingProvider>());
  return true;
}();

}  // namespace

void SetNextCreation(NextCreation next) {
  std::lock_guard lock(g_sessionsMutex);
  g_next = next;
}

std::vector<std::shared_ptr<CallControlSession>> LiveCallControlSessions() {
  std::lock_guard lock(g_sessionsMutex);
  return {g_sessions.begin(), g_sessions.end()};
}

std::shared_ptr<CallControlSession> FindCallControlSession(const std::string& softphoneName) {
  std::lock_guard lock(g_sessionsMutex);
  for (const auto& s : g_sessions) {
    if (s->Info().name == softphoneName) return s;
  }
  return nullptr;
}

}  // namespace talv::callcontrol::sdk
