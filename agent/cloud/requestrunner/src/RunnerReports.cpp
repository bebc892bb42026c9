// Device events, device sync, the softphone list, call-duration reports and the
// update-status reports with their saving and re-sending.
#include <cpprest/http_msg.h>

#include <filesystem>
#include <system_error>

#include "CRequestRunner.h"
#include "CoreUtil/ILogHub.h"
#include "RunnerLog.h"
#include "platform/confstore/AgentException.h"

using namespace ulvor::ulvorlink;

namespace {
constexpr const char* kNoDeviceId = "0000000000000000";
}

void CRequestRunner::ManageDeviceConnectionEvent(const RestMsg& msg, bool plugged) {
  constexpr const char* ctx = "CRequestRunner::ManageDeviceConnectionEvent";
  const std::string label = plugged ? "Device plugin " : "Device UnPlug ";
  try {
    const auto answerText = post(plugged ? 4 : 5, msg.body);
    if (answerText.empty()) {
      log(kLogInfo, ctx, label + "Response is empty");
      return;
    }
    log(kLogInfo, ctx, label + "Process Response: " + answerText);
    const auto answer = web::json::value::parse(answerText);
    if (IsResponseValid(answer)) {
      log(kLogInfo, ctx, label + "successful");
      setLastSeenNow();
    } else {
      log(kLogInfo, ctx, label + "failed with error message : " + answer.at("ErrorMessage").as_string());
    }
  } catch (const AgentException& e) {
    log(kLogException, ctx, e.what());
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  }
}


