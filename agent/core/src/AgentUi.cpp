// The agent core's UI callbacks, the end of a user session, the UI's update refresh,
// and the cloud device record of a headset.
#include <system_error>

#include "AgentCore/AgentCore.h"

using namespace ulvor::ulvorlink;
using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;

void AgentCore::setUICallBack(const UICallback& callback) {
  log(kLogInfo, "AgentCore::setUICallBack", "Setting UI Callback");
  std::lock_guard lock(m_callbackMutex);
  m_uiCallback = callback;
}

void AgentCore::messageUICallback(int aMsg, int value1, int value2, const std::string& data) {
  constexpr const char* ctx = "AgentCore::messageUICallback";
  log(kLogInfo, ctx,
      "aMsg=" + std::to_string(aMsg) + " value1=" + std::to_string(value1) + " value2=" + std::to_string(value2) +
          " data=" + data);
  UICallback callback;
  {
    std::lock_guard lock(m_callbackMutex);
    callback = m_uiCallback;
  }
  if (!callback) return;
  log(kLogInfo, ctx, "Sending message to UICallback");
  callback(aMsg, value1, value2, data);
}

void AgentCore::notifyUI(int id) { messageUICallback(id, 0, 0, ""); }

void AgentCore::notifyConfigResult(int kind) {
  switch (kind) {
    case 1: messageUICallback(UIMessageID::MSG_IPC_UI_CB_CONFIG_APPLIED, 0, 0, ""); break;
    case 2: messageUICallback(UIMessageID::MSG_IPC_UI_CB_CONFIG_APPLIED, 1, 0, ""); break;
    case 3: messageUICallback(UIMessageID::MSG_IPC_UI_CB_CONFIG_RESET, 0, 0, ""); break;
    default: break;
  }
}

void AgentCore::OnUserSessionTerminated() {
  constexpr const char* ctx = "AgentCore::OnUserSessionTerminated";
  log(kLogInfo, ctx, "User session ended.");
  if (const auto client = cloudClient()) {
    client->SendRequest(kRequestEndUserSession, "");
    setCloudClient(nullptr);
  }
  {
    std::lock_guard lock(m_cloudMutex);
    m_webProxy.clear();
  }
  auto details = web::json::value::object();
  for (const char* key : {"FirstName", "LastName", "Email", "City", "Country", "Office"}) {
    details[key] = web::json::value::string("");
  }
  if (const auto user = userDetails()) {
    user->setUserDetails(details);
    user->setUserName("");
    user->setDomainName("");
  }
  // The session's updates end with it, before the next message is taken: queued behind a
  // session that started meanwhile (a UI that reconnected at once), their end would take
  // that session's cloud offers away.
  auto msg = Message::create();
  msg->type = MSG_AA_HANDLE_UPDATE_AFTER_USER_SESSION;
  log(kLogInfo, ctx, "Handled now : MSG_AA_HANDLE_UPDATE_AFTER_USER_SESSION");
  dispatchMessage(msg);
}

void AgentCore::setUserDetailsSent(const utility::string_t& value) {
  if (tenantSetting("CollectData") != "PersonalData") return;
  if (const auto store = confStore()) store->setValue("UserDetailsSent", value);
}

bool AgentCore::RefreshAgentUI() {
  bool result = false;
  try {
    const auto updates = agentUpdates();
    for (const auto& headset : getHeadsetList()) {
      if (!m_updateFlows->SetNewVersion(headset)) continue;
      result = true;
      const auto& d = *headset->device;
      const auto product = m_dataHelper ? getProductKey(headset) : d.deviceName;
      bool vpOffer = false;
      std::string vpKey;
      if (!headset->newVpVersion.empty()) {
        vpKey = product + "_VP_" + d.VpLanguage;
        vpOffer = updates && updates->getNewVersion(to_string_t(vpKey)) == headset->newVpVersion;
      }
      if (updates) updates->notifyProduct(vpOffer ? vpKey : product);
    }
    bool flag = false;
    std::string text;
    if (updates && updates->CheckUpdateAvailable(kAgentPackageName, flag, text, 0) &&
        !updates->getNewVersion(kAgentPackageName).empty()) {
      result = true;
      updates->notifyProduct(kAgentPackageName);
    }
    messageUICallback(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI, 0, 0, text);
  } catch (const std::system_error& e) {
    log(kLogException, "AgentCore::RefreshAgentUI", e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, "AgentCore::RefreshAgentUI", e.what());
  }
  return result;
}

