#include "AgentLayers/ConfStoreFactory.h"

#include <mutex>

#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IEncryptDecrypt.h"
#include "CoreUtil/IMinizipHelper.h"
#include "CoreUtil/IOCCManager.h"
#include "platform/confstore/CloudUpdateSource.h"
#include "platform/confstore/FileConfigStore.h"
#include "platform/confstore/PackageValidator.h"

namespace ulvor::ulvorlink {
namespace {

// The store's cipher is the container's stored-text encryption, looked up at each use.
class ContainerCipher : public IStoredTextCipher {
 public:
  explicit ContainerCipher(std::shared_ptr<IEncryptDecrypt> cipher) : cipher_(std::move(cipher)) {}
  std::string encrypt(const std::string& text) override { return cipher_->encrypt(text); }
  std::string decrypt(const std::string& record) override { return cipher_->decrypt(record); }

 private:
  std::shared_ptr<IEncryptDecrypt> cipher_;
};

std::shared_ptr<IStoredTextCipher> containerCipher() {
  try {
    auto cipher = ICoreUtils::getEncryptDecrypt();
    return cipher ? std::make_shared<ContainerCipher>(std::move(cipher)) : nullptr;
  } catch (const ioc::ResolutionException&) {
    return nullptr;
  }
}

// Local packages are unpacked by the container's zip reader.
bool extractWithContainerZip(const std::filesystem::path& archive, const std::filesystem::path& folder) {
  try {
    const auto unzip = ICoreUtils::getMinizipHelper();
    return unzip && unzip->extractZip(archive.string().c_str(), folder.string().c_str());
  } catch (const ioc::ResolutionException&) {
    return false;
  }
}

// The store of one registration, made at its first resolution and handed to every
// container built from that registration: each loader builds a new container, whose own
// single instances would read the store's file again, and say again what they found there.
class OneStore {
 public:
  std::shared_ptr<FileConfigStore> get() {
    std::lock_guard lock(mutex_);
    // A store the agent may not read raises here and stays unmade: the next resolution
    // reads the file again.
    if (!store_) store_ = std::make_shared<FileConfigStore>();
    return store_;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<FileConfigStore> store_;
};

}  // namespace

void ConfStoreFactory::useAgentServices() {
  FileConfigStore::setCipherSource(containerCipher);
  FileConfigStore::setArchiveExtractor(extractWithContainerZip);
}

void ConfStoreFactory::ILoadIoCContainerConfStore() {
  useAgentServices();
  const auto builder = IOCCManager::GetIOCBuilder();
  builder
      ->registerInstanceFactory<FileConfigStore>(
          [store = std::make_shared<OneStore>()](ioc::Container&) { return store->get(); })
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

std::optional<std::string> ConfStoreFactory::openStore() {
  try {
    (void)getConfStore();
  } catch (const ConfigException& e) {
    return e.what();
  }
  return std::nullopt;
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
