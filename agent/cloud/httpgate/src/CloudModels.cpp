#include "HttpGate/CloudModels.h"

#include "CloudLog.h"
#include "HttpGate/CloudConfStore.h"
#include "HttpGate/CloudRequest.h"

namespace ulvor::ulvorlink {

using web::json::value;

namespace {
value str(const std::string& s) { return value::string(s); }
value arrayOrNull(std::vector<value> items) {
  // A list that is empty goes out as null, not as [].
  if (items.empty()) return value::null();
  return value::array(std::move(items));
}
}  // namespace

DeviceInfo::DeviceInfo() : logger(cloud::agentLogger()) {}

void DeviceInfo::setParameter(value device) {
  try {
    IDVendor = device.at("IDVendor").as_string();
    DeviceID = device.at("DeviceID").as_string();
    IProduct = device.at("IProduct").as_string();
    BtName = device.at("BtName").as_string();
    IDProduct = device.at("IDProduct").as_string();
    FWVersion = device.at("FWVersion").as_string();
    ISerialNo = device.at("ISerialNo").as_string();
    BaseDeviceID = device.at("BaseDeviceID").as_string();
    DeviceAddress = device.at("DeviceAddress").as_string();
    VpLanguage = device.at("VpLanguage").as_string();
    VpVersion = device.at("VpVersion").as_string();
    RetryCount = device.at("RetryCount").as_integer();
    SupportStatus = device.at("SupportStatus").as_integer();
    ConfigSettings = device.at("ConfigSettings");
  } catch (const web::json::json_exception& e) {
    cloud::log(logger, 5, "ulvor::ulvorlink::DeviceInfo::setParameter", e.what());
  }
}

value DeviceInfo::toJSON() const {
  auto out = value::object();
  out["IDVendor"] = str(IDVendor);
  out["DeviceID"] = str(DeviceID);
  out["IProduct"] = str(IProduct);
  out["IDProduct"] = str(IDProduct);
  out["FWVersion"] = str(FWVersion);
  out["ISerialNo"] = str(ISerialNo);
  out["BaseDeviceID"] = str(BaseDeviceID);
  out["ConfigSettings"] = ConfigSettings;
  out["DeviceAddress"] = str(DeviceAddress);
  out["BtName"] = str(BtName);
  out["BtEncodeFormat"] = str("string");
  out["VpLanguage"] = str(VpLanguage);
  out["VpVersion"] = str(VpVersion);
  out["SupportStatus"] = str(std::to_string(SupportStatus));
  return out;
}

value DeviceInfo::toDisconnectJSON() const {
  auto out = value::object();
  out["IDVendor"] = str(IDVendor);
  out["DeviceID"] = str(DeviceID);
  out["IDProduct"] = str(IDProduct);
  out["ISerialNo"] = str(ISerialNo);
  out["IProduct"] = str(IProduct);
  out["BaseDeviceID"] = str(BaseDeviceID);
  out["DeviceAddress"] = str(DeviceAddress);
  out["BtName"] = str(BtName);
  out["BtEncodeFormat"] = str("string");
  return out;
}

DevicePluginData::DevicePluginData(const char* text, std::size_t length) {
  const auto root = cloud::parseText(text, length);
  DeviceInfo device;
  device.setParameter(root.at("DeviceInfo"));
  static_cast<DeviceInfo&>(*this) = device;
  IpAddress = root.at("IPAddress").as_string();
}

value DevicePluginData::toJSON(const std::string& tenantID) const {
  auto out = value::object();
  out["Command"] = str("APP_DVC_CON_REQ");
  out["DeviceDetails"] = DeviceInfo::toJSON();
  out["TenantID"] = str(tenantID);
  out["IpAddress"] = str(IpAddress);
  return out;
}

DeviceUnpluginData::DeviceUnpluginData() : unplugLogger(cloud::agentLogger()) {}

DeviceUnpluginData::DeviceUnpluginData(const char* text, std::size_t length) : unplugLogger(cloud::agentLogger()) {
  try {
    const auto root = cloud::parseText(text, length);
    DeviceInfo device;
    device.setParameter(root.at("DeviceInfo"));
    static_cast<DeviceInfo&>(*this) = device;
  } catch (const web::json::json_exception& e) {
    cloud::log(unplugLogger, 5, "ulvor::ulvorlink::DeviceUnpluginData::DeviceUnpluginData", e.what());
  }
}

value DeviceUnpluginData::toJSON(const std::string& tenantID) const {
  auto out = value::object();
  out["Command"] = str("APP_DVC_DSCON_REQ");
  out["DeviceDetails"] = toDisconnectJSON();
  out["TenantID"] = str(tenantID);
  return out;
}

DeviceSyncData::DeviceSyncData() : logger(cloud::agentLogger()) {}

DeviceSyncData::DeviceSyncData(const char* text, std::size_t length) : logger(cloud::agentLogger()) {
  try {
    const auto root = cloud::parseText(text, length);
    const auto list = root.at("DeviceInfo");
    if (!list.is_array()) throw web::json::json_exception("DeviceInfo is not an array");
    for (const auto& element : list.as_array()) {
      DeviceInfo device;
      device.setParameter(element);
      devices.push_back(device);
    }
    IpAddress = root.at("IPAddress").as_string();
  } catch (const web::json::json_exception& e) {
    cloud::log(logger, 5, "ulvor::ulvorlink::DeviceSyncData::DeviceSyncData", e.what());
  }
}

value DeviceSyncData::toJSON(const std::string& tenantID) const {
  std::vector<value> items;
  for (const auto& device : devices) items.push_back(device.toJSON());
  auto out = value::object();
  out["Command"] = str("APP_DVC_SYNC_REQ");
  out["DeviceDetails"] = arrayOrNull(std::move(items));
  out["TenantID"] = str(tenantID);
  out["IpAddress"] = str(IpAddress);
  return out;
}

value DeviceConnectionTypeModel::toJSON(const std::string& tenantID, const value& deviceDetails) const {
  auto out = value::object();
  out["Command"] = str("APP_DVC_CONTYPE_REQ");
  out["TenantID"] = str(tenantID);
  out["DeviceDetails"] = deviceDetails;
  return out;
}

UpdateStatusDetail::UpdateStatusDetail(int uploadID, int updateSchedulerId, bool success)
    : UploadID(uploadID), UpdateSchedulerId(updateSchedulerId), success(success), logger(cloud::agentLogger()) {}

value UpdateStatusDetail::toJSON() const {
  auto out = value::object();
  out["UploadID"] = value::number(UploadID);
  out["UpdateSchedulerId"] = value::number(UpdateSchedulerId);
  out["Status"] = str(success ? "Success" : "Failed");
  return out;
}

ConfigStatusDetail::ConfigStatusDetail(int uploadID, int updateSchedularID, bool success)
    : logger(cloud::agentLogger()), UploadID(uploadID), UpdateSchedularID(updateSchedularID), success(success) {}

value ConfigStatusDetail::toJSON() const {
  auto out = value::object();
  out["UploadID"] = value::number(UploadID);
  out["UpdateSchedulerId"] = value::number(UpdateSchedularID);
  out["Status"] = str(success ? "Success" : "Failed");
  return out;
}

namespace {
// Reads [{"UploadID", "UpdateSchedulerId", "Status"}, ...]; "Status" counts as success
// only when it is exactly "Success".
void readStatusList(const char* text, std::size_t length, std::vector<UpdateStatusDetail>& list,
                    const std::shared_ptr<ILogHub>& logger, const char* context) {
  try {
    const auto root = cloud::parseText(text, length);
    const std::size_t count = root.is_array() ? root.size() : (root.is_object() ? root.size() : 0);
    for (std::size_t i = 0; i < count; ++i) {
      const auto element = root.at(i);
      const int upload = element.at("UploadID").as_integer();
      const int scheduler = element.at("UpdateSchedulerId").as_integer();
      const bool success = element.at("Status").as_string() == "Success";
      list.emplace_back(upload, scheduler, success);
    }
  } catch (const web::json::json_exception& e) {
    cloud::log(logger, 5, context, e.what());
  }
}

value statusBody(const char* command, const char* key, const std::vector<UpdateStatusDetail>& list) {
  std::vector<value> items;
  for (const auto& d : list) items.push_back(d.toJSON());
  auto out = value::object();
  out["Command"] = str(command);
  out[key] = arrayOrNull(std::move(items));
  out["TenantID"] = str(CloudConfStoreAccess::tenantId());
  return out;
}
}  // namespace

CancelReceivedStatus::CancelReceivedStatus() : logger(cloud::agentLogger()) {}

CancelReceivedStatus::CancelReceivedStatus(const char* text, std::size_t length) : logger(cloud::agentLogger()) {
  readStatusList(text, length, list, logger, "ulvor::ulvorlink::CancelReceivedStatus::CancelReceivedStatus");
}

value CancelReceivedStatus::toJSON() const { return statusBody("APP_UPDT_CANCEL_ACK_REQ", "CancelledDetails", list); }

DownloadStatus::DownloadStatus() : logger(cloud::agentLogger()) {}

DownloadStatus::DownloadStatus(const char* text, std::size_t length) : logger(cloud::agentLogger()) {
  readStatusList(text, length, list, logger, "ulvor::ulvorlink::DownloadStatus::DownloadStatus");
}

void DownloadStatus::appendDetails(const std::map<int, UpdateStatusDetail>& details) {
  for (const auto& entry : details) list.push_back(entry.second);
}

value DownloadStatus::toJSON() const { return statusBody("APP_DOWNLOAD_ACK", "DownloadDetails", list); }

DeviceConfigurationStatus::DeviceConfigurationStatus(const char* text, std::size_t length)
    : logger(cloud::agentLogger()) {
  try {
    const auto root = cloud::parseText(text, length);
    const auto data = root.at("ConfigData");
    if (!data.is_array()) throw web::json::json_exception("ConfigData is not an array");
    for (const auto& element : data.as_array()) {
      const bool success = element.at("Status").as_bool();
      const int scheduler = element.at("UpdateSchedularID").as_integer();
      const int upload = element.at("UploadID").as_integer();
      list.emplace_back(upload, scheduler, success);
    }
  } catch (const web::json::json_exception& e) {
    cloud::log(logger, 5, "ulvor::ulvorlink::DeviceConfigurationStatus::DeviceConfigurationStatus", e.what());
  }
}

value DeviceConfigurationStatus::toJSON(const std::string& command, const std::string& detailsKey) const {
  auto out = value::object();
  try {
    out["Command"] = str(command);
    std::vector<value> items;
    for (const auto& d : list) items.push_back(d.toJSON());
    out[detailsKey] = arrayOrNull(std::move(items));
    out["TenantID"] = str(CloudConfStoreAccess::tenantId());
  } catch (const web::json::json_exception& e) {
    cloud::log(logger, 5, "ulvor::ulvorlink::DeviceConfigurationStatus::toJSON", e.what());
  }
  return out;
}

value GetUpdates::toJSON() const {
  auto out = value::object();
  out["Command"] = str("APP_GET_UPDT_REQ");
  out["TenantID"] = str(TenantID);
  out["UpdateEncodeFormat"] = str("string");
  return out;
}

value GetADQuery::toJSON() const {
  auto out = value::object();
  out["Command"] = str("APP_GET_ADQUERY_REQ");
  out["TenantID"] = str(TenantID);
  return out;
}

value GetCancelUpdates::toJSON(const std::string& tenantID) const {
  auto out = value::object();
  out["Command"] = str("APP_GET_CANCEL_UPDT_REQ");
  out["TenantID"] = str(tenantID);
  return out;
}

value GetAllUpdates::toJSON(const std::string& tenantID) const {
  auto out = value::object();
  out["Command"] = str("APP_GET_ALL_UPDT_REQ");
  out["TenantID"] = str(tenantID);
  out["UpdateEncodeFormat"] = str("string");
  return out;
}

value CCConfigData::toJSON() const {
  auto out = value::object();
  out["Command"] = str("APP_CC_CONFIG_UPDATE_REQ");
  out["TenantID"] = str(TenantID);
  out["SoftPhoneSettings"] = value::parse(SoftPhoneSettings);
  return out;
}

HeartBeatData::HeartBeatData(const char* text, std::size_t length, const std::string& tenantID)
    : logger(cloud::agentLogger()) {
  try {
    const auto root = cloud::parseText(text, length);
    AgentDetails = root.at("AgentDetails");
    TenantID = tenantID;
  } catch (const web::json::json_exception& e) {
    cloud::log(logger, 5, "ulvor::ulvorlink::HeartBeatData::HeartBeatData", e.what());
  }
}

value HeartBeatData::toJSON() const {
  auto out = value::object();
  out["Command"] = str("APP_HB_REQ");
  out["TenantID"] = str(TenantID);
  out["AgentDetails"] = AgentDetails;
  return out;
}

VoicePromptInfo::VoicePromptInfo(const std::string& tenantID, const char* text, std::size_t length)
    : TenantID(tenantID), logger(cloud::agentLogger()) {
  try {
    const auto root = cloud::parseText(text, length);
    DeviceName = root.at("DeviceName").as_string();
    DeviceVersion = root.at("DeviceVersion").as_string();
    RequiredVP = root.at("RequiredVP").as_string();
  } catch (const web::json::json_exception& e) {
    cloud::log(logger, 5, "ulvor::ulvorlink::VoicePromptInfo::VoicePromptInfo", e.what());
  }
}

value VoicePromptInfo::toJSON() const {
  auto out = value::object();
  out["Command"] = str("APP_GET_VPFILENAME_REQ");
  out["TenantID"] = str(TenantID);
  out["DeviceName"] = str(DeviceName);
  out["DeviceVersion"] = str(DeviceVersion);
  out["ReqVPLang"] = str(RequiredVP);
  return out;
}

RegisterData::RegisterData(const char* text, std::size_t length) : logger(cloud::agentLogger()) {
  try {
    const auto root = cloud::parseText(text, length);
    TenantID = root.at("TenantID").as_string();
    AgentDetails = root.at("AgentDetails");
    UserDetails = root.at("UserDetails");
    MachineDetails = root.at("MachineDetails");
  } catch (const web::json::json_exception& e) {
    cloud::log(logger, 5, "ulvor::ulvorlink::RegisterData::RegisterData", e.what());
  }
}

value RegisterData::toJSON() const {
  auto out = value::object();
  out["Command"] = str("APP_AGT_REGN_REQ");
  out["TenantID"] = str(TenantID);
  out["AgentDetails"] = AgentDetails;
  out["MachineDetails"] = MachineDetails;
  out["UserDetails"] = UserDetails;
  return out;
}

UpdateUserDetailsRequest::UpdateUserDetailsRequest(const char* text, std::size_t length) {
  const auto root = cloud::parseText(text, length);
  AgentDetails = root.at("AgentDetails");
  UserDetails = root.at("UserDetails");
  uniqueMachineID = root.at("uniqueMachineID");
}

web::http::http_request UpdateUserDetailsRequest::getRequest(const std::string& token) {
  auto body = value::object();
  body["Command"] = str("APP_AGT_UPDT_REQ");
  body["AgentDetails"] = AgentDetails;
  body["UserDetails"] = UserDetails;
  body["uniqueMachineID"] = uniqueMachineID;
  request.headers().remove("Token");
  request.headers().add("Token", token);
  setBodyText(request, body.serialize(), "application/json");
  return request;
}

UpdateADStatusData::UpdateADStatusData(const char* text, std::size_t length, const std::string& tenantID)
    : TenantID(tenantID), logger(cloud::agentLogger()) {
  try {
    const auto root = cloud::parseText(text, length);
    if (!root.is_object() || !root.has_field("ADUpdates")) return;
    for (const auto& element : root.at("ADUpdates").as_array()) {
      ADUpdateRecord record;
      record.setUploadID(element.at("UploadId").as_string());
      record.setUserStatus(element.at("UserStatus").as_string());
      record.setUpdateSchedulerId(element.at("UpdateSchedulerId").as_string());
      adUpdates.push_back(record);
    }
  } catch (const web::json::json_exception& e) {
    cloud::log(logger, 5, "ulvor::ulvorlink::UpdateADStatusData::UpdateADStatusData", e.what());
  }
}

value UpdateADStatusData::toJSON() const {
  auto items = value::array();
  for (std::size_t i = 0; i < adUpdates.size(); ++i) items[i] = adUpdates[i].toJson();
  auto out = value::object();
  out["Command"] = str("APP_ADQUERY_ACK");
  out["AdUpdateStatusDetails"] = items;
  out["TenantID"] = str(TenantID);
  return out;
}

value CallDurationModel::toJSON(const std::string& tenantID, const value& details) const {
  auto out = value::object();
  out["Command"] = str("APP_CALLDURATION_UPDATE_REQ");
  out["TenantID"] = str(tenantID);
  out["CallDurationDetails"] = details;
  return out;
}

value SoftPhoneDetailsModel::toJSON(const std::string& tenantID, const value& brands) const {
  auto out = value::object();
  out["Command"] = str("APP_SOFTPHONE_UPDATE_REQ");
  out["TenantID"] = str(tenantID);
  out["SoftPhoneBrands"] = brands;
  return out;
}

CUpdateDeviceConfigDetails::CUpdateDeviceConfigDetails(const char* text, std::size_t length)
    : logger(cloud::agentLogger()) {
  try {
    const auto root = cloud::parseText(text, length);
    DeviceID = root.at("DeviceID").as_string();
    UploadID = root.at("UploadID").as_integer();
    UpdateSchedulerID = root.at("UpdateSchedulerID").as_integer();
    Status = root.at("Status").as_string();
    const auto reasons = root.at("Reason");
    if (reasons.is_array())
      for (const auto& r : reasons.as_array()) Reasons.push_back(r);
  } catch (const web::json::json_exception& e) {
    cloud::log(logger, 5, "ulvor::ulvorlink::CUpdateDeviceConfigDetails::CUpdateDeviceConfigDetails", e.what());
  }
}

value CUpdateDeviceConfigDetails::toJSON(const std::string& tenantID) const {
  auto reasons = value::array();
  for (std::size_t i = 0; i < Reasons.size(); ++i) reasons[i] = Reasons[i];
  auto details = value::object();
  details["DeviceID"] = str(DeviceID);
  details["Reason"] = str(reasons.serialize());
  details["Status"] = str(Status);
  details["UpdateSchedulerId"] = value::number(UpdateSchedulerID);
  details["UploadID"] = value::number(UploadID);
  auto out = value::object();
  out["Command"] = str("APP_CONFIG_UPDT_ACK_REQ");
  out["TenantID"] = str(tenantID);
  out["UpdateDetails"] = details;
  return out;
}

UpdateStatusData::UpdateStatusData(const char* text, std::size_t length) {
  const auto root = cloud::parseText(text, length);
  UploadID = root.at("UploadID").as_integer();
  DeviceID = root.at("DeviceID").as_string();
  Updatestatus = root.at("Updatestatus").as_string();
  Reason = root.at("Reason").as_string();
  UpdateSchedularID = root.at("UpdateSchedularID").as_integer();
}

value UpdateStatusData::toJSON() const {
  auto details = value::object();
  details["UploadID"] = value::number(UploadID);
  details["DeviceID"] = str(DeviceID);
  details["Status"] = str(Updatestatus);
  details["Reason"] = str(Reason);
  details["UpdateSchedulerId"] = value::number(UpdateSchedularID);
  auto out = value::object();
  out["UpdateDetails"] = details;
  out["TenantID"] = str(CloudConfStoreAccess::tenantId());
  out["Command"] = str("APP_UPDT_ACK");
  return out;
}

web::http::http_request UploadLogRequest::getRequest() {
  request.headers().set_content_type("application/octet-stream");
  request.set_body(bytes);
  request.headers().set_content_length(bytes.size());
  return request;
}

web::http::http_request UploadLogAckRequest::getRequest(const std::string& reason) {
  auto body = value::object();
  body["status"] = str(status);
  body["reason"] = str(reason);
  setBodyText(request, body.serialize(), "application/json");
  return request;
}

}  // namespace ulvor::ulvorlink
