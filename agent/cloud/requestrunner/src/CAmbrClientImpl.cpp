/*
 * Routes the agent's calls along two paths. SendRequest translates a call type into a request type
 * and pushes a message on the shared queue for the request thread, while the voice-prompt calls
 * and getDwnldFileResponse use the REST client directly on the caller's thread. Settings and state
 * questions go to the runner. m_mutex guards the runner and queue pointers: methods copy a pointer
 * under the lock and work on the copy without it. After releaseInstance both pointers are empty,
 * so SendRequest refuses and the runner calls do nothing or give empty results.
 */
#include "CAmbrClientImpl.h"

#include <cpprest/http_msg.h>

#include <filesystem>
#include <system_error>

#include "CoreUtil/ILogHub.h"
#include "CoreUtil/StringUtil.h"
#include "RunnerLog.h"

using namespace ulvor::ulvorlink;

// The map leads from call type to request type: kRequestHeartbeat (1) becomes 3. Call types 6 and
// 17 have no entry because SendRequest deals with them without queueing. The two number ranges
// overlap but must not be mixed: call type 19 ends a user session and becomes 28, whereas request
// type 19 is kRestExitRequest.
CAmbrClientImpl::CAmbrClientImpl(std::shared_ptr<IRequestRunner> requestRunner, std::shared_ptr<IHttpGate> httpGate,
                                 std::shared_ptr<IConfigurationManager> confStore)
    : m_logHub(runner::agentLogger()),
      m_msgQueue(RestMsgQueue::getInstance()),
      m_requestRunner(std::move(requestRunner)),
      m_httpGate(std::move(httpGate)),
      m_confStore(std::move(confStore)),
      m_callTypeMap{{0, 2},  {1, 3},   {2, 4},   {3, 5},   {4, 9},   {5, 6},   {7, 10},  {8, 22},  {9, 8},  {10, 16},
                    {11, 7}, {12, 18}, {13, 20}, {14, 25}, {15, 21}, {16, 26}, {18, 27}, {19, 28}, {20, 29}} {}

void CAmbrClientImpl::log(int level, const std::string& context, const std::string& text) {
  // Before "::" the compiler looks only for namespaces and types, so this names the namespace
  // runner and not the member function runner().
  runner::log(m_logHub, level, context, text);
}

// The returned copy keeps the runner alive for the length of the caller's work, even if
// releaseInstance runs meanwhile. It is empty after a release, so callers test it.
std::shared_ptr<IRequestRunner> CAmbrClientImpl::runner() {
  std::lock_guard lock(m_mutex);
  return m_requestRunner;
}

// 0 means "nothing to queue"; no entry of the map has that value.
int CAmbrClientImpl::requestTypeOf(int callType) const {
  const auto it = m_callTypeMap.find(callType);
  return it == m_callTypeMap.end() ? 0 : it->second;
}

void CAmbrClientImpl::setListener(IAmbrClientListener* listener) {
  if (const auto r = runner()) r->setListener(listener);
}

void CAmbrClientImpl::releaseInstance() {
  std::shared_ptr<IRequestRunner> r;
  std::shared_ptr<RestMsgQueue> q;
  {
    // Both pointers are taken out under the lock, but the release itself runs after it. Joining
    // the request thread can take time, and other callers must not wait on m_mutex for that long.
    // A second call finds both empty and does nothing.
    std::lock_guard lock(m_mutex);
    r = std::move(m_requestRunner);
    q = std::move(m_msgQueue);
    m_requestRunner.reset();
    m_msgQueue.reset();
  }
  // The runner goes first, so its thread has been joined before the process-wide queue is dropped.
  if (r) r->releaseInstance();
  if (q) RestMsgQueue::releaseInstance();
}

int CAmbrClientImpl::SendRequest(int callType, const std::string& json) {
  constexpr const char* ctx = "CAmbrClientImpl::SendRequest";
  log(kLogInfo, ctx, "RestCallType : " + std::to_string(callType));
  const auto r = runner();
  std::string body;
  if (callType == kRequestRegistration) {
    body = SendAgentRegMsg(json);
  } else {
    body = json;
    // Offers go straight to the runner. Call type 6 has no request type, so the method then
    // returns kRequestNotQueued although the offers were handed over.
    if (callType == kRequestDownloadOffers && r) r->constructDownloadObjects(body, true);
    if (callType == kRequestHeartbeatTrigger) {
      // The body must begin with a number, as std::stoi throws otherwise. Body "2" sets heartbeat
      // state 2; kRequestNotQueued is the normal result here, not a failure.
      const int state = std::stoi(body);
      if (r) r->setHeartBeatState(state);
      return kRequestNotQueued;
    }
  }
  const int type = requestTypeOf(callType);
  if (type == 0) return kRequestNotQueued;
  std::shared_ptr<RestMsgQueue> q;
  {
    std::lock_guard lock(m_mutex);
    q = m_msgQueue;
  }
  RestMsg msg;
  msg.type = type;
  if (!body.empty()) msg.body = body;
  // After releaseInstance there is no queue: the request is refused, not lost silently.
  if (!q || !q->pushMsg(msg)) {
    log(kLogWarn, ctx, "The cloud client has been released; call type " + std::to_string(callType) + " is not queued");
    return kRequestNotQueued;
  }
  // The token affects only the result: without one, the request is in the queue all the same.
  return r && !r->getToken().empty() ? kRequestQueued : kRequestQueuedWithoutToken;
}

