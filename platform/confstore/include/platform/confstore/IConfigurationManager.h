#pragma once
// The agent's configuration store as the agent libraries see it: named settings, the
// tenant's settings and configurations, the agent's own record and stored JSON lists.
// Any thread may call it; the implementation serialises access to what it keeps.
#include <cpprest/json.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace ulvor::ulvorlink {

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
  virtual void publishAgentDetails() = 0;
  virtual ConnectionRecord getConnectionRecord() = 0;

  // Named settings ("SupportEmail", "PLMPopupPref", "UserDetailsSent", ...); empty
  // when unset.
  virtual utility::string_t getValue(const utility::string_t& name) = 0;
  virtual void setValue(const utility::string_t& name, const utility::string_t& value) = 0;
  virtual utility::string_t getAgentVersion() = 0;
  virtual utility::string_t getSupportEmail() = 0;
  virtual utility::string_t getReleaseNotesPath() = 0;

  // The folder the agent collects logs in for sending; removed with its contents.
  virtual void deleteSendLogFolder() = 0;
  // Copies the agent's log files (<base>Logs/) into the send-log folder
  // (<base>SendLogs/) and returns that folder's path; empty on failure.
  virtual std::string exportAttachment() = 0;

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
};

}  // namespace ulvor::ulvorlink
