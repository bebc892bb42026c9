#pragma once
// The request models of the cloud endpoints: each reads what it needs from the caller's
// JSON text and writes the request body (keys in ascending order, as web::json keeps
// them). Models live on the stack of one endpoint call; the loggers they hold are the
// agent's shared one. Constructors that are said to log JSON errors keep what they read
// before the error; the others raise web::json::json_exception.
#include <cpprest/http_msg.h>
#include <cpprest/json.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CoreUtil/ILogHub.h"
#include "HttpGate/HttpResp.h"

namespace ulvor::ulvorlink {

// One device as the cloud knows it.
class DeviceInfo {
 public:
  DeviceInfo();
  virtual ~DeviceInfo() = default;
  DeviceInfo(const DeviceInfo&) = default;
  DeviceInfo& operator=(const DeviceInfo&) = default;

  // Reads the device object's members in order; a missing or mistyped one is logged and
  // ends the reading, leaving what was read.
  void setParameter(web::json::value device);
  // The full device object (plug-in and sync requests).
  web::json::value toJSON() const;
  // The short device object (unplug request).
  web::json::value toDisconnectJSON() const;

  int getRetryCount() const { return RetryCount; }
  int getSupportStatus() const { return SupportStatus; }
  std::string getIDVendor() const { return IDVendor; }
  std::string getDeviceID() const { return DeviceID; }
  std::string getIProduct() const { return IProduct; }
  std::string getIDProduct() const { return IDProduct; }
  std::string getBtName() const { return BtName; }
  std::string getFWVersion() const { return FWVersion; }
  std::string getISerialNo() const { return ISerialNo; }
  std::string getBaseDeviceID() const { return BaseDeviceID; }
  std::string getDeviceAddress() const { return DeviceAddress; }
  std::string getVpLanguage() const { return VpLanguage; }
  std::string getVpVersion() const { return VpVersion; }
  web::json::value getConfigSettings() const { return ConfigSettings; }
  void setIDVendor(const std::string& v) { IDVendor = v; }
  void setDeviceID(const std::string& v) { DeviceID = v; }
  void setIProduct(const std::string& v) { IProduct = v; }
  void setIDProduct(const std::string& v) { IDProduct = v; }
  void setBtName(const std::string& v) { BtName = v; }
  void setFWVersion(const std::string& v) { FWVersion = v; }
  void setISerialNo(const std::string& v) { ISerialNo = v; }
  void setBaseDeviceID(const std::string& v) { BaseDeviceID = v; }
  void setDeviceAddress(const std::string& v) { DeviceAddress = v; }
  void setVpLanguage(const std::string& v) { VpLanguage = v; }
  void setVpVersion(const std::string& v) { VpVersion = v; }
  void setConfigSettings(const web::json::value& v) { ConfigSettings = v; }

 protected:
  std::shared_ptr<ILogHub> logger;
  int RetryCount = 0;
  int SupportStatus = 0;
  std::string IDVendor, DeviceID, IProduct, IDProduct, BtName, FWVersion, ISerialNo, BaseDeviceID,
      DeviceAddress, VpLanguage, VpVersion;
  web::json::value ConfigSettings;
};

class DevicePluginData : public DeviceInfo {
 public:
  // Raises json_exception for text that is not JSON or lacks "DeviceInfo" or "IPAddress".
  DevicePluginData(const char* text, std::size_t length);
  void setIpAddress(const std::string& address) { IpAddress = address; }
  web::json::value toJSON(const std::string& tenantID) const;

 private:
  std::string IpAddress;
};

class DeviceUnpluginData : public DeviceInfo {
 public:
  DeviceUnpluginData();
  DeviceUnpluginData(const char* text, std::size_t length);
  web::json::value toJSON(const std::string& tenantID) const;

 private:
  std::shared_ptr<ILogHub> unplugLogger;
};

class DeviceSyncData {
 public:
  DeviceSyncData();
  DeviceSyncData(const char* text, std::size_t length);
  void setIpAddress(const std::string& address) { IpAddress = address; }
  std::vector<DeviceInfo> getDevices() const { return devices; }
  web::json::value toJSON(const std::string& tenantID) const;

 private:
  std::vector<DeviceInfo> devices;
  std::string IpAddress;
  std::shared_ptr<ILogHub> logger;
};

// The connection-type request carries the caller's device details unchanged.
struct DeviceConnectionTypeModel {
  web::json::value toJSON(const std::string& tenantID, const web::json::value& deviceDetails) const;
};

// One status entry: {"Status": "Success"|"Failed", "UpdateSchedulerId", "UploadID"}.
class UpdateStatusDetail {
 public:
  UpdateStatusDetail(int uploadID, int updateSchedulerId, bool success);
  web::json::value toJSON() const;
  int UploadID;
  int UpdateSchedulerId;
  bool success;

 private:
  std::shared_ptr<ILogHub> logger;
};

class ConfigStatusDetail {
 public:
  ConfigStatusDetail(int uploadID, int updateSchedularID, bool success);
  web::json::value toJSON() const;

 private:
  std::shared_ptr<ILogHub> logger;

 public:
  int UploadID;
  int UpdateSchedularID;
  bool success;
};

// The cancelled updates the agent received; body under "CancelledDetails".
class CancelReceivedStatus {
 public:
  CancelReceivedStatus();
  CancelReceivedStatus(const char* text, std::size_t length);
  web::json::value toJSON() const;
  std::vector<UpdateStatusDetail> details() const { return list; }

