#include "bridge/DevBridgeFactory.h"

#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "bridge/CDevBridge.h"

namespace ulvor::ulvorlink {

void DevBridgeFactory::ILoadIoCContainerDevBridge() {
  auto builder = IOCCManager::GetIOCBuilder();
  if (!builder) {
    ICoreUtils::ILoadCoreUtils();
    builder = IOCCManager::GetIOCBuilder();
    if (!builder) return;
  }
  builder->registerType<CDevBridge>().as<IDevBridge>().singleInstance();
  IOCCManager::SetIOCContainer(builder->build());
}

std::shared_ptr<IDevBridge> DevBridgeFactory::getDevBridge() {
  const auto registered = [] {
    const auto container = IOCCManager::GetIOCContainer();
    return container && container->isRegistered<IDevBridge>();
  };
  if (!registered()) ILoadIoCContainerDevBridge();
  if (!registered()) return nullptr;
  return IOCCManager::Resolve<IDevBridge>();
}

}  // namespace ulvor::ulvorlink
