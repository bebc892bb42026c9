#pragma once
// The agent's configuration store as the agent libraries see it: named settings, the
// tenant's settings and configurations, the agent's own record and stored JSON lists.
// Any thread may call it; the implementation serialises access to what it keeps.
#include <cpprest/json.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/confstore/AgentException.h"

namespace ulvor::ulvorlink {

class IFileManager;

// Raised by the store when a stored file cannot be read or written.
class ConfigException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The tenant's settings, narrow names to narrow values.
using TenantValues = std::map<std::string, std::string, std::less<>>;

// Eleven texts about the agent and the machine it runs on.
struct AgentRecord {
  utility::string_t agentVersion;
  utility::string_t machineName;
  utility::string_t uniqueMachineID;
  utility::string_t osName;
  utility::string_t osVersion;
  utility::string_t osArchitecture;
  utility::string_t manufacturer;
  utility::string_t model;
  utility::string_t ipAddress;
  utility::string_t macAddress;
  utility::string_t installPath;
};

// Where the agent reaches the cloud: the service address, its port and a proxy.
struct ConnectionRecord {
  utility::string_t serviceUrl;
  utility::string_t servicePort;
  utility::string_t proxy;
};

// Identifiers of IConfigurationManager::readStoredJson / writeStoredJson.
inline constexpr int kStoredSilentUpdateStatus = 1;

// The agent's identity as the cloud gave it: its ID, the installed version and the
// version it last reported.
struct AgentIdRecord {
  utility::string_t agentId;
  utility::string_t installedVersion;
  utility::string_t reportedVersion;
};

// The machine record: the eleven texts of AgentRecord.
using MachineRecord = AgentRecord;

// Kinds of IConfigurationManager::readUpdateStore / writeUpdateStore.
inline constexpr int kUpdateStoreSilentOffers = 0;
inline constexpr int kUpdateStoreSavedReports = 1;

class IConfigurationManager {
 public:
  virtual ~IConfigurationManager() = default;

  virtual AgentRecord getAgentRecord() = 0;
  // The folder of the agent's files, ending in "/".
  virtual std::string getBaseFolder() = 0;
  // Rereads the stored settings.
  virtual void reloadConfiguration() = 0;
  // Address of the cloud's device information file; empty or "null" when there is none.
  virtual utility::string_t getDeviceInfoUrl() = 0;
  // The stored JSON of the identifier (an empty array when nothing is stored yet).
  virtual void readStoredJson(web::json::value& out, int identifier) = 0;
  virtual void writeStoredJson(const web::json::value& value, int identifier) = 0;
  // Every tenant key the agent reads is present; unset ones hold the empty text.
  virtual TenantValues readTenantValues() = 0;

  // Start-up: names the event log file, then loads the machine's settings, then (after
  // the call-control client has started) records the running agent's details.
  virtual void openEventLog(const std::string& fileName) = 0;
  virtual void loadMachineSettings() = 0;
  // Fills the agent record from the running agent and the machine (host name, the
  // machine's id for this application, never the machine's own id, the operating
  // system, architecture, maker, model, address); also records the running agent's
  // version as the identity's installed version.
  virtual void publishAgentDetails() = 0;
  virtual ConnectionRecord getConnectionRecord() = 0;

  // Named settings ("SupportEmail", "PLMPopupPref", "UserDetailsSent", ...); empty
  // when unset.
  virtual utility::string_t getValue(const utility::string_t& name) = 0;
  virtual void setValue(const utility::string_t& name, const utility::string_t& value) = 0;
  // The failed features of a configuration write's reasons text (its comma-separated
  // entries, each with its "Unable_To_Set : " prefix taken off), one JSON string a
  // feature, for the cloud's report; empty when the text names none.
  virtual std::vector<web::json::value> getReasonList(const std::string& reasons) = 0;
  // This machine's address on the way to the URL's host (the local end of a datagram
  // socket aimed at it; nothing is sent); empty when the host cannot be reached.
  virtual std::string getLocalAddress(const utility::string_t& url) = 0;
  // The folder of the stored call statistics, ending in "/".
  virtual std::string getCallStatisticsFolder() = 0;
  // Keeps the softphone features a product supports (the device's list as text), by the
  // product's device name, for the call-control side; the text a name last stored.
  virtual void storeSoftphoneFeatures(const std::string& deviceName, const std::string& features) = 0;
  virtual std::string getSoftphoneFeatures(const std::string& deviceName) = 0;
  // The running agent's version.
  virtual utility::string_t getAgentVersion() = 0;
  virtual utility::string_t getSupportEmail() = 0;
  virtual utility::string_t getReleaseNotesPath() = 0;

