#pragma once
// The service program's loader and getters, and the program itself.
#include <filesystem>
#include <memory>

#include "UlvorlinkAgent/IApplicationInterface.h"
#include "UlvorlinkAgent/IService.h"
#include "platform/instancelock/instance_lock.h"

namespace ulvor::platform::service {
class IServiceControl;
}

namespace ulvor::ulvorlink {

// The program's name, which its lines on standard error start with.
inline constexpr const char* kProgramName = "UlvorlinkAgent";

class UlvorlinkAgentFactory {
 public:
  UlvorlinkAgentFactory() = delete;

  // Registers the application object and the service wrapper (and the router's handler)
  // on the shared builder and stores the rebuilt container. Main thread, start-up.
  static void ILoadIOCContainerUlvorlinkAgent();
  static std::shared_ptr<IApplicationInterface> getAgentCoreImpl();
  static std::shared_ptr<IService> getServiceInstance();
};

// The program: start-up in order, then the service until it ends. Arguments:
// "--console" runs it in the foreground for a console (signals are the controls);
// "--make-certificate" writes a self-signed certificate and key for the UI server when
// there are none. The single-instance mark is taken in `marks` (the program's main names
// its user's, which for a user other than root also looks at the machine's). The service
// control given replaces the one for signals (tests). Returns 0 once the service has
// stopped; 2 for a command-line key it does not know; 1 when it has no data root (neither
// ALLUSERSPROFILE nor a home), another copy holds the single-instance mark, the machine's
// copy runs beside a user's, the mark cannot be taken, or it was started neither with
// "--console" nor by a service manager (said on standard error with that hint). A log it
// cannot open is said on standard error, and the log goes there. A user's copy that cannot tell
// whether the machine's runs says so on standard error and in its log, and runs.
int runUlvorlinkAgent(int argc, const char* const* argv, const platform::instancelock::MarkPlace& marks,
                      std::shared_ptr<platform::service::IServiceControl> control = nullptr);

}  // namespace ulvor::ulvorlink
