// The call-control module's settings record and headset records kept in step with the
// agent: the engine start-up, the settings pipeline, the softphone features the
// connected headsets support, and the floating call-control menu.
#include <new>
#include <system_error>

#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentMessages.h"
#include "AgentCore/IFlowCore.h"
#include "CoreUtil/StringUtil.h"

namespace ulvor::ulvorlink {
namespace {

constexpr const char* kFloatingMenu = "Floating_Menu_PLMX";
constexpr const char* kFloatingMenuEnabled = "Floating_Menu_Enabled_PLMX";
constexpr const char* kAlwaysAudio = "Always_Audio_PLMX";
// The cloud client's flag of a call-control configuration the cloud asked for.
constexpr const char* kCallControlConfigRequest = "CC_CONFIG_REQUEST";

}  // namespace

void AgentConfigFlows::initializeCCEngine() {
  constexpr const char* ctx = "AgentCore::initializeCCEngine";
  const auto core = agent();
  const auto callControl = core ? core->callControl() : nullptr;
  if (!callControl) return;
  try {
    const int state = core->ccConnState();
    if (state != CC_Connected) {
      core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_CC_STATE, 0, 0, std::to_string(state));
      return;
    }
    callControl->onEngineConnected();
    callControl->refreshUserDetails();
    mergeCCList();
    if (const auto settings = callControl->getSettingsHeadset()) settings->configs.clear();
    callControl->reloadSettings();
    std::string instance;
    std::string status;
    callControl->getSoftphoneState(instance, status);
    ApplyBusyLight(nullptr, instance, status);
    applyCCConfig(Reapply);
    if (const auto accessory = getBusylightAccessory()) applyToListed(accessory, Reapply);
    core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_CC_READY, 0, 0, std::to_string(core->ccConnState()));
    core->notifyUI(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void AgentConfigFlows::mergeCCList() {
  const auto core = agent();
  const auto callControl = core ? core->callControl() : nullptr;
  if (!callControl) return;
  for (const auto& h : core->getHeadsetList()) {
    try {
      if (!h || !h->device) continue;
      if (const auto record = callControl->findHeadset(h->device->DeviceInstance); record && record->device) {
        record->device->deviceName = h->device->deviceName;
      }
    } catch (const std::bad_exception& e) {
      log(kLogException, "AgentCore::mergeCCList", e.what());
    }
  }
}

void AgentConfigFlows::updateCCHSconfig(const std::shared_ptr<CHeadsetInfo>& headset) {
  const auto core = agent();
  const auto callControl = core ? core->callControl() : nullptr;
  if (!callControl || !headset || !headset->device || core->ccConnState() != CC_Connected) return;
  const auto record = callControl->findHeadset(headset->device->DeviceInstance);
  if (!record || !record->device || headset->device->m_deviceState == 3) return;
  log(kLogInfo, "AgentCore::updateCCHSconfig", "update CC settings.");
  record->device->deviceName = headset->device->deviceName;
}

void AgentConfigFlows::applyCCConfig(ConfigApplySource source) {
  const auto core = agent();
  if (!core) return;
  try {
    const auto callControl = core->callControl();
    const auto settings = callControl ? callControl->getSettingsHeadset() : nullptr;
    int status = ConfigNotWritten;
    if (settings) {
      status = HandleDeviceConfigForDevice(settings, source);
      if (status == ConfigWritten || status == ConfigWrittenWithFailures) {
        core->notifyUI(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
        sendConfigChangeEventToServer(settings);
        return;
      }
      if (status != ConfigNotWritten) return;
    }
    core->notifyUI(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
    const auto client = core->cloudClient();
    if (settings && client && client->hasFailedRequest(kCallControlConfigRequest))
      sendConfigChangeEventToServer(settings);
  } catch (const std::bad_exception& e) {
    log(kLogException, "AgentCore::applyCCConfig", e.what());
  }
}

void AgentConfigFlows::ApplyCCSettingsChanged() {
  constexpr const char* ctx = "AgentCore::ApplyCCSettingsChanged";
  const auto core = agent();
  const auto callControl = core ? core->callControl() : nullptr;
  if (!callControl) return;
  try {
    const auto settings = callControl->getSettingsHeadset();
    if (!settings) return;
    settings->configs.clear();
    const auto key = core->getProductKey(settings);
    const auto names = m_agentConfig ? m_agentConfig->GetProductFeatures(key) : std::vector<std::string>();
    const bool tenant = m_tenantConfig && m_tenantConfig->hasTenantConfig(kAgentSettingsProduct);
    getDeviceConfigDetail(settings, names, tenant);
    auto records = configsOf(settings);
    AddPrefernceInConfiguration(records, settings);
    storeConfigs(settings, std::move(records));
    core->notifyUI(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
    sendConfigChangeEventToServer(settings);
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void AgentConfigFlows::ApplyHSSoftphoneFeatures(int skipTenant) {
  const auto core = agent();
  const auto callControl = core ? core->callControl() : nullptr;
  if (!callControl) return;
  const auto headsets = core->getHeadsetList();
  for (const char* name : {kFloatingMenu, kAlwaysAudio}) {
    const bool supported = std::any_of(headsets.begin(), headsets.end(), [&](const std::shared_ptr<CHeadsetInfo>& h) {
      return h && h->softphoneFeatures.find(name) != std::string::npos;
    });
    if (callControl->isFeatureActive(name) == supported) continue;
    const auto feature = StringUtil::parseStringInJson(callControl->buildFeatureConfiguration(name, supported));
    if (!feature.is_object()) continue;
    DeviceConfiguration record;
    record.FeatureName = feature.has_field("FeatureName") ? feature.at("FeatureName").as_string() : name;
    record.FeatureValue = feature.has_field("FeatureValue") ? feature.at("FeatureValue").as_string() : "";
    ApplyOnConfigChangeEvent("", record, 1, skipTenant != 0);
  }
}

void AgentConfigFlows::handleFloatingMenu(const std::shared_ptr<CHeadsetInfo>& headset) {
  constexpr const char* ctx = "AgentCore::handleFloatingMenu";
  const auto core = agent();
  if (!core) return;
  log(kLogInfo, ctx, "aHeadset->m_strDeviceName : " + (headset && headset->device ? headset->device->deviceName : ""));
  const auto callControl = core->callControl();
  const auto settings = callControl ? callControl->getSettingsHeadset() : nullptr;
  if (!settings) {
    log(kLogInfo, ctx, "ccSettingsInfo is Nullptr");
    return;
  }
  for (const auto& f : configsOf(settings)) {
    log(kLogInfo, ctx, "featureName : " + f.FeatureName + "featureValue : " + f.FeatureValue);
    if (f.FeatureName == kFloatingMenu && f.FeatureValue == kFloatingMenuEnabled) {
      log(kLogInfo, ctx, "Show floating menu callback is sent to UI");
      core->notifyUI(UIMessageID::MSG_IPC_UI_CB_FLOATING_MENU);
    }
  }
}

}  // namespace ulvor::ulvorlink
