#pragma once
// The configuration store's loader and getters, on the agent's side. The loader registers the file-backed
// store (one object behind the store, user details, tenant configurations and cloud
// update interfaces) and the package validator on the shared builder and builds the
// container; it runs on the main thread at start-up. The store is read once for each
// load: every container built from the builder afterwards hands out that same object. The getters resolve from the
// current container at every call and may run on any thread; they raise
// ioc::ResolutionException when the store is not registered.
#include <memory>
#include <optional>
#include <string>

#include "platform/confstore/ICloudUpdateInterface.h"
#include "platform/confstore/IConfigurationManager.h"
#include "platform/confstore/ITenantConfig.h"
#include "platform/confstore/IUserDetails.h"
#include "platform/confstore/IValidatePackage.h"

namespace ulvor::ulvorlink {

class ConfStoreFactory {
 public:
  ConfStoreFactory() = delete;

  static void ILoadIoCContainerConfStore();
  // Builds the store now, on the program's thread at start-up: the reason when it cannot
  // be read (a store the agent may not read is not damaged, so it is neither set aside nor
  // replaced by an empty one), nothing once it is there.
  static std::optional<std::string> openStore();
  // Gives every configuration store the container's stored-text encryption (CoreUtil's
  // IEncryptDecrypt) as its cipher and the container's zip reader for local packages,
  // both looked up at each use; the loader does it first.
  static void useAgentServices();
  static std::shared_ptr<IConfigurationManager> getConfStore();
  static std::shared_ptr<ICloudUpdateInterface> getCloudUpdate();
  static std::shared_ptr<IUserDetails> getUserDetails();
  static std::shared_ptr<IValidatePackage> getValidatePackage();
  static std::shared_ptr<ITenantConfig> getTenantConfig();
};

}  // namespace ulvor::ulvorlink
