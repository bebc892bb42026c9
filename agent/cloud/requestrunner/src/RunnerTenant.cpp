// The tenant settings: the encrypted tenant settings and machine data files, the
// answers' tenant values, and the token and tenant details handed to the REST client.
#include <mutex>
#include <system_error>

#include "CRequestRunner.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IEncryptDecrypt.h"
#include "CoreUtil/IFileManager.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/StringUtil.h"
#include "RunnerLog.h"
#include "platform/confstore/AgentException.h"

using namespace ulvor::ulvorlink;

namespace {

constexpr const char* kTenantFileName = "TenantConfiguration.dat";
constexpr const char* kMachineFileName = "AgentMachineConfig.dat";

web::json::value boolText(const std::string& text) { return web::json::value::boolean(text == "True"); }

// The stored text of a plain JSON object, encrypted; never the clear text.
std::string encrypted(const web::json::value& object) {
  const auto plain = StringUtil::stripQuotes(object.serialize());
  const auto record = ICoreUtils::getEncryptDecrypt()->encrypt(plain);
  if (record.empty()) throw AgentException("the settings cannot be encrypted, so they are not written");
  return record;
}

// The machine data key: the local time of the first machine data write of the process.
const std::string& machineDataKey() {
  static std::once_flag once;
  static std::string key;
  std::call_once(once, [] { key = StringUtil::getSystemTime("%d/%m/%Y %X "); });
  return key;
}

}  // namespace

void CRequestRunner::handTenantToGate(const std::string& url, const std::string& id) {
  if (m_confStore->isValidTenantURL(url)) {
    {
      std::lock_guard lock(m_stateMutex);
      m_gateUrl = url;
    }
    m_httpGate->setTenantDetails(url, id);
    return;
  }
  std::string kept;
  {
    std::lock_guard lock(m_stateMutex);
    kept = m_gateUrl;
  }
  log(kLogWarn, "CRequestRunner::handTenantToGate",
      "Tenant URL refused, the cloud client keeps its own: " + runner::urlForLog(url));
  if (!kept.empty()) m_httpGate->setTenantDetails(kept, id);
}

void CRequestRunner::WriteTenantConfigsToFile() {
  constexpr const char* ctx = "CRequestRunner::WriteTenantConfigsToFile";
  try {
    auto map = tenantSettings();
    auto out = web::json::value::object();
    if (m_confStore->isValidTenantURL(map["URL"])) out["URL"] = web::json::value::string(map["URL"]);
    else log(kLogWarn, ctx, "Invalid Tenant URL: " + runner::urlForLog(map["URL"]));
    if (m_confStore->isValidTenantId(map["TenantID"])) out["TenantID"] = web::json::value::string(map["TenantID"]);
    else log(kLogWarn, ctx, "Invalid Tenant ID: " + map["TenantID"]);
    if (m_confStore->isValidTenantName(map["TenantName"])) out["TenantName"] = web::json::value::string(map["TenantName"]);
    else log(kLogWarn, ctx, "Invalid Tenant Name: " + map["TenantName"]);
    out["CollectSoftPhoneStats"] = boolText(map["CollectSoftPhoneStats"]);
    out["CollectCallStats"] = boolText(map["CollectCallStats"]);
    if (!map["CollectData"].empty()) out["CollectData"] = web::json::value::string(map["CollectData"]);
    bool intervalWritten = false;
    if (m_confStore->isValidTimeInterval(map["TimeInterval"])) {
      try {
        out["TimeInterval"] = web::json::value::number(std::stoi(map["TimeInterval"]));
        intervalWritten = true;
      } catch (const std::logic_error&) {  // accepted but not a 32-bit decimal number
      }
    }
    if (!intervalWritten) log(kLogWarn, ctx, "Invalid value for TimeInterval: " + map["TimeInterval"]);
    out["AllowDownGrade"] = boolText(map["AllowDownGrade"]);
    out["UpdateFromFile"] = boolText(map["UpdateFromFile"]);
    const auto& anonymize = map["AnonymizePersonalData"];
    if (anonymize.empty()) {
      out["AnonymizePersonalData"] = web::json::value::null();
    } else {
      const auto parsed = web::json::value::parse(anonymize);
      if (parsed.is_array()) {
        if (parsed.size() > 0) {
          auto list = web::json::value::array();
          for (std::size_t i = 0; i < parsed.size(); ++i) list[i] = parsed.at(i);
          out["AnonymizePersonalData"] = list;
        }
      } else {
        out["AnonymizePersonalData"] = parsed;
      }
    }
    out["UpgradeSupportMessage"] = web::json::value::string(map["UpgradeSupportMessage"]);
    out["NotSupportMessage"] = web::json::value::string(map["NotSupportMessage"]);
    m_confStore->writeDataFile(encrypted(out), m_confStore->getConfigFolder() + kTenantFileName,
                               ICoreUtils::getFileManager());
    m_confStore->refreshTenantSettings();
    handTenantToGate(map["URL"], map["TenantID"]);
    report(11);
  } catch (const AgentException& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::system_error& e) {
    log(kLogWarn, ctx, std::string("Exception while writing Tenant settings : ") + e.what());
  }
}

