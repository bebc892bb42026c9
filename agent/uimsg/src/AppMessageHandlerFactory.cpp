#include "UiMsgRouter/AppMessageHandlerFactory.h"

#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "UiMsgRouter/CAppMessageHandler.h"

namespace ulvor::ulvorlink {

void AppMessageHandlerFactory::ILoadIoCContainerAppMessageHandler() {
  auto builder = IOCCManager::GetIOCBuilder();
  if (!builder) {
    ICoreUtils::ILoadCoreUtils();
    builder = IOCCManager::GetIOCBuilder();
    if (!builder) return;
  }
  builder->registerType<CAppMessageHandler>().as<IIPCMessageHandler>().singleInstance();
  IOCCManager::SetIOCContainer(builder->build());
}

std::shared_ptr<IIPCMessageHandler> AppMessageHandlerFactory::getAppMessageHandler() {
  const auto resolve = []() -> std::shared_ptr<IIPCMessageHandler> {
    try {
      return IOCCManager::Resolve<IIPCMessageHandler>();
    } catch (const ioc::ResolutionException&) {
      return nullptr;
    }
  };
  if (auto handler = resolve()) return handler;
  ILoadIoCContainerAppMessageHandler();
  return resolve();
}

}  // namespace ulvor::ulvorlink
