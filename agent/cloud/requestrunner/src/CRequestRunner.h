#pragma once
// The request thread and its handlers: one thread takes the queued cloud requests one at
// a time, checks the gate (token, tenant URL and ID), runs the handler of the request's
// type through the REST client and reports the outcomes to the agent by listener codes.
//
// Threads: the handlers run on the request thread. The state the agent's threads also
// reach (token, tenant settings, heartbeat state, the network-failure flag, the
// last-seen time, the device-information URL) is under one lock, never held while the
// REST client, the store or the listener is called; each request takes one consistent
// snapshot of token, tenant URL and ID at the gate.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpGate/IHttpGate.h"
#include "RequestRunner/IAmbrResponse.h"
#include "RequestRunner/IRequestRunner.h"
#include "RequestRunner/IRunnerPause.h"
#include "RequestRunner/RestMsgQueue.h"
#include "platform/confstore/IConfigurationManager.h"

namespace ulvor::ulvorlink {
class ILogHub;
}

// The pause after a network failure of a registration or an update-status report.
inline constexpr std::chrono::milliseconds kNetworkRetryPause{10000};
// The pause of a passing exit request.
inline constexpr std::chrono::milliseconds kExitRequestPause{1000};
// Network retries of a registration or a status report before giving up.
inline constexpr int kMaxNetworkRetries = 2;

class CRequestRunner : public ulvor::ulvorlink::IRequestRunner {
 public:
  using RestMsg = ulvor::ulvorlink::RestMsg;
  using TenantMap = std::map<std::string, std::string>;

  CRequestRunner(std::shared_ptr<ulvor::ulvorlink::IConfigurationManager> confStore,
                 std::shared_ptr<ulvor::ulvorlink::IAmbrResponse> ambrResponse,
                 std::shared_ptr<ulvor::ulvorlink::IHttpGate> httpGate,
                 std::shared_ptr<ulvor::ulvorlink::IRunnerPause> pause = nullptr);
  // A runner destroyed with a live thread stops and joins it first.
  ~CRequestRunner() override;

  void setListener(ulvor::ulvorlink::IAmbrClientListener* listener) override;
  void releaseInstance() override;
  std::string getLastSeenOfServer() override;
  void stop() override;
  std::string getToken() override;
  void reloadTenantSettings() override;
  void constructDownloadObjects(const std::string& json, bool fromAllUpdates) override;
  void setHeartBeatState(int state) override;
  bool hasFailedRequest(const std::string& key) override;
  void setProxy(const std::string& proxy) override;

  // Shared by the handlers (request thread).
  void SendRestMessage(int requestType);
  void CheckForUpdateFailedEvent(bool connectionFailure, int requestType);
  void ResetHeartBeatState();
  static bool IsResponseValid(const web::json::value& answer);
  void RefreshConfigurationRecords();

  // Tenant settings (TenantStore.cpp).
  void WriteTenantConfigsToFile();
  void WriteMachineDataInConfigFile(const std::string& supportEmail, const std::string& agentId);
  bool isTenantIdNull(const std::string& json);
  bool isAnonymizedataExceptionsChanged(const web::json::value& newValue);
  bool UpdateTenantSettingsFromResponse(const web::json::value& body);

  // Read by tests and the agent's threads.
  int heartBeatState();
  TenantMap tenantSettings();
  bool threadExited();

 private:
  void ExecuteRestCall();
  void dispatch(const RestMsg& msg);
  void report(int code, const std::string& text = {}, const std::string& data = {});
  void log(int level, const std::string& context, const std::string& text);
  // Waits on the request thread; false when the runner stops meanwhile.
  bool pause(std::chrono::milliseconds duration);
  std::string post(int type, const std::string& body);
  bool running() const { return m_running.load(); }

  // Handlers (Registration.cpp, Heartbeat.cpp, Directory.cpp, Updates.cpp, Reports.cpp).
  void ManageAgentRegistration(const RestMsg& msg);
  void ManageUpdateUserDetails(const RestMsg& msg);
  void ManageCCConfigReq(const RestMsg& msg);
  void ManageHeartBeat();
  void ProcessHeartBeatFlags(const web::json::value& body);
  void handleHeartBeatException(const std::exception& e, bool notify);
  void ManageDeviceConnectionEvent(const RestMsg& msg, bool plugged);
  void ManageDeviceConnectionType(const RestMsg& msg);
  void ManageDeviceSync(const RestMsg& msg);
  void ManageSoftPhoneDetails(const RestMsg& msg);
  void ManageCallDurationUpdate(const RestMsg& msg);
  void ManageDeviceUpdtStatus(const RestMsg& msg);
  void SaveFailedRequestOfUpdateStatus(const std::string& report);
  void SendSavedSilentUpdateStatus();
  void SendSilentUpdateStatus(const web::json::value& report);
  void ManageGetUpdates();
  void ManageGetAllUpdates();
  void ManageCancelUpdate();
  void ManageGetADQuery();
  void ProcessADUpdates(const std::string& answer);
  void HandleInGroupResult(const std::string& result);
  void HandleUserSessionTerminated();
  void ManageADUpdates(const std::string& report);
  void ManageDownloadFiles(const RestMsg& msg);
  void ManageDownloadStatus(const RestMsg& msg);
  // Hands the tenant URL and ID to the REST client, the URL only when the store accepts it.
  void handTenantToGate(const std::string& url, const std::string& id);
  void setLastSeenNow();

  std::shared_ptr<ulvor::ulvorlink::RestMsgQueue> m_msgQueue;
  std::atomic<bool> m_running{true};
  bool m_threadExited = false;
  std::shared_ptr<ulvor::ulvorlink::ILogHub> m_logHub;
  std::shared_ptr<ulvor::ulvorlink::IConfigurationManager> m_confStore;
  std::shared_ptr<ulvor::ulvorlink::IRunnerPause> m_pause;
  std::thread m_requestThread;

  // Guarded by m_stateMutex.
  std::mutex m_stateMutex;
  std::string m_lastSeenOfServer;
  TenantMap m_tenantSettings;
  std::string m_token;
  std::string m_deviceInfoURL;
  std::string m_gateUrl;  // the tenant URL the REST client holds
  ulvor::ulvorlink::IAmbrClientListener* m_listener = nullptr;
  bool m_allUpdatesPending = false;
  int m_hbState = 0;
  bool m_networkFailureNotified = false;

  std::condition_variable m_exitCondition;
  std::mutex m_exitMutex;
  std::shared_ptr<ulvor::ulvorlink::IAmbrResponse> m_ambrResponse;
  // Request thread only.
  int m_networkRetryCount = 0;
  bool m_hasADQuery = false;
  bool m_hasUpdates = false;
  bool m_hasCancelUpdates = false;
  const std::vector<std::string> m_tenantKeys;
  web::json::value m_aADUpdatesList;
  std::shared_ptr<ulvor::ulvorlink::IHttpGate> m_httpGate;
};