// Builds the registration body from the configuration store and takes just BluetoothInfo from the
// agent's text. A JSON or system error gives an empty string, and SendRequest then still queues
// the registration, with an empty body.
std::string CAmbrClientImpl::SendAgentRegMsg(const std::string& agentText) {
  constexpr const char* ctx = "CAmbrClientImpl::SendAgentRegMsg";
  log(kLogInfo, ctx, "Inside SendAgentRegMsg");
  try {
    auto map = m_confStore->getTenantSettings();
    web::json::value input;
    if (!agentText.empty()) input = web::json::value::parse(agentText);
    auto body = web::json::value::object();
    body["TenantID"] = web::json::value::string(map["TenantID"]);
    body["AgentDetails"] = m_confStore->getRegistrationAgentDetails();
    body["UserDetails"] = m_confStore->getUserDetails();
    auto machine = m_confStore->getMachineDetails();
    // Empty agent text leaves input as JSON null, which fails is_object, so the stored machine
    // details go out unchanged.
    if (input.is_object() && input.has_field("BluetoothInfo")) machine["BluetoothInfo"] = input.at("BluetoothInfo");
    body["MachineDetails"] = machine;
    return body.serialize();
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::system_error& e) {
    log(kLogInfo, ctx, e.what());
  }
  return {};
}

std::string CAmbrClientImpl::getLastSeenOfServer() {
  const auto r = runner();
  return r ? r->getLastSeenOfServer() : std::string();
}

void CAmbrClientImpl::stop() {
  // Runs without m_mutex, so other threads can keep using the client while this one waits for the
  // request thread to leave.
  if (const auto r = runner()) r->stop();
}

void CAmbrClientImpl::reloadTenantSettings() {
  if (const auto r = runner()) r->reloadTenantSettings();
}

bool CAmbrClientImpl::hasFailedRequest(const std::string& key) {
  const auto r = runner();
  // After a release the answer is false, the same as when no request has failed.
  return r && r->hasFailedRequest(key);
}

void CAmbrClientImpl::setProxy(const std::string& proxy) {
  if (const auto r = runner()) r->setProxy(proxy);
}

std::string CAmbrClientImpl::RequestVoicePromptVersion(const std::string& requiredVP, const std::string& deviceName,
                                                       const std::string& deviceVersion) {
  constexpr const char* ctx = "CAmbrClientImpl::RequestVoicePromptVersion";
  std::string result;
  try {
    auto body = web::json::value::object();
    body["DeviceName"] = web::json::value::string(StringUtil::changeHSNametoUSBuserfriendlyname(deviceName, " ", '_'));
    body["DeviceVersion"] = web::json::value::string(deviceVersion);
    body["RequiredVP"] = web::json::value::string(requiredVP);
    const auto text = body.serialize();
    const auto answerText = m_httpGate->PostRequest(24, text.data(), text.size());
    if (answerText.empty()) {
      log(kLogInfo, ctx, "Response is empty");
      return result;
    }
    const auto answer = web::json::value::parse(answerText);
    // An answer of {"validateResponse":true,"VPVersion":"1.2"} gives "1.2"; with false the result
    // stays empty. A missing field or a wrong type throws json_exception, which also ends in an
    // empty result.
    if (answer.at("validateResponse").as_bool()) result = answer.at("VPVersion").as_string();
    else log(kLogInfo, ctx, "Invalid Response");
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
    result.clear();
  } catch (const web::http::http_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  }
  return result;
}

void CAmbrClientImpl::DownloadVPfile(const std::string& url) {
  constexpr const char* ctx = "CAmbrClientImpl::DownloadVPfile";
  try {
    if (m_confStore->getDeviceInfoURL().empty()) {
      log(kLogWarn, ctx, "deviceInfoUrl is null, so not attempting to download the file");
      return;
    }
    const auto fileName = runner::fileNameOfUrl(url);
    // Without a file name, localPath would be the firmware folder itself.
    if (fileName.empty()) {
      log(kLogWarn, ctx, "Download URL names no file, not fetched: " + runner::urlForLog(url));
      return;
    }
    auto body = web::json::value::object();
    body["DownloadUrl"] = web::json::value::string(url);
    const auto text = body.serialize();
    const auto localPath = m_confStore->getLocalFirmwareServerPath() + "/" + fileName;
    log(kLogInfo, ctx, "Download file : " + localPath);
    // The POST has to come first: DownloadFile works from its answer, not from url.
    const auto answer = m_httpGate->PostRequest(13, text.data(), text.size());
    std::string reason;
    const bool ok = m_httpGate->DownloadFile(answer, localPath, reason, web::json::value::null(), "");
    if (ok) {
      std::error_code ec;
      const bool removed = std::filesystem::remove(localPath, ec);
      log(kLogInfo, ctx, localPath + (removed ? " Removed Successfully" : " failed to removed Successfully"));
    } else {
      log(kLogWarn, ctx, "Unable to Download file : " + runner::urlForLog(url));
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

std::string CAmbrClientImpl::getDwnldFileResponse(const std::string& url) {
  // Without a REST client the result is empty, which callers cannot tell from a GET that failed.
  return m_httpGate ? m_httpGate->getDwnldFileResponse(url) : std::string();
}
