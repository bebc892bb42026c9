#include "RequestRunner/RequestRunnerFactory.h"

#include "CAmbrClientImpl.h"
#include "CAmbrResponse.h"
#include "CRequestRunner.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "RequestRunner/CAmbrClientImplFactory.h"
#include "UpdatesDownload.h"
#include "platform/confstore/ITenantConfig.h"

namespace ulvor::ulvorlink {
namespace {

bool holdsAny(const std::shared_ptr<ioc::Container>& c) {
  return c && (c->isRegistered<IAmbrClient>() || c->isRegistered<IRequestRunner>() ||
               c->isRegistered<IAmbrResponse>() || c->isRegistered<IUpdatesDownload>());
}

// Resolves I, registering the library first only when the container holds none of its
// classes (a container built with the library, or with test doubles of it, is kept).
template <class I>
std::shared_ptr<I> resolveOrLoad() {
  if (!holdsAny(IOCCManager::GetIOCContainer())) CAmbrClientImplFactory::ILoadIoCContainerAmbrClient();
  const auto c = IOCCManager::GetIOCContainer();
  if (!c || !c->isRegistered<I>()) return nullptr;
  try {
    return c->resolve<I>();
  } catch (const ioc::ResolutionException&) {
    return nullptr;
  }
}

}  // namespace

void CAmbrClientImplFactory::ILoadIoCContainerAmbrClient() {
  auto builder = IOCCManager::GetIOCBuilder();
  if (!builder) {
    ICoreUtils::ILoadCoreUtils();
    builder = IOCCManager::GetIOCBuilder();
    if (!builder) return;
  }
  builder
      ->registerInstanceFactory<CAmbrClientImpl>([](ioc::Container& c) {
        auto confStore = c.resolve<IConfigurationManager>();
        auto gate = c.resolve<IHttpGate>();
        auto runner = c.resolve<IRequestRunner>();
        return std::make_shared<CAmbrClientImpl>(runner, gate, confStore);
      })
      .as<IAmbrClient>()
      .singleInstance();
  builder
      ->registerInstanceFactory<CRequestRunner>([](ioc::Container& c) {
        auto gate = c.resolve<IHttpGate>();
        auto response = c.resolve<IAmbrResponse>();
        auto confStore = c.resolve<IConfigurationManager>();
        std::shared_ptr<IRunnerPause> pause;
        if (c.isRegistered<IRunnerPause>()) pause = c.resolve<IRunnerPause>();
        return std::make_shared<CRequestRunner>(confStore, response, gate, pause);
      })
      .as<IRequestRunner>()
      .singleInstance();
  builder
      ->registerInstanceFactory<CAmbrResponse>([](ioc::Container& c) {
        auto download = c.resolve<IUpdatesDownload>();
        auto tenant = c.resolve<ITenantConfig>();
        auto confStore = c.resolve<IConfigurationManager>();
        return std::make_shared<CAmbrResponse>(confStore, tenant, download);
      })
      .as<IAmbrResponse>()
      .singleInstance();
  builder
      ->registerInstanceFactory<UpdatesDownload>(
          [](ioc::Container& c) { return std::make_shared<UpdatesDownload>(c.resolve<IConfigurationManager>()); })
      .as<IUpdatesDownload>()
      .singleInstance();
  IOCCManager::SetIOCContainer(builder->build());
}

std::shared_ptr<IAmbrClient> CAmbrClientImplFactory::getAmbrClient() { return resolveOrLoad<IAmbrClient>(); }
std::shared_ptr<IRequestRunner> RequestRunnerFactory::getRequestRunner() { return resolveOrLoad<IRequestRunner>(); }
std::shared_ptr<IUpdatesDownload> RequestRunnerFactory::getUpdatesDownload() { return resolveOrLoad<IUpdatesDownload>(); }
std::shared_ptr<IAmbrResponse> RequestRunnerFactory::getAmbrResponse() { return resolveOrLoad<IAmbrResponse>(); }

}  // namespace ulvor::ulvorlink
