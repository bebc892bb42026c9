// The reports the agent sends the tenant's cloud service: the heartbeat and a device's
// connect, settings-change and disconnect reports. The cloud client only queues them.
#include <new>
#include <system_error>

#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentMessages.h"
#include "AgentCore/IFlowCore.h"

namespace ulvor::ulvorlink {
namespace {

using utility::conversions::to_utf8string;

constexpr const char* kPairingListHandling = "Pairing_List_Handling_Duplex_BT";
// Levels of these reports: 6 is written as information.
constexpr int kLogReport = 6;

bool reportable(const std::shared_ptr<CHeadsetInfo>& headset) {
  return headset && headset->device && headset->device->m_deviceState != 3 &&
         headset->device->deviceId != kInvalidDeviceId;
}

}  // namespace

void AgentConfigFlows::sendHeartBeat() {
  constexpr const char* ctx = "AgentCore::sendHeartBeat";
  const auto core = agent();
  if (!core) return;
  try {
    const auto store = core->confStore();
    if (core->tenantSetting("CollectData") == "PersonalData" && store &&
        to_utf8string(store->getValue("UserDetailsSent")) == "false") {
      core->notifyUI(UIMessageID::MSG_IPC_UI_CB_HEARTBEAT_RESULT);
    }
    log(kLogInfo, ctx, "Send heart beat request to server: ");
    const auto client = core->cloudClient();
    if (!client) return;
    if (client->SendRequest(kRequestHeartbeat, "") == kRequestQueuedWithoutToken && core->heartbeatState() == 1) {
      log(kLogWarn, ctx, "CheckForUpdate is failed: ");
      core->notifyUI(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
      core->setHeartbeatState(0);
      core->notifyUI(UIMessageID::MSG_IPC_UI_CB_UPDATE_RUNNING);
    }
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void AgentConfigFlows::sendDeviceConnectEvent(const std::shared_ptr<CHeadsetInfo>& headset) {
  constexpr const char* ctx = "AgentCore::sendDeviceConnectEvent";
  const auto core = agent();
  if (!core) return;
  if (!reportable(headset)) {
    log(kLogReport, ctx, "Either headset is null / device is corrupt / invalid serial number");
    return;
  }
  try {
    HttpGateDeviceInfo info;
    core->fillHttpGateDeviceInfo(info, headset, true);
    auto records = configsOf(headset);
    const auto pairing = std::find_if(records.begin(), records.end(), [](const DeviceConfiguration& r) {
      return r.FeatureName == kPairingListHandling;
    });
    if (pairing != records.end()) records.erase(pairing);
    info.ConfigSettings = DeviceConfiguration::ConvertConfigVectorToJsonString(records);
    auto body = web::json::value::object();
    body["DeviceInfo"] = HttpGateDeviceInfo::ToJson(info);
    const auto store = core->confStore();
    body["IPAddress"] = web::json::value::string(store ? store->getLocalAddress(core->tenantSetting("URL")) : "");
    const auto text = to_utf8string(body.serialize());
    log(kLogReport, ctx, "Device Connect Request: " + text);
    const auto client = core->cloudClient();
    if (client && headset->device->m_deviceState != 3) {
      client->SendRequest(kRequestDevicePlugged, text);
      log(kLogInfo, ctx, "DevicePlugin Message has sent to server");
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void AgentConfigFlows::sendConfigChangeEventToServer(const std::shared_ptr<CHeadsetInfo>& headset) {
  if (!headset || headset->ifwAdapter == 1) return;
  try {
    // The agent's own call-control settings are no device: they go as their own report.
    if (headset->device && headset->device->deviceId == kAgentSettingsProduct) {
      sendCCConfigEvent(headset);
      return;
    }
    sendDeviceConnectEvent(headset);
  } catch (const std::system_error& e) {
    log(kLogException, "AgentCore::sendConfigChangeEventToServer", e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, "AgentCore::sendConfigChangeEventToServer", e.what());
  }
}

void AgentConfigFlows::sendCCConfigEvent(const std::shared_ptr<CHeadsetInfo>& settings) {
  const auto core = agent();
  if (!core || !settings || settings->configs.empty()) return;
  const auto client = core->cloudClient();
  if (!client) return;
  log(kLogInfo, "AgentCore::sendCCConfigEvent", "Call-control configuration: " + settings->configs);
  client->SendRequest(kRequestCallControlConfig, settings->configs);
}

void AgentConfigFlows::sendSoftphoneList(const web::json::value& event) {
  const auto core = agent();
  if (!core || core->tenantSetting("CollectSoftPhoneStats") != "True") return;
  if (!event.is_object() || !event.has_field("ConnSP") || !event.at("ConnSP").is_array()) return;
  if (const auto client = core->cloudClient()) client->SendRequest(kRequestSoftphoneList, event.at("ConnSP").serialize());
}

void AgentConfigFlows::UpdateRetryADDetails(const web::json::value& details) {
  const auto core = agent();
  if (!core) return;
  if (details.is_object() && details.has_field("UserDetails")) {
    if (const auto user = core->userDetails()) user->setUserDetails(details.at("UserDetails"));
    sendUserDetails();
  } else {
    log(kLogError, "AgentCore::UpdateRetryADDetails", "AD query failed from UI!");
  }
}

void AgentConfigFlows::sendUserDetails() {
  constexpr const char* ctx = "AgentCore::sendUserDetails";
  const auto core = agent();
  if (!core) return;
  log(kLogInfo, ctx, "Entered");
  const auto user = core->userDetails();
  const auto store = core->confStore();
  if (!user || !store) return;
  const auto details = user->getUserDetails();
  const bool noDetails = details.is_null() || (details.is_object() && details.size() == 0) ||
                         (details.is_string() && details.as_string().empty());
  if (user->getUserName().empty() || user->getDomainName().empty() || noDetails) {
    log(kLogInfo, ctx, "User Details are empty, So not sending user details to server");
    return;
  }
  if (to_utf8string(store->getValue("UserDetailsSent")) != "false") return;
  auto body = web::json::value::object();
  body["AgentDetails"] = store->getAgentDetails();
  body["UserDetails"] = details;
  const auto machine = store->getMachineDetails();
  body["uniqueMachineID"] = machine.is_object() && machine.has_field("UniqueMachineID") ? machine.at("UniqueMachineID")
                                                                                        : web::json::value::string("");
  if (const auto client = core->cloudClient())
    client->SendRequest(kRequestUserDetails, to_utf8string(body.serialize()));
}

void AgentConfigFlows::sendDisconnectEvent(const std::shared_ptr<CHeadsetInfo>& headset) {
  if (const auto core = agent()) core->sendDisconnectReport(headset, core->cloudClient());
}

}  // namespace ulvor::ulvorlink
