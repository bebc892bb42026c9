#include "CAmbrResponse.h"

#include <map>

#include "CoreUtil/ILogHub.h"
#include "RunnerLog.h"
#include "platform/confstore/AgentException.h"

using namespace ulvor::ulvorlink;

namespace {
constexpr const char* kScheduledFile = "Update.dat";
constexpr const char* kConfigFile = "Config.dat";
constexpr const char* kFailedFile = "FailedConfig.dat";
constexpr const char* kCallControlMarker = "CC_CONFIG_REQUEST";

web::json::value ackArray(const std::vector<CAmbrResponse::AckEntry>& acks, bool statusAsBool) {
  auto list = web::json::value::array();
  for (std::size_t i = 0; i < acks.size(); ++i) {
    auto o = web::json::value::object();
    o["UploadID"] = web::json::value::number(acks[i].UploadID);
    if (statusAsBool) {
      o["Status"] = web::json::value::boolean(acks[i].handled);
      o["UpdateSchedularID"] = web::json::value::number(acks[i].UpdateSchedulerId);
    } else {
      o["UpdateSchedulerId"] = web::json::value::number(acks[i].UpdateSchedulerId);
      o["Status"] = web::json::value::string("Success");
    }
    list[i] = o;
  }
  return list;
}

web::json::value configAck(const char* url, const char* type, const char* data, const web::json::value& list) {
  auto o = web::json::value::object();
  o["URL"] = web::json::value::string(url);
  o["RequestType"] = web::json::value::string(type);
  o["RequestData"] = web::json::value::string(data);
  o["ConfigData"] = list;
  return o;
}
}  // namespace

CAmbrResponse::CAmbrResponse(std::shared_ptr<IConfigurationManager> store, std::shared_ptr<ITenantConfig> tenantConfig,
                             std::shared_ptr<IUpdatesDownload> updatesDownload)
    : m_logHub(runner::agentLogger()),
      m_msgQueue(RestMsgQueue::getInstance()),
      m_configurationManager(std::move(store)),
      m_tenantConfig(std::move(tenantConfig)),
      m_updatesDownload(std::move(updatesDownload)) {
  try {
    web::json::value failed;
    m_configurationManager->readJsonDataFile(failed, kFailedFile);
    if (failed.is_object() && failed.has_field("FailedRequest")) m_failedRequests = runner::elements(failed.at("FailedRequest"));
  } catch (const AgentException& e) {
    log(kLogException, "CAmbrResponse::CAmbrResponse", e.what());
  }
}

void CAmbrResponse::log(int level, const std::string& context, const std::string& text) {
  runner::log(m_logHub, level, context, text);
}

void CAmbrResponse::push(int type, const std::string& body) {
  if (!m_msgQueue) {
    log(kLogWarn, "CAmbrResponse::push", "No request queue; request type " + std::to_string(type) + " is not queued");
    return;
  }
  RestMsg msg;
  msg.type = type;
  msg.body = body;
  m_msgQueue->pushMsg(msg);
}

bool CAmbrResponse::setListener(IAmbrClientListener* listener) { return m_updatesDownload->setListener(listener); }

void CAmbrResponse::releaseMsgQueue() {
  if (m_msgQueue) {
    RestMsgQueue::releaseInstance();
    m_msgQueue.reset();
  }
}

