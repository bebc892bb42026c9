#include "HttpGate/HttpResp.h"

#include "CloudLog.h"

namespace ulvor::ulvorlink {

const AckEntry kAckTable[44] = {
    {"SRV_AGT_REGD_ACK", 1},
    {"SRV_AGT_FAILED_ACK", 2},
    {"SRV_HB_ACK", 3},
    {"SRV_HB_FAILED_ACK", 4},
    {"SRV_DVC_CON_ACK", 5},
    {"SRV_DVC_FAILED_ACK", 6},
    {"SRV_DVC_DSCON_ACK", 7},
    {"SRV_DVC_DSCON_FAILED_ACK", 8},
    {"SRV_ADUPDT_ACK", 9},
    {"SRV_UPDT_SUCCESS_ACK", 10},
    {"SRV_UPDT_FAILED_ACK", 11},
    {"SRV_DVC_SYNC_ACK", 12},
    {"SRV_DVC_SYNC_FAILED_ACK", 13},
    {"SRV_ADQUERY_ACK", 15},
    {"SRV_ADQUERY_FAILED_ACK", 16},
    {"SRV_GET_UPDT_ACK", 17},
    {"SRV_GET_UPDT_FAILED_ACK", 18},
    {"SRV_DOWNLOAD_SUCCESS_ACK", 19},
    {"SRV_DOWNLOAD_FAILED_ACK", 20},
    {"SRV_CONFIG_SUCCESS_ACK", 21},
    {"SRV_CONFIG_FAILED_ACK", 22},
    {"SRV_CONFIG_UPDT_SUCCESS_ACK", 23},
    {"SRV_CONFIG_UPDT_FAILED_ACK", 24},
    {"SRV_CONFIG_CANCEL_SUCCESS_ACK", 25},
    {"SRV_CONFIG_CANCEL_FAILED_ACK", 26},
    {"SRV_GET_CANCEL_UPDT_ACK", 27},
    {"SRV_GET_CANCEL_UPDT_FAILED_ACK", 28},
    {"SRV_CC_CONFIG_UPDATE_SUCCESS_ACK", 31},
    {"SRV_CCCONFIG_FAILED_ACK", 32},
    {"SRV_GET_VPFILENAME_SUCCESS_ACK", 33},
    {"SRV_GET_VPFILENAME_FAILED_ACK", 34},
    {"SRV_SOFTPHONE_UPDATE_SUCCESS_ACK", 35},
    {"SRV_SOFTPHONE_UPDATE_FAILED_ACK", 36},
    {"SRV_USER_UPDATE_SUCCESS_ACK", 37},
    {"SRV_USER_UPDATE_FAILED_ACK", 38},
    {"SRV_CALLDURATION_UPDATE_SUCCESS_ACK", 39},
    {"SRV_CALLDURATION_UPDATE_FAILED_ACK", 40},
    {"SRV_GET_ALL_UPDT_ACK", 41},
    {"SRV_GET_ALL_UPDT_FAILED_ACK", 42},
    {"SRV_AGENT_LOG_UPLOAD_SUCCESS_ACK", 43},
    {"SRV_AGENT_LOG_UPLOAD_ACK_FAILED_ACK", 44},
    {"SRV_DVC_CONTYPE_ACK", 45},
    {"SRV_DVC_CONTYPE_FAILED_ACK", 46},
    {"NOTKNOWN", 47},
};

HttpResp::HttpResp(const web::http::http_response& response) : response_(response) {
  for (const auto& entry : kAckTable) ackTable_.emplace(entry.text, entry.code);
  HttpResp::parseResponse(response);
}

void HttpResp::parseResponse(const web::http::http_response& response) {
  body_ = web::http::http_response(response).extract_json(false).get();
}

bool HttpResp::validateResponseStatus() const {
  const auto status = response_.status_code();
  return status == web::http::status_codes::OK || status == web::http::status_codes::Created;
}

web::http::status_code HttpResp::getResponseStatus() const { return response_.status_code(); }

void HttpResp::readCommand() {
  if (!body_.is_object() || !body_.has_field("Command")) return;
  const auto text = cloud::unquoted(body_.at("Command"));
  const auto it = ackTable_.find(text);
  // A string value serialises with its quotes; anything else (a number) can't match.
  commandCode_ = (it != ackTable_.end() && body_.at("Command").is_string()) ? it->second : NOTKNOWN;
}

std::string HttpResp::getErrorMessage() const {
  std::string text;
  if (!body_.is_object()) return text;
  web::json::value list;
  if (body_.has_field("Errors")) list = body_.at("Errors");
  else if (body_.has_field("ErrorsMessage")) list = body_.at("ErrorsMessage");
  else return text;
  if (!list.is_array()) return text;
  for (const auto& element : list.as_array()) {
    for (const auto& member : element.as_object()) {
      if (member.first == "Message") text += cloud::unquoted(member.second) + ";";
    }
  }
  return text;
}

web::json::value ADUpdateRecord::toJson() const {
  auto out = web::json::value::object();
  out["UploadID"] = web::json::value::string(uploadID_);
  out["UserStatus"] = web::json::value::string(userStatus_);
  out["UpdateSchedulerId"] = web::json::value::string(updateSchedulerId_);
  return out;
}

std::string RegisterResponse::getToken() {
  const auto& headers = getHttpResponse().headers();
  const auto it = headers.find("Token");  // header names compare without case
  return it == headers.end() ? std::string() : it->second;
}

namespace {
bool has(const web::json::value& body, const char* key) { return body.is_object() && body.has_field(key); }
}  // namespace

std::string RegisterResponse::getDeviceInfoUrl() const {
  const auto body = getResponseBody();
  return has(body, "DeviceInfoUrl") ? cloud::unquoted(body.at("DeviceInfoUrl")) : std::string();
}

std::string RegisterResponse::getDataSetting() const {
  const auto body = getResponseBody();
  return has(body, "DataSetting") ? cloud::unquoted(body.at("DataSetting")) : std::string();
}

web::json::value RegisterResponse::getAnonymizePersonalData() const {
  const auto body = getResponseBody();
  return has(body, "AnonymizePersonalData") ? body.at("AnonymizePersonalData") : web::json::value::null();
}

DeviceSyncResponse::DeviceSyncResponse(const web::http::http_response& r) : HttpResp(r) {}

void DeviceSyncResponse::setUpdatesURL() {
  try {
    const auto body = getResponseBody();
    if (has(body, "DeviceUpdates")) {
      const auto updates = body.at("DeviceUpdates");
      if (!updates.is_array()) return;
      for (const auto& element : updates.as_array()) {
        if (element.is_object() && element.has_field("UpdatesURL"))
          updatesURL_.push_back(cloud::unquoted(element.at("UpdatesURL")));
      }
    }
    if (has(body, "AdUpdates")) {
      const auto ad = body.at("AdUpdates");
      if (!ad.is_array()) return;
      for (const auto& element : ad.as_array()) {
        if (element.is_object() && element.has_field("AdSelectQuery") && element.has_field("UploadID")) {
          ADUpdateRecord record;
          record.setAdSelectQuery(cloud::unquoted(element.at("AdSelectQuery")));
          record.setUploadID(cloud::unquoted(element.at("UploadID")));
          adUpdates_.push_back(record);
        }
      }
    }
  } catch (const web::json::json_exception& e) {
    cloud::log(cloud::agentLogger(), 5, "ulvor::ulvorlink::DeviceSyncResponse::setUpdatesURL", e.what());
  }
}

bool GetUpdatesResponse::validateResponse() {
  if (!isCode(SRV_GET_UPDT_ACK)) return false;
  setUpdatesURL();
  return true;
}

void GetUpdatesResponse::setUpdatesURL() {
  const auto body = getResponseBody();
  if (!has(body, "Updates")) return;
  const auto updates = body.at("Updates");
  if (!updates.is_array()) return;
  for (const auto& element : updates.as_array()) {
    for (const auto& member : element.as_object()) {  // a non-object raises json_exception
      if (member.first == "UpdatesURL") updatesURL_.push_back(cloud::unquoted(member.second));
    }
  }
}

std::vector<ADUpdateRecord> GetADQueryResponse::getADUpdates() const {
  std::vector<ADUpdateRecord> records;
  const auto body = getResponseBody();
  const auto ad = body.at("AdUpdates");  // absent: json_exception
  if (ad.is_null() || !ad.is_array()) return records;
  for (const auto& element : ad.as_array()) {
    if (!element.is_object()) continue;
    if (!element.has_field("UpdateSchedulerId") || !element.has_field("UploadID") ||
        !element.has_field("AdSelectQuery") || !element.has_field("ADGroupID"))
      continue;
    ADUpdateRecord record;
    record.setAdSelectQuery(cloud::unquoted(element.at("AdSelectQuery")));
    record.setUploadID(cloud::unquoted(element.at("UploadID")));
    record.setADGroupID(cloud::unquoted(element.at("ADGroupID")));
    record.setUpdateSchedulerId(cloud::unquoted(element.at("UpdateSchedulerId")));
    records.push_back(record);
  }
  return records;
}

int HeartBeatResponse1::getTimerValue() const {
  int value = 7200;
  const auto body = getResponseBody();
  if (has(body, "TimeInterval")) value = std::stoi(body.at("TimeInterval").serialize(), nullptr, 10);
  cloud::log(cloud::agentLogger(), 2, "ulvor::ulvorlink::HeartBeatResponse1::getTimerValue",
             "Heartbeat timer value: " + std::to_string(value) + " Second");
  return value;
}

std::string VoicePromptResponse::getVPFileName() const {
  const auto body = getResponseBody();
  return has(body, "VPFileName") ? cloud::unquoted(body.at("VPFileName")) : std::string();
}

}  // namespace ulvor::ulvorlink