void AgentCore::ReleaseUIResetAgentHBState() {
  constexpr const char* ctx = "AgentCore::ReleaseUIResetAgentHBState";
  const bool available = RefreshAgentUI();
  log(kLogInfo, ctx, "Agent App HBState is " + std::to_string(m_hbState.load()));
  if (m_hbState.load() == 1) {
    log(kLogInfo, ctx, "Releasing UI");
    messageUICallback(available ? UIMessageID::MSG_IPC_UI_CB_UPDATE_AVAILABLE : UIMessageID::MSG_IPC_UI_CB_NO_UPDATE,
                      0, 0, "");
  }
  const auto updates = agentUpdates();
  if (updates && !updates->getNewAgentVersion().empty()) {
    log(kLogInfo, ctx, "Refreshing agent details in ui");
    messageUICallback(UIMessageID::MSG_IPC_UI_CB_AGENT_DETAILS, 0, 0, "");
  }
  log(kLogInfo, ctx, "Setting HBState to Idle");
  m_hbState.store(0);
}

void AgentCore::FillSetErrorReason(const std::vector<DeviceConfiguration>& failed, std::string& reasons) {
  for (const auto& record : failed) {
    if (!reasons.empty()) reasons += ",";
    reasons += "Unable_To_Set";
    reasons += " : ";
    reasons += to_utf8string(record.FeatureName);
  }
  log(kLogInfo, "AgentCore::FillSetErrorReason", " SetDeviceconfig Failed. Reasons :" + reasons);
}

std::shared_ptr<HttpGateDeviceInfo> AgentCore::PopulateHttpGateDeviceInfo(std::shared_ptr<CHeadsetInfo> headset) {
  auto info = std::make_shared<HttpGateDeviceInfo>();
  fillHttpGateDeviceInfo(*info, std::move(headset), true);
  return info;
}

void AgentCore::fillHttpGateDeviceInfo(HttpGateDeviceInfo& info, std::shared_ptr<CHeadsetInfo> headset,
                                       bool withSupportStatus) {
  if (!headset || !headset->device) return;
  const auto& d = *headset->device;
  info.IDVendor = to_string_t(std::to_string(d.VendorId));
  info.IDProduct = to_string_t(std::to_string(d.productId));
  info.DeviceID = to_string_t(d.deviceId);
  info.BtName = to_string_t(d.BtName);
  info.FWVersion = to_string_t(d.firmwareVersion);
  info.ISerialNo = to_string_t(d.serialNo);
  info.BaseDeviceID = to_string_t(d.baseDeviceId);
  info.DeviceAddress = to_string_t(d.deviceAddress);
  info.VpLanguage = to_string_t(d.VpLanguage);
  info.VpVersion = to_string_t(d.VpVersion);
  // The cloud knows a product by its key, the name its offers carry and its firmware
  // support list holds.
  auto product = m_dataHelper ? getProductKey(headset) : d.deviceName;
  if (const auto cut = product.find('('); cut != std::string::npos) product.erase(cut);
  info.IProduct = to_string_t(product);
  std::string configs = headset->configs;
  if (!configs.empty() && m_agentConfig) {
    // The cloud's reduced form goes into the record only: the headset keeps its full
    // settings, and no list lock is taken (the disconnect report holds it).
    configs = m_agentConfig->toCloudConfig(web::json::value::parse(to_string_t(configs)), to_string_t(product));
  }
  info.ConfigSettings = configs;
  info.RetryCount = kCloudDeviceRetryCount;
  info.Battery_Info = to_string_t(d.Battery_Info);
  if (withSupportStatus) info.SupportStatus = headset->IsDeviceSupported;
}
