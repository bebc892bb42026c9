// Registration, user details and the call-control configuration report.
#include <cpprest/http_msg.h>

#include <system_error>

#include "CRequestRunner.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/StringUtil.h"
#include "RunnerLog.h"
#include "platform/confstore/AgentException.h"

using namespace ulvor::ulvorlink;

void CRequestRunner::ManageAgentRegistration(const RestMsg& msg) {
  constexpr const char* ctx = "CRequestRunner::ManageAgentRegistration";
  try {
    log(kLogInfo, ctx, " Agent Registration: ");
    if (isTenantIdNull(msg.body)) {
      log(kLogException, ctx, "Agent Registration ignored as TenantID is empty");
      return;
    }
    log(kLogInfo, ctx, "Agent Registration processed");
    const auto answerText = post(2, msg.body);
    if (answerText.empty()) {
      log(kLogWarn, ctx, "Registration Response is Empty");
      return;
    }
    log(kLogInfo, ctx, "Registration Response: " + runner::maskToken(answerText));
    const auto answer = web::json::value::parse(answerText);
    if (answer.at("ResposeCommand").as_integer() == 47) {
      report(0);
      throw AgentException("Unknown Command received from server");
    }
    if (answer.at("validateResponse").as_bool()) {
      m_networkRetryCount = 0;
      log(kLogOff, ctx, "Agent Registration Successfull");
      setLastSeenNow();
    } else {
      const auto errors = answer.at("ErrorMessage").as_string();
      const auto dataSettings = answer.at("DataSettings").as_string();
      auto fresh = m_confStore->getTenantSettings();
      {
        std::lock_guard lock(m_stateMutex);
        m_tenantSettings = std::move(fresh);
      }
      const auto anonymize =
          answer.has_field("AnonymizePersonalData") ? answer.at("AnonymizePersonalData") : web::json::value::null();
      const bool anonymizeChanged = isAnonymizedataExceptionsChanged(anonymize);
      bool collectChanged;
      {
        std::lock_guard lock(m_stateMutex);
        collectChanged = m_tenantSettings["CollectData"] != dataSettings;
      }
      if (StringUtil::CheckResponseErrorMessage(errors, "Invalid data") && (collectChanged || anonymizeChanged)) {
        log(kLogInfo, ctx, "Invalid data, settings has changed");
        {
          std::lock_guard lock(m_stateMutex);
          m_tenantSettings["CollectData"] = dataSettings;
        }
        WriteTenantConfigsToFile();
        RefreshConfigurationRecords();
        report(2);
        return;
      }
    }
    const auto token = answer.at("Token").as_string();
    const auto deviceInfo = answer.at("DeviceInfoURL").as_string();
    {
      std::lock_guard lock(m_stateMutex);
      m_token = token;
      m_deviceInfoURL = deviceInfo;
    }
    m_confStore->setDeviceInfoURL(deviceInfo);
    m_confStore->setToken(token);
    const auto& rb = answer.at("ResponseBody");
    if (rb.has_field("TenantName")) {
      log(kLogInfo, ctx, "Found Tenant Name in Response");
      const auto name = runner::unquoted(rb.at("TenantName"));
      if (m_confStore->isValidTenantName(name)) {
        bool differs;
        {
          std::lock_guard lock(m_stateMutex);
          differs = m_tenantSettings["TenantName"] != name;
          if (differs) m_tenantSettings["TenantName"] = name;
        }
        if (differs) {
          WriteTenantConfigsToFile();
          m_confStore->refreshTenantSettings();
        }
      } else {
        log(kLogWarn, ctx, "Invalid Tenant Name received: " + name);
      }
    }
    std::string agentId;
    if (rb.has_field("AgentID")) {
      log(kLogInfo, ctx, "Found Agent ID in Response");
      agentId = runner::unquoted(rb.at("AgentID"));
    }
    std::string supportEmail;
    if (rb.has_field("SupportEmail")) supportEmail = runner::unquoted(rb.at("SupportEmail"));
    WriteMachineDataInConfigFile(supportEmail, agentId);
    int state;
    {
      std::lock_guard lock(m_stateMutex);
      if (m_hbState != 1) m_hbState = 3;
      state = m_hbState;
    }
    report(1);
    report(3, std::to_string(state));
  } catch (const web::http::http_exception& e) {
    log(kLogWarn, ctx, e.what());
    CheckForUpdateFailedEvent(true, 0);
    report(0);
    if (m_networkRetryCount <= kMaxNetworkRetries) {
      log(kLogWarn, ctx, "Please check network connection");
      ++m_networkRetryCount;
      // A stopping runner leaves the pause at once and asks for no new registration.
      if (pause(kNetworkRetryPause)) report(2);
    }
  } catch (const std::system_error& e) {
    report(0);
    log(kLogException, ctx, e.what());
    CheckForUpdateFailedEvent(false, 0);
  } catch (const web::json::json_exception& e) {
    report(0);
    log(kLogException, ctx, e.what());
    CheckForUpdateFailedEvent(false, 0);
  }
}

void CRequestRunner::ManageUpdateUserDetails(const RestMsg& msg) {
  constexpr const char* ctx = "CRequestRunner::ManageUpdateUserDetails";
  const auto answer = post(22, msg.body);
  if (answer.empty()) {
    log(kLogWarn, ctx, "Update user details Response is Empty");
    return;
  }
  log(kLogWarn, ctx, "Response: " + answer);
  if (web::json::value::parse(answer).at("validateResponseStatus").as_bool()) report(13);
}

void CRequestRunner::ManageCCConfigReq(const RestMsg& msg) {
  constexpr const char* ctx = "CRequestRunner::ManageCCConfigReq";
  try {
    const auto answerText = post(18, msg.body);
    if (answerText.empty()) {
      log(kLogInfo, ctx, "CC Config request response is empty");
      return;
    }
    const auto answer = web::json::value::parse(answerText);
    if (!answer.at("validateResponseStatus").as_bool()) {
      m_ambrResponse->setCCConfigRequestFailed(true);
      throw AgentException("Server throws Exception");
    }
    if (answer.at("ResposeCommand").as_integer() == 47) {
      m_ambrResponse->setCCConfigRequestFailed(true);
      throw AgentException("Unknown Command received from server");
    }
    if (answer.at("validateResponse").as_bool()) {
      log(kLogInfo, ctx, "cc cofig status updated successfully");
      setLastSeenNow();
      m_ambrResponse->setCCConfigRequestFailed(false);
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  }
}
