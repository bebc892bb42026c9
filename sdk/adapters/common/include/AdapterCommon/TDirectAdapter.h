#pragma once
// The part of a direct adapter object that the adapters over one softphone connection
// share: its face towards the hub (name, preferred flag), the core's call-control object
// with its event handler, and the softphone's reports, each logged with the adapter's own
// line and then handed to the core's handler on the thread it arrived on. SPEvents is the
// adapter's softphone-events interface; its call-ended report stays the adapter's own
// (it may carry more than the call id) and goes through ReportEnded(). Owned like the
// adapter object; the adapter's destructor ends its call control (EndCallControl()) and
// its connection.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "AdapterCommon/CCallControlLogger.h"
#include "AdapterCommon/DirectAdapterFrame.h"
#include "LogHub/ILogHub.h"
#include "SoftphoneHub/ISPAdapterInterface.h"
#include "platform/talvsdk/CallControl.h"

namespace AdapterCommon {

// A call report's line: `before`, the call id, `after`.
struct CallReportLine {
  const char* before;
  const char* after;
};

// The lines an adapter logs with the softphone's reports.
struct SoftphoneReportLines {
  const char* login;
  CallReportLine incoming;
  CallReportLine outgoing;
  CallReportLine active;
  CallReportLine ended;
  CallReportLine held;
  CallReportLine resumed;
};

template <class SPEvents>
class TDirectAdapter : public SPEvents, public talv_sdk::softphone_hub::ISPAdapterInterface {
 public:
  TDirectAdapter(const TDirectAdapter&) = delete;
  TDirectAdapter& operator=(const TDirectAdapter&) = delete;

  void SetPreferredSPStatus(bool preferred) override { m_preferred = preferred; }
  void NotifyDeviceState(const std::string&, const std::string&) override {}
  std::string GetSoftphoneName() override { return m_name; }

  void RequestLogin(bool loggedIn) override {
    log("RequestLogin", __LINE__, m_lines.login);
    if (!m_events) return;
    if (loggedIn) {
      log("RequestLogin", __LINE__, "Sending login event");
      m_events->SoftphoneLoggedIn();
    } else {
      log("RequestLogin", __LINE__, "Sending logout event");
      m_events->SoftphoneLoggedOut();
    }
  }
  void ProcessIncomingCall(const std::string_view& callId) override {
    report("ProcessIncomingCall", m_lines.incoming, callId, &Events::IncomingCall);
  }
  void ProcessOutgoingCall(const std::string_view& callId) override {
    report("ProcessOutgoingCall", m_lines.outgoing, callId, &Events::OutgoingCall);
  }
  void ProcessActiveCall(const std::string_view& callId) override {
    report("ProcessActiveCall", m_lines.active, callId, &Events::CallActive);
  }
  void ProcessHoldCall(const std::string_view& callId) override {
    report("ProcessHoldCall", m_lines.held, callId, &Events::CallHeld);
  }
  void ProcessResumeCall(const std::string_view& callId) override {
    report("ProcessResumeCall", m_lines.resumed, callId, &Events::CallActive);
  }
  void ProcessMuteCall(bool muted) override {
    if (!m_events) return;
    log("ProcessMuteCall", __LINE__, std::string("Mute Status Updated ") + (muted ? "1" : "0"));
    m_events->MuteStatusChanged(muted);
  }

 protected:
  using Events = talv::callcontrol::sdk::ISoftphoneEventHandler;

  // `className` is the adapter's class with its namespaces and a trailing "::", the
  // prefix of every function the adapter logs under.
  TDirectAdapter(std::shared_ptr<talv_sdk::loghub::ILogHub> logger, std::string name, const char* className,
                 const SoftphoneReportLines& lines)
      : m_logger(std::move(logger)),
        m_coreLogger(std::make_shared<CCallControlLogger>(m_logger)),
        m_name(std::move(name)),
        m_className(className),
        m_lines(lines) {}
  ~TDirectAdapter() override = default;

  // Creates the core's call-control object for `listener`; its failures are logged under
  // `method`.
  void CreateCallControl(const talv::callcontrol::sdk::SoftphoneInfoSt& info,
                         std::shared_ptr<talv::callcontrol::sdk::ICallControlListener> listener, const char* method) {
    auto made = AdapterCommon::CreateCallControl(info, std::move(listener), m_coreLogger, m_logger,
                                                 std::string(m_className) + method);
    m_callControl = std::move(made.object);
    m_events = std::move(made.events);
  }
  // Lets go of the core's handler and then of its object.
  void EndCallControl() {
    m_events.reset();
    m_callControl.reset();
  }

  // The call-ended report. A call that ended `muted` first tells the core that the mute
  // is over.
  void ReportEnded(const std::string_view& callId, bool muted) {
    if (!m_events) return;
    const std::string id(callId);
    log("ProcessEndCall", __LINE__, m_lines.ended.before + id + m_lines.ended.after);
    if (muted) m_events->MuteStatusChanged(false);
    m_events->CallEnded(id);
  }

  // The redial command: a softphone that is not the preferred one refuses it.
  template <class Request>
  void RedialIfPreferred(const char* method, Request request) {
    log(method, __LINE__, "Start Redial");
    if (!m_preferred) {
      log(method, __LINE__, "Softphone not set as Preferred SP.", talv_sdk::loghub::LOG_ERROR);
      return;
    }
    request();
    log(method, __LINE__, "End Redial");
  }
  void LogOffhook(const char* method, const std::string_view& device) const {
    log(method, __LINE__, "Offhook initiated from device : " + std::string(device));
  }

  const std::shared_ptr<talv_sdk::loghub::ILogHub>& logger() const { return m_logger; }
  void log(const char* method, int line, const std::string& text,
           talv_sdk::loghub::LogTypes type = talv_sdk::loghub::LOG_INFO) const {
    if (m_logger) m_logger->writeLog(type, std::string(m_className) + method, line, text);
  }

 private:
  void report(const char* method, const CallReportLine& line, const std::string_view& callId,
              void (Events::*event)(const std::string&)) {
    if (!m_events) return;
    const std::string id(callId);
    log(method, __LINE__, line.before + id + line.after);
    ((*m_events).*event)(id);
  }

  std::shared_ptr<talv_sdk::loghub::ILogHub> m_logger;
  std::shared_ptr<CCallControlLogger> m_coreLogger;
  std::string m_name;
  const char* m_className;
  SoftphoneReportLines m_lines;
  std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> m_callControl;
  std::shared_ptr<Events> m_events;
  // Written on the hub's and the core's threads, read on the connection's and the core's.
  std::atomic<bool> m_preferred{false};
};

}  // namespace AdapterCommon
