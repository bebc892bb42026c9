#pragma once
// The cloud service's answer to one request: the HTTP response, its JSON body (read
// once, at construction) and the acknowledge code named by the body's "Command". Lives
// for one endpoint call on the calling thread; not shared between threads.
#include <cpprest/http_msg.h>
#include <cpprest/json.h>

#include <map>
#include <string>

namespace ulvor::ulvorlink {

// The service's acknowledge codes; 14, 29 and 30 do not exist.
enum AckCode : int {
  SRV_AGT_REGD_ACK = 1,
  SRV_AGT_FAILED_ACK = 2,
  SRV_HB_ACK = 3,
  SRV_HB_FAILED_ACK = 4,
  SRV_DVC_CON_ACK = 5,
  SRV_DVC_FAILED_ACK = 6,
  SRV_DVC_DSCON_ACK = 7,
  SRV_DVC_DSCON_FAILED_ACK = 8,
  SRV_ADUPDT_ACK = 9,
  SRV_UPDT_SUCCESS_ACK = 10,
  SRV_UPDT_FAILED_ACK = 11,
  SRV_DVC_SYNC_ACK = 12,
  SRV_DVC_SYNC_FAILED_ACK = 13,
  SRV_ADQUERY_ACK = 15,
  SRV_ADQUERY_FAILED_ACK = 16,
  SRV_GET_UPDT_ACK = 17,
  SRV_GET_UPDT_FAILED_ACK = 18,
  SRV_DOWNLOAD_SUCCESS_ACK = 19,
  SRV_DOWNLOAD_FAILED_ACK = 20,
  SRV_CONFIG_SUCCESS_ACK = 21,
  SRV_CONFIG_FAILED_ACK = 22,
  SRV_CONFIG_UPDT_SUCCESS_ACK = 23,
  SRV_CONFIG_UPDT_FAILED_ACK = 24,
  SRV_CONFIG_CANCEL_SUCCESS_ACK = 25,
  SRV_CONFIG_CANCEL_FAILED_ACK = 26,
  SRV_GET_CANCEL_UPDT_ACK = 27,
  SRV_GET_CANCEL_UPDT_FAILED_ACK = 28,
  SRV_CC_CONFIG_UPDATE_SUCCESS_ACK = 31,
  SRV_CCCONFIG_FAILED_ACK = 32,
  SRV_GET_VPFILENAME_SUCCESS_ACK = 33,
  SRV_GET_VPFILENAME_FAILED_ACK = 34,
  SRV_SOFTPHONE_UPDATE_SUCCESS_ACK = 35,
  SRV_SOFTPHONE_UPDATE_FAILED_ACK = 36,
  SRV_USER_UPDATE_SUCCESS_ACK = 37,
  SRV_USER_UPDATE_FAILED_ACK = 38,
  SRV_CALLDURATION_UPDATE_SUCCESS_ACK = 39,
  SRV_CALLDURATION_UPDATE_FAILED_ACK = 40,
  SRV_GET_ALL_UPDT_ACK = 41,
  SRV_GET_ALL_UPDT_FAILED_ACK = 42,
  SRV_AGENT_LOG_UPLOAD_SUCCESS_ACK = 43,
  SRV_AGENT_LOG_UPLOAD_ACK_FAILED_ACK = 44,
  SRV_DVC_CONTYPE_ACK = 45,
  SRV_DVC_CONTYPE_FAILED_ACK = 46,
  NOTKNOWN = 47,  // also the code of any text the table does not hold
};

// The acknowledge texts and their codes, one row each.
struct AckEntry {
  const char* text;
  int code;
};
extern const AckEntry kAckTable[44];

class HttpResp {
 public:
  // Reads the whole JSON body (blocking); the library's exceptions leave the constructor
  // when the body is not JSON or its reading fails.
  explicit HttpResp(const web::http::http_response& response);
  virtual ~HttpResp() = default;
  HttpResp(const HttpResp&) = default;
  HttpResp& operator=(const HttpResp&) = default;

  virtual void parseResponse(const web::http::http_response& response);
  // True exactly for 200 and 201.
  virtual bool validateResponseStatus() const;
  virtual web::http::status_code getResponseStatus() const;

  // Sets the code from the body's "Command"; a body without it leaves the code as it was.
  void readCommand();
  int getCommandCode() const { return commandCode_; }
  // "Message" of every element of "Errors" (else "ErrorsMessage"), each followed by ';'.
  std::string getErrorMessage() const;
  web::json::value getResponseBody() const { return body_; }
  web::http::http_response& getHttpResponse() { return response_; }

 protected:
  // True when the code is the endpoint's accepted one.
  bool isCode(int expected) const { return commandCode_ == expected; }

 private:
  web::http::http_response response_;
  web::json::value body_;
  // Starts at NOTKNOWN: an answer without "Command" names no known acknowledge.
  int commandCode_ = NOTKNOWN;
  std::map<std::string, int> ackTable_;
};

// One directory-group (AD) update: what a query names and what the agent reports back.
class ADUpdateRecord {
 public:
  std::string getUploadID() const { return uploadID_; }
  std::string getAdSelectQuery() const { return adSelectQuery_; }
  std::string getADGroupID() const { return adGroupID_; }
  std::string getUpdateSchedulerId() const { return updateSchedulerId_; }
  std::string getUserStatus() const { return userStatus_; }
  void setUploadID(const std::string& v) { uploadID_ = v; }
  void setAdSelectQuery(const std::string& v) { adSelectQuery_ = v; }
  void setADGroupID(const std::string& v) { adGroupID_ = v; }
  void setUpdateSchedulerId(const std::string& v) { updateSchedulerId_ = v; }
  void setUserStatus(const std::string& v) { userStatus_ = v; }
  // {"UpdateSchedulerId", "UploadID", "UserStatus"} as strings.
  web::json::value toJson() const;

