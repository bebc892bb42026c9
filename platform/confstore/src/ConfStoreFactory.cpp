#include "platform/confstore/ConfStoreFactory.h"

#include "CoreUtil/IOCCManager.h"
#include "platform/confstore/CloudUpdateSource.h"
#include "platform/confstore/FileConfigStore.h"
#include "platform/confstore/PackageValidator.h"

namespace ulvor::ulvorlink {

void ConfStoreFactory::ILoadIoCContainerConfStore() {
  const auto builder = IOCCManager::GetIOCBuilder();
  builder->registerInstanceFactory<FileConfigStore>([](ioc::Container&) { return std::make_shared<FileConfigStore>(); })
      .as<IConfigurationManager>()
      .as<IUserDetails>()
      .as<ITenantConfig>()
      .singleInstance();
  // The silent offers: the agent's update service keeps this one for its whole life.
  builder
      ->registerInstanceFactory<CloudUpdateSource>([](ioc::Container& c) {
        return std::make_shared<CloudUpdateSource>(c.resolve<IConfigurationManager>(), CloudUpdateSource::Kind::Silent);
      })
      .as<ICloudUpdateInterface>()
      .singleInstance();
  builder->registerType<PackageValidator>().as<IValidatePackage>().singleInstance();
  IOCCManager::SetIOCContainer(builder->build());
}

std::shared_ptr<IConfigurationManager> ConfStoreFactory::getConfStore() {
  return IOCCManager::Resolve<IConfigurationManager>();
}

std::shared_ptr<ICloudUpdateInterface> ConfStoreFactory::getCloudUpdate() {
  return std::make_shared<CloudUpdateSource>(getConfStore(), CloudUpdateSource::Kind::Scheduled);
}

std::shared_ptr<IUserDetails> ConfStoreFactory::getUserDetails() { return IOCCManager::Resolve<IUserDetails>(); }

std::shared_ptr<IValidatePackage> ConfStoreFactory::getValidatePackage() {
  return IOCCManager::Resolve<IValidatePackage>();
}

std::shared_ptr<ITenantConfig> ConfStoreFactory::getTenantConfig() { return IOCCManager::Resolve<ITenantConfig>(); }

}  // namespace ulvor::ulvorlink
