/*
 * Holds the sending interface, the refresh coalescer and the shutdown hook, and passes outgoing
 * frames through them. Frames queue through the coalescer's inOrder, while its own refresh goes
 * straight to the interface. The interface is loaded when a frame is about to go, not when it is
 * queued, so clearing it also stops frames still waiting.
 */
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
  // The refreshes themselves go out as they are made: they are what the other frames wait for.
  static RefreshCoalescer refreshes(
      [] {
        auto text = deviceListFrame();
        if (auto* s = sender().load()) s->SendCallbackText(std::move(text));
      },
      CAppMessageHandler::kDeviceListRefreshWindow);
  return refreshes;
}

void send(web::json::value frame) {
  deviceListRefreshes().inOrder([frame = std::move(frame)]() mutable {
    if (auto* s = sender().load()) s->SendCallbackfunction(std::move(frame));
  });
}

void sendText(std::string text) {
  deviceListRefreshes().inOrder([text = std::move(text)]() mutable {
    if (auto* s = sender().load()) s->SendCallbackText(std::move(text));
  });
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
    // Copied so that the hook runs with the lock given up: a hook that calls setShutdownHook would
    // otherwise deadlock.
    h = hook;
  }
  if (h) h();
}

}  // namespace ulvor::ulvorlink::uimsg
