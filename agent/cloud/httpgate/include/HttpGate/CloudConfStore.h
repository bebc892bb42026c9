#pragma once
// What the cloud client uses of the agent's configuration store: the tenant settings,
// the zipped logs for upload, and the check of a downloaded package. The store
// registers implementations in the shared container (as ICloudConfStore and
// ICloudPackageValidator); the client resolves them at every use, from any thread.
#include <cpprest/json.h>

#include <map>
#include <memory>
#include <string>

namespace ulvor::ulvorlink {

class ICloudConfStore {
 public:
  virtual ~ICloudConfStore() = default;
  // The tenant settings ("TenantID", "URL", ...), fetched anew for every request body.
  virtual std::map<std::string, std::string> getTenantSettings() = 0;
  // Creates a zip of the agent's logs and returns its path.
  virtual std::string createSendLogZip() = 0;
  // Removes what createSendLogZip prepared.
  virtual void deleteSendLogFolder() = 0;
};

class ICloudPackageValidator {
 public:
  virtual ~ICloudPackageValidator() = default;
  // True when the package just written at path is the one the cloud offered (its hash
  // or signature checks out against packageUrls) and may be unzipped. On false, reason
  // says why; the caller sends it in its acknowledgement.
  virtual bool validatePackage(const std::string& path, std::string& reason,
                               const web::json::value& packageUrls, const std::string& product) = 0;
};

// Resolves the store's services from the current container; empty when none is there.
class CloudConfStoreAccess {
 public:
  CloudConfStoreAccess() = delete;
  static std::shared_ptr<ICloudConfStore> getConfStore();
  static std::shared_ptr<ICloudPackageValidator> getValidatePackage();
  // The store's "TenantID"; empty when the store or the entry is missing.
  static std::string tenantId();
};

}  // namespace ulvor::ulvorlink