  // The folder the agent collects logs in for sending; removed with its contents.
  virtual void deleteSendLogFolder() = 0;
  // Copies the agent's log files (<base>Logs/) into the send-log folder
  // (<base>SendLogs/) and returns that folder's path; empty on failure.
  virtual std::string exportAttachment() = 0;

  // --- What the cloud request executor and the update code use. Each may raise
  // AgentException (code kAgentExceptionFullSync asks for a full update sync). ---

  // The machine record as last applied (empty texts before); applying an all-empty
  // record leaves the stored one as it is.
  virtual void applyMachineRecord(const MachineRecord& record, int status) = 0;
  virtual MachineRecord getMachineRecord() = 0;
  virtual AgentIdRecord getAgentIdRecord() = 0;
  virtual void setAgentRecord(const AgentIdRecord& record) = 0;
  // "SupportEmail" (from the machine data file, else the named setting), else the named
  // setting ("AgentSWversion": the agent's version noted when its update started).
  virtual utility::string_t getMachineValue(const utility::string_t& key) = 0;
  // The agent token, kept encrypted in a file only the agent's user can read.
  virtual utility::string_t getToken() = 0;
  virtual void setToken(const utility::string_t& token) = 0;
  // Request bodies: the user, the agent, the machine and the agent as the registration
  // names it.
  virtual web::json::value getUserDetails() = 0;
  virtual web::json::value getMachineDetails() = 0;
  virtual web::json::value getAgentDetails() = 0;
  virtual web::json::value getRegistrationAgentDetails() = 0;
  // The folder of downloaded packages, without a trailing "/"; created when missing.
  virtual std::string getLocalFirmwareServerPath() = 0;
  // Writes data as the whole content of path (inside the store's folder), owner-only,
  // through a temporary file and a rename.
  virtual void writeDataFile(const std::string& data, const std::string& path,
                             const std::shared_ptr<IFileManager>& fileManager) = 0;
  // The folder of the data files, ending with "/"; a file name is appended directly.
  virtual std::string getConfigFolder() = 0;
  virtual std::vector<utility::string_t> getFWSupportedProducts() = 0;
  // The stored agent-update status ("AgentUpdateStarted" while the agent's own update
  // runs; the setting "AgentUpdateStatus") and its reset to the empty text.
  virtual utility::string_t getAgentUpdateStatus() = 0;
  virtual void resetAgentUpdateStatus() = 0;
  virtual void setDeviceInfoURL(const utility::string_t& url) = 0;
  virtual utility::string_t getDeviceInfoURL() = 0;
  // JSON data files by plain file name ("Update.dat", ...): a read gives the last value
  // written, JSON null when none was. A name with a folder part is refused.
  virtual void readJsonDataFile(web::json::value& out, const std::string& fileName) = 0;
  virtual void writeJsonDataFile(const web::json::value& value, const std::string& fileName) = 0;
  // Re-reads the tenant settings file after it changed.
  virtual void refreshTenantSettings() = 0;
  // Puts the last sound copy of the tenant file back in its place (the store keeps one
  // whenever it reads a file with a tenant id and a URL); false when there is none.
  virtual bool restoreTenantBackup() = 0;
  // The voice-prompt packages of an offer's "UpdatesURLs": each with a string "UpdatesURL".
  virtual std::vector<web::json::value> getVoicePromptEntries(const web::json::value& updatesUrls) = 0;
  // Update stores by kind (kUpdateStoreSilentOffers, kUpdateStoreSavedReports); JSON null
  // when nothing was written.
  virtual void readUpdateStore(web::json::value& out, int kind) = 0;
  virtual void writeUpdateStore(const web::json::value& value, int kind) = 0;
  // The tenant settings: the store's own, with what the tenant settings file holds over them.
  virtual std::map<std::string, std::string> getTenantSettings() = 0;
  virtual bool isValidTenantId(const std::string& value) = 0;
  virtual bool isValidTenantURL(const std::string& value) = 0;
  virtual bool isValidTimeInterval(const std::string& value) = 0;
  virtual bool isValidTenantName(const std::string& value) = 0;
  // Packages of type "Software" may be downloaded (the "AllowSoftwareDownload" setting is "True").
  virtual bool isSoftwareDownloadAllowed() = 0;
  // The package URL of an offer's "UpdatesURLs" for the product; empty when none.
  virtual utility::string_t getProductDownloadURL(const web::json::value& updatesUrls, const std::string& product,
                                                  const std::string& language) = 0;
  // True when the configuration settings for the product may be applied.
  virtual bool acceptConfiguration(web::json::value& settings, const utility::string_t& product) = 0;

