#pragma once
// The configuration store kept in one JSON file, <folder>/confstore.json, where the
// folder defaults to <ALLUSERSPROFILE>/Ulvor/Ulvorlink/. The file is one object:
//   "settings":      { name: text, ... }          named settings
//   "tenant":        { name: text, ... }          the tenant's settings
//   "tenantConfigs": { product: JSON, ... }       the tenant's feature configurations
//   "user":          { "UserName": text, "DomainName": text, "UserDetails": {...} }
//   "agent":         { "agentVersion": text, ... } the agent record's eleven texts,
//                    written at each start from what the machine says of itself
// Stored JSON lists live beside it as stored-<identifier>.json. The cloud's data live in
// <folder>/Config/: the JSON data files by name ("Update.dat", "Config.dat", ...), the
// update stores (UpdateStore-<kind>.json), the encrypted tenant settings and machine data
// files ("TenantConfiguration.dat", "AgentMachineConfig.dat") and the encrypted token
// (Token.dat), all owner-only; downloaded packages go to <folder>/LocalFirmwareServer. Every change rewrites
// the file whole through a temporary file and a rename, so a reader never sees half a
// file; what it writes is JSON it reads back, a number beyond a double's range left out
// and told. Every file is read through the kept files' reader (a regular file of a bounded
// size only). A missing file reads as empty; a damaged one (not JSON, no object, no
// regular file, too large, a link loop) is set aside and told, and the store starts empty
// (a reload keeps what was loaded and writes it in the file's place at once, and so does a
// save that finds no regular file there); a store the
// agent may not read raises ConfigException at construction. The cloud's damaged files are set aside and read as missing, an unreadable
// one read as missing, each told. Thread-safe: one mutex guards the loaded copy and every
// file access.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/confstore/IConfigurationManager.h"
#include "platform/confstore/IStoredTextCipher.h"
#include "platform/confstore/ITenantConfig.h"
#include "platform/confstore/IUserDetails.h"

