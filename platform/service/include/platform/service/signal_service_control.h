#pragma once
// The Linux form of the service control: signals are the controls (SIGTERM and SIGINT
// are STOP, SIGUSR1 is INTERROGATE), status reports go to systemd's notification socket
// when there is one. The program counts as started as a service when systemd started it
// (INVOCATION_ID or NOTIFY_SOCKET is set) or when it was told to run in the foreground
// for a console; otherwise the dispatcher fails with 1063. A control that comes before the
// service has registered its handler waits for that handler, and a stop also for a status
// that accepts it: a stop while the service starts reaches it once it runs.
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/service/service_control.h"

namespace ulvor::platform::service {

// Blocks the control signals in the calling thread, so that threads it starts later
// inherit the mask and the signals wait for the dispatcher. Call it first in main.
void blockControlSignals();

class SignalServiceControl : public IServiceControl {
 public:
  explicit SignalServiceControl(bool foreground);
  ~SignalServiceControl() override;
  SignalServiceControl(const SignalServiceControl&) = delete;
  SignalServiceControl& operator=(const SignalServiceControl&) = delete;

  bool startDispatcher(const std::string& serviceName, ServiceMainFunction serviceMain, int& error) override;
  StatusHandle registerControlHandler(const std::string& serviceName, ControlHandlerFunction handler) override;
  bool setStatus(StatusHandle handle, const Status& status, int& error) override;

  // Delivers a control as a signal would; any thread.
  void sendControl(std::uint32_t control);
  // Every status reported so far, in order.
  std::vector<Status> reportedStatuses() const;

 private:
  bool foreground_;
  int wakeFd_ = -1;  // eventfd: a queued control or the main procedure's end
  mutable std::mutex mutex_;
  std::string serviceName_;
  ControlHandlerFunction handler_;
  std::vector<std::uint32_t> queued_;
  std::uint32_t accepted_ = 0;  // the controls the last status accepts
  bool mainEnded_ = false;
  std::vector<Status> statuses_;
};

}  // namespace ulvor::platform::service