bool CAmbrResponse::ProcessGetUpdtResponse(const std::string& answerText, bool full) {
  constexpr const char* ctx = "CAmbrResponse::ProcessGetUpdtResponse";
  bool result = false;
  try {
    const auto answer = web::json::value::parse(answerText);
    if (!answer.at("validateResponseStatus").as_bool()) {
      log(kLogException, ctx, "Server throws Exception");
      return false;
    }
    if (answer.at("ResposeCommand").as_integer() == 47) {
      log(kLogException, ctx, "Unknown Command received from server");
      return false;
    }
    if (answer.at("validateResponse").as_bool()) {
      log(kLogInfo, ctx, "Updates has been received successfully");
      const auto& body = answer.at("ResponseBody");
      result = processGetUpdateOrConfig(body, "Updates", full);
      log(kLogInfo, ctx, std::string("UpdateResponseStatus for Firmeare Updates : ") + (result ? "1" : "0"));
      processGetUpdateOrConfig(body, "ConfigurationUpdates", full);
    }
    log(kLogInfo, ctx, result ? "Updates has been received successfully" : "Updates are not available");
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
  return result;
}

bool CAmbrResponse::processGetUpdateOrConfig(const web::json::value& body, const std::string& key, bool full) {
  constexpr const char* ctx = "CAmbrResponse::processGetUpdateOrConfig";
  try {
    if (!body.has_field(key)) {
      log(kLogWarn, ctx, "Bad Update Response");
      return false;
    }
    const auto& member = body.at(key);
    if (member.is_array() && member.size() > 0) {
      if (key == "Updates") return GetUpdateResponse(member, full);
      GetConfigResponse(member);
      return false;
    }
    if (member.size() == 0 && full) {
      if (key == "Updates") {
        m_configurationManager->writeJsonDataFile(web::json::value::array(), kScheduledFile);
        m_configurationManager->writeUpdateStore(web::json::value::array(), kUpdateStoreSilentOffers);
      } else {
        m_configurationManager->writeJsonDataFile(web::json::value::array(), kConfigFile);
        FillTenantConfig();
      }
      return false;
    }
    log(kLogWarn, ctx, "Field is empty");
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
  return false;
}

bool CAmbrResponse::GetUpdateResponse(const web::json::value& offers, bool full) {
  constexpr const char* ctx = "CAmbrResponse::GetUpdateResponse";
  try {
    web::json::value S, L;
    m_configurationManager->readJsonDataFile(S, kScheduledFile);
    m_configurationManager->readUpdateStore(L, kUpdateStoreSilentOffers);
    const auto mapL = m_updatesDownload->ConstructMapFromJSON(L.is_array() ? L : web::json::value::array());
    const auto mapS = m_updatesDownload->ConstructMapFromJSON(S.is_array() ? S : web::json::value::array());
    std::vector<web::json::value> silentFull, silentIncr, scheduled, toDownload;
    // The stored record's URL list against the offer's: a changed list means a new download.
    const auto urlRule = [](const DownloadObject& record, const web::json::value& offer) {
      const auto stored = record.UpdatesURLs.is_null() ? std::string() : record.UpdatesURLs.serialize();
      return !(offer.has_field("UpdatesURLs") && offer.at("UpdatesURLs").serialize() != stored);
    };
    for (auto offer : offers.as_array()) {
      const auto key = std::to_string(offer.at("UpdateSchedulerId").as_integer());
      const auto action = offer.has_field("Action") && offer.at("Action").is_string() ? offer.at("Action").as_string()
                                                                                       : std::string();
      const auto inL = mapL.find(key);
      if (inL == mapL.end()) offer["downloadStatus"] = web::json::value::boolean(false);
      else if (inL->second.downloadStatus) offer["downloadStatus"] = web::json::value::boolean(urlRule(inL->second, offer));
      if (action == "Silent") (full ? silentFull : silentIncr).push_back(offer);
      if (action == "ScheduleUpdate") {
        const auto inS = mapS.find(key);
        if (inS != mapS.end() && inS->second.downloadStatus)
          offer["downloadStatus"] = web::json::value::boolean(urlRule(inS->second, offer));
        scheduled.push_back(offer);
      }
      // An offer that carries no download status counts as not downloaded.
      const bool downloaded = offer.has_field("downloadStatus") && offer.at("downloadStatus").is_boolean() &&
                              offer.at("downloadStatus").as_bool();
      if (!downloaded) toDownload.push_back(offer);
    }
    if (!full)
      for (const auto& e : runner::elements(S)) scheduled.push_back(e);
    m_configurationManager->writeJsonDataFile(web::json::value::array(scheduled), kScheduledFile);
    auto silent = full ? silentFull : silentIncr;
    if (!full)
      for (const auto& e : runner::elements(L)) silent.push_back(e);
    m_configurationManager->writeUpdateStore(silent.empty() ? web::json::value::null() : web::json::value::array(silent),
                                             kUpdateStoreSilentOffers);
    if (toDownload.empty()) return false;
    m_updatesDownload->ConstructDownloadObject(web::json::value::array(toDownload), full);
    return m_updatesDownload->getPendingDownloadCount() > 0;
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const AgentException& e) {
    log(kLogException, ctx, "Agent Exception Code " + std::to_string(e.code()));
    if (e.code() == kAgentExceptionFullSync) PushRestMessageforUpdateSync();
    if (e.code() == 1 || e.code() == 2) throw AgentException(e.what(), e.code());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
  return false;
}

void CAmbrResponse::GetConfigResponse(const web::json::value& offers) {
  constexpr const char* ctx = "CAmbrResponse::GetConfigResponse";
  try {
    m_configAcks.clear();
    web::json::value stored;
    m_configurationManager->readJsonDataFile(stored, kConfigFile);
    auto C = runner::elements(stored);
    for (auto offer : offers.as_array()) {
      const int sid = offer.at("UpdateSchedulerId").as_integer();
      const int uid = offer.at("UploadID").as_integer();
      const auto product = offer.at("IProduct").as_string();
      auto settings = offer.at("configSettings");
      bool handled = false;
      for (const auto& c : C)
        if (c.has_field("UpdateSchedulerId") && c.at("UpdateSchedulerId").is_integer() &&
            c.at("UpdateSchedulerId").as_integer() == sid)
          handled = true;
      if (!handled && m_configurationManager->acceptConfiguration(settings, product)) {
        handled = true;
        offer["configSettings"] = settings;
        C.push_back(offer);
      }
      m_configAcks.push_back({uid, sid, handled});
    }
    m_configurationManager->writeJsonDataFile(web::json::value::array(C), kConfigFile);
    FillTenantConfig();
    sendConfigurationReceivedStatus();
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const AgentException& e) {
    log(kLogException, ctx, "Agent Exception Code " + std::to_string(e.code()));
    if (e.code() == kAgentExceptionFullSync) PushRestMessageforUpdateSync();
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void CAmbrResponse::sendConfigurationReceivedStatus() {
  try {
    push(23, configAck("/api/ManageAgent/ConfigurationDownloadAck/", "APP_CONFIG_ACK_REQ", "DownloadDetails",
                       ackArray(m_configAcks, true))
                 .serialize());
  } catch (const web::json::json_exception& e) {
    log(kLogException, "CAmbrResponse::sendConfigurationReceivedStatus", e.what());
  }
}

void CAmbrResponse::FillTenantConfig() {
  try {
    m_tenantConfig->refresh();
  } catch (const AgentException& e) {
    log(kLogException, "CAmbrResponse::FillTenantConfig", e.what());
    if (e.code() == kAgentExceptionFullSync) PushRestMessageforUpdateSync();
  }
}

void CAmbrResponse::PushRestMessageforUpdateSync() {
  log(kLogInfo, "CAmbrResponse::PushRestMessageforUpdateSync", " => Message Pushed : GET_ALL_UPDATES_REQ ");
  push(25, "");
}

void CAmbrResponse::ProcessGetCancelResponse(const std::string& answerText) {
  constexpr const char* ctx = "CAmbrResponse::ProcessGetCancelResponse";
  try {
    const auto answer = web::json::value::parse(answerText);
    if (!answer.at("validateResponseStatus").as_bool()) {
      log(kLogException, ctx, "Server throws Exception");
      return;
    }
    if (answer.at("ResposeCommand").as_integer() == 47) {
      log(kLogException, ctx, "Unknown Command received from server");
      return;
    }
    if (!answer.at("validateResponse").as_bool()) {
      log(kLogException, ctx, "Bad Response");
      return;
    }
    log(kLogInfo, ctx, "Cancel has been received successfully");
    const auto& body = answer.at("ResponseBody");
    if (body.has_field("CancelledUpdates")) ProcessGetCancelUpdateResponse(body.at("CancelledUpdates"));
    if (body.has_field("CancelledConfigs")) ProcessGetCancelDeviceConfigResponse(body.at("CancelledConfigs"));
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void CAmbrResponse::ProcessGetCancelUpdateResponse(const web::json::value& list) {
  constexpr const char* ctx = "CAmbrResponse::ProcessGetCancelUpdateResponse";
  try {
    web::json::value S, L;
    m_configurationManager->readJsonDataFile(S, kScheduledFile);
    m_configurationManager->readUpdateStore(L, kUpdateStoreSilentOffers);
    if (!list.is_array() || list.size() == 0) {
      log(kLogWarn, ctx, "field is empty");
      return;
    }
    removeCancelledUpdates(list, runner::elements(S), runner::elements(L));
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const AgentException& e) {
    log(kLogException, ctx, "Agent Exception Code " + std::to_string(e.code()));
    if (e.code() == kAgentExceptionFullSync) PushRestMessageforUpdateSync();
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

namespace {
bool hasScheduler(const web::json::value& entry, int sid) {
  return entry.is_object() && entry.has_field("UpdateSchedulerId") && entry.at("UpdateSchedulerId").is_integer() &&
         entry.at("UpdateSchedulerId").as_integer() == sid;
}
}  // namespace

void CAmbrResponse::removeCancelledUpdates(const web::json::value& list, std::vector<web::json::value> scheduled,
                                           std::vector<web::json::value> silent) {
  m_cancelUpdateAcks.clear();
  bool silentChanged = false;
  for (const auto& cancelled : list.as_array()) {
    const int sid = cancelled.at("UpdateSchedulerId").as_integer();
    const int uid = cancelled.at("UploadID").as_integer();
    const auto before = scheduled.size();
    std::erase_if(scheduled, [sid](const web::json::value& e) { return hasScheduler(e, sid); });
    if (scheduled.size() == before) {
      for (auto it = silent.begin(); it != silent.end(); ++it) {
        if (hasScheduler(*it, sid)) {
          silent.erase(it);
          silentChanged = true;
          break;
        }
      }
    }
    m_cancelUpdateAcks.push_back({uid, sid, true});
  }
  if (silentChanged) m_configurationManager->writeUpdateStore(web::json::value::array(silent), kUpdateStoreSilentOffers);
  m_configurationManager->writeJsonDataFile(web::json::value::array(scheduled), kScheduledFile);
  sendCancelReceivedStatus();
}

void CAmbrResponse::sendCancelReceivedStatus() {
  try {
    push(15, ackArray(m_cancelUpdateAcks, false).serialize());
  } catch (const web::json::json_exception& e) {
    log(kLogException, "CAmbrResponse::sendCancelReceivedStatus", e.what());
  }
}

void CAmbrResponse::ProcessGetCancelDeviceConfigResponse(const web::json::value& list) {
  constexpr const char* ctx = "CAmbrResponse::ProcessGetCancelDeviceConfigResponse";
  try {
    m_cancelConfigAcks.clear();
    web::json::value stored;
    m_configurationManager->readJsonDataFile(stored, kConfigFile);
    if (!list.is_array() || list.size() == 0) {
      log(kLogWarn, ctx, "field is empty");
      return;
    }
    auto C = runner::elements(stored);
    for (const auto& cancelled : list.as_array()) {
      const int sid = cancelled.at("UpdateSchedulerId").as_integer();
      const int uid = cancelled.at("UploadID").as_integer();
      std::erase_if(C, [sid](const web::json::value& e) { return hasScheduler(e, sid); });
      m_cancelConfigAcks.push_back({uid, sid, true});
    }
    m_configurationManager->writeJsonDataFile(web::json::value::array(C), kConfigFile);
    FillTenantConfig();
    sendCancelConfigurationReceivedStatus();
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const AgentException& e) {
    log(kLogException, ctx, "Agent Exception Code " + std::to_string(e.code()));
    if (e.code() == kAgentExceptionFullSync) PushRestMessageforUpdateSync();
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  }
}

void CAmbrResponse::sendCancelConfigurationReceivedStatus() {
  try {
    push(23, configAck("/api/ManageAgent/ConfigurationCancelAck/", "APP_CONFIG_CANCEL_ACK_REQ", "CancelledDetails",
                       ackArray(m_cancelConfigAcks, true))
                 .serialize());
  } catch (const web::json::json_exception& e) {
    log(kLogException, "CAmbrResponse::sendCancelConfigurationReceivedStatus", e.what());
  }
}

int CAmbrResponse::getPendingDownloadCount() { return m_updatesDownload->getPendingDownloadCount(); }

std::string CAmbrResponse::getLocalFilePath(const std::string& url) {
  if (url.empty()) return {};
  const auto name = runner::fileNameOfUrl(url);
  if (name.empty()) return {};
  return m_configurationManager->getLocalFirmwareServerPath() + "/" + name;
}

void CAmbrResponse::processDownloadedFile(const std::string& answer, const std::string& url, const std::string& key,
                                          const std::string& originTag) {
  m_updatesDownload->ProcessDownloadFile(answer, getLocalFilePath(url), url, key, originTag);
}

void CAmbrResponse::constructDownloadObjects(const web::json::value& offers, bool fromAllUpdates) {
  m_updatesDownload->ConstructDownloadObject(offers, fromAllUpdates);
}

void CAmbrResponse::setCCConfigRequestFailed(bool failed) {
  std::lock_guard lock(m_failedMutex);
  for (auto it = m_failedRequests.begin(); it != m_failedRequests.end(); ++it) {
    if (it->is_object() && it->has_field(kCallControlMarker)) {
      m_failedRequests.erase(it);
      break;
    }
  }
  if (failed) {
    auto marker = web::json::value::object();
    marker[kCallControlMarker] = web::json::value::string("");
    m_failedRequests.push_back(marker);
  }
  auto file = web::json::value::object();
  file["FailedRequest"] = web::json::value::array(m_failedRequests);
  try {
    m_configurationManager->writeJsonDataFile(file, kFailedFile);
  } catch (const AgentException& e) {
    log(kLogException, "CAmbrResponse::setCCConfigRequestFailed", e.what());
  }
}

bool CAmbrResponse::hasFailedRequest(const std::string& name) {
  std::lock_guard lock(m_failedMutex);
  for (const auto& e : m_failedRequests)
    if (e.is_object() && e.has_field(name)) return true;
  return false;
}
