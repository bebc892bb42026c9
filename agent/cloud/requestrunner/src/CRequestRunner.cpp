#include "CRequestRunner.h"

#include <cpprest/http_msg.h>

#include <system_error>

#include "CoreUtil/ILogHub.h"
#include "CoreUtil/StringUtil.h"
#include "RunnerLog.h"
#include "platform/confstore/AgentException.h"

using namespace ulvor::ulvorlink;

CRequestRunner::CRequestRunner(std::shared_ptr<IConfigurationManager> confStore,
                               std::shared_ptr<IAmbrResponse> ambrResponse, std::shared_ptr<IHttpGate> httpGate,
                               std::shared_ptr<IRunnerPause> pause)
    : m_msgQueue(RestMsgQueue::getInstance()),
      m_logHub(runner::agentLogger()),
      m_confStore(std::move(confStore)),
      m_pause(pause ? std::move(pause) : std::make_shared<StoppablePause>()),
      m_ambrResponse(std::move(ambrResponse)),
      m_tenantKeys{"TenantName",           "TimeInterval",     "UpdateFromFile",  "AllowDownGrade",
                   "CollectData",          "CollectSoftPhoneStats", "CollectCallStats", "BackendEndPoint",
                   "DeviceInfoUrl",        "UpgradeSupportMessage", "NotSupportMessage"},
      m_aADUpdatesList(web::json::value::string("[]")),
      m_httpGate(std::move(httpGate)) {
  m_requestThread = std::thread([this] { ExecuteRestCall(); });
}

CRequestRunner::~CRequestRunner() {
  if (m_requestThread.joinable() && m_requestThread.get_id() != std::this_thread::get_id()) {
    if (m_running.load()) stop();
    m_requestThread.join();
  } else if (m_requestThread.joinable()) {
    m_requestThread.detach();
  }
}

void CRequestRunner::log(int level, const std::string& context, const std::string& text) {
  runner::log(m_logHub, level, context, text);
}

void CRequestRunner::report(int code, const std::string& text, const std::string& data) {
  IAmbrClientListener* listener;
  {
    std::lock_guard lock(m_stateMutex);
    listener = m_listener;
  }
  if (listener) listener->HandleRequestRunnerCallBack(code, text, data);
}

bool CRequestRunner::pause(std::chrono::milliseconds duration) {
  if (!running()) return false;
  m_pause->wait(duration);
  return running();
}

std::string CRequestRunner::post(int type, const std::string& body) {
  return m_httpGate->PostRequest(static_cast<unsigned>(type), body.data(), body.size());
}

void CRequestRunner::setLastSeenNow() {
  const auto now = StringUtil::setLastSeenOfServer();
  std::lock_guard lock(m_stateMutex);
  m_lastSeenOfServer = now;
}

void CRequestRunner::setListener(IAmbrClientListener* listener) {
  {
    std::lock_guard lock(m_stateMutex);
    m_listener = listener;
  }
  if (m_ambrResponse) m_ambrResponse->setListener(listener);
}

void CRequestRunner::releaseInstance() {
  if (m_running.load()) stop();
  if (m_requestThread.joinable()) m_requestThread.join();
  if (m_ambrResponse) {
    m_ambrResponse->releaseMsgQueue();
    m_ambrResponse.reset();
  }
  if (m_msgQueue) {
    RestMsgQueue::releaseInstance();
    m_msgQueue.reset();
  }
}

std::string CRequestRunner::getLastSeenOfServer() {
  std::lock_guard lock(m_stateMutex);
  return m_lastSeenOfServer;
}

void CRequestRunner::stop() {
  m_running.store(false);
  m_pause->interrupt();
  std::unique_lock lock(m_exitMutex);
  if (!m_threadExited && m_msgQueue && !m_msgQueue->released()) {
    // The exit request wakes a thread that waits for a request (a released queue never
    // lets it wait).
    RestMsg exit;
    exit.type = kRestExitRequest;
    m_msgQueue->pushMsg(exit);
  }
  m_exitCondition.wait(lock, [this] { return m_threadExited; });
}

