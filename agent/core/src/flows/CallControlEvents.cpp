// The call-control module's events, queued as message 15 and decoded here on the agent
// thread: the connection to the call-control service, softphones and their presence,
// call details and headset connections.
#include <new>
#include <system_error>

#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentMessages.h"
#include "AgentCore/IFlowCore.h"

namespace ulvor::ulvorlink {
namespace {

using utility::conversions::to_utf8string;

enum CallControlEvent : int {
  HeadsetConnectionChange = 1,
  SoftphoneListChanged = 3,
  DefaultSoftphoneChanged = 4,
  SoftphoneStatusChanged = 5,
  SoftphoneMessage = 6,
  CallDetails = 7,
  ConnectionLost = 8,
  SdkVersionMismatch = 9,
  Connected = 10,
  SettingsChanged = 11,
};

}  // namespace

void AgentConfigFlows::handleCCEvents(const std::string& eventJson) {
  constexpr const char* ctx = "AgentCore::handleCCEvents";
  const auto core = agent();
  if (!core) return;
  log(kLogInfo, ctx, "json from cc engine is" + eventJson);
  try {
    auto event = web::json::value::parse(eventJson);
    const auto callControl = core->callControl();
    if (!callControl) return;
    const int code = callControl->getEventCode(to_utf8string(event.at("EventType").as_string()));
    switch (code) {
      case HeadsetConnectionChange:
        log(kLogInfo, ctx, "MSG_CC_HS_Connection_Change");
        callControl->handleHeadsetConnectionChange(event);
        UpdateConnectedHSinList(event);
        break;
      case SoftphoneListChanged:
        log(kLogInfo, ctx, "MSG_CC_SF_List_Changed");
        callControl->updateSoftphoneList(event);
        sendSoftphoneList(event);
        applyCCConfig(Reapply);
        core->notifyUI(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
        break;
      case DefaultSoftphoneChanged: onDefaultSoftphoneChanged(event); break;
      case SoftphoneStatusChanged:
        log(kLogInfo, ctx, "MSG_CC_SFStatus_Changed");
        onSoftphoneStatusChanged(event);
        break;
      case SoftphoneMessage:
        log(kLogInfo, ctx, "MSG_CC_SF_NEW_MESSAGE");
        onSoftphoneMessage(event);
        break;
      case CallDetails: {
        log(kLogInfo, ctx, " MSG_CC_CALL_DETAILS:");
        auto details = event.at("CallDetails");
        const auto instance = to_utf8string(details.at("DeviceInstanceID").as_string());
        log(kLogInfo, ctx, " Device InstanceID :" + instance);
        if (instance.empty()) break;
        const auto headset = core->findDeviceFromInstanceID(instance);
        if (!headset || !headset->device) break;
        details["DeviceID"] = web::json::value::string(headset->device->deviceId);
        details["DeviceName"] = web::json::value::string(core->getProductKey(headset));
        details["DeviceDisplayName"] = web::json::value::string(headset->displayName);
        details["DeviceGuid"] = web::json::value::string(headset->device->m_strProductGuid);
        event["CallDetails"] = details;
        if (const auto report = core->callDurationReport()) report->addCallDetails(event);
        break;
      }
      case ConnectionLost: {
        log(kLogInfo, ctx, "MSG_CC_SOCKET_DISCONNECTED");
        core->setCCConnState(CC_Connecting);
        core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_CC_STATE, 0, 0, std::to_string(CC_Connecting));
        if (const auto accessory = getBusylightAccessory()) {
          auto emptied = accessory->clone();
          emptied->configs.clear();
          commit(emptied);
        }
        ApplyCCSettingsChanged();
        core->startCallControlRetry();
        break;
      }
      case SdkVersionMismatch:
        log(kLogInfo, ctx, "MSG_CC_SOCKET_DISCONNECTED_SDK_VERSION_MISMATCH");
        if (core->exchangeCCConnState(CC_Disconnected) != CC_Disconnected) {
          core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_CC_STATE, 0, 0, std::to_string(CC_Disconnected));
        }
        break;
      case Connected:
        log(kLogInfo, ctx, "MSG_CC_WS_Connected");
        core->setCCConnState(CC_Connected);
        initializeCCEngine();
        break;
      case SettingsChanged:
        log(kLogInfo, ctx, "MSG_CC_SETTINGS_CHANGED");
        ApplyCCSettingsChanged();
        break;
      default: break;
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void AgentConfigFlows::UpdateConnectedHSinList(const web::json::value& event) {
  constexpr const char* ctx = "AgentCore::UpdateConnectedHSinList";
  const auto core = agent();
  if (!core) return;
  try {
    const auto instance = to_utf8string(event.at("HSDetails").at("DeviceInstance").as_string());
    const auto callControl = core->callControl();
    for (const auto& h : core->getHeadsetList()) {
      if (!h || !h->device || h->device->DeviceInstance != instance || !callControl) continue;
      if (const auto record = callControl->findHeadset(instance); record && record->device) {
        record->device->deviceName = h->device->deviceName;
      }
    }
    applyCCConfig(Reapply);
    core->notifyUI(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

}  // namespace ulvor::ulvorlink