 private:
  std::string uploadID_;
  std::string adSelectQuery_;
  std::string adGroupID_;
  std::string updateSchedulerId_;
  std::string userStatus_;
};

// A response class per endpoint: validateResponse is true for the endpoint's accepted
// code (isSuccess is the same test under the other name the callers use).
#define ULVOR_CLOUD_RESPONSE(Name, Code)                                   \
  class Name : public HttpResp {                                           \
   public:                                                                 \
    explicit Name(const web::http::http_response& r) : HttpResp(r) {}      \
    ~Name() override = default;                                            \
    bool validateResponse() const { return isCode(Code); }                 \
    bool isSuccess() const { return isCode(Code); }                        \
  };

ULVOR_CLOUD_RESPONSE(ccConfigResponse, SRV_CC_CONFIG_UPDATE_SUCCESS_ACK)
ULVOR_CLOUD_RESPONSE(DeviceConnectionTypeResponse, SRV_DVC_CONTYPE_ACK)
ULVOR_CLOUD_RESPONSE(DevicePluginResponse, SRV_DVC_CON_ACK)
ULVOR_CLOUD_RESPONSE(DeviceUnplugResponse1, SRV_DVC_DSCON_ACK)
ULVOR_CLOUD_RESPONSE(DownloadStatusResponse, SRV_DOWNLOAD_SUCCESS_ACK)
ULVOR_CLOUD_RESPONSE(GetAllUpdatesResponse, SRV_GET_ALL_UPDT_ACK)
ULVOR_CLOUD_RESPONSE(GetCancelUpdatesResponse, SRV_GET_CANCEL_UPDT_ACK)
ULVOR_CLOUD_RESPONSE(UpdateADStatusResponse1, SRV_ADQUERY_ACK)
ULVOR_CLOUD_RESPONSE(UpdateCallDurationResponse, SRV_CALLDURATION_UPDATE_SUCCESS_ACK)
ULVOR_CLOUD_RESPONSE(UpdateSoftPhoneDetailsResponse, SRV_SOFTPHONE_UPDATE_SUCCESS_ACK)
ULVOR_CLOUD_RESPONSE(CUpdateStatusResponse, SRV_UPDT_SUCCESS_ACK)
ULVOR_CLOUD_RESPONSE(UpdateUserDetailsResponse, SRV_USER_UPDATE_SUCCESS_ACK)
ULVOR_CLOUD_RESPONSE(GetUploadLogResponse, SRV_AGENT_LOG_UPLOAD_SUCCESS_ACK)
ULVOR_CLOUD_RESPONSE(GetUploadLogAckResponse, SRV_AGENT_LOG_UPLOAD_SUCCESS_ACK)

#undef ULVOR_CLOUD_RESPONSE

// The registration answer: the token comes in the "Token" header, the rest in the body.
class RegisterResponse : public HttpResp {
 public:
  explicit RegisterResponse(const web::http::http_response& r) : HttpResp(r) {}
  bool validateResponse() const { return isCode(SRV_AGT_REGD_ACK); }
  bool isSuccess() const { return validateResponse(); }
  std::string getToken();
  std::string getDeviceInfoUrl() const;
  std::string getDataSetting() const;
  web::json::value getAnonymizePersonalData() const;
};

// The device sync answer also names update URLs and AD queries.
class DeviceSyncResponse : public HttpResp {
 public:
  explicit DeviceSyncResponse(const web::http::http_response& r);
  bool validateResponse() const { return isCode(SRV_DVC_SYNC_ACK); }
  // Fills the URL and AD lists from "DeviceUpdates" and "AdUpdates"; logs JSON errors.
  void setUpdatesURL();
  std::vector<std::string> getUpdatesURL() const { return updatesURL_; }
  std::vector<ADUpdateRecord> getADUpdates() const { return adUpdates_; }

 private:
  std::vector<std::string> unused_;
  std::vector<std::string> updatesURL_;
  std::vector<ADUpdateRecord> adUpdates_;
};

// The update query answer; an accepted answer collects its "UpdatesURL" values.
class GetUpdatesResponse : public HttpResp {
 public:
  explicit GetUpdatesResponse(const web::http::http_response& r) : HttpResp(r) {}
  // Collects the URLs on success (again at every call); a non-object "Updates" element
  // raises web::json::json_exception.
  bool validateResponse();
  void setUpdatesURL();
  std::vector<std::string> getUpdatesURL() const { return updatesURL_; }

 private:
  std::vector<std::string> updatesURL_;
};

class GetADQueryResponse : public HttpResp {
 public:
  explicit GetADQueryResponse(const web::http::http_response& r) : HttpResp(r) {}
  bool validateResponse() const { return isCode(SRV_ADQUERY_ACK); }
  // The complete entries of "AdUpdates"; a body without it raises json_exception.
  std::vector<ADUpdateRecord> getADUpdates() const;
};

class HeartBeatResponse1 : public HttpResp {
 public:
  explicit HeartBeatResponse1(const web::http::http_response& r) : HttpResp(r) {}
  bool validateResponse() const { return isCode(SRV_HB_ACK); }
  // "TimeInterval" in seconds, 7200 when absent; std::invalid_argument or
  // std::out_of_range when it is not a whole 32-bit number.
  int getTimerValue() const;
};

class VoicePromptResponse : public HttpResp {
 public:
  explicit VoicePromptResponse(const web::http::http_response& r) : HttpResp(r) {}
  bool validateResponse() const { return isCode(SRV_GET_VPFILENAME_SUCCESS_ACK); }
  std::string getVPFileName() const;
};

}  // namespace ulvor::ulvorlink
