#pragma once
// IHttpGate over the HTTPS transport and the package store. It keeps the agent token
// and the tenant details (guarded, so a request never sees half an update), builds one
// request per endpoint, posts it, checks the answer against the acknowledge codes and
// returns the result document. Downloads are kept per calling thread until that
// thread's DownloadFile. One instance per process, shared through the container.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CoreUtil/ILogHub.h"
#include "HttpGate/IDownloadFile.h"
#include "HttpGate/IHttpGate.h"
#include "HttpGate/IHttpGateIntf.h"

namespace ulvor::ulvorlink {

class CManagePostRequest : public IHttpGate {
 public:
  CManagePostRequest(std::shared_ptr<IHttpGateIntf> transport, std::shared_ptr<IDownloadFile> downloader);
  ~CManagePostRequest() override;

  void setToken(const std::string& token) override;
  void setTenantDetails(const std::string& tenantURL, const std::string& tenantID) override;
  std::string PostRequest(unsigned int requestType, const char* text, std::size_t length) override;
  bool DownloadFile(const std::string& downloadResult, const std::string& path, std::string& reason,
                    const web::json::value& packageUrls, const std::string& product) override;
  std::string GetFileName(const std::string& text) override;
  std::string GetfileBuffer(const std::string& node, const std::string& child, const std::string& package,
                            int& length) override;
  std::string GetfileBufferFromFileName(const std::string& package, int& length) override;
  bool CheckXMLNodeExist(std::string_view node, const std::string& child, const std::string& package) override;
  std::string GetVersionNumber(const std::string& node, const std::string& vpSuffix,
                               const std::string& package) override;
  void deleteFWMemory() override;
  std::string GetFWUpdateFileName(const std::string& node, const std::string& child,
                                  const std::string& package) override;
  void setProxyFromUI(const std::string& proxy) override;
  std::string getDwnldFileResponse(const std::string& url) override;

  // Where download bodies wait between the fetch and DownloadFile; the system's
  // temporary folder by default (TMPDIR). Packages can be large: a folder on the disk
  // that receives them (the local firmware server folder) avoids a RAM-backed /tmp.
  void setDownloadFolder(const std::string& folder);

  struct Credentials {
    std::string token;
    std::string tenantURL;
    std::string tenantID;
  };
  struct KeptDownload;

 private:
  Credentials credentials();

  std::string ManageAgentRegistration(const char* text, std::size_t length);
  std::string ManageHeartBeat(const char* text, std::size_t length);
  std::string ManageDevicePluginData(const char* text, std::size_t length);
  std::string ManageDeviceUnPlugData(const char* text, std::size_t length);
  std::string ManageDeviceConnectionTypeData(const char* text, std::size_t length);
  std::string ManageADUpdates(const char* text, std::size_t length);
  std::string ManageDeviceUpdateStatus(const char* text, std::size_t length);
  std::string ManageDeviceSyncData(const char* text, std::size_t length);
  std::string ManageGetUpdates();
  std::string ManageGetADQuery();
  std::string ManageDownloadStatus(const char* text, std::size_t length);
  std::string ManageDownloadFile(const char* text, std::size_t length);
  std::string ManageGetCancelUpdates();
  std::string ManageCancelAcknowledge(const char* text, std::size_t length);
  std::string ManageUpdateConfigAck(const char* text, std::size_t length);
  std::string ManageCCConfig(const char* text, std::size_t length);
  std::string ManageSoftPhoneDetails(const char* text, std::size_t length);
  std::string ManageCallDurationReport(const char* text, std::size_t length);
  std::string ManageUserDetails(const char* text, std::size_t length);
  std::string ManageUpdateDeviceConfigAck(const char* text, std::size_t length);
  std::string ManageGetVoicePromptInfo(const char* text, std::size_t length);
  std::string ManageGetAllUpdates();
  std::string PostLogsToVurd();

  std::shared_ptr<IHttpGateIntf> transport_;
  std::mutex credentialsMutex_;
  std::string token_;
  std::string tenantURL_;
  std::string tenantID_;
  std::shared_ptr<ILogHub> logger_;
  std::shared_ptr<IDownloadFile> downloader_;
  std::mutex downloadsMutex_;
  std::string downloadFolder_;
  std::map<std::thread::id, std::shared_ptr<KeptDownload>> downloads_;
};

}  // namespace ulvor::ulvorlink
