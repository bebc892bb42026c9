#pragma once
// The feature configurations the tenant set for products (or for the agent itself,
// under "AmbrithWindows"). Any thread may call it. Configurations the cloud sent and the
// agent applied come first; refresh re-reads them.
#include <cpprest/json.h>

namespace ulvor::ulvorlink {

class ITenantConfig {
 public:
  virtual ~ITenantConfig() = default;
  virtual bool hasTenantConfig(const utility::string_t& name) = 0;
  // Null when there is none; ask hasTenantConfig first.
  virtual web::json::value getTenantConfig(const utility::string_t& name) = 0;
  // Re-reads the applied configuration list ("Config.dat"); may raise AgentException.
  virtual void refresh() = 0;
  // The upload and scheduler ids the cloud gave the product's configuration (members
  // "UploadID" and "UpdateSchedulerID" of a configuration object); 0 when none.
  virtual int getUploadId(const utility::string_t& name) = 0;
  virtual int getUpdateSchedulerId(const utility::string_t& name) = 0;
};

}  // namespace ulvor::ulvorlink
