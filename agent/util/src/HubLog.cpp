#include "HubLog.h"

#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IOCCManager.h"

namespace ulvor::ulvorlink::detail {

void logToCurrentHub(int level, const std::string& context, const std::string& text) noexcept {
  try {
    if (const auto hub = IOCCManager::Resolve<ILogHub>()) hub->log(level, context, text);
  } catch (...) {
    // Before the container exists there is nowhere to log to; the line is lost, as
    // every line is before the hub is configured.
  }
}

}  // namespace ulvor::ulvorlink::detail