void CRequestRunner::ManageDeviceConnectionType(const RestMsg& msg) {
  constexpr const char* ctx = "CRequestRunner::ManageDeviceConnectionType";
  try {
    const auto answerText = post(6, msg.body);
    if (answerText.empty()) {
      log(kLogInfo, ctx, "DeviceConnectionType Response is empty");
      return;
    }
    log(kLogInfo, ctx, "Device Connection Type Process Response: " + answerText);
    const auto answer = web::json::value::parse(answerText);
    if (IsResponseValid(answer)) {
      log(kLogInfo, ctx, "Device Connection Type Changed Successful");
      setLastSeenNow();
    } else {
      log(kLogInfo, ctx, "DeviceConnectionType failed with error message " + answer.at("ErrorMessage").as_string());
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void CRequestRunner::ManageDeviceSync(const RestMsg& msg) {
  constexpr const char* ctx = "CRequestRunner::ManageDeviceSync";
  try {
    const auto answerText = post(9, msg.body);
    if (answerText.empty()) {
      log(kLogInfo, ctx, "Device sync Response is empty");
      return;
    }
    log(kLogInfo, ctx, "Device Sync Process Response: " + answerText);
    const auto answer = web::json::value::parse(answerText);
    if (IsResponseValid(answer)) {
      log(kLogInfo, ctx, "Device Sync Successful");
      setLastSeenNow();
    } else {
      log(kLogInfo, ctx, "Device sync failed with error message " + answer.at("ErrorMessage").as_string());
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void CRequestRunner::ManageSoftPhoneDetails(const RestMsg& msg) {
  constexpr const char* ctx = "CRequestRunner::ManageSoftPhoneDetails";
  const auto answerText = post(20, msg.body);
  if (answerText.empty()) {
    log(kLogInfo, ctx, "Update softphone response is empty");
    return;
  }
  const auto answer = web::json::value::parse(answerText);
  if (!answer.at("validateResponseStatus").as_bool()) throw AgentException("Server throws Exception");
  if (answer.at("ResposeCommand").as_integer() == 47) throw AgentException("Unknown Command received from server");
  if (!answer.at("validateResponse").as_bool())
    throw AgentException("Softphone list update failed with error message : " + answer.at("ErrorMessage").as_string());
  log(kLogInfo, ctx, "Softphone list successfully sent to server");
}

void CRequestRunner::ManageCallDurationUpdate(const RestMsg& msg) {
  constexpr const char* ctx = "CRequestRunner::ManageCallDurationUpdate";
  try {
    const auto body = web::json::value::parse(msg.body);
    const auto file = body.at("FileInfo").as_string();
    const auto data = body.at("CallData").serialize();
    const auto answerText = post(21, data);
    if (answerText.empty()) {
      log(kLogInfo, ctx, "Update call duration Response is empty");
      return;
    }
    const auto answer = web::json::value::parse(answerText);
    if (!answer.at("validateResponseStatus").as_bool()) throw AgentException("Server throws Exception");
    if (answer.at("ResposeCommand").as_integer() == 47) throw AgentException("Unknown Command received from server");
    if (!answer.at("validateResponseFromServer").as_bool())
      throw AgentException("Call duration update failed with error message : " + answer.at("ErrorMessage").as_string());
    log(kLogInfo, ctx, "Call duration successfully sent to server");
    std::error_code ec;
    if (std::filesystem::remove(file, ec)) log(kLogInfo, ctx, "callDuration File deleted after sending it to the server");
    else log(kLogInfo, ctx, "callDuration File is not deleted");
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void CRequestRunner::ManageDeviceUpdtStatus(const RestMsg& msg) {
  constexpr const char* ctx = "CRequestRunner::ManageDeviceUpdtStatus";
  try {
    const auto answerText = post(8, msg.body);
    if (answerText.empty()) {
      log(kLogInfo, ctx, "Device update status response is empty");
      return;
    }
    log(kLogInfo, ctx, "Device Update Status response : " + answerText);
    const auto answer = web::json::value::parse(answerText);
    if (!answer.at("validateResponseStatus").as_bool()) {
      SaveFailedRequestOfUpdateStatus(msg.body);
      throw AgentException("Update response is false");
    }
    if (answer.at("ResposeCommand").as_integer() == 47) {
      SaveFailedRequestOfUpdateStatus(msg.body);
      throw AgentException("Unknown Command received from server");
    }
    if (answer.at("validateResponse").as_bool()) {
      m_networkRetryCount = 0;
      log(kLogInfo, ctx, "Upgrade Status updated successfully");
      setLastSeenNow();
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const web::http::http_exception& e) {
    log(kLogWarn, ctx, e.what());
    if (m_networkRetryCount > kMaxNetworkRetries) {
      m_networkRetryCount = 0;
      SaveFailedRequestOfUpdateStatus(msg.body);
      return;
    }
    log(kLogWarn, ctx, "Please check network connection");
    ++m_networkRetryCount;
    bool notify = false;
    {
      std::lock_guard lock(m_stateMutex);
      if (!m_networkFailureNotified) notify = m_networkFailureNotified = true;
    }
    if (notify) report(16);
    // A stopping runner keeps the report for later instead of trying again.
    if (!pause(kNetworkRetryPause)) {
      SaveFailedRequestOfUpdateStatus(msg.body);
      return;
    }
    ManageDeviceUpdtStatus(msg);
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  }
}

namespace {
// A report as the cloud gets it: the five members, strings and integers.
web::json::value reportRecord(const web::json::value& from, bool strict) {
  const auto text = [&](const char* key) -> std::string {
    if (strict) return from.at(key).as_string();
    return from.has_field(key) && from.at(key).is_string() ? from.at(key).as_string() : std::string();
  };
  const auto number = [&](const char* key) -> int {
    if (strict) return from.at(key).as_integer();
    return from.has_field(key) && from.at(key).is_integer() ? from.at(key).as_integer() : 0;
  };
  auto o = web::json::value::object();
  o["DeviceID"] = web::json::value::string(text("DeviceID"));
  o["Updatestatus"] = web::json::value::string(text("Updatestatus"));
  o["Reason"] = web::json::value::string(text("Reason"));
  o["UploadID"] = web::json::value::number(number("UploadID"));
  o["UpdateSchedularID"] = web::json::value::number(number("UpdateSchedularID"));
  return o;
}
}  // namespace

void CRequestRunner::SaveFailedRequestOfUpdateStatus(const std::string& reportText) {
  constexpr const char* ctx = "CRequestRunner::SaveFailedRequestOfUpdateStatus";
  try {
    const auto record = reportRecord(web::json::value::parse(reportText), true);
    web::json::value stored;
    m_confStore->readUpdateStore(stored, kUpdateStoreSavedReports);
    auto list = runner::elements(stored);
    list.push_back(record);
    m_confStore->writeUpdateStore(web::json::value::array(list), kUpdateStoreSavedReports);
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void CRequestRunner::SendSavedSilentUpdateStatus() {
  constexpr const char* ctx = "CRequestRunner::SendSavedSilentUpdateStatus";
  try {
    web::json::value stored;
    m_confStore->readUpdateStore(stored, kUpdateStoreSavedReports);
    const auto list = runner::elements(stored);
    if (list.empty()) return;  // nothing saved: the store stays as it is
    for (const auto& entry : list) SendSilentUpdateStatus(reportRecord(entry, false));
    m_confStore->writeUpdateStore(web::json::value::array(), kUpdateStoreSavedReports);
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void CRequestRunner::SendSilentUpdateStatus(const web::json::value& record) {
  constexpr const char* ctx = "CRequestRunner::SendSilentUpdateStatus";
  const auto device = record.at("DeviceID").as_string();
  if (device.empty() || device == kNoDeviceId) return;
  const auto text = record.serialize();
  log(kLogInfo, ctx, "Device update status Request: " + text);
  RestMsg msg;
  msg.type = 8;
  msg.body = text;
  if (m_msgQueue) m_msgQueue->pushMsg(msg);
}
