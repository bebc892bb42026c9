#pragma once
// The agent's service: the dispatcher's main procedure reports RUNNING and starts the
// worker, which keeps a UI server serving (making a new one when one fails) joined to
// the UI message router; the control handler takes STOP. One service per process: its
// state is process-wide, shared by ServiceMain (its own thread), the control handler
// (the dispatcher's thread, or the agent thread when the agent has shut itself down)
// and the worker thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "UlvorlinkAgent/IService.h"

namespace ulvor::ulvorlink {

// The service's name towards the service control.
inline constexpr const char* kServiceName = "UlvorlinkAgent";

struct ServiceOptions {
  // How long the worker waits before it makes a new server after one failed (or could
  // not be made). While a server serves, the worker sleeps until STOP or its failure.
  std::chrono::milliseconds workerPause{3000};
  // How long a STOP waits for the agent core to finish its shutdown.
  std::chrono::milliseconds agentExitWait{10000};
  // Print the address served to the console once listening.
  bool console = false;
  // Why the UI server cannot serve its certificate pair, empty when it can; asked once a
  // new server listens. Unset: nothing is checked.
  std::function<std::string()> servedPairProblem;
};

class WindowsService : public IService {
 public:
  int ServiceEntry() override;

  // Set before ServiceEntry runs.
  static void setOptions(const ServiceOptions& options);

  static void ServiceMain();
  static void ServiceCtrlHandler(std::uint32_t control);
  static void ServiceWorkerThread();
};

}  // namespace ulvor::ulvorlink
