/*
 * Turns signals into service controls with a poll loop on the caller's thread, while the service's
 * main procedure runs on a second one. Each pass gathers signals from a signalfd and codes from
 * sendControl in queued_, sorts out under mutex_ what may be delivered now, and calls the handler
 * unlocked. The eventfd wakeFd_ wakes the loop when a code is queued, when a registration or
 * status report finds codes waiting, and when the main procedure ends.
 */
#include "platform/service/signal_service_control.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace ulvor::platform::service {
namespace {

// The one handle this form gives out.
constexpr StatusHandle kHandle = 1;

sigset_t controlSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR1);
  return set;
}

// Everything but SIGUSR1 counts as a stop, which holds because the signalfd carries just the
// signals of controlSignals.
std::uint32_t controlOf(std::uint32_t signal) {
  return signal == SIGUSR1 ? kControlInterrogate : kControlStop;
}

bool startedBySystemd() {
  // A variable that is set but empty does not count.
  for (const char* name : {"INVOCATION_ID", "NOTIFY_SOCKET"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

const char* notification(State state) {
  switch (state) {
    case State::Running: return "READY=1\nSTATUS=Running";
    case State::StopPending: return "STOPPING=1\nSTATUS=Stopping";
    case State::Stopped: return "STATUS=Stopped";
    case State::StartPending: return "STATUS=Starting";
  }
  return "";
}

}  // namespace

void blockControlSignals() {
  const sigset_t set = controlSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalServiceControl::SignalServiceControl(bool foreground) : foreground_(foreground) {
  // Non-blocking, because each pass reads it even when a signal alone woke the loop.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) throw std::runtime_error("eventfd failed");
}

SignalServiceControl::~SignalServiceControl() { ::close(wakeFd_); }

bool SignalServiceControl::startDispatcher(const std::string& serviceName, ServiceMainFunction serviceMain,
                                           int& error) {
  if (!foreground_ && !startedBySystemd()) {
    error = kErrorFailedServiceControllerConnect;
    return false;
  }
  // An unblocked signal would take its default action and end the process instead of reaching the
  // signalfd. This must come before mainThread starts, so that the thread inherits the mask.
  blockControlSignals();
  const sigset_t set = controlSignals();
  const int signalFd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signalFd < 0) {
    error = errno;
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    serviceName_ = serviceName;
    mainEnded_ = false;
    accepted_ = 0;
  }

  std::thread mainThread([this, serviceMain = std::move(serviceMain)] {
    serviceMain();
    {
      std::lock_guard lock(mutex_);
      // Set before the wake-up below, so that the pass it causes finds the flag.
      mainEnded_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
  });

  for (;;) {
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    std::vector<std::uint32_t> controls;
    signalfd_siginfo info{};
    while (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
      controls.push_back(controlOf(info.ssi_signo));
    std::uint64_t count = 0;
    // Clears the counter before the shared state is looked at. A wake-up after this read makes the
    // next poll return at once, so no change is missed; several earlier ones add up and are
    // cleared together.
    [[maybe_unused]] const auto n = ::read(wakeFd_, &count, sizeof count);
    ControlHandlerFunction handler;
    bool ended = false;
    std::vector<std::uint32_t> deliver;
    {
      std::lock_guard lock(mutex_);
      queued_.insert(queued_.end(), controls.begin(), controls.end());
      handler = handler_;
      ended = mainEnded_;
      // A control waits for the service's handler, and a stop also for the service to say
      // it accepts one, as a service control manager sends none before: a stop that comes
      // while the service starts reaches it once it runs. Registering the handler and each
      // status report wake the loop.
      std::vector<std::uint32_t> waiting;
      // With a stop and an interrogation queued, a handler registered and accepted_ 0, the
      // interrogation is delivered and the stop stays. The pass after a report with kAcceptStop
      // delivers the stop.
      for (const auto control : queued_)
        (handler && (control != kControlStop || (accepted_ & kAcceptStop) != 0) ? deliver : waiting).push_back(control);
      queued_ = std::move(waiting);
    }
    // Called without the lock because the handler may report a status, and setStatus takes mutex_.
    // Without a handler, deliver is empty, so an empty function is not called.
    for (const auto control : deliver) handler(control);
    if (ended) break;
  }
  mainThread.join();
  ::close(signalFd);
  std::lock_guard lock(mutex_);
  // With the name empty, later registrations get 0 until a dispatcher runs again.
  serviceName_.clear();
  handler_ = nullptr;
  return true;
}

StatusHandle SignalServiceControl::registerControlHandler(const std::string& serviceName,
                                                          ControlHandlerFunction handler) {
  {
    std::lock_guard lock(mutex_);
    if (serviceName_.empty() || serviceName != serviceName_) return 0;
    handler_ = std::move(handler);
    // With nothing waiting no wake-up is needed: a later control brings its own.
    if (queued_.empty()) return kHandle;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
  return kHandle;
}

bool SignalServiceControl::setStatus(StatusHandle handle, const Status& status, int& error) {
  if (handle != kHandle) {
    error = kErrorInvalidHandle;
    return false;
  }
  bool waiting = false;
  {
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
    // Each report replaces the previous mask. After a StopPending report with 0, a further stop
    // stays queued.
    accepted_ = status.controlsAccepted;
    waiting = !queued_.empty();
  }
  // The 0 leaves NOTIFY_SOCKET in the environment, so later reports still find it.
  if (startedBySystemd()) sd_notify(0, notification(status.currentState));
  if (waiting) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
  }
  return true;
}

void SignalServiceControl::sendControl(std::uint32_t control) {
  {
    std::lock_guard lock(mutex_);
    queued_.push_back(control);
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
}

std::vector<Status> SignalServiceControl::reportedStatuses() const {
  std::lock_guard lock(mutex_);
  return statuses_;
}

}  // namespace ulvor::platform::service
