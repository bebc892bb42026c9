#include "RouterState.h"

#include <mutex>

#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IocContainer.h"
#include "RefreshCoalescer.h"
#include "UiMsgRouter/CAppMessageHandler.h"

namespace ulvor::ulvorlink::uimsg {
namespace {

std::mutex hookMutex;
std::function<void()> hook;

}  // namespace

std::atomic<IIPCServerCommIntf*>& sender() {
  static std::atomic<IIPCServerCommIntf*> current{nullptr};
  return current;
}

RefreshCoalescer& deviceListRefreshes() {
  static RefreshCoalescer refreshes(&CAppMessageHandler::SendDeviceDetails, CAppMessageHandler::kDeviceListRefreshWindow);
  return refreshes;
}

void logLine(int level, const std::string& context, const std::string& text) {
  try {
    ICoreUtils::getLogHub()->log(level, context, text);
  } catch (const ioc::ResolutionException&) {
  }
}

void setShutdownHook(std::function<void()> h) {
  std::lock_guard lock(hookMutex);
  hook = std::move(h);
}

void runShutdownHook() {
  std::function<void()> h;
  {
    std::lock_guard lock(hookMutex);
    h = hook;
  }
  if (h) h();
}

}  // namespace ulvor::ulvorlink::uimsg
