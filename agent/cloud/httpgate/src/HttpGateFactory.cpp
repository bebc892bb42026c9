#include "HttpGate/HttpGateFactory.h"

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