 private:
  std::vector<UpdateStatusDetail> list;
  std::shared_ptr<ILogHub> logger;
};

// The downloads that ended; body under "DownloadDetails".
class DownloadStatus {
 public:
  DownloadStatus();
  DownloadStatus(const char* text, std::size_t length);
  void appendDetails(const std::map<int, UpdateStatusDetail>& details);
  web::json::value toJSON() const;
  std::vector<UpdateStatusDetail> details() const { return list; }

 private:
  std::vector<UpdateStatusDetail> list;
  std::shared_ptr<ILogHub> logger;
};

// The device configurations applied; command and entry key come from the caller.
class DeviceConfigurationStatus {
 public:
  DeviceConfigurationStatus(const char* text, std::size_t length);
  web::json::value toJSON(const std::string& command, const std::string& detailsKey) const;

 private:
  std::vector<ConfigStatusDetail> list;
  std::shared_ptr<ILogHub> logger;
};

struct GetUpdates {
  void setTenantID(const std::string& id) { TenantID = id; }
  web::json::value toJSON() const;
  std::string TenantID;
};

struct GetADQuery {
  void setTenantID(const std::string& id) { TenantID = id; }
  web::json::value toJSON() const;
  std::string TenantID;
};

struct GetCancelUpdates {
  web::json::value toJSON(const std::string& tenantID) const;
};

struct GetAllUpdates {
  web::json::value toJSON(const std::string& tenantID) const;
};

struct CCConfigData {
  void setSoftPhoneSettings(const char* text, std::size_t length) { SoftPhoneSettings.assign(text ? text : "", text ? length : 0); }
  void setTenantID(const std::string& id) { TenantID = id; }
  // Raises json_exception when the settings text is not JSON.
  web::json::value toJSON() const;
  std::string SoftPhoneSettings;
  std::string TenantID;
};

class HeartBeatData {
 public:
  HeartBeatData(const char* text, std::size_t length, const std::string& tenantID);
  web::json::value toJSON() const;

 private:
  web::json::value AgentDetails;
  std::string TenantID;
  std::shared_ptr<ILogHub> logger;
};

class VoicePromptInfo {
 public:
  VoicePromptInfo(const std::string& tenantID, const char* text, std::size_t length);
  web::json::value toJSON() const;

 private:
  std::string TenantID, DeviceName, DeviceVersion, RequiredVP;
  std::shared_ptr<ILogHub> logger;
};

class RegisterData {
 public:
  RegisterData(const char* text, std::size_t length);
  web::json::value toJSON() const;

 private:
  std::string TenantID;
  web::json::value AgentDetails, UserDetails, MachineDetails;
  std::shared_ptr<ILogHub> logger;
};

// The agent and user details update; raises json_exception for a missing member.
class UpdateUserDetailsRequest {
 public:
  UpdateUserDetailsRequest(const char* text, std::size_t length);
  web::http::http_request getRequest(const std::string& token);

 private:
  web::http::http_request request;
  web::json::value AgentDetails, UserDetails, uniqueMachineID;
};

class UpdateADStatusData {
 public:
  UpdateADStatusData(const char* text, std::size_t length, const std::string& tenantID);
  web::json::value toJSON() const;
  std::vector<ADUpdateRecord> records() const { return adUpdates; }

 private:
  std::vector<ADUpdateRecord> adUpdates;
  std::string TenantID;
  std::shared_ptr<ILogHub> logger;
};

struct CallDurationModel {
  web::json::value toJSON(const std::string& tenantID, const web::json::value& details) const;
};

struct SoftPhoneDetailsModel {
  web::json::value toJSON(const std::string& tenantID, const web::json::value& brands) const;
};

class CUpdateDeviceConfigDetails {
 public:
  CUpdateDeviceConfigDetails(const char* text, std::size_t length);
  web::json::value toJSON(const std::string& tenantID) const;

 private:
  int UploadID = 0;
  std::string DeviceID, Status;
  std::vector<web::json::value> Reasons;
  int UpdateSchedulerID = 0;
  std::shared_ptr<ILogHub> logger;
};

// The update-status report; raises json_exception for malformed text. TenantID comes
// from the configuration store when the body is built.
class UpdateStatusData {
 public:
  UpdateStatusData(const char* text, std::size_t length);
  web::json::value toJSON() const;

 private:
  int UploadID = 0;
  std::string DeviceID, Updatestatus, Reason;
  int UpdateSchedularID = 0;
};

// The zipped logs as one octet-stream body; no token header (it is in the path).
class UploadLogRequest {
 public:
  explicit UploadLogRequest(std::vector<unsigned char> bytes) : bytes(std::move(bytes)) {}
  web::http::http_request getRequest();

 private:
  web::http::http_request request;
  std::vector<unsigned char> bytes;
};

// {"reason", "status"}; no token header.
class UploadLogAckRequest {
 public:
  explicit UploadLogAckRequest(std::string status) : status(std::move(status)) {}
  web::http::http_request getRequest(const std::string& reason);

 private:
  web::http::http_request request;
  std::string status;
};

}  // namespace ulvor::ulvorlink
