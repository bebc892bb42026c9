// Directory-group queries: fetched from the cloud, answered by the user interface, and
// reported back with a status per query.
#include <system_error>

#include "CRequestRunner.h"
#include "CoreUtil/ILogHub.h"
#include "RunnerLog.h"
#include "platform/confstore/AgentException.h"

using namespace ulvor::ulvorlink;

namespace {
const web::json::value& idleList() {
  static const web::json::value idle = web::json::value::string("[]");
  return idle;
}
}  // namespace

void CRequestRunner::ManageGetADQuery() {
  constexpr const char* ctx = "CRequestRunner::ManageGetADQuery";
  try {
    const auto answerText = post(11, "");
    if (answerText.empty()) {
      log(kLogInfo, ctx, "Get AD query response is empty");
      return;
    }
    const auto answer = web::json::value::parse(answerText);
    if (!IsResponseValid(answer)) throw AgentException("Getting updates failed");
    log(kLogInfo, ctx, "AD query has been received successfully");
    if (answer.has_field("ADUpdates") && answer.at("ADUpdates").is_array() && answer.at("ADUpdates").size() > 0) {
      ProcessADUpdates(answerText);
    } else if (m_hasCancelUpdates) {
      SendRestMessage(14);
    } else if (m_hasUpdates) {
      SendRestMessage(10);
    } else {
      ResetHeartBeatState();
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
    CheckForUpdateFailedEvent(false, 0);
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
    CheckForUpdateFailedEvent(false, 0);
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
    CheckForUpdateFailedEvent(false, 0);
  }
}

void CRequestRunner::ProcessADUpdates(const std::string& answerText) {
  constexpr const char* ctx = "CRequestRunner::ProcessADUpdates";
  try {
    if (m_aADUpdatesList.is_array()) {
      log(kLogWarn, ctx, "isUserInGroup check is in progress. Ignoring!");
      return;
    }
    m_aADUpdatesList = web::json::value::parse(answerText).at("ADUpdates");
    auto queries = web::json::value::array();
    std::size_t n = 0;
    for (const auto& element : m_aADUpdatesList.as_array())
      queries[n++] = web::json::value::string(element.at("ADSelectQuery").as_string());
    if (n > 0) {
      auto data = web::json::value::object();
      data["Query"] = queries;
      report(14, "", data.serialize());
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void CRequestRunner::HandleInGroupResult(const std::string& resultText) {
  constexpr const char* ctx = "CRequestRunner::HandleInGroupResult";
  try {
    const auto n = m_aADUpdatesList.as_array().size();  // an idle list is no array: a JSON error
    if (n == 0) {
      log(kLogWarn, ctx, "m_aADUpdatesList is empty!");
      m_aADUpdatesList = idleList();
      return;
    }
    const auto result = web::json::value::parse(resultText);
    if (!result.has_field("Status") || (result.at("Status").is_array() && result.at("Status").size() == 0)) {
      log(kLogWarn, ctx, "isUserInGroup status is empty!");
      m_aADUpdatesList = idleList();
      return;
    }
    const auto& status = result.at("Status").as_array();
    if (status.size() != n) {
      log(kLogWarn, ctx, "isUserInGroup status is size not matching to array size!");
      m_aADUpdatesList = idleList();
      return;
    }
    auto list = m_aADUpdatesList;
    for (std::size_t i = 0; i < n; ++i) {
      const int s = status.at(i).as_integer();
      list[i]["UserStatus"] = web::json::value::string(s == 1 ? "Valid" : s == 0 ? "InValid" : "NA");
    }
    auto reportBody = web::json::value::object();
    reportBody["ADUpdates"] = list;
    m_aADUpdatesList = idleList();
    ManageADUpdates(reportBody.serialize());
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
    m_aADUpdatesList = idleList();
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
    m_aADUpdatesList = idleList();
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
    m_aADUpdatesList = idleList();
  }
}

void CRequestRunner::HandleUserSessionTerminated() {
  constexpr const char* ctx = "CRequestRunner::HandleUserSessionTerminated";
  try {
    if (!m_aADUpdatesList.is_array()) return;
    log(kLogWarn, ctx, "UI exited, continuing HB flow with user in group result as NA for all queries!");
    auto status = web::json::value::array();
    for (std::size_t i = 0; i < m_aADUpdatesList.size(); ++i) status[i] = web::json::value::number(-1);
    auto result = web::json::value::object();
    result["Status"] = status;
    HandleInGroupResult(result.serialize());
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void CRequestRunner::ManageADUpdates(const std::string& reportText) {
  constexpr const char* ctx = "CRequestRunner::ManageADUpdates";
  try {
    post(7, reportText);
    if (m_hasCancelUpdates) SendRestMessage(14);
    else if (m_hasUpdates) SendRestMessage(10);
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  }
}
