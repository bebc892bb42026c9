/*
 * Carries the agent's requests to the tenant's cloud and turns the answers into JSON texts for the
 * caller. PostRequest picks a handler by number; a typical handler copies the credentials, builds
 * a request from the caller's text, sends it through exchange and condenses the answer with
 * summarize. The tenant details must be set first, and a successful registration stores the token
 * that later requests carry. Packages take two calls on one thread: ManageDownloadFile keeps the
 * body in a temporary file, and DownloadFile then stores, validates and unpacks it. Credentials
 * and pending downloads each have their own lock.
 */
#include "HttpGate/CManagePostRequest.h"

#include <cpprest/filestream.h>
#include <stdlib.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "CloudLog.h"
#include "HttpGate/AnswerLimit.h"
#include "HttpGate/CloudConfStore.h"
#include "HttpGate/CloudModels.h"
#include "HttpGate/CloudRequest.h"
#include "HttpGate/HttpResp.h"
#include "HttpGate/ProxySetup.h"
#include "platform/savefile/read_file.h"

namespace ulvor::ulvorlink {

namespace fs = std::filesystem;
using web::json::value;
using web::http::http_request;
using web::http::http_response;

namespace {
// PostRequest also returns this text after a system_error or bad_exception that no handler caught,
// so it does not prove that the number was unknown.
constexpr const char* kUnknownType = "Unknown request type ";
constexpr const char* kNoValidator = "Failed to get  IValidatePackageInterface from GetIOCContainer()";

std::string ctx(const char* member) { return std::string("ulvor::ulvorlink::CManagePostRequest::") + member; }

using JsonError = web::json::json_exception;
using SystemError = std::system_error;
using BadException = std::bad_exception;

// Runs f; an exception of one of the listed kinds is logged at level 5 under context and
// gives the empty text. Other kinds leave.
template <class E, class... Rest, class F>
std::string guarded(const std::string& context, const std::shared_ptr<ILogHub>& logger, F&& f) {
  // Each level of the recursion adds one try block, with the first listed kind outermost. Kinds
  // left out of the list pass through: http_exception is not derived from any of the three used
  // here, so a failed transfer leaves the handler and reaches PostRequest.
  try {
    if constexpr (sizeof...(Rest) == 0) {
      return f();
    } else {
      return guarded<Rest...>(context, logger, std::forward<F>(f));
    }
  } catch (const E& e) {
    cloud::log(logger, 5, context, e.what());
    return {};
  }
}

// The result document of an answer. With gateOnStatus an HTTP status other than 200 and
// 201 ends it after "validateResponseStatus"; an unknown command ends it after
// "ResposeCommand"; the body and extra members follow only an accepted answer.
template <class Resp>
value summarize(Resp& resp, bool gateOnStatus, const char* verdictKey, bool withBody, bool verdict,
                const std::function<void(value&)>& extra = {}) {
  // The members present tell the caller how far the answer got. A gated 404 gives just
  // {"validateResponseStatus":false}; a known command with a negative verdict adds the command
  // code, the verdict and ErrorMessage, but no body. The verdict is worked out by the caller
  // before this function runs, so it is evaluated even where the status gate then ends the
  // document.
  auto doc = value::object();
  const bool ok = resp.validateResponseStatus();
  doc["validateResponseStatus"] = value::boolean(ok);
  if (gateOnStatus && !ok) return doc;
  doc["ResposeCommand"] = value::number(resp.getCommandCode());
  if (resp.getCommandCode() == NOTKNOWN) return doc;
  doc[verdictKey] = value::boolean(verdict);
  doc["ErrorMessage"] = value::string(resp.getErrorMessage());
  if (verdict && withBody) doc["ResponseBody"] = resp.getResponseBody();
  if (verdict && extra) extra(doc);
  return doc;
}

// Used for log lines and, in a few handlers, as the result itself; the token header is taken out
// for both.
std::string textForm(http_response& response) { return cloud::withoutTokenHeader(response.to_string()); }
}  // namespace

// The body of one download, streamed into a temporary file as it arrives so that a large
// package never sits in memory; the file goes with the object. It is made by mkstemp and
// held open, and the streams reach it through its descriptor, so that nothing put at its
// name since (a FIFO) is ever opened.
struct CManagePostRequest::KeptDownload {
  // Stays empty until the file has been created, so the destructor removes nothing after a failed
  // creation.
  fs::path file;
  int fd = -1;
  // Opening this path on Linux gives a new open file with its own offset. The reader therefore
  // starts at byte 0 although the writer has moved to the end, and it works only while fd is open.
  std::string opened() const { return "/proc/self/fd/" + std::to_string(fd); }
  ~KeptDownload() {
    if (fd >= 0) ::close(fd);
    // The error-code form of remove does not throw, as a destructor must not.
    std::error_code ec;
    if (!file.empty()) fs::remove(file, ec);
  }
};

// Both objects are used without a null test, so neither may be null.
CManagePostRequest::CManagePostRequest(std::shared_ptr<IHttpGateIntf> transport, std::shared_ptr<IDownloadFile> downloader)
    : transport_(std::move(transport)), logger_(cloud::agentLogger()), downloader_(std::move(downloader)) {}

CManagePostRequest::~CManagePostRequest() = default;

void CManagePostRequest::setToken(const std::string& token) {
  std::lock_guard lock(credentialsMutex_);
  token_ = token;
}

// URL and ID change under one lock, so a request does not combine one tenant's URL with another's
// ID. The transport is told after the lock is released, which keeps foreign code from running
// under it.
void CManagePostRequest::setTenantDetails(const std::string& tenantURL, const std::string& tenantID) {
  {
    std::lock_guard lock(credentialsMutex_);
    tenantURL_ = tenantURL;
    tenantID_ = tenantID;
  }
  transport_->setTenantURL(tenantURL);
}

// Gives a copy of all three values taken at one moment. A handler keeps using that copy until it
// ends, even if a new token arrives while its request is under way.
CManagePostRequest::Credentials CManagePostRequest::credentials() {
  std::lock_guard lock(credentialsMutex_);
  return {token_, tenantURL_, tenantID_};
}

// Numbers 10, 11, 14, 25 and 29 ignore text and length. Three kinds of failure look different to
// the caller: an empty text for an exception that a handler caught, the "Unknown request type "
// text for a system_error or bad_exception that got past it, and a thrown http_exception for a
// failed transfer. Kinds not caught here pass on to the caller.
std::string CManagePostRequest::PostRequest(unsigned int requestType, const char* text, std::size_t length) {
  try {
    switch (requestType) {
      case 2: return ManageAgentRegistration(text, length);
      case 3: return ManageHeartBeat(text, length);
      case 4: return ManageDevicePluginData(text, length);
      case 5: return ManageDeviceUnPlugData(text, length);
      case 6: return ManageDeviceConnectionTypeData(text, length);
      case 7: return ManageADUpdates(text, length);
      case 8: return ManageDeviceUpdateStatus(text, length);
      case 9: return ManageDeviceSyncData(text, length);
      case 10: return ManageGetUpdates();
      case 11: return ManageGetADQuery();
      case 12: return ManageDownloadStatus(text, length);
      case 13: return ManageDownloadFile(text, length);
      case 14: return ManageGetCancelUpdates();
      case 15: return ManageCancelAcknowledge(text, length);
      case 16: return ManageUpdateConfigAck(text, length);
      case 18: return ManageCCConfig(text, length);
      case 20: return ManageSoftPhoneDetails(text, length);
      case 21: return ManageCallDurationReport(text, length);
      case 22: return ManageUserDetails(text, length);
      case 23: return ManageUpdateDeviceConfigAck(text, length);
      case 24: return ManageGetVoicePromptInfo(text, length);
      case 25: return ManageGetAllUpdates();
      case 29: return PostLogsToVurd();
      default:
        cloud::log(logger_, 3, ctx("PostRequest"), kUnknownType);
        return kUnknownType;
    }
  } catch (const web::http::http_exception& e) {
    cloud::log(logger_, 5, ctx("PostRequest"), e.what());
    // Thrown on so that the caller can tell a transfer that failed from an answer that was
    // refused.
    throw;
  } catch (const std::system_error& e) {
    cloud::log(logger_, 5, ctx("PostRequest"), e.what());
  } catch (const std::bad_exception& e) {
    cloud::log(logger_, 5, ctx("PostRequest"), e.what());
  }
  return kUnknownType;
}

namespace {
// Posts and waits for the whole answer, so that its text form and body are complete; an
// answer past the bound fails the request as a broken transfer does.
http_response exchange(IHttpGateIntf& transport, const std::string& url, http_request request) {
  // The limit has to be attached before the request is posted, because it works through the
  // request's progress handler. Copies of an http_request share one state, so the handler also
  // applies to the request moved into post. The call blocks until the whole body has arrived.
  const AnswerLimit limit(request);
  return limit.whole(transport.post(url, std::move(request)));
}
}  // namespace

// Goes out without a token, since this is the request that obtains one. Only the reading of the
// answer is guarded: a JSON error while the registration data is built leaves the method, while
// one in the answer gives an empty text.
std::string CManagePostRequest::ManageAgentRegistration(const char* text, std::size_t length) {
  const auto context = ctx("ManageAgentRegistration");
  const auto creds = credentials();
  // The registration text names the user and the machine; those members stay out of the log.
  cloud::log(logger_, 1, context, "regData : " + cloud::maskPersonalDetails(std::string(text ? text : "", text ? length : 0)));
  RegisterData data(text, length);
  auto request = untokenedJsonRequest(http_request(), data.toJSON());
  const auto url = creds.tenantURL + "/api/agent";
  cloud::log(logger_, 2, context, "URL : " + url);
  auto response = exchange(*transport_, url, request);
  return guarded<JsonError>(context, logger_, [&] {
    RegisterResponse resp(response);
    auto doc = value::object();
    // Unlike summarize with its gate, a bad HTTP status does not end the document here; the
    // command code and the error message are still reported.
    const bool ok = resp.validateResponseStatus();
    cloud::log(logger_, 2, context,
               std::string("validateResponseStatus : ") + (ok ? "1" : "0") + " ResponseStatus: " +
                   std::to_string(resp.getResponseStatus()));
    doc["validateResponseStatus"] = value::boolean(ok);
    resp.readCommand();
    const int code = resp.getCommandCode();
    doc["ResposeCommand"] = value::number(code);
    cloud::log(logger_, 2, context, "getResponseCommand : " + std::to_string(code));
    if (code != NOTKNOWN) {
      // A known command other than the acknowledgement still delivers its error message and
      // settings, with validateResponse false.
      doc["validateResponse"] = value::boolean(code == SRV_AGT_REGD_ACK);
      doc["ErrorMessage"] = value::string(resp.getErrorMessage());
      doc["DataSettings"] = value::string(resp.getDataSetting());
      doc["AnonymizePersonalData"] = resp.getAnonymizePersonalData();
    }
    if (code == SRV_AGT_REGD_ACK) {
      const auto token = resp.getToken();
      doc["ResponseBody"] = resp.getResponseBody();
      // The returned document carries the token in clear text, so callers must not write it to a
      // log as it stands.
      doc["Token"] = value::string(token);
      doc["DeviceInfoURL"] = value::string(resp.getDeviceInfoUrl());
      // Done last: if a member of the answer cannot be read, the exception leaves before this line
      // and the earlier token stays in use.
      setToken(token);
    }
    return doc.serialize();
  });
}

// The tenant ID travels in the model here, so getRequest gets only the token. Handlers that pass
// the ID to getRequest leave it out of their model.
std::string CManagePostRequest::ManageHeartBeat(const char* text, std::size_t length) {
  const auto context = ctx("ManageHeartBeat");
  return guarded<JsonError, SystemError, BadException>(context, logger_, [&] {
    const auto creds = credentials();
    CloudRequest<HeartBeatData> request(HeartBeatData(text, length, creds.tenantID));
    const auto url = creds.tenantURL + "/api/ManageAgent/Heartbeat/";
    cloud::log(logger_, 2, context, "URL : " + url);
    auto response = exchange(*transport_, url, request.getRequest(creds.token));
    cloud::log(logger_, 0, context, "Rest->Response For Heart beat Request: " + textForm(response));
    HeartBeatResponse1 resp(response);
    resp.readCommand();
    // The heartbeat does not gate on the HTTP status.
    return summarize(resp, false, "validateResponse", true, resp.validateResponse(), [&](value& doc) {
             // Runs only for an accepted heartbeat; a refused one has no TimerValue. Both
             // std::invalid_argument and std::out_of_range are logic errors, so an unusable
             // interval leaves the 7200 in place and the heartbeat still counts as accepted.
             int seconds = 7200;
             try {
               seconds = resp.getTimerValue();
             } catch (const std::logic_error& e) {  // not a whole 32-bit number
               cloud::log(logger_, 4, context, std::string("TimeInterval unusable, keeping 7200: ") + e.what());
             }
             doc["TimerValue"] = value::number(seconds);
           })
        .serialize();
  });
}

std::string CManagePostRequest::ManageDevicePluginData(const char* text, std::size_t length) {
  const auto context = ctx("ManageDevicePluginData");
  // JSON errors are not in this list, so one raised while the model is built or the answer is read
  // goes through PostRequest to its caller instead of becoming an empty text.
  return guarded<SystemError, BadException>(context, logger_, [&] {
    const auto creds = credentials();
    CloudRequest<DevicePluginData> request{DevicePluginData(text, length)};
    const auto url = creds.tenantURL + "/api/ManageAgent/DeviceConnect";
    cloud::log(logger_, 2, context, "URL : " + url);
    auto response = exchange(*transport_, url, request.getRequest(creds.token, creds.tenantID));
    cloud::log(logger_, 0, context, "Rest->Response For Device Connect Request:" + textForm(response));
    DevicePluginResponse resp(response);
    resp.readCommand();
    // The body is left out: the caller learns whether the connect was accepted, the command code
    // and the error message.
    return summarize(resp, true, "validateResponse", false, resp.validateResponse()).serialize();
  });
}

// Follows the same path as ManageDevicePluginData, including the status gate and the JSON errors
// that pass through.
std::string CManagePostRequest::ManageDeviceUnPlugData(const char* text, std::size_t length) {
  const auto context = ctx("ManageDeviceUnPlugData");
  return guarded<SystemError, BadException>(context, logger_, [&] {
    const auto creds = credentials();
    CloudRequest<DeviceUnpluginData> request{DeviceUnpluginData(text, length)};
    const auto url = creds.tenantURL + "/api/ManageAgent/DeviceDisconnect";
    cloud::log(logger_, 2, context, "URL : " + url);
    auto response = exchange(*transport_, url, request.getRequest(creds.token, creds.tenantID));
    cloud::log(logger_, 0, context, "Rest->Response For Device unplug Request : " + textForm(response));
    DeviceUnplugResponse1 resp(response);
    resp.readCommand();
    return summarize(resp, true, "validateResponse", false, resp.validateResponse()).serialize();
  });
}

std::string CManagePostRequest::ManageDeviceConnectionTypeData(const char* text, std::size_t length) {
  const auto context = ctx("ManageDeviceConnectionTypeData");
  return guarded<JsonError, SystemError, BadException>(context, logger_, [&] {
    // Parsed before the credentials are read and the request is built, so a text that does not
    // parse ends the call with nothing sent.
    const auto details = cloud::parseText(text, length);
    const auto creds = credentials();
    CloudRequest<DeviceConnectionTypeModel> request;
    const auto url = creds.tenantURL + "/api/ManageAgent/DeviceConnectionType";
    cloud::log(logger_, 2, context, "URL : " + url);
    auto response = exchange(*transport_, url, request.getRequest(creds.token, creds.tenantID, details));
    cloud::log(logger_, 0, context, textForm(response));
    DeviceConnectionTypeResponse resp(response);
    resp.readCommand();
    return summarize(resp, true, "validateResponse", false, resp.validateResponse()).serialize();
  });
}

// The status gate applies, and an accepted answer also returns its body, unlike the device connect
// and disconnect results.
std::string CManagePostRequest::ManageADUpdates(const char* text, std::size_t length) {
  const auto context = ctx("ManageADUpdates");
  return guarded<SystemError, BadException>(context, logger_, [&] {
    const auto creds = credentials();
    CloudRequest<UpdateADStatusData> request{UpdateADStatusData(text, length, creds.tenantID)};
    const auto url = creds.tenantURL + "/api/ManageAgent/PostAdUpdateReq/";
    cloud::log(logger_, 2, context, "URL : " + url);
    auto response = exchange(*transport_, url, request.getRequest(creds.token));
    cloud::log(logger_, 0, context, "Rest->Response for AD Update Status Request: " + textForm(response));
    UpdateADStatusResponse1 resp(response);
    resp.readCommand();
    return summarize(resp, true, "validateResponse", true, resp.validateResponse()).serialize();
  });
}

std::string CManagePostRequest::ManageDeviceUpdateStatus(const char* text, std::size_t length) {
  const auto context = ctx("ManageDeviceUpdateStatus");
  // Only JSON errors become an empty text here. A system_error is caught in PostRequest instead,
  // and the caller then sees the "Unknown request type " text.
  return guarded<JsonError>(context, logger_, [&] {
    const auto creds = credentials();
    CloudRequest<UpdateStatusData> request{UpdateStatusData(text, length)};
    const auto url = creds.tenantURL + "/api/ManageAgent/UpdatesAcknowledgement/";
    cloud::log(logger_, 2, context, "URL : " + url);
    auto response = exchange(*transport_, url, request.getRequest(creds.token));
    cloud::log(logger_, 0, context, "Rest->Response for Update Status Request: " + textForm(response));
    CUpdateStatusResponse resp(response);
    resp.readCommand();
    return summarize(resp, true, "validateResponse", false, resp.validateResponse()).serialize();
  });
}

std::string CManagePostRequest::ManageDeviceSyncData(const char* text, std::size_t length) {
  const auto context = ctx("ManageDeviceSyncData");
  return guarded<JsonError, SystemError, BadException>(context, logger_, [&] {
    const auto creds = credentials();
    CloudRequest<DeviceSyncData> request;
    request.model = DeviceSyncData(text, length);
    const auto url = creds.tenantURL + "/api/ManageAgent/DeviceSync";
    auto response = exchange(*transport_, url, request.getRequest(creds.token, creds.tenantID));
    cloud::log(logger_, 0, context, textForm(response));
    DeviceSyncResponse resp(response);
    resp.readCommand();
    // Serialized once, so that the logged text and the returned one are the same.
    const auto result = summarize(resp, true, "validateResponse", false, resp.validateResponse()).serialize();
    cloud::log(logger_, 2, context, "DeviceSyncResponse: " + result);
    return result;
  });
}

std::string CManagePostRequest::ManageGetUpdates() {
  const auto context = ctx("ManageGetUpdates");
  return guarded<JsonError, SystemError, BadException>(context, logger_, [&] {
    const auto creds = credentials();
    CloudRequest<GetUpdates> request;
    // GetUpdates gets the tenant ID through its setter, and this must happen before getRequest
    // builds the request from the model.
    request.model.setTenantID(creds.tenantID);
    const auto url = creds.tenantURL + "/api/ManageAgent/GetUpdates";
    cloud::log(logger_, 2, context, "URL : " + url);
    auto response = exchange(*transport_, url, request.getRequest(creds.token));
    cloud::log(logger_, 0, context, "Rest->Response For Get update Request: " + textForm(response));
    GetUpdatesResponse resp(response);
    resp.readCommand();
    const bool verdict = resp.validateResponse();  // once: it collects the URLs
    return summarize(resp, true, "validateResponse", true, verdict, [&](value& doc) {
             // Starts as null and becomes an array with the first indexed write. Two URLs give an
             // array of two, while an accepted answer without URLs gives "UpdateUrl": null, which
             // readers of the result must accept.
             value urls = value::null();
             const auto list = resp.getUpdatesURL();
             for (std::size_t i = 0; i < list.size(); ++i) urls[i] = value::string(list[i]);
             doc["UpdateUrl"] = urls;
           })
        .serialize();
  });
}

// Returns the accepted answer's directory queries as a list of records under "ADUpdates", next to
// the unchanged body.
std::string CManagePostRequest::ManageGetADQuery() {
  const auto context = ctx("ManageGetADQuery");
  return guarded<JsonError, SystemError, BadException>(context, logger_, [&] {
    const auto creds = credentials();
    CloudRequest<GetADQuery> request;
    request.model.setTenantID(creds.tenantID);
    const auto url = creds.tenantURL + "/api/ManageAgent/GetAdQuery/";
    cloud::log(logger_, 2, context, "URL : " + url);
    auto response = exchange(*transport_, url, request.getRequest(creds.token));
    cloud::log(logger_, 0, context, "Rest->Response For Get Ad Query Request: " + textForm(response));
    GetADQueryResponse resp(response);
    resp.readCommand();
    return summarize(resp, true, "validateResponse", true, resp.validateResponse(), [&](value& doc) {
             // Starts as an array, so an accepted answer without records gives [], not null as in
             // ManageGetUpdates.
             auto list = value::array();
             const auto records = resp.getADUpdates();
             for (std::size_t i = 0; i < records.size(); ++i) {
               auto entry = value::object();
               entry["UploadId"] = value::string(records[i].getUploadID());
               entry["ADSelectQuery"] = value::string(records[i].getAdSelectQuery());
               entry["ADGroupID"] = value::string(records[i].getADGroupID());
               entry["UpdateSchedulerId"] = value::string(records[i].getUpdateSchedulerId());
               entry["UserStatus"] = value::string(records[i].getUserStatus());
               list[i] = entry;
             }
             doc["ADUpdates"] = list;
           })
        .serialize();
  });
}

// Reports on a download and returns the answer's body too if it is accepted; a status other than
// 200 or 201 ends the result after its first member.
std::string CManagePostRequest::ManageDownloadStatus(const char* text, std::size_t length) {
  const auto context = ctx("ManageDownloadStatus");
  return guarded<JsonError, SystemError, BadException>(context, logger_, [&] {
    const auto creds = credentials();
    CloudRequest<DownloadStatus> request{DownloadStatus(text, length)};
    const auto url = creds.tenantURL + "/api/ManageAgent/DownloadAcknowledgement/";
    cloud::log(logger_, 2, context, "URL : " + url);
    auto response = exchange(*transport_, url, request.getRequest(creds.token));
    cloud::log(logger_, 0, context, "Rest->Response For Download Status Request: " + textForm(response));
    DownloadStatusResponse resp(response);
    resp.readCommand();
    return summarize(resp, true, "validateResponse", true, resp.validateResponse()).serialize();
  });
}

// The model stays as constructed; the tenant ID is handed to getRequest. The configurations and
// updates reach the caller inside "ResponseBody", with no list extracted from them as in
// ManageGetUpdates.
std::string CManagePostRequest::ManageGetAllUpdates() {
  const auto context = ctx("ManageGetAllUpdates");
  return guarded<JsonError, SystemError, BadException>(context, logger_, [&] {
    const auto creds = credentials();
    CloudRequest<GetAllUpdates> request;
    const auto url = creds.tenantURL + "/api/ManageAgent/GetAllUpdatesAndConfigs";
    cloud::log(logger_, 2, context, "URL : " + url);
    auto response = exchange(*transport_, url, request.getRequest(creds.token, creds.tenantID));
    cloud::log(logger_, 0, context, "Rest->Response For Get all update Request: " + textForm(response));
    GetAllUpdatesResponse resp(response);
    resp.readCommand();
    return summarize(resp, true, "validateResponse", true, resp.validateResponse()).serialize();
  });
}

// The cancelled updates are likewise left in "ResponseBody" for the caller to read.
std::string CManagePostRequest::ManageGetCancelUpdates() {
  const auto context = ctx("ManageGetCancelUpdates");
  return guarded<JsonError, SystemError, BadException>(context, logger_, [&] {
    const auto creds = credentials();
    CloudRequest<GetCancelUpdates> request;
    const auto url = creds.tenantURL + "/api/ManageAgent/GetCancelledUpdates";
    cloud::log(logger_, 2, context, "URL : " + url);
    auto response = exchange(*transport_, url, request.getRequest(creds.token, creds.tenantID));
    cloud::log(logger_, 0, context, "Rest->Response For Cancel update Request: " + textForm(response));
    GetCancelUpdatesResponse resp(response);
    resp.readCommand();
    return summarize(resp, true, "validateResponse", true, resp.validateResponse()).serialize();
  });
}

std::string CManagePostRequest::ManageCancelAcknowledge(const char* text, std::size_t length) {
  const auto context = ctx("ManageCancelAcknowledge");
  return guarded<SystemError, BadException>(context, logger_, [&] {
    const auto creds = credentials();
    CloudRequest<CancelReceivedStatus> request{CancelReceivedStatus(text, length)};
    const auto url = creds.tenantURL + "/api/ManageAgent/UpdateCancelledUpdatesAck/";
    cloud::log(logger_, 2, context, "URL : " + url);
    auto response = exchange(*transport_, url, request.getRequest(creds.token));
    // The caller gets the answer as HTTP text with status line, headers and body, not a summary
    // document. A refused acknowledgement comes back in the same way, so the caller has to read
    // the status from the text.
    return textForm(response);
  });
}

std::string CManagePostRequest::ManageUpdateConfigAck(const char* text, std::size_t length) {
  const auto context = ctx("ManageUpdateConfigAck");
  return guarded<SystemError, BadException>(context, logger_, [&] {
    const auto creds = credentials();
    CloudRequest<CUpdateDeviceConfigDetails> request{CUpdateDeviceConfigDetails(text, length)};
    const auto url = creds.tenantURL + "/api/ManageAgent/ConfigurationUpdateAck/";
    cloud::log(logger_, 2, context, "URL : " + url);
    auto response = exchange(*transport_, url, request.getRequest(creds.token, creds.tenantID));
    // HTTP text again, as in ManageCancelAcknowledge, with no check of the status.
    return textForm(response);
  });
}

std::string CManagePostRequest::ManageCCConfig(const char* text, std::size_t length) {
  const auto context = ctx("ManageCCConfig");
  return guarded<JsonError, SystemError, BadException>(context, logger_, [&] {
    const auto creds = credentials();
    CCConfigData data;
    data.setSoftPhoneSettings(text, length);
    data.setTenantID(creds.tenantID);
    CloudRequest<CCConfigData> request;
    // Settings and tenant ID must both be in data by now, because this assignment copies it and
    // later changes to data would not reach the request.
    request.model = data;
    const auto url = creds.tenantURL + "/api/ManageAgent/UpdateCCConfig/";
    cloud::log(logger_, 2, context, "URL : " + url);
    auto prepared = request.getRequest(creds.token);
    auto response = exchange(*transport_, url, prepared);
    cloud::log(logger_, 0, context, "Rest->Response For cc config request: " + textForm(response));
    ccConfigResponse resp(response);
    resp.readCommand();
    return summarize(resp, true, "validateResponse", true, resp.validateResponse()).serialize();
  });
}

std::string CManagePostRequest::ManageSoftPhoneDetails(const char* text, std::size_t length) {
  const auto context = ctx("ManageSoftPhoneDetails");
  return guarded<JsonError, SystemError, BadException>(context, logger_, [&] {
    // The parsed value is passed to getRequest as a separate argument; a text that does not parse
    // ends the call before the network is used.
    const auto brands = cloud::parseText(text, length);
    const auto creds = credentials();
    CloudRequest<SoftPhoneDetailsModel> request;
    const auto url = creds.tenantURL + "/api/ManageAgent/UpdateSoftPhone";
    cloud::log(logger_, 2, context, "URL : " + url);
    auto response = exchange(*transport_, url, request.getRequest(creds.token, creds.tenantID, brands));
    cloud::log(logger_, 0, context, "Rest->Response For softphone list update Request: " + textForm(response));
    UpdateSoftPhoneDetailsResponse resp(response);
    resp.readCommand();
    // The verdict comes from isSuccess, not validateResponse, but is reported under the same
    // "validateResponse" key.
    return summarize(resp, true, "validateResponse", true, resp.isSuccess()).serialize();
  });
}

std::string CManagePostRequest::ManageCallDurationReport(const char* text, std::size_t length) {
  const auto context = ctx("ManageCallDurationReport");
  return guarded<JsonError, SystemError, BadException>(context, logger_, [&] {
    const auto details = cloud::parseText(text, length);
    const auto creds = credentials();
    CloudRequest<CallDurationModel> request;
    const auto url = creds.tenantURL + "/api/ManageAgent/UpdateCallDuration";
    cloud::log(logger_, 2, context, "URL : " + url);
    auto response = exchange(*transport_, url, request.getRequest(creds.token, creds.tenantID, details));
    cloud::log(logger_, 0, context, "Rest->Response For call duration report Request: " + textForm(response));
    UpdateCallDurationResponse resp(response);
    resp.readCommand();
    // The verdict's key is "validateResponseFromServer" here and in ManageUserDetails, not
    // "validateResponse"; whoever reads the result has to look for this name.
    return summarize(resp, true, "validateResponseFromServer", true, resp.validateResponse()).serialize();
  });
}

std::string CManagePostRequest::ManageUserDetails(const char* text, std::size_t length) {
  const auto context = ctx("ManageUserDetails");
  return guarded<JsonError, SystemError, BadException>(context, logger_, [&] {
    // A null text is logged as an empty one, since building a string from a null pointer is
    // undefined. The user's details are masked before they reach the log.
    cloud::log(logger_, 1, context, "UserData : " + cloud::maskPersonalDetails(std::string(text ? text : "", text ? length : 0)));
    const auto creds = credentials();
    UpdateUserDetailsRequest request(text, length);
    const auto url = creds.tenantURL + "/api/agent/UpdateAgent";
    cloud::log(logger_, 2, context, "URL : " + url);
    auto response = exchange(*transport_, url, request.getRequest(creds.token));
    cloud::log(logger_, 0, context, "Rest->Response For User Details update Request: " + textForm(response));
    UpdateUserDetailsResponse resp(response);
    resp.readCommand();
    return summarize(resp, true, "validateResponseFromServer", true, resp.isSuccess()).serialize();
  });
}

std::string CManagePostRequest::ManageUpdateDeviceConfigAck(const char* text, std::size_t length) {
  const auto context = ctx("ManageUpdateDeviceConfigAck");
  return guarded<JsonError, SystemError, BadException>(context, logger_, [&] {
    const auto root = cloud::parseText(text, length);
    // The caller's text supplies the endpoint and two further request arguments. A missing or
    // non-string member raises a JSON error, so the call gives an empty text with nothing sent.
    const auto path = root.at("URL").as_string();
    const auto command = root.at("RequestType").as_string();
    const auto key = root.at("RequestData").as_string();
    const auto creds = credentials();
    CloudRequest<DeviceConfigurationStatus> request{DeviceConfigurationStatus(text, length)};
    // The path is appended as it stands. The other handlers append texts that begin with a slash,
    // so this one must bring its own.
    const auto url = creds.tenantURL + path;
    cloud::log(logger_, 2, context, "URL : " + url);
    auto response = exchange(*transport_, url, request.getRequest(creds.token, command, key));
    return textForm(response);
  });
}

std::string CManagePostRequest::ManageGetVoicePromptInfo(const char* text, std::size_t length) {
  const auto context = ctx("ManageGetVoicePromptInfo");
  return guarded<SystemError, BadException>(context, logger_, [&] {
    const auto creds = credentials();
    VoicePromptInfo info(creds.tenantID, text, length);
    // This query goes out without the agent token.
    auto request = untokenedJsonRequest(http_request(), info.toJSON());
    const auto url = creds.tenantURL + "/api/ManageAgent/GetVPversion";
    cloud::log(logger_, 2, context, "URL : " + url);
    auto response = exchange(*transport_, url, request);
    cloud::log(logger_, 0, context, "Rest->Response For Get Voice Prompt Info Request: " + textForm(response));
    VoicePromptResponse resp(response);
    resp.readCommand();
    auto doc = value::object();
    // Written by hand rather than with summarize: both members are present whatever the HTTP
    // status or the verdict, so the caller must check validateResponse before it uses VPVersion.
    doc["validateResponse"] = value::boolean(resp.validateResponse());
    doc["VPVersion"] = value::string(resp.getVPFileName());
    return doc.serialize();
  });
}

// First half of a download. It leaves the body in a temporary file registered for this thread and
// returns just the status, for example {"StatusCode":200}. An answer such as a 404 is kept in the
// same way; the decision on the status falls later, in the downloader that DownloadFile calls.
std::string CManagePostRequest::ManageDownloadFile(const char* text, std::size_t length) {
  const auto context = ctx("ManageDownloadFile");
  return guarded<JsonError, SystemError, BadException>(context, logger_, [&] {
    const auto url = cloud::parseText(text, length).at("DownloadUrl").as_string();
    http_request request(web::http::methods::GET);
    cloud::log(logger_, 2, context, "DOWNLOAD FILES");
    // The query part may carry access data, so the log gets the URL without it.
    cloud::log(logger_, 1, context, "URL" + cloud::withoutQuery(url));
    auto kept = std::make_shared<KeptDownload>();
    fs::path folder;
    {
      std::lock_guard lock(downloadsMutex_);
      folder = downloadFolder_.empty() ? fs::temp_directory_path() : fs::path(downloadFolder_);
    }
    // mkostemp overwrites the six X in place, so the text must be a writable string, and
    // afterwards it holds the real file name.
    std::string pattern = (folder / "ulvorlink-download-XXXXXX").string();
    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor.
    kept->fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (kept->fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create a download file");
    // Recorded only after success; set earlier, it would make the destructor remove a name that
    // this call did not create.
    kept->file = pattern;
    auto stream = concurrency::streams::fstream::open_ostream(kept->opened(), std::ios::out | std::ios::binary | std::ios::trunc).get();
    // Must be set before the request goes out, or the body would be collected in memory. No
    // AnswerLimit is attached, since a package may be longer than that bound.
    request.set_response_stream(stream);
    http_response response;
    try {
      response = transport_->Get(url, request).get();
      // Get is done once the headers are there; this waits until the body has been written to the
      // stream as well.
      response.content_ready().get();
    } catch (const RedirectRefused& e) {
      // Not fetched: the result says why, for the download's acknowledgement.
      stream.close().wait();
      // kept is not registered on this path, so the temporary file goes when the function returns.
      // The document has a "Reason" member that a completed download lacks.
      auto doc = value::object();
      doc["StatusCode"] = value::number(e.status());
      doc["Reason"] = value::string(e.what());
      return doc.serialize();
    } catch (...) {
      // The stream is closed before kept closes its descriptor and deletes the file; then the
      // failure goes on to the caller.
      stream.close().wait();
      throw;
    }
    // get() raises an error from the final flush, so an incompletely written body is not
    // registered below.
    stream.close().get();
    {
      std::lock_guard lock(downloadsMutex_);
      // The thread's ID is the key, so DownloadFile has to run on this same thread. A download
      // that the thread had not yet used is replaced, and its file goes with its last reference.
      downloads_[std::this_thread::get_id()] = kept;
    }
    auto doc = value::object();
    doc["StatusCode"] = value::number(response.status_code());
    return doc.serialize();
  });
}

// Second half of a download. It takes the file registered by ManageDownloadFile on this thread,
// stores it at path, validates it and unpacks it. True means that all of these steps succeeded.
// The validator receives reason to explain a refusal; other failures also give false, so an empty
// reason does not mean success.
bool CManagePostRequest::DownloadFile(const std::string& downloadResult, const std::string& path, std::string& reason,
                                      const web::json::value& packageUrls, const std::string& product) {
  const auto context = ctx("DownloadFile");
  std::shared_ptr<KeptDownload> kept;
  {
    // This thread's download is used once; its file goes when this call is done.
    std::lock_guard lock(downloadsMutex_);
    const auto it = downloads_.find(std::this_thread::get_id());
    if (it != downloads_.end()) {
      // kept is declared outside the try block and so outlives the body stream; the stream is
      // closed before the temporary file is removed.
      kept = it->second;
      downloads_.erase(it);
    }
  }
  std::error_code ec;
  // Called only once downloadFile has put the new package at the path; an earlier failure leaves
  // alone what stood there.
  auto refuse = [&] { fs::remove(path, ec); };
  try {
    const auto root = web::json::value::parse(downloadResult);
    const int status = root.at("StatusCode").as_integer();
    const auto name = fs::path(path).filename().string();
    // A path that ends in a slash has an empty file name and would give the downloader no file to
    // write.
    if (name.empty() || name == "." || name == "..") {
      cloud::log(logger_, 4, context, "Refused a package path without a file name: " + path);
      return false;
    }
    // The answer is rebuilt from the recorded status, so the downloader's own check still refuses
    // anything but 200, including a redirect that was not followed.
    http_response response(static_cast<web::http::status_code>(status));
    concurrency::streams::istream body;
    // The body's file is closed here, on this thread: a file buffer left open is closed by
    // its destructor, which then waits on cpprest's thread pool and, run from that pool
    // while the process exits, never returns.
    struct BodyCloser {
      // A reference, because the stream is assigned only after this object exists; the destructor
      // then closes whatever was opened, on each way out of the block.
      concurrency::streams::istream& body;
      ~BodyCloser() {
        // An exception leaving a destructor would end the process, so a failed close is dropped
        // here.
        try {
          if (body.is_valid() && body.is_open()) body.close().wait();
        } catch (...) {
        }
      }
    } closer{body};
    if (kept) {
      body = concurrency::streams::fstream::open_istream(kept->opened(), std::ios::in | std::ios::binary).get();
      response.set_body(body, "application/octet-stream");
    } else {
      // Without a kept download the body is empty. With status 200 the downloader then writes a
      // file of zero bytes, which still has to pass validation.
      response.set_body(std::vector<unsigned char>());
      response.headers().set_content_type("application/octet-stream");
    }
    if (!downloader_->downloadFile(response, path)) return false;
    const auto validator = CloudConfStoreAccess::getValidatePackage();
    // Without a validator the package is refused and deleted; a missing check does not count as a
    // passed one.
    if (!validator) {
      cloud::log(logger_, 4, context, kNoValidator);
      refuse();
      return false;
    }
    if (!validator->validatePackage(path, reason, packageUrls, product)) {
      cloud::log(logger_, 4, context, "Package refused by validation, deleted: " + path + " " + reason);
      refuse();
      return false;
    }
    // Comes last on purpose: unpacking also puts the files into the downloader's memory, so a
    // package that failed validation is neither extracted nor offered to the lookups.
    if (downloader_->unzipFile(path)) return true;
    cloud::log(logger_, 4, context, "Unzip " + downloader_->GetFileName(path) + " failed");
    return false;
  } catch (const web::json::json_exception& e) {
    cloud::log(logger_, 5, context, e.what());
  } catch (const std::logic_error& e) {
    cloud::log(logger_, 5, context, e.what());
  } catch (const std::system_error& e) {
    cloud::log(logger_, 5, context, e.what());
  } catch (const std::bad_exception& e) {
    cloud::log(logger_, 5, context, e.what());
  }
  return false;
}

// An empty result stands for a caught failure.
std::string CManagePostRequest::GetFileName(const std::string& text) {
  try {
    return downloader_->GetFileName(text);
  } catch (const std::system_error& e) {
    cloud::log(logger_, 5, ctx("GetFileName"), e.what());
  } catch (const std::bad_exception& e) {
    cloud::log(logger_, 5, ctx("GetFileName"), e.what());
  }
  return {};
}

// This and the lookups below hand over to the downloader and catch nothing. They take the
// archive's name without folder and extension, as unzipFile stored it.
std::string CManagePostRequest::GetfileBuffer(const std::string& node, const std::string& child,
                                              const std::string& package, int& length) {
  return downloader_->GetfileBuffer(node, child, package, length);
}

std::string CManagePostRequest::GetfileBufferFromFileName(const std::string& package, int& length) {
  return downloader_->GetfileBufferFromFileName(package, length);
}

bool CManagePostRequest::CheckXMLNodeExist(std::string_view node, const std::string& child, const std::string& package) {
  return downloader_->CheckXMLNodeExist(node, child, package);
}

std::string CManagePostRequest::GetVersionNumber(const std::string& node, const std::string& vpSuffix,
                                                 const std::string& package) {
  return downloader_->GetVersionNumber(node, vpSuffix, package);
}

void CManagePostRequest::deleteFWMemory() { downloader_->deleteFWMemory(); }

std::string CManagePostRequest::GetFWUpdateFileName(const std::string& node, const std::string& child,
                                                    const std::string& package) {
  return downloader_->GetFWUpdateFileName(node, child, package);
}

// Applies from the next download on; an empty folder means the system's temporary directory. The
// folder is read under the same lock in ManageDownloadFile.
void CManagePostRequest::setDownloadFolder(const std::string& folder) {
  std::lock_guard lock(downloadsMutex_);
  downloadFolder_ = folder;
}

void CManagePostRequest::setProxyFromUI(const std::string& proxy) {
  try {
    // The proxy store is shared by the whole process, so this affects more than the requests of
    // this object.
    CProxySetupImplFromUI::setHTTPClientConfig(proxy);
  } catch (const web::uri_exception& e) {
    // A proxy text that is not a URI keeps the previous proxy; it must not end the caller.
    cloud::log(logger_, 4, ctx("setProxyFromUI"), std::string("Proxy from the UI is not a URI: ") + e.what());
  }
}

// Fetches a short text into memory, within the answer bound and without a temporary file. A failed
// transfer, a status other than 200 and an empty body all give the same empty text.
std::string CManagePostRequest::getDwnldFileResponse(const std::string& url) {
  const auto context = ctx("getDwnldFileResponse");
  try {
    http_request request;
    const AnswerLimit limit(request);
    auto response = limit.whole(transport_->Get(url, request));
    if (response.status_code() != web::http::status_codes::OK) return {};
    // The argument true skips the check of the content type, so a body that is not declared as
    // text is still returned.
    return response.extract_string(true).get();
  } catch (const web::http::http_exception& e) {
    cloud::log(logger_, 5, context, e.what());
  } catch (const std::bad_exception& e) {
    cloud::log(logger_, 5, context, e.what());
  }
  return {};
}

// Uploads the agent's logs as one archive, acknowledges the upload and returns a document only if
// the upload succeeded. Failures before the upload, such as a missing store or an unreadable
// archive, give an empty text.
std::string CManagePostRequest::PostLogsToVurd() {
  const auto context = ctx("PostLogsToVurd");
  const auto creds = credentials();
  const auto store = CloudConfStoreAccess::getConfStore();
  if (!store) {
    cloud::log(logger_, 4, context, "No configuration store in the container; no logs to upload");
    return {};
  }
  const auto zip = store->createSendLogZip();
  cloud::log(logger_, 2, context, " Created ZIP file: " + zip);
  std::vector<unsigned char> bytes;
  bool opened = false;
  if (!zip.empty()) {
    // The archive is read only as a regular file, never waited on.
    const platform::savefile::OpenedKeptFile in(zip);
    opened = in.opened();
    std::vector<unsigned char> chunk(64 * 1024);
    while (opened) {
      // An archive of 150000 bytes comes in reads of 65536, 65536 and 18928 bytes, then 0 for the
      // end. An interrupted read is repeated.
      const ssize_t n = ::read(in.descriptor(), chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      // A read error clears the flag, so a partly read archive is treated like one that could not
      // be opened and is not uploaded.
      if (n < 0) opened = false;
      if (n <= 0) break;
      bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
  }
  // The bytes are in memory by now, so the folder can go before the upload, and it goes whether or
  // not the reading worked.
  store->deleteSendLogFolder();
  if (!opened) {
    // Uploading nothing would be acknowledged as an upload of the logs.
    cloud::log(logger_, 4, context, "The log archive cannot be read, nothing uploaded: " + zip);
    return {};
  }
  const std::string prefix = creds.tenantURL + "/api/v1/AgentLog/";
  const auto url = prefix + creds.token + "/log";
  // The token is part of the URL path, so the log shows asterisks in its place.
  cloud::log(logger_, 2, context, "URL : " + prefix + "***/log");
  UploadLogRequest request(std::move(bytes));
  auto response = exchange(*transport_, url, request.getRequest());
  return guarded<JsonError>(context, logger_, [&] {
    GetUploadLogResponse upload(response);
    upload.readCommand();
    // Read before the acknowledgement is built, because it decides whether "Success" or "Failed"
    // is reported.
    const bool ok = upload.validateResponseStatus();

    // The acknowledgement; its result changes nothing here.
    {
      const auto ackContext = ctx("SendLogsACKToVurd");
      const auto ackUrl = prefix + creds.token + "/acknowledgement";
      cloud::log(logger_, 2, ackContext, "URL : " + prefix + "***/acknowledgement");
      UploadLogAckRequest ack(ok ? "Success" : "Failed");
      const std::string reason = ok ? textForm(response) : std::string();
      auto ackResponse = exchange(*transport_, ackUrl, ack.getRequest(reason));
      // This inner guard keeps a JSON error in the acknowledgement's answer from reaching the
      // outer one, which would turn a successful upload into an empty result. The text returned
      // here is dropped.
      guarded<JsonError>(ackContext, logger_, [&] {
        GetUploadLogAckResponse ackResp(ackResponse);
        ackResp.readCommand();
        cloud::log(logger_, 2, ackContext, std::string("validateResponseStatus : ") + (ackResp.validateResponseStatus() ? "1" : "0"));
        cloud::log(logger_, 2, ackContext, "getResponseCommand : " + std::to_string(ackResp.getCommandCode()));
        return summarize(ackResp, false, "validateResponse", true, ackResp.isSuccess()).serialize();
      });
    }

    cloud::log(logger_, 2, context, std::string("validateResponseStatus : ") + (ok ? "1" : "0"));
    cloud::log(logger_, 2, context, "getResponseCommand : " + std::to_string(upload.getCommandCode()));
    const auto doc = summarize(upload, false, "validateResponse", true, upload.isSuccess());
    // Both the HTTP status and the command in the answer have to be good. The summary is built
    // without the status gate, so the logged document still shows the command code after a bad
    // status.
    if (!ok || !upload.isSuccess()) {
      // The caller takes any result as "uploaded"; a failed upload must give none.
      cloud::log(logger_, 4, context, "The log upload failed: " + doc.serialize());
      // Spelled out instead of {} because the lambda's return type is deduced and must match the
      // text returned below.
      return std::string();
    }
    return doc.serialize();
  });
}

}  // namespace ulvor::ulvorlink