bool CRequestRunner::threadExited() {
  std::lock_guard lock(m_exitMutex);
  return m_threadExited;
}

std::string CRequestRunner::getToken() {
  std::lock_guard lock(m_stateMutex);
  return m_token;
}

void CRequestRunner::constructDownloadObjects(const std::string& json, bool fromAllUpdates) {
  try {
    if (m_ambrResponse) m_ambrResponse->constructDownloadObjects(web::json::value::parse(json), fromAllUpdates);
  } catch (const web::json::json_exception& e) {  // the caller's offers are no JSON: nothing to download
    log(kLogException, "CRequestRunner::constructDownloadObjects", e.what());
  }
}

void CRequestRunner::setHeartBeatState(int state) {
  std::lock_guard lock(m_stateMutex);
  m_hbState = state;
}

int CRequestRunner::heartBeatState() {
  std::lock_guard lock(m_stateMutex);
  return m_hbState;
}

CRequestRunner::TenantMap CRequestRunner::tenantSettings() {
  std::lock_guard lock(m_stateMutex);
  return m_tenantSettings;
}

bool CRequestRunner::hasFailedRequest(const std::string& key) {
  return m_ambrResponse && m_ambrResponse->hasFailedRequest(key);
}

void CRequestRunner::setProxy(const std::string& proxy) {
  m_httpGate->setProxyFromUI(proxy);
  std::lock_guard lock(m_stateMutex);
  m_networkFailureNotified = false;
}

void CRequestRunner::ExecuteRestCall() {
  constexpr const char* ctx = "CRequestRunner::ExecuteRestCall";
  while (m_running.load()) {
    const RestMsg msg = m_msgQueue->getNextRestMsg();
    bool pass;
    std::string url;
    bool tokenEmpty;
    {
      std::lock_guard lock(m_stateMutex);
      tokenEmpty = m_token.empty();
      const auto u = m_tenantSettings.find("URL");
      const auto id = m_tenantSettings.find("TenantID");
      url = u == m_tenantSettings.end() ? std::string() : u->second;
      const bool haveId = id != m_tenantSettings.end() && !id->second.empty();
      pass = (msg.type == 2 || !tokenEmpty) && !url.empty() && haveId;
    }
    if (!pass) {
      // Whether a token is held is all the line says of it.
      log(kLogInfo, ctx,
          std::string("Rest Message is not proceeded, Since token is empty : ") + (tokenEmpty ? "1" : "0") +
              " or Tenant URL or ID is empty : " + runner::urlForLog(url));
      continue;
    }
    try {
      dispatch(msg);
      log(kLogInfo, ctx, "Leaving request type : " + std::to_string(msg.type));
    } catch (const web::http::http_exception& e) {
      log(kLogException, ctx, e.what());
      CheckForUpdateFailedEvent(true, msg.type);
    } catch (const AgentException& e) {
      log(kLogException, ctx, e.what());
      CheckForUpdateFailedEvent(false, msg.type);
    } catch (const std::system_error& e) {
      log(kLogException, ctx, e.what());
    } catch (const std::bad_exception& e) {
      log(kLogException, ctx, e.what());
      CheckForUpdateFailedEvent(false, msg.type);
    } catch (const web::json::json_exception& e) {
      log(kLogException, ctx, e.what());
      CheckForUpdateFailedEvent(false, msg.type);
    } catch (const std::exception& e) {
      // Any other failure (a malformed number in a download key, ...) ends only its request.
      log(kLogException, ctx, e.what());
    } catch (...) {
      log(kLogException, ctx, "unknown exception");
    }
  }
  log(kLogInfo, ctx, "Rest call thread Exited");
  std::lock_guard lock(m_exitMutex);
  m_threadExited = true;
  m_exitCondition.notify_all();
}