namespace ulvor::ulvorlink {

class FileConfigStore : public IConfigurationManager,
                        public IUserDetails,
                        public ITenantConfig {
 public:
  // The default folder: <ALLUSERSPROFILE>/Ulvor/Ulvorlink/.
  FileConfigStore();
  explicit FileConfigStore(std::filesystem::path folder);

  // Where every store finds its cipher, asked at each use (none: nothing is decrypted,
  // and a secret is never written in the clear). Named by the program at start-up.
  using CipherSource = std::function<std::shared_ptr<IStoredTextCipher>()>;
  static void setCipherSource(CipherSource source);

  // How every store unpacks a local package's archive into a folder; true when every
  // entry was written inside it (none: no local package can be copied). Named by the
  // program at start-up.
  using ArchiveExtractor = std::function<bool(const std::filesystem::path& archive, const std::filesystem::path& folder)>;
  static void setArchiveExtractor(ArchiveExtractor extractor);

  // The products whose firmware every store downloads while its file holds no
  // "fwSupportedProducts" list. Named by the program at start-up.
  static void setDefaultFWSupportedProducts(std::vector<utility::string_t> products);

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
  std::vector<web::json::value> getReasonList(const std::string& reasons) override;
  std::string getLocalAddress(const utility::string_t& url) override;
  std::string getCallStatisticsFolder() override;
  void storeSoftphoneFeatures(const std::string& deviceName, const std::string& features) override;
  std::string getSoftphoneFeatures(const std::string& deviceName) override;
  utility::string_t getAgentVersion() override;
  utility::string_t getSupportEmail() override;
  utility::string_t getReleaseNotesPath() override;
  void deleteSendLogFolder() override;
  std::string exportAttachment() override;
  // IConfigurationManager: firmware packages (under <folder>/LocalFirmwareServer/)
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
  int getUploadId(const utility::string_t& name) override;
  int getUpdateSchedulerId(const utility::string_t& name) override;
  void refresh() override;

  // --- The cloud request executor's operations (CloudStore.cpp, TenantStore.cpp) ---
  void applyMachineRecord(const MachineRecord& record, int status) override;
  MachineRecord getMachineRecord() override;
  AgentIdRecord getAgentIdRecord() override;
  void setAgentRecord(const AgentIdRecord& record) override;
  utility::string_t getMachineValue(const utility::string_t& key) override;
  utility::string_t getToken() override;
  void setToken(const utility::string_t& token) override;
  web::json::value getMachineDetails() override;
  web::json::value getAgentDetails() override;
  web::json::value getRegistrationAgentDetails() override;
  std::string getLocalFirmwareServerPath() override;
  void writeDataFile(const std::string& data, const std::string& path,
                     const std::shared_ptr<IFileManager>& fileManager) override;
  std::string getConfigFolder() override;
  std::vector<utility::string_t> getFWSupportedProducts() override;
  utility::string_t getAgentUpdateStatus() override;
  void resetAgentUpdateStatus() override;
  void setDeviceInfoURL(const utility::string_t& url) override;
  utility::string_t getDeviceInfoURL() override;
  void readJsonDataFile(web::json::value& out, const std::string& fileName) override;
  void writeJsonDataFile(const web::json::value& value, const std::string& fileName) override;
  void refreshTenantSettings() override;
  bool restoreTenantBackup() override;
  std::vector<web::json::value> getVoicePromptEntries(const web::json::value& updatesUrls) override;
  void readUpdateStore(web::json::value& out, int kind) override;
  void writeUpdateStore(const web::json::value& value, int kind) override;
  std::map<std::string, std::string> getTenantSettings() override;
  bool isValidTenantId(const std::string& value) override;
  bool isValidTenantURL(const std::string& value) override;
  bool isValidTimeInterval(const std::string& value) override;
  bool isValidTenantName(const std::string& value) override;
  bool isSoftwareDownloadAllowed() override;
  utility::string_t getProductDownloadURL(const web::json::value& updatesUrls, const std::string& product,
                                          const std::string& language) override;
  bool acceptConfiguration(web::json::value& settings, const utility::string_t& product) override;

  // Sets the products whose firmware may be downloaded.
  void setFWSupportedProducts(const std::vector<utility::string_t>& products);

  // IConfigurationManager: update packages and the whitelist's files (UpdateFiles.cpp)
  utility::string_t GetUserDetailsText() override;
  std::string GetUpdatePackageFolder() override;
  std::string CopyLocalPackage(const std::string& zipPath) override;
  std::string GetDataFolder() override;
  std::string GetPackageFirmwareVersion(const std::string& packageFolder) override;
  std::string GetPackageModelTag(const std::string& packageFolder) override;
  std::string GetPackageHeadsetModel(const std::string& packageFolder) override;
  std::string ReadXmlValue(std::string& out, const std::string& key, const std::string& reserved,
                           const std::string& xmlPath, const std::string& reserved2) override;
  void WriteJsonFile(const std::string& path, const web::json::value& value) override;
  std::string GetDefaultReleaseNotesPath() override;
  web::json::value ReadJsonFile(web::json::value& out, const std::string& path, const std::string& fileName) override;

  // Writes one tenant setting (the cloud's tenant handling and tests use it).
  void setTenantValue(const std::string& name, const std::string& value);
  void setTenantConfig(const utility::string_t& product, const web::json::value& config);

  std::filesystem::path file() const;
  // The event log file named at start-up (empty before).
  std::filesystem::path eventLogFile() const;

 private:
  web::json::value& section(const char* name);
  // Records the installed agent's version in the agent's identity; mutex_ held, not saved.
  void noteInstalledVersionLocked(const utility::string_t& version);
  std::string text(const char* sectionName, const std::string& key);
  // Reads the store's file: at construction a damaged one leaves the store empty, on a
  // reload what was loaded stays and is saved in its place, as it does when the file is gone.
  void load(bool starting);
  // Writes what is loaded to the store's file. Anything but a regular file in its place (a
  // folder, a FIFO, a socket, a link loop or a link to one) is set aside first, with its line.
  // Raises ConfigException.
  void save();
  void write();
  // Sets the damage in the file's place aside and writes what is loaded there, told in one
  // line; the write's failure, nothing when it was written.
  std::optional<std::string> replaceDamaged(const std::string& damage);
  // Writes what is loaded in the place of a store file gone, told in one line.
  void keepGone();

  // Cloud data (CloudStore.cpp, TenantStore.cpp); callers hold mutex_.
  std::filesystem::path dataFile(const std::string& fileName) const;
  // A data file's content; empty when missing or not read.
  std::string readDataFile(const std::string& fileName) const;
  // An encrypted record file's content (empty when missing or not read) and what it
  // decrypts to (null when nothing).
  std::string readRecord(const std::filesystem::path& path) const;
  web::json::value decryptRecord(const std::string& record) const;
  void loadTenantFile();
  void loadAppliedConfigs();
  bool tenantFileLoaded_ = false;
  bool appliedConfigsLoaded_ = false;
  web::json::value tenantFileValues_ = web::json::value::object();
  web::json::value appliedConfigs_ = web::json::value::object();

  mutable std::mutex mutex_;
  std::filesystem::path folder_;
  std::filesystem::path eventLog_;
  web::json::value data_;
};

}  // namespace ulvor::ulvorlink
