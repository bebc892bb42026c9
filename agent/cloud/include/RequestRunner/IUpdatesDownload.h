/*
 * Defines the record kept for one pending update and the interface that turns JSON offers into
 * such records, takes the answer for a file and reports how many downloads are pending.
 */
#pragma once
// The pending update downloads, from the offers to the acknowledgements. Called on the
// request thread only.
#include <cpprest/json.h>

#include <cstdint>
#include <map>
#include <string>

#include "RequestRunner/IAmbrClientListener.h"

namespace ulvor::ulvorlink {

// One pending download.
struct DownloadObject {
  std::string IProduct;
  std::string downloadUrl;
  // JSON null until assigned, so check its type before reading fields from it.
  web::json::value UpdatesURLs;
  std::string Version;
  std::string Type;
  std::string ScheduledTime;
  std::string Action;
  std::int32_t UploadID = 0;
  std::int32_t UpdateSchedulerId = 0;
  std::string updateDeployedTime;
  std::string ForceUpdate;
  bool downloadStatus = false;
};

class IUpdatesDownload {
 public:
  virtual ~IUpdatesDownload() = default;
  virtual void ConstructDownloadObject(const web::json::value& updates, bool fromAllUpdates) = 0;
  // Returned by value, so the caller may change the map freely. A key holds one record: two offers
  // with the same key cannot both stay in it.
  virtual std::map<std::string, DownloadObject> ConstructMapFromJSON(const web::json::value& updates) = 0;
  virtual void ProcessDownloadFile(const std::string& answer, const std::string& localPath, const std::string& url,
                                   const std::string& key, const std::string& originTag) = 0;
  virtual bool setListener(IAmbrClientListener* listener) = 0;
  virtual void CheckforVoicePromptsDownload(const web::json::value& urls, std::int32_t schedulerId,
                                            const std::string& originTag) = 0;
  virtual std::int32_t getPendingDownloadCount() = 0;
};

}  // namespace ulvor::ulvorlink