void CRequestRunner::dispatch(const RestMsg& msg) {
  switch (msg.type) {
    case 2: ManageAgentRegistration(msg); break;
    case 3: ManageHeartBeat(); break;
    case 4: ManageDeviceConnectionEvent(msg, true); break;
    case 5: ManageDeviceConnectionEvent(msg, false); break;
    case 6: ManageDeviceConnectionType(msg); break;
    case 8: ManageDeviceUpdtStatus(msg); break;
    case 9: ManageDeviceSync(msg); break;
    case 10: ManageGetUpdates(); break;
    case 11: ManageGetADQuery(); break;
    case 12: ManageDownloadStatus(msg); break;
    case 13: ManageDownloadFiles(msg); break;
    case 14: ManageCancelUpdate(); break;
    case 15:
    case 16:
    case 23: post(msg.type, msg.body); break;
    case 18: ManageCCConfigReq(msg); break;
    case kRestExitRequest: pause(kExitRequestPause); break;
    case 20: ManageSoftPhoneDetails(msg); break;
    case 21: ManageCallDurationUpdate(msg); break;
    case 22: ManageUpdateUserDetails(msg); break;
    case 25: {
      bool run = true;
      if (!msg.body.empty()) {
        std::lock_guard lock(m_stateMutex);
        if (m_allUpdatesPending) run = false;
        else m_allUpdatesPending = true;
      }
      if (run) ManageGetAllUpdates();
      break;
    }
    case 26: HandleInGroupResult(msg.body); break;
    case 27: m_httpGate->deleteFWMemory(); break;
    case 28: HandleUserSessionTerminated(); break;
    case 29:
      if (!post(29, "").empty()) report(19);
      break;
    default: log(kLogWarn, "CRequestRunner::ExecuteRestCall", "Unknown request type " + std::to_string(msg.type));
  }
}

void CRequestRunner::SendRestMessage(int requestType) {
  {
    std::lock_guard lock(m_stateMutex);
    if (m_token.empty() && requestType != kRestExitRequest) {
      runner::log(m_logHub, kLogException, "CRequestRunner::SendRestMessage", "Token is Empty");
      return;
    }
    if (!m_token.empty() && requestType == 25) {
      if (m_allUpdatesPending) return;
      m_allUpdatesPending = true;
    }
  }
  RestMsg msg;
  msg.type = requestType;
  if (m_msgQueue) m_msgQueue->pushMsg(msg);
}

void CRequestRunner::CheckForUpdateFailedEvent(bool connectionFailure, int requestType) {
  constexpr const char* ctx = "CRequestRunner::CheckForUpdateFailedEvent";
  log(kLogWarn, ctx, "Request Runner HBState is: " + std::to_string(heartBeatState()));
  if (requestType == 3 || requestType == 10 || requestType == 14 || requestType == 25) {
    log(kLogWarn, ctx, "CheckForUpdate is failed: ");
    report(9);
    ResetHeartBeatState();
  }
  if (!connectionFailure) return;
  bool notify = false;
  {
    std::lock_guard lock(m_stateMutex);
    if (!m_networkFailureNotified) notify = m_networkFailureNotified = true;
  }
  if (notify) report(16);
}

void CRequestRunner::ResetHeartBeatState() {
  {
    std::lock_guard lock(m_stateMutex);
    if (m_allUpdatesPending) return;
    m_hbState = 0;
  }
  report(4);
}

bool CRequestRunner::IsResponseValid(const web::json::value& answer) {
  if (!answer.at("validateResponseStatus").as_bool()) throw AgentException("Response is false");
  if (answer.at("ResposeCommand").as_integer() == 47) throw AgentException("Unknown Command received from server");
  return answer.at("validateResponse").as_bool();
}

void CRequestRunner::RefreshConfigurationRecords() {
  (void)m_confStore->getAgentRecord();
  (void)m_confStore->getMachineRecord();
  // An empty machine record: the store keeps the one it has.
  m_confStore->applyMachineRecord(MachineRecord{}, 0);
}
