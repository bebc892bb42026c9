#pragma once
// What a service program sees of the system's service control: a dispatcher that runs
// the service's main procedure and delivers controls to its handler, and status reports.
// The numbers are those of the Windows service control manager, which the agent's
// service code was written against.
#include <cstdint>
#include <functional>
#include <string>

namespace ulvor::platform::service {

enum class State : std::uint32_t {
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
};

// Control codes delivered to the handler.
inline constexpr std::uint32_t kControlStop = 1;
inline constexpr std::uint32_t kControlPause = 2;
inline constexpr std::uint32_t kControlContinue = 3;
inline constexpr std::uint32_t kControlInterrogate = 4;
inline constexpr std::uint32_t kControlShutdown = 5;

// Bits of Status::controlsAccepted.
inline constexpr std::uint32_t kAcceptStop = 0x1;

inline constexpr std::uint32_t kServiceWin32OwnProcess = 0x10;

// The dispatcher's error when the program was not started as a service.
inline constexpr int kErrorFailedServiceControllerConnect = 1063;
// A status report for a handle the dispatcher did not give out.
inline constexpr int kErrorInvalidHandle = 6;

struct Status {
  std::uint32_t serviceType = kServiceWin32OwnProcess;
  State currentState = State::StartPending;
  std::uint32_t controlsAccepted = 0;
  std::uint32_t win32ExitCode = 0;
  std::uint32_t serviceSpecificExitCode = 0;
  std::uint32_t checkPoint = 0;
  std::uint32_t waitHint = 0;
};

using StatusHandle = std::uintptr_t;  // 0 is no handle

using ServiceMainFunction = std::function<void()>;
using ControlHandlerFunction = std::function<void(std::uint32_t control)>;

// One service per process. The dispatcher runs on the caller's thread: it starts the
// main procedure on a thread of its own, delivers each control to the registered handler
// on the caller's thread, and returns when the main procedure has returned.
class IServiceControl {
 public:
  virtual ~IServiceControl() = default;
  // False at once, with error set, when the program was not started as a service.
  virtual bool startDispatcher(const std::string& serviceName, ServiceMainFunction serviceMain, int& error) = 0;
  // 0 when no dispatcher runs the service of that name.
  virtual StatusHandle registerControlHandler(const std::string& serviceName, ControlHandlerFunction handler) = 0;
  // False, with error set, for an unknown handle.
  virtual bool setStatus(StatusHandle handle, const Status& status, int& error) = 0;
};

}  // namespace ulvor::platform::service
