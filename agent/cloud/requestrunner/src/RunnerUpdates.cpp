// Update offers, cancellations, download orders and download acknowledgements.
#include <cpprest/http_msg.h>

#include <system_error>

#include "CRequestRunner.h"
#include "CoreUtil/ILogHub.h"
#include "RunnerLog.h"
#include "platform/confstore/AgentException.h"

using namespace ulvor::ulvorlink;

void CRequestRunner::ManageGetUpdates() {
  constexpr const char* ctx = "CRequestRunner::ManageGetUpdates";
  try {
    const auto answer = post(10, "");
    if (answer.empty()) {
      log(kLogWarn, ctx, "GetUpdates Response is Empty");
      CheckForUpdateFailedEvent(false, 10);
      return;
    }
    log(kLogInfo, ctx, "GetUpdates Response: " + answer);
    m_ambrResponse->ProcessGetUpdtResponse(answer, false);
    if (m_ambrResponse->getPendingDownloadCount() == 0) {
      const int state = heartBeatState();
      if (state == 1 || state == 3) SendRestMessage(25);
      else ResetHeartBeatState();
    }
    report(5);
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
    CheckForUpdateFailedEvent(false, 10);
  }
}

void CRequestRunner::ManageGetAllUpdates() {
  constexpr const char* ctx = "CRequestRunner::ManageGetAllUpdates";
  try {
    const auto answer = post(25, "");
    if (answer.empty()) {
      log(kLogWarn, ctx, "GetAllUpdates Response is Empty");
      return;
    }
    log(kLogInfo, ctx, "GetAllUpdates Response: " + answer);
    const bool pending = m_ambrResponse->ProcessGetUpdtResponse(answer, true);
    {
      std::lock_guard lock(m_stateMutex);
      m_allUpdatesPending = false;
    }
    if (!pending) ResetHeartBeatState();
    report(5);
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
    CheckForUpdateFailedEvent(false, 25);
  }
}

void CRequestRunner::ManageCancelUpdate() {
  constexpr const char* ctx = "CRequestRunner::ManageCancelUpdate";
  try {
    const auto answer = post(14, "");
    if (answer.empty()) {
      log(kLogWarn, ctx, "GetCancelUpdates Response is Empty");
      CheckForUpdateFailedEvent(false, 14);
      return;
    }
    log(kLogInfo, ctx, "Cancel Update Response: " + answer);
    m_ambrResponse->ProcessGetCancelResponse(answer);
    report(8);
    m_hasCancelUpdates = false;
    if (m_hasUpdates) {
      SendRestMessage(10);
    } else {
      ResetHeartBeatState();
      report(5);
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
    CheckForUpdateFailedEvent(false, 14);
    throw;
  } catch (const web::http::http_exception& e) {
    log(kLogException, ctx, e.what());
    CheckForUpdateFailedEvent(true, 14);
    throw;
  }
}

void CRequestRunner::ManageDownloadFiles(const RestMsg& msg) {
  constexpr const char* ctx = "CRequestRunner::ManageDownloadFiles";
  try {
    log(kLogInfo, ctx, "DOWNLOAD_FILES");
    log(kLogTrace, ctx, runner::urlForLog(msg.url));
    auto request = web::json::value::object();
    request["DownloadUrl"] = web::json::value::string(msg.url);
    const auto requestText = request.serialize();
    auto logged = web::json::value::object();
    logged["DownloadUrl"] = web::json::value::string(runner::urlForLog(msg.url));
    log(kLogInfo, ctx, "Download File Request: " + logged.serialize());
    std::string answer;
    if (runner::fileNameOfUrl(msg.url).empty()) {
      // No local file can be named after this URL: nothing is fetched, and the order
      // ends as a failed download.
      log(kLogWarn, ctx, "Download URL names no file, not fetched: " + runner::urlForLog(msg.url));
      answer = R"({"StatusCode":0})";
    } else {
      answer = post(13, requestText);
    }
    if (answer.empty()) {
      log(kLogInfo, ctx, "Download Files Response is empty");
      return;
    }
    log(kLogInfo, ctx, "Download File Response: " + answer);
    report(10);
    log(kLogInfo, ctx, "Process download response for scheduler ID: " + msg.id);
    m_ambrResponse->processDownloadedFile(answer, msg.url, msg.id, msg.body);
    if (m_ambrResponse->getPendingDownloadCount() == 0) {
      log(kLogInfo, ctx, "Added for sonar codesmell");
      const int state = heartBeatState();
      if (msg.body == "10" && (state == 1 || state == 3)) SendRestMessage(25);
      ResetHeartBeatState();
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void CRequestRunner::ManageDownloadStatus(const RestMsg& msg) {
  constexpr const char* ctx = "CRequestRunner::ManageDownloadStatus";
  try {
    const auto answer = post(12, msg.body);
    if (answer.empty()) {
      log(kLogInfo, ctx, "Device Download status Response is empty");
      return;
    }
    log(kLogInfo, ctx, "Download Acknowledge Response: " + answer);
    if (IsResponseValid(web::json::value::parse(answer))) {
      log(kLogInfo, ctx, "Download Status has been received successfully");
      setLastSeenNow();
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  }
}
