// The heartbeat and its answer's flags.
#include <cpprest/http_msg.h>

#include "CRequestRunner.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/StringUtil.h"
#include "RunnerLog.h"
#include "platform/confstore/AgentException.h"

using namespace ulvor::ulvorlink;

void CRequestRunner::ManageHeartBeat() {
  constexpr const char* ctx = "CRequestRunner::ManageHeartBeat";
  try {
    auto body = web::json::value::object();
    body["AgentDetails"] = m_confStore->getAgentDetails();
    const auto bodyText = body.serialize();
    log(kLogInfo, ctx, "Heart Beat Request :" + bodyText);
    const auto answerText = post(3, bodyText);
    if (answerText.empty()) {
      log(kLogWarn, ctx, "HeartBeat Response is Empty");
      CheckForUpdateFailedEvent(false, 3);
      return;
    }
    log(kLogInfo, ctx, "Heart Beat Response :" + answerText);
    const auto answer = web::json::value::parse(answerText);
    if (!answer.at("validateResponse").as_bool()) {
      if (StringUtil::CheckResponseErrorMessage(answer.at("ErrorMessage").as_string(), "Token Not Found")) {
        log(kLogInfo, ctx, "Token Not Found");
        report(2);
      } else {
        CheckForUpdateFailedEvent(false, 3);
      }
      return;
    }
    log(kLogInfo, ctx, "Agent HeartBeat Successfull");
    const auto rb = answer.at("ResponseBody");
    bool reregister = false;
    if (rb.has_field("AnonymizePersonalData") && isAnonymizedataExceptionsChanged(rb.at("AnonymizePersonalData"))) {
      reregister = true;
      WriteTenantConfigsToFile();
      RefreshConfigurationRecords();
      log(kLogInfo, ctx, "*************custom data has changed , checking in heart beat*********************");
    }
    if (rb.has_field("BackendEndPoint")) {
      auto ep = runner::unquoted(rb.at("BackendEndPoint"));
      if (!ep.empty()) {
        const auto slash = ep.find('/', 8);
        if (slash != std::string::npos) ep = ep.substr(0, slash);
      }
      bool differs;
      {
        std::lock_guard lock(m_stateMutex);
        differs = m_tenantSettings["URL"] != ep;
        if (differs) m_tenantSettings["URL"] = ep;
      }
      if (differs) WriteTenantConfigsToFile();
    }
    if (rb.has_field("TriggerRegistartion") && rb.at("TriggerRegistartion").as_bool()) reregister = true;
    if (reregister) {
      report(2);
      return;
    }
    setLastSeenNow();
    report(17);
    report(6);
    ProcessHeartBeatFlags(rb);
    if (UpdateTenantSettingsFromResponse(rb)) {
      log(kLogInfo, ctx, "isValueChanged:1");
      WriteTenantConfigsToFile();
    }
    report(12);
    const int state = heartBeatState();
    if (m_hasADQuery) SendRestMessage(11);
    else if (m_hasCancelUpdates) SendRestMessage(14);
    else if (m_hasUpdates) SendRestMessage(10);
    else if (state == 1 || state == 3) SendRestMessage(25);
    if (state != 1 && !m_hasUpdates && !m_hasCancelUpdates) {
      log(kLogInfo, ctx, "Handling the existing update after HeartBeat");
      ResetHeartBeatState();
      report(5);
    }
    SendSavedSilentUpdateStatus();
    if (rb.has_field("AllowCollectLogs") && rb.at("AllowCollectLogs").as_bool()) {
      log(kLogInfo, ctx, "Vurd sends request to upload logs");
      report(18);
    }
  } catch (const web::json::json_exception& e) {
    handleHeartBeatException(e, false);
  } catch (const web::http::http_exception& e) {
    handleHeartBeatException(e, true);
  } catch (const AgentException& e) {
    handleHeartBeatException(e, false);
  } catch (const std::bad_exception& e) {
    handleHeartBeatException(e, false);
  }
}

void CRequestRunner::ProcessHeartBeatFlags(const web::json::value& rb) {
  std::string email;
  if (rb.has_field("SupportEmail")) {
    email = runner::unquoted(rb.at("SupportEmail"));
    if (email != m_confStore->getMachineValue("SupportEmail")) WriteMachineDataInConfigFile(email, "");
  }
  if (rb.has_field("DeviceInfoUrl")) {
    const auto url = runner::unquoted(rb.at("DeviceInfoUrl"));
    if (url != m_confStore->getDeviceInfoURL()) {
      {
        std::lock_guard lock(m_stateMutex);
        m_deviceInfoURL = url;
      }
      WriteMachineDataInConfigFile(email, "");
    }
  }
  if (rb.has_field("HasADQuery")) m_hasADQuery = rb.at("HasADQuery").as_bool();
  if (rb.has_field("HasUpdates")) m_hasUpdates = rb.at("HasUpdates").as_bool();
  if (rb.has_field("HasCancelUpdates")) m_hasCancelUpdates = rb.at("HasCancelUpdates").as_bool();
}

void CRequestRunner::handleHeartBeatException(const std::exception& e, bool notify) {
  log(kLogException, "CRequestRunner::handleHeartBeatException", e.what());
  CheckForUpdateFailedEvent(notify, 3);
  report(7);
}