  // --- firmware packages on disk (a package is a folder of images and descriptions) ---
  // The folder under which downloaded packages lie, ending in "/".
  virtual std::string getPackageFolder() = 0;
  // The description file of the package folder that describes the (node, sub-node)
  // pair: for the voice-prompt nodes the one whose name holds "_VP_" and the sub-node,
  // else the package's "PackageInfo.xml". Empty when the folder has none.
  virtual std::string getPackageXmlPath(const std::string& node, const std::string& subNode,
                                        const std::string& packagePath) = 0;
  virtual bool isFileExist(const std::string& path) = 0;
  // The name of the first description file (".xml", in name order) of the folder;
  // empty when none.
  virtual std::string findFileInFolder(const std::string& folder, int kind) = 0;
  // The path of the image the description names for the pair; empty when it names none
  // or names a file outside the description's folder.
  virtual std::string getFWFileName(const std::string& node, const std::string& subNode,
                                    const std::string& descriptionPath) = 0;
  // The version the description gives for the pair's image; empty when none.
  virtual std::string getFWVersionFromXml(const std::string& node, const std::string& subNode,
                                          const std::string& descriptionPath) = 0;
  // Whether the description has the node with the sub-node under it.
  virtual bool checkXmlNode(const std::string& node, const std::string& subNode,
                            const std::string& descriptionPath) = 0;
  // --- What the update flows and the device whitelist use ---
  // The signed-in user's details as JSON text ("{}" when none).
  virtual utility::string_t GetUserDetailsText() = 0;
  // The folder of downloaded update packages, without a trailing separator; a package's
  // folder is this joined with its name, a local package's with "LocalUpdate".
  virtual std::string GetUpdatePackageFolder() = 0;
  // Unpacks a local ".zip" package into <GetUpdatePackageFolder()>/LocalUpdate/<name>,
  // where name is the archive's name without ".zip", replacing an earlier copy; the
  // folder, empty when the copy failed or the name is unusable.
  virtual std::string CopyLocalPackage(const std::string& zipPath) = 0;
  // The folder of the store's files, ending with a separator.
  virtual std::string GetDataFolder() = 0;
  // From the package folder's description; empty when it has none.
  virtual std::string GetPackageFirmwareVersion(const std::string& packageFolder) = 0;
  virtual std::string GetPackageModelTag(const std::string& packageFolder) = 0;
  virtual std::string GetPackageHeadsetModel(const std::string& packageFolder) = 0;
  // The key's value in the XML file (a child of the root or, failing that, a grandchild);
  // also written to out. Empty when missing or unreadable.
  virtual std::string ReadXmlValue(std::string& out, const std::string& key, const std::string& reserved,
                                   const std::string& xmlPath, const std::string& reserved2) = 0;
  // Stores the JSON value as the file at path, which must lie inside GetDataFolder().
  virtual void WriteJsonFile(const std::string& path, const web::json::value& value) = 0;
  virtual std::string GetDefaultReleaseNotesPath() = 0;
  // The value stored at path (inside GetDataFolder()); null when nothing is stored or the
  // file does not parse. Also written to out.
  virtual web::json::value ReadJsonFile(web::json::value& out, const std::string& path,
                                        const std::string& fileName) = 0;
};

}  // namespace ulvor::ulvorlink
