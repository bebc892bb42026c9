#include "HttpGate/HttpGateFactory.h"

#include "ConfStoreBinding.h"
#include "platform/confstore/IConfigurationManager.h"
#include "platform/confstore/IValidatePackage.h"

#include <atomic>
#include <mutex>

#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "HttpGate/CDownloadFile.h"
#include "HttpGate/CManagePostRequest.h"
#include "HttpGate/HttpGate.h"

namespace ulvor::ulvorlink {

namespace {
std::mutex& loadMutex() {
  static std::mutex m;
  return m;
}
bool& registered() {
  static bool flag = false;
  return flag;
}

template <class I>
std::shared_ptr<I> tryResolve() {
  try {
    return IOCCManager::Resolve<I>();
  } catch (const ioc::ResolutionException&) {
    return nullptr;
  }
}

template <class I>
std::shared_ptr<I> resolveRegisteringOnce() {
  if (auto found = tryResolve<I>()) return found;
  bool first;
  {
    std::lock_guard lock(loadMutex());
    first = !registered();
  }
  if (!first) return nullptr;  // registered before: rebuilding would replace everyone's singletons
  CHttpGateFactory::ILoadIoCContainerHttpGate();
  return tryResolve<I>();
}
}  // namespace

void CHttpGateFactory::ILoadIoCContainerHttpGate() {
  std::lock_guard lock(loadMutex());
  if (registered()) return;
  auto builder = IOCCManager::GetIOCBuilder();
  if (!builder) {
    ICoreUtils::ILoadCoreUtils();
    builder = IOCCManager::GetIOCBuilder();
    if (!builder) return;
  }
  builder->registerType<CDownloadFile>().as<IDownloadFile>().singleInstance();
  builder->registerType<HttpGate>().as<IHttpGateIntf>().singleInstance();
  builder->registerInstanceFactory<CManagePostRequest>([](ioc::Container& c) {
           return std::make_shared<CManagePostRequest>(c.resolve<IHttpGateIntf>(), c.resolve<IDownloadFile>());
         })
      .as<IHttpGate>()
      .singleInstance();
  // The configuration store's services as the client sees them; resolved at each use,
  // so a container without the store gives the client none.
  builder->registerInstanceFactory<ConfStoreCloudView>([](ioc::Container& c) {
           return std::make_shared<ConfStoreCloudView>(c.resolve<IConfigurationManager>());
         })
      .as<ICloudConfStore>();
  builder->registerInstanceFactory<ConfStorePackageValidator>([](ioc::Container& c) {
           return std::make_shared<ConfStorePackageValidator>(c.resolve<IValidatePackage>());
         })
      .as<ICloudPackageValidator>();
  registered() = true;
  IOCCManager::SetIOCContainer(builder->build());
}

std::shared_ptr<IHttpGate> CHttpGateFactory::getHttpGate() { return resolveRegisteringOnce<IHttpGate>(); }

std::shared_ptr<IDownloadFile> CHttpGateInternalFactory::getDownloadFile() {
  return resolveRegisteringOnce<IDownloadFile>();
}

std::shared_ptr<IHttpGateIntf> CHttpGateInternalFactory::getHttpGateClassInstance() {
  return resolveRegisteringOnce<IHttpGateIntf>();
}

}  // namespace ulvor::ulvorlink
