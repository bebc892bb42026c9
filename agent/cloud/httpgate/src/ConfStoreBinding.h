#pragma once
// The cloud client's view of the agent's configuration store, served by the store
// itself: the tenant settings, the zipped logs for upload and the package check. The
// loader registers both as factories that resolve the store at each use, so the client
// works in whatever container holds the store, and finds nothing where none is
// registered.
#include <memory>

#include "HttpGate/CloudConfStore.h"

namespace ulvor::ulvorlink {

class IConfigurationManager;
class IValidatePackage;

class ConfStoreCloudView : public ICloudConfStore {
 public:
  explicit ConfStoreCloudView(std::shared_ptr<IConfigurationManager> store);
  std::map<std::string, std::string> getTenantSettings() override;
  // Copies the logs into the store's send-log folder and zips them there, so that
  // deleteSendLogFolder also removes the archive.
  std::string createSendLogZip() override;
  void deleteSendLogFolder() override;

 private:
  std::shared_ptr<IConfigurationManager> store_;
};

class ConfStorePackageValidator : public ICloudPackageValidator {
 public:
  explicit ConfStorePackageValidator(std::shared_ptr<IValidatePackage> validator);
  bool validatePackage(const std::string& path, std::string& reason, const web::json::value& packageUrls,
                       const std::string& product) override;

 private:
  std::shared_ptr<IValidatePackage> validator_;
};

}  // namespace ulvor::ulvorlink
