#include "UpdatesDownload.h"

#include <filesystem>
#include <system_error>

#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IFileManager.h"
#include "CoreUtil/ILogHub.h"
#include "HttpGate/HttpGateFactory.h"
#include "RunnerLog.h"
#include "platform/confstore/AgentException.h"

using namespace ulvor::ulvorlink;

namespace {
constexpr const char* kScheduledFile = "Update.dat";

std::string textOf(const web::json::value& offer, const char* key) { return offer.at(key).as_string(); }
}  // namespace

UpdatesDownload::UpdatesDownload(std::shared_ptr<IConfigurationManager> store)
    : m_logHub(runner::agentLogger()),
      m_restMsgQueue(RestMsgQueue::getInstance()),
      m_configurationManager(std::move(store)) {}

void UpdatesDownload::log(int level, const std::string& context, const std::string& text) {
  runner::log(m_logHub, level, context, text);
}

bool UpdatesDownload::setListener(IAmbrClientListener* listener) {
  std::lock_guard lock(m_mutex);
  m_listener = listener;
  return listener != nullptr;
}

std::int32_t UpdatesDownload::getPendingDownloadCount() {
  std::lock_guard lock(m_mutex);
  return static_cast<std::int32_t>(m_downloadMap.size());
}

DownloadObject UpdatesDownload::convertUpdateJsonToMap(const web::json::value& offer, bool defaultStatus) {
  DownloadObject o;
  try {
    o.IProduct = textOf(offer, "IProduct");
    if (offer.has_field("UpdatesURLs")) {
      o.UpdatesURLs = offer.at("UpdatesURLs");
      o.downloadUrl = m_configurationManager->getProductDownloadURL(o.UpdatesURLs, o.IProduct, "");
    } else {
      o.UpdatesURLs = offer.at("UpdatesURL");
      o.downloadUrl = o.UpdatesURLs.as_string();
    }
    o.Version = textOf(offer, "Version");
    o.Type = textOf(offer, "Type");
    o.ScheduledTime = textOf(offer, "ScheduledTime");
    o.Action = textOf(offer, "Action");
    o.updateDeployedTime = textOf(offer, "updateDeployedTime");
    o.ForceUpdate = textOf(offer, "ForceUpdate");
    o.UploadID = offer.at("UploadID").as_integer();
    o.UpdateSchedulerId = offer.at("UpdateSchedulerId").as_integer();
    o.downloadStatus = offer.has_field("downloadStatus") ? offer.at("downloadStatus").as_bool() : defaultStatus;
  } catch (const std::system_error& e) {
    log(kLogException, "UpdatesDownload::convertUpdateJsonToMap", e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, "UpdatesDownload::convertUpdateJsonToMap", e.what());
  }
  return o;
}

std::map<std::string, DownloadObject> UpdatesDownload::ConstructMapFromJSON(const web::json::value& updates) {
  std::lock_guard lock(m_mutex);
  std::map<std::string, DownloadObject> out;
  try {
    if (!updates.is_array()) {
      log(kLogWarn, "UpdatesDownload::ConstructMapFromJSON", "Download Object is not a JSON array");
      return out;
    }
    for (const auto& offer : updates.as_array()) {
      auto object = convertUpdateJsonToMap(offer, false);
      out.emplace(std::to_string(object.UpdateSchedulerId), std::move(object));
    }
  } catch (const std::system_error& e) {
    log(kLogException, "UpdatesDownload::ConstructMapFromJSON", e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, "UpdatesDownload::ConstructMapFromJSON", e.what());
  }
  return out;
}

void UpdatesDownload::queueOrder(const std::string& url, const std::string& key, const std::string& originTag) {
  RestMsg msg;
  msg.type = 13;
  msg.url = url;
  msg.id = key;
  msg.body = originTag;
  if (m_restMsgQueue) m_restMsgQueue->pushMsg(msg);
}

