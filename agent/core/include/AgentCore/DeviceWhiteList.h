#pragma once
// The device whitelist: the built-in table of the maker's models and their released
// firmware versions, and the cloud's list ("CloudWhiteList.txt", downloaded from the
// tenant's device-information service, cached by the configuration store) that can cap a
// model, accept versions the table lacks and pair versions it does not. Called on the
// agent thread only; it holds no lock. The download blocks the caller.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <cpprest/json.h>

#include "AgentCore/IDeviceWhiteList.h"
#include "CoreUtil/ILogHub.h"

namespace ulvor::ulvorlink {

// Model name -> its firmware versions, oldest first. Names may repeat.
using WhiteListTable = std::multimap<std::string, std::vector<std::string>>;

// The table the agent carries, built once when the library loads; read-only after.
const WhiteListTable& builtInDeviceWhiteList();

// The whitelist version this agent reads from the cloud's list.
inline constexpr const char* kCloudWhiteListVersion = "8.6.0";
// The agent type the cloud's entries name.
inline constexpr const char* kWhiteListAgentType = "AmbrithWindows";
inline constexpr const char* kCloudWhiteListFile = "CloudWhiteList.txt";
inline constexpr const char* kCloudWhiteListPath = "/dci/CloudWhiteList.txt";
// The pause after a whitelist download, before its body is read.
inline constexpr std::chrono::milliseconds kCloudWhiteListDownloadPause{2000};

class CDeviceWhiteList : public IDeviceWhiteList {
 public:
  CDeviceWhiteList();
  // A table of the caller's and the pause after a download (tests).
  CDeviceWhiteList(const WhiteListTable& table, std::chrono::milliseconds downloadPause);

  int GetDeviceFWStatus(const std::string& deviceName, const std::string& firmwareVersion) override;
  void getCloudWhiteListData() override;
  bool CompareVersionsInBuiltInList(const std::string& deviceName, const std::string& a, const std::string& b) override;
  bool CompareVersionsInDeviceList(const std::string& deviceName, const std::string& a, const std::string& b) override;

  // The cloud map's entries (tests): name -> (firmware list, maximum version).
  std::size_t cloudEntryCount() {
    std::lock_guard lock(mutex_);
    return cloudMap_.size();
  }

 private:
  int CheckIsDeviceFWAvailableInList(const std::string& name, const std::string& version);
  int CheckVersionAvailInVector(const std::vector<std::string>& list, const std::string& version);
  web::json::value downloadFileToMemory(const std::string& path);
  web::json::value FetchCloudWhiteListFromResponse(const std::string& body);
  bool GetDeviceDataFromCloudWhitelistJSON(const web::json::value& devices);
  bool isAgentTypeSupportedInCloudList(const std::vector<std::string>& types);
  void checkWhiteListVersion(const web::json::value& version, bool written);
  static void readStringList(const web::json::value& array, std::vector<std::string>& list);
  std::vector<std::string> getBuiltInVersions(const std::string& name) const;
  std::vector<std::string> getCloudFwList(const std::string& name) const;
  std::string getCloudMaxFwAllowed(const std::string& name) const;
  bool CheckVersionsInBuiltInRows(const std::string& name, bool aInCloud, bool bInCloud, const std::string& a,
                                  const std::string& b) const;
  void log(int level, const char* context, const std::string& text);

  std::shared_ptr<ILogHub> logHub_;
  const WhiteListTable& table_;
  const std::chrono::milliseconds downloadPause_;
  std::recursive_mutex mutex_;
  // Name -> {firmware list: maximum version}; the first entry of a name is the one read.
  std::multimap<std::string, std::map<std::vector<std::string>, std::string>> cloudMap_;
};

}  // namespace ulvor::ulvorlink