void CRequestRunner::WriteMachineDataInConfigFile(const std::string& supportEmail, const std::string& agentId) {
  constexpr const char* ctx = "CRequestRunner::WriteMachineDataInConfigFile";
  try {
    const auto& key = machineDataKey();
    auto record = m_confStore->getAgentIdRecord();
    if (!agentId.empty()) {
      record.agentId = agentId;
      m_confStore->setAgentRecord(record);
    }
    std::string deviceInfo;
    {
      std::lock_guard lock(m_stateMutex);
      deviceInfo = m_deviceInfoURL;
    }
    auto out = web::json::value::object();
    out["AgentDetails"] = m_confStore->getAgentDetails();
    out["MachineDetails"] = m_confStore->getMachineDetails();
    out["DeviceInfoUrl"] = web::json::value::string(deviceInfo);
    out["Key"] = web::json::value::string(key);
    out["SupportEmail"] = web::json::value::string(supportEmail);
    m_confStore->writeDataFile(encrypted(out), m_confStore->getConfigFolder() + kMachineFileName,
                               ICoreUtils::getFileManager());
  } catch (const AgentException& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  }
}

bool CRequestRunner::isTenantIdNull(const std::string& json) {
  constexpr const char* ctx = "CRequestRunner::isTenantIdNull";
  try {
    const auto tid = web::json::value::parse(json).at("TenantID").as_string();
    log(kLogInfo, ctx, "TenantID: " + tid);
    if (tid.empty()) {
      log(kLogWarn, ctx, "TenantID is empty");
      return true;
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  }
  return false;
}

bool CRequestRunner::isAnonymizedataExceptionsChanged(const web::json::value& newValue) {
  constexpr const char* ctx = "CRequestRunner::isAnonymizedataExceptionsChanged";
  const auto newText = newValue.serialize();
  log(kLogInfo, ctx, "The new recieved JSON value for comparision is: " + newText);
  bool changed = false;
  {
    std::unique_lock lock(m_stateMutex);
    const auto oldText = m_tenantSettings["AnonymizePersonalData"];
    lock.unlock();
    log(kLogInfo, ctx, "The existing AnonymizePersonalData value from the map is: " + oldText);
    if (oldText.empty() && (newText == "[]" || newText == "null")) changed = false;
    else if (oldText == newText) changed = false;
    else {
      lock.lock();
      m_tenantSettings["AnonymizePersonalData"] = StringUtil::stripQuotes(newText);
      changed = true;
    }
  }
  log(kLogInfo, ctx, std::string("return value:") + (changed ? "1" : "0"));
  return changed;
}

bool CRequestRunner::UpdateTenantSettingsFromResponse(const web::json::value& body) {
  bool changed = false;
  for (const auto& key : m_tenantKeys) {
    if (!body.has_field(key)) continue;
    const auto& v = body.at(key);
    std::string text;
    if (v.is_string()) text = v.as_string();
    else if (v.is_integer()) text = std::to_string(v.as_number().to_int64());
    else if (v.is_boolean()) text = v.as_bool() ? "True" : "False";
    std::lock_guard lock(m_stateMutex);
    if (m_tenantSettings[key] != text) {
      m_tenantSettings[key] = text;
      changed = true;
    }
  }
  return changed;
}

void CRequestRunner::reloadTenantSettings() {
  const auto token = m_confStore->getToken();
  if (!token.empty()) m_httpGate->setToken(token);
  auto map = m_confStore->getTenantSettings();
  const auto url = map["URL"];
  const auto id = map["TenantID"];
  {
    std::lock_guard lock(m_stateMutex);
    m_token = token;
    m_tenantSettings = std::move(map);
  }
  handTenantToGate(url, id);
}
