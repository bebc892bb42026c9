#include "HttpGate/CloudConfStore.h"

#include "CloudLog.h"
#include "CoreUtil/IOCCManager.h"

namespace ulvor::ulvorlink {

namespace {
template <class I>
std::shared_ptr<I> resolveOrEmpty() {
  try {
    return IOCCManager::Resolve<I>();
  } catch (const ioc::ResolutionException&) {
    return nullptr;
  }
}
}  // namespace

std::shared_ptr<ICloudConfStore> CloudConfStoreAccess::getConfStore() { return resolveOrEmpty<ICloudConfStore>(); }

std::shared_ptr<ICloudPackageValidator> CloudConfStoreAccess::getValidatePackage() {
  return resolveOrEmpty<ICloudPackageValidator>();
}

std::string CloudConfStoreAccess::tenantId() {
  const auto store = getConfStore();
  if (!store) {
    cloud::log(cloud::agentLogger(), 4, "ulvor::ulvorlink::CloudConfStoreAccess::tenantId",
               "No configuration store in the container; TenantID left empty");
    return {};
  }
  const auto settings = store->getTenantSettings();
  const auto it = settings.find("TenantID");
  return it == settings.end() ? std::string() : it->second;
}

}  // namespace ulvor::ulvorlink