void UpdatesDownload::ConstructDownloadObject(const web::json::value& updates, bool fromAllUpdates) {
  std::lock_guard lock(m_mutex);
  constexpr const char* ctx = "UpdatesDownload::ConstructDownloadObject";
  try {
    for (auto& [key, object] : ConstructMapFromJSON(updates)) {
      const auto products = m_configurationManager->getFWSupportedProducts();
      const bool taken =
          object.Type != "Firmware" || std::find(products.begin(), products.end(), object.IProduct) != products.end();
      if (taken) m_downloadMap.emplace(key, object);
      else log(kLogWarn, ctx, object.IProduct + " is not supported so skipping FW download!");
    }
    for (const auto& [key, object] : m_downloadMap) {
      log(kLogInfo, ctx, "Download called for : " + key);
      queueOrder(object.downloadUrl, std::to_string(object.UpdateSchedulerId), fromAllUpdates ? "25" : "10");
    }
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

bool UpdatesDownload::CheckPermissionAndSpace(const std::string& type) {
  constexpr const char* ctx = "UpdatesDownload::CheckPermissionAndSpace";
  const auto folder = m_configurationManager->getLocalFirmwareServerPath();
  const auto files = ICoreUtils::getFileManager();
  if (!files->checkOthersrwPermission(folder)) {
    log(kLogException, ctx, "Dont have read/write permission to LocalFirmwareServer folder!");
    return false;
  }
  const auto free = files->getAvailableSpace(folder);
  const bool low = (type == "Firmware" && free < kFirmwareMinFreeMiB) || (type == "Software" && free < kSoftwareMinFreeMiB);
  if (low) {
    log(kLogException, ctx, "Available disk space is low " + std::to_string(free) + "MB, cannot download update file!");
    return false;
  }
  return true;
}

UpdatesDownload::DownloadStatusAck UpdatesDownload::getDownloadStatusAck(std::int32_t schedulerId) {
  try {
    const auto it = m_downloadMap.find(std::to_string(schedulerId));
    if (it != m_downloadMap.end())
      return {it->second.UploadID, schedulerId, it->second.downloadStatus, it->second.Action};
  } catch (const std::system_error& e) {
    log(kLogException, "UpdatesDownload::getDownloadStatusAck", e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, "UpdatesDownload::getDownloadStatusAck", e.what());
  }
  return {};
}

void UpdatesDownload::ProcessDownloadFile(const std::string& answerText, const std::string& localPath,
                                          const std::string& url, const std::string& key, const std::string& originTag) {
  std::lock_guard lock(m_mutex);
  constexpr const char* ctx = "UpdatesDownload::ProcessDownloadFile";
  std::string reason;
  const std::int32_t schedulerId = std::stoi(key.substr(0, key.find('_')), nullptr, 10);
  try {
    bool proceed = true;
    if (const auto it = m_statusAckMap.find(schedulerId); it != m_statusAckMap.end()) proceed = it->second.status;
    else m_statusAckMap[schedulerId] = getDownloadStatusAck(schedulerId);
    const bool softwareAllowed = m_configurationManager->isSoftwareDownloadAllowed();
    std::string type, product;
    web::json::value urls;
    if (const auto it = m_downloadMap.find(key); it != m_downloadMap.end()) {
      type = it->second.Type;
      urls = it->second.UpdatesURLs;
      product = it->second.IProduct;
    }
    m_downloadMap.erase(key);
    log(kLogInfo, ctx, "Removed the Entry from download map for schedular ID " + key);
    const auto answer = web::json::value::parse(answerText);
    const bool go = CheckPermissionAndSpace(type) && proceed;
    const int status = answer.at("StatusCode").as_integer();
    bool downloaded = false;
    if (status == 200 && go && !url.empty() && !localPath.empty()) {
      bool ok = false;
      if (type == "Software" && !softwareAllowed) {
        downloaded = true;
      } else {
        const auto gate = CHttpGateFactory::getHttpGate();
        ok = gate && gate->DownloadFile(answerText, localPath, reason, urls, product);
        if (!ok) {
          log(kLogWarn, ctx, "Download " + localPath + " failed");
        } else {
          std::error_code ec;
          const bool removed = std::filesystem::remove(localPath, ec);
          log(kLogInfo, ctx, localPath + (removed ? " Removed Successfully" : " failed to removed Successfully"));
          if (removed && key.find('_') == std::string::npos) CheckforVoicePromptsDownload(urls, schedulerId, originTag);
          downloaded = true;
        }
      }
    } else if (answer.has_field("Reason")) {
      // The transport said why nothing was fetched (a redirect it does not follow).
      reason = answer.at("Reason").as_string();
      log(kLogWarn, ctx, "The package was not downloaded: " + reason);
    } else {
      log(kLogWarn, ctx, "Status Code is Not OK or Download Url is empty or No write permission or Low disk space");
    }
    log(kLogInfo, ctx, std::string("Process download bool value is :") + (go ? "1" : "0"));
    if (go) updatedownloadStatusToFile(schedulerId, downloaded);
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
  m_downloadMap.erase(key);
  SendDownloadStatus(schedulerId, reason);
  if (m_downloadMap.empty()) m_statusAckMap.clear();
}

void UpdatesDownload::updatedownloadStatusToFile(std::int32_t schedulerId, bool downloaded) {
  constexpr const char* ctx = "UpdatesDownload::updatedownloadStatusToFile";
  try {
    const auto entry = m_statusAckMap.find(schedulerId);
    const std::string action = entry != m_statusAckMap.end() ? entry->second.Action : std::string();
    const bool silent = action == "Silent";
    web::json::value list;
    if (silent) m_configurationManager->readUpdateStore(list, kUpdateStoreSilentOffers);
    else m_configurationManager->readJsonDataFile(list, kScheduledFile);
    if (!list.is_array()) {
      log(kLogException, ctx, "fileUpdates is not an array.");
      return;
    }
    for (auto& element : list.as_array()) {
      (void)element.at("downloadStatus");
      if (entry != m_statusAckMap.end() && element.at("UpdateSchedulerId").as_integer() == schedulerId) {
        element["downloadStatus"] = web::json::value::boolean(downloaded);
        entry->second.status = downloaded;
      }
    }
    if (silent) m_configurationManager->writeUpdateStore(list, kUpdateStoreSilentOffers);
    else m_configurationManager->writeJsonDataFile(list, kScheduledFile);
  } catch (const AgentException& e) {
    log(kLogException, ctx, e.what());
  }
}

void UpdatesDownload::SendDownloadStatus(std::int32_t schedulerId, const std::string& reason) {
  const auto& entry = m_statusAckMap[schedulerId];
  auto o = web::json::value::object();
  o["UploadID"] = web::json::value::number(entry.UploadID);
  o["UpdateSchedulerId"] = web::json::value::number(entry.UpdateSchedulerId);
  o["Status"] = web::json::value::string(entry.status ? "Success" : "Failed");
  o["Reason"] = web::json::value::string(reason);
  auto list = web::json::value::array();
  list[0] = o;
  const auto body = list.serialize();
  log(kLogInfo, "UpdatesDownload::SendDownloadStatus", "Download Acknowledge Request: " + body);
  RestMsg msg;
  msg.type = 12;
  msg.body = body;
  if (m_restMsgQueue) m_restMsgQueue->pushMsg(msg);
}

void UpdatesDownload::CheckforVoicePromptsDownload(const web::json::value& urls, std::int32_t schedulerId,
                                                   const std::string& originTag) {
  std::lock_guard lock(m_mutex);
  const auto entries = m_configurationManager->getVoicePromptEntries(urls);
  int n = 0;
  for (const auto& entry : entries) {
    const auto key = std::to_string(schedulerId) + "_" + std::to_string(++n);
    const auto& ack = m_statusAckMap[schedulerId];
    DownloadObject object;
    object.UploadID = ack.UploadID;
    object.UpdateSchedulerId = ack.UpdateSchedulerId;
    object.Action = ack.Action;
    object.downloadStatus = ack.status;
    object.UpdatesURLs = entry;
    m_downloadMap.emplace(key, object);
    const auto vpUrl = entry.at("UpdatesURL").as_string();
    log(kLogInfo, "UpdatesDownload::CheckforVoicePromptsDownload", "Push VP download request for " + runner::urlForLog(vpUrl));
    queueOrder(vpUrl, key, originTag);
  }
}
