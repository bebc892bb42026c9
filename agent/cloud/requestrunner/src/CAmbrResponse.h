#pragma once
// The update, configuration and cancellation answers: the stored offer lists
// ("Update.dat", the silent-update store, "Config.dat"), the downloads they start, the
// acknowledgements they queue, and the failed-request list ("FailedConfig.dat"). Runs on
// the request thread; the failed-request list has its own lock, since hasFailedRequest
// comes from the agent's threads.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RequestRunner/IAmbrResponse.h"
#include "RequestRunner/IUpdatesDownload.h"
#include "RequestRunner/RestMsgQueue.h"
#include "platform/confstore/IConfigurationManager.h"
#include "platform/confstore/ITenantConfig.h"

namespace ulvor::ulvorlink {
class ILogHub;
}

class CAmbrResponse : public ulvor::ulvorlink::IAmbrResponse {
 public:
  struct AckEntry {
    std::int32_t UploadID = 0;
    std::int32_t UpdateSchedulerId = 0;
    bool handled = false;
  };

  CAmbrResponse(std::shared_ptr<ulvor::ulvorlink::IConfigurationManager> store,
                std::shared_ptr<ulvor::ulvorlink::ITenantConfig> tenantConfig,
                std::shared_ptr<ulvor::ulvorlink::IUpdatesDownload> updatesDownload);

  bool setListener(ulvor::ulvorlink::IAmbrClientListener* listener) override;
  void releaseMsgQueue() override;
  bool ProcessGetUpdtResponse(const std::string& answer, bool full) override;
  int getPendingDownloadCount() override;
  void ProcessGetCancelResponse(const std::string& answer) override;
  void processDownloadedFile(const std::string& answer, const std::string& url, const std::string& key,
                             const std::string& originTag) override;
  void constructDownloadObjects(const web::json::value& offers, bool fromAllUpdates) override;
  void setCCConfigRequestFailed(bool failed) override;
  bool hasFailedRequest(const std::string& name) override;

  bool GetUpdateResponse(const web::json::value& offers, bool full);
  // The local path of a download URL: the firmware folder, "/" and the URL's last path
  // segment without query or fragment; empty when that names no file.
  std::string getLocalFilePath(const std::string& url);

 private:
  bool processGetUpdateOrConfig(const web::json::value& body, const std::string& key, bool full);
  void GetConfigResponse(const web::json::value& offers);
  void FillTenantConfig();
  void PushRestMessageforUpdateSync();
  void sendConfigurationReceivedStatus();
  void ProcessGetCancelUpdateResponse(const web::json::value& list);
  void removeCancelledUpdates(const web::json::value& list, std::vector<web::json::value> scheduled,
                              std::vector<web::json::value> silent);
  void sendCancelReceivedStatus();
  void ProcessGetCancelDeviceConfigResponse(const web::json::value& list);
  void sendCancelConfigurationReceivedStatus();
  void push(int type, const std::string& body);
  void log(int level, const std::string& context, const std::string& text);

  std::shared_ptr<ulvor::ulvorlink::ILogHub> m_logHub;
  std::vector<AckEntry> m_cancelUpdateAcks;
  std::vector<AckEntry> m_configAcks;
  std::vector<AckEntry> m_cancelConfigAcks;
  std::shared_ptr<ulvor::ulvorlink::RestMsgQueue> m_msgQueue;
  std::mutex m_failedMutex;
  std::vector<web::json::value> m_failedRequests;
  std::shared_ptr<ulvor::ulvorlink::IConfigurationManager> m_configurationManager;
  std::shared_ptr<ulvor::ulvorlink::ITenantConfig> m_tenantConfig;
  std::shared_ptr<ulvor::ulvorlink::IUpdatesDownload> m_updatesDownload;
};
