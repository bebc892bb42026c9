#pragma once
// The configuration store kept in one JSON file, <folder>/confstore.json, where the
// folder defaults to <ALLUSERSPROFILE>/Ulvor/Ulvorlink/. The file is one object:
//   "settings":      { name: text, ... }          named settings
//   "tenant":        { name: text, ... }          the tenant's settings
//   "tenantConfigs": { product: JSON, ... }       the tenant's feature configurations
//   "updateOffers":  { product: [offer, ...] }    the cloud's update offers
//   "user":          { "UserName": text, "DomainName": text, "UserDetails": {...} }
//   "agent":         { "agentVersion": text, ... } the agent record's eleven texts
// Stored JSON lists live beside it as stored-<identifier>.json. Every change rewrites
// the file whole through a temporary file and a rename, so a reader never sees half a
// file. A missing file reads as empty; a malformed one raises ConfigException.
// Thread-safe: one mutex guards the loaded copy and every file access.
#include <filesystem>
#include <mutex>

#include "platform/confstore/ICloudUpdateInterface.h"
#include "platform/confstore/IConfigurationManager.h"
#include "platform/confstore/ITenantConfig.h"
#include "platform/confstore/IUserDetails.h"

namespace ulvor::ulvorlink {

class FileConfigStore : public IConfigurationManager,
                        public IUserDetails,
                        public ITenantConfig,
                        public ICloudUpdateInterface {
 public:
  // The default folder: <ALLUSERSPROFILE>/Ulvor/Ulvorlink/.
  FileConfigStore();
  explicit FileConfigStore(std::filesystem::path folder);

  // IConfigurationManager
  AgentRecord getAgentRecord() override;
  std::string getBaseFolder() override;
  void reloadConfiguration() override;
  utility::string_t getDeviceInfoUrl() override;
  void readStoredJson(web::json::value& out, int identifier) override;
  void writeStoredJson(const web::json::value& value, int identifier) override;
  TenantValues readTenantValues() override;
  void openEventLog(const std::string& fileName) override;
  void loadMachineSettings() override;
  void publishAgentDetails() override;
  ConnectionRecord getConnectionRecord() override;
  utility::string_t getValue(const utility::string_t& name) override;
  void setValue(const utility::string_t& name, const utility::string_t& value) override;
  utility::string_t getAgentVersion() override;
  utility::string_t getSupportEmail() override;
  utility::string_t getReleaseNotesPath() override;
  void deleteSendLogFolder() override;
  std::string exportAttachment() override;
  // IConfigurationManager: firmware packages (under <folder>/Packages/)
  std::string getPackageFolder() override;
  std::string getPackageXmlPath(const std::string& node, const std::string& subNode,
                                const std::string& packagePath) override;
  bool isFileExist(const std::string& path) override;
  std::string findFileInFolder(const std::string& folder, int kind) override;
  std::string getFWFileName(const std::string& node, const std::string& subNode,
                            const std::string& descriptionPath) override;
  std::string getFWVersionFromXml(const std::string& node, const std::string& subNode,
                                  const std::string& descriptionPath) override;
  bool checkXmlNode(const std::string& node, const std::string& subNode, const std::string& descriptionPath) override;

  // IUserDetails
  void setUserName(const utility::string_t& name) override;
  void setDomainName(const utility::string_t& domain) override;
  void setUserDetails(const web::json::value& details) override;
  utility::string_t getUserName() override;
  utility::string_t getDomainName() override;
  web::json::value getUserDetails() override;

  // ITenantConfig
  bool hasTenantConfig(const utility::string_t& name) override;
  web::json::value getTenantConfig(const utility::string_t& name) override;

  // ICloudUpdateInterface
  web::json::value getUpdateOffers(const utility::string_t& product) override;
  void storeUpdateOffers(const utility::string_t& product, const web::json::value& offers) override;

  // Writes one tenant setting (the cloud's tenant handling and tests use it).
  void setTenantValue(const std::string& name, const std::string& value);
  void setTenantConfig(const utility::string_t& product, const web::json::value& config);

  std::filesystem::path file() const;
  // The event log file named at start-up (empty before).
  std::filesystem::path eventLogFile() const;

 private:
  web::json::value& section(const char* name);
  std::string text(const char* sectionName, const std::string& key);
  void load();
  void save();

  mutable std::mutex mutex_;
  std::filesystem::path folder_;
  std::filesystem::path eventLog_;
  web::json::value data_;
};

}  // namespace ulvor::ulvorlink
