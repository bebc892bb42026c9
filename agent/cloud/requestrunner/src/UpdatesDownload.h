#pragma once
// The pending update downloads: orders for the offers to download, the rights and
// free-space checks of the firmware folder, the package download through the REST
// client, the voice-prompt packages of an update, the stored download status and the
// acknowledgements. Request thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "RequestRunner/IUpdatesDownload.h"
#include "RequestRunner/RestMsgQueue.h"
#include "platform/confstore/IConfigurationManager.h"

namespace ulvor::ulvorlink {
class ILogHub;
class IHttpGate;
}

// Free space the firmware folder needs for a download, in MiB.
inline constexpr std::uint32_t kFirmwareMinFreeMiB = 100;
inline constexpr std::uint32_t kSoftwareMinFreeMiB = 500;

class UpdatesDownload : public ulvor::ulvorlink::IUpdatesDownload {
 public:
  using DownloadObject = ulvor::ulvorlink::DownloadObject;
  struct DownloadStatusAck {
    std::int32_t UploadID = 0;
    std::int32_t UpdateSchedulerId = 0;
    bool status = false;
    std::string Action;
  };

  explicit UpdatesDownload(std::shared_ptr<ulvor::ulvorlink::IConfigurationManager> store);

  void ConstructDownloadObject(const web::json::value& updates, bool fromAllUpdates) override;
  std::map<std::string, DownloadObject> ConstructMapFromJSON(const web::json::value& updates) override;
  void ProcessDownloadFile(const std::string& answer, const std::string& localPath, const std::string& url,
                           const std::string& key, const std::string& originTag) override;
  bool setListener(ulvor::ulvorlink::IAmbrClientListener* listener) override;
  void CheckforVoicePromptsDownload(const web::json::value& urls, std::int32_t schedulerId,
                                    const std::string& originTag) override;
  std::int32_t getPendingDownloadCount() override;

  bool CheckPermissionAndSpace(const std::string& type);
  DownloadObject convertUpdateJsonToMap(const web::json::value& offer, bool defaultStatus);
  DownloadStatusAck getDownloadStatusAck(std::int32_t schedulerId);

 private:
  void updatedownloadStatusToFile(std::int32_t schedulerId, bool downloaded);
  void SendDownloadStatus(std::int32_t schedulerId, const std::string& reason);
  void queueOrder(const std::string& url, const std::string& key, const std::string& originTag);
  void log(int level, const std::string& context, const std::string& text);

  std::recursive_mutex m_mutex;
  std::shared_ptr<ulvor::ulvorlink::ILogHub> m_logHub;
  ulvor::ulvorlink::IAmbrClientListener* m_listener = nullptr;
  std::map<std::string, DownloadObject> m_downloadMap;
  std::map<std::int32_t, DownloadStatusAck> m_statusAckMap;
  std::shared_ptr<ulvor::ulvorlink::RestMsgQueue> m_restMsgQueue;
  std::shared_ptr<ulvor::ulvorlink::IConfigurationManager> m_configurationManager;
};
