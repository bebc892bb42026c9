// The device hub's connect, disconnect and state-change events: whether a device is
// known and active, its display name and support status, its place in the agent's
// lists, and what the UI and the cloud are told. Agent thread only; the cloud's
// disconnect reports run on threads of the agent core's with their own copies.
#include <new>
#include <stdexcept>
#include <system_error>

#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentMessages.h"
#include "AgentCore/IAgentUpdateFlows.h"
#include "AgentCore/IFlowCore.h"
#include "CoreUtil/StringUtil.h"
#include "AgentDeviceHub/IAppDeviceListener.h"

namespace ulvor::ulvorlink {
namespace {

// The maker's two USB vendor ids.
constexpr int kMakerVendorId = 5013;
constexpr int kMakerVendorIdOther = 1394;
constexpr int kRecoveryState = 3;
constexpr int kNormalState = 1;

bool isMakerDevice(const DeviceAdapter::AppDeviceInfo& d) {
  return d.VendorId == kMakerVendorId || d.VendorId == kMakerVendorIdOther;
}

// A model name up to its first "(".
std::string stemOf(const std::string& name) { return name.substr(0, name.find('(')); }

}  // namespace

void AgentConfigFlows::handleHSEvents(int event, std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) {
  const auto core = agent();
  if (!core || !device) return;
  const auto listedOrNew = [&] {
    auto listed = core->getHeadsetFromAppDeviceInfo(device);
    return listed ? listed : std::make_shared<CHeadsetInfo>(device, 0, 0);
  };
  switch (event) {
    case kHubDeviceConnected:
    case kHubDeviceConnectedAgain: HandleHSConnectedEvent(std::make_shared<CHeadsetInfo>(device, 0, 0)); break;
    case kHubNonUlvorDeviceConnected: sendDeviceConnectEvent(std::make_shared<CHeadsetInfo>(device, 0, 0)); break;
    case kHubDeviceDisconnected: HandleHSDisConnectedEvent(listedOrNew()); break;
    case kHubNonUlvorDeviceDisconnected: core->startDisconnectReport(listedOrNew()->clone()); break;
    case kHubDeviceStateChange: HandledeviceStatechangeEvent(std::make_shared<CHeadsetInfo>(device, 0, 0)); break;
    default: break;
  }
}

void AgentConfigFlows::HandleHSConnectedEvent(const std::shared_ptr<CHeadsetInfo>& headset) {
  constexpr const char* ctx = "AgentCore::HandleHSConnectedEvent";
  const auto core = agent();
  if (!core) return;
  try {
    if (!headset || !headset->device) {
      log(kLogInfo, ctx, "Headset information is not found");
      return;
    }
    auto& d = *headset->device;
    const auto helper = m_dataHelper;
    const auto hub = m_deviceHub;
    if (!helper || !hub) return;
    log(kLogInfo, ctx, "Device Name before checking in PID Map: " + d.deviceName);
    log(kLogInfo, ctx, "vendor_name of device: " + d.vendor_name);
    helper->GetDeviceName(d.productId, d.deviceName, d.vendor_name, d.m_strProductGuid);
    log(kLogInfo, ctx, "Device Name After checking in PID Map: " + d.deviceName);
    if (!helper->isInDeviceInfoConfig(d.deviceName, d.productId, d.m_strProductGuid)) {
      log(kLogInfo, ctx, "Device not supported , Device not in DeviceINfoConfig");
      return;
    }
    if (!hub->getConfigSupport(d.serialNo)) {
      log(kLogInfo, ctx, headset->displayName + " is not active");
      return;
    }
    headset->IsDeviceSupported = getDeviceSupportedStatus(headset);
    const auto key = helper->GetProductKey(d.deviceName, d.productId, d.m_strProductGuid);
    log(kLogInfo, ctx, "iProductID = " + key);
    if (!helper->isUserPreferenceProduct(key)) headset->isRestoreSupported = false;
    headset->additionalCustomization = helper->getAdditionalCustomization(key);
    log(kLogInfo, ctx, "AdditionalCustomization = " + headset->additionalCustomization);
    manageAppAsHSConnected(headset);
    if (d.m_deviceState == kRecoveryState) {
      const int n = core->countUsbDevicesInState3();
      if (core->agentState() != AgentState_Upgrade) {
        if (n == 1) core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_RECOVERY_ONLY, 0, 0, "");
        if (n > 1) core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_RECOVERY_MANY, 0, 0, "");
      }
    }
    const auto notice = hub->queryBatteryInfo(d.deviceId, d.deviceName, d.Battery_Info, headset->configs);
    if (!notice.empty()) core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_BATTERY_STATUS, 0, 0, notice);
    core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI, 0, 0, "");
    if (headset->IsDeviceSupported == 0) {
      if (CheckForVideoDevice(headset) && !MultipleVideoDeviceMsg(headset)) handleFloatingMenu(headset);
    } else {
      handleDeviceSupportedStatus(headset);
    }
  } catch (const std::invalid_argument& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::out_of_range& e) {
    log(kLogException, ctx, e.what());
  }
}

bool AgentConfigFlows::manageAppAsHSConnected(const std::shared_ptr<CHeadsetInfo>& headset) {
  constexpr const char* ctx = "AgentCore::manageAppAsHSConnected";
  const auto core = agent();
  if (!core || !headset || !headset->device) return true;
  try {
    auto& d = *headset->device;
    if (isMakerDevice(d)) {
      if (!d.deviceName.empty()) d.deviceName = StringUtil::trim(d.deviceName);
      if (const auto helper = m_dataHelper) {
        headset->displayName =
            helper->getDisplayName(d.deviceName, d.productId, d.m_strDisplayName, d.m_strProductGuid);
      }
      core->addHeadsetToList(std::make_shared<CHeadsetInfo>(*headset));
      return true;
    }
    d.deviceId = d.serialNo;
    if (!core->addOtherHeadset(headset)) log(kLogWarn, ctx, "Device ID is empty for" + headset->displayName);
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
  return true;
}

void AgentConfigFlows::HandledeviceStatechangeEvent(const std::shared_ptr<CHeadsetInfo>& event) {
  constexpr const char* ctx = "AgentCore::HandledeviceStatechangeEvent";
  const auto core = agent();
  if (!core || !event || !event->device) return;
  const auto& e = *event->device;
  for (const auto& listed : core->getHeadsetList()) {
    const auto& d = *listed->device;
    const bool sameSerial = d.serialNo == e.serialNo;
    const bool newState = d.deviceId == e.deviceId && d.m_deviceState != e.m_deviceState;
    if (!sameSerial && !newState) continue;
    auto copy = listed->clone();
    if (sameSerial) {
      copy->device->iIsUsb = e.iIsUsb;
      copy->device->baseDeviceId = e.baseDeviceId;
    }
    if (!newState) {
      core->replaceListed(copy);
      continue;
    }
    log(kLogInfo, ctx, "State changed for existing device");
    copy->device->m_deviceState = e.m_deviceState;
    copy->configs = event->configs;
    core->replaceListed(copy);
    applyToListed(copy, Reapply);
    const auto current = core->FindDeviceFromDeviceID(e.deviceId);
    if (e.m_deviceState == kNormalState && current) {
      if (const auto updates = core->updateFlows()) {
        auto fresh = current->clone();
        updates->SetNewVersion(fresh);
        core->replaceListed(fresh);
      }
    }
    sendDeviceConnectEvent(core->FindDeviceFromDeviceID(e.deviceId));
  }
  core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI, 0, 0, "");
}

void AgentConfigFlows::handle_NonUlvor_DeviceConnect(std::shared_ptr<Message> msg) {
  const auto core = agent();
  if (!core) return;
  auto device = DeviceAdapter::AppDeviceInfo::ConvertJsonToAppDeviceInfo(msg->Data);
  if (!device) {
    log(kLogInfo, "AgentCore::handle_NonUlvor_DeviceConnect", "NonUlvor_DeviceConnect info is NULL");
    return;
  }
  core->handleHSEvents(kHubNonUlvorDeviceConnected, device);
}

void AgentConfigFlows::handle_NonUlvor_DeviceDisconnect(std::shared_ptr<Message> msg) {
  const auto core = agent();
  if (!core) return;
  auto device = DeviceAdapter::AppDeviceInfo::ConvertJsonToAppDeviceInfo(msg->Data);
  const auto listed = core->getHeadsetFromAppDeviceInfo(device);
  if (!listed) {
    log(kLogWarn, "AgentCore::handle_NonUlvor_DeviceDisconnect", "NonUlvor Headset info is null");
    return;
  }
  core->handleHSEvents(kHubNonUlvorDeviceDisconnected, listed->device);
}

void AgentConfigFlows::HandleHSDisConnectedEvent(const std::shared_ptr<CHeadsetInfo>& headset) {
  constexpr const char* ctx = "AgentCore::HandleHSDisConnectedEvent";
  const auto core = agent();
  if (!core) return;
  if (!headset || !headset->device || headset->device->deviceId.empty()) {
    log(kLogInfo, ctx, "HS list is empty");
    return;
  }
  const auto& d = *headset->device;
  {
    std::lock_guard lock(m_updates->mutex);
    if (m_updates->current && std::find(m_updates->current->devices.begin(), m_updates->current->devices.end(),
                                        d.serialNo) != m_updates->current->devices.end()) {
      m_updates->deviceUpdating.store(false);
    } else {
      std::erase_if(m_updates->list, [&](const IPC_UpdateVariables& u) {
        return u.deviceId == d.deviceId && (u.status == 0 || u.status == 1);
      });
    }
  }
  log(kLogInfo, ctx, headset->displayName + " is removed from list");
  if (core->forgetSerialFirmware(d.serialNo)) log(kLogInfo, ctx, headset->displayName + " is removed from map");
  const auto updates = core->updateFlows();
  if (updates) updates->forgetBgOTAUpdate(d.deviceId);
  handleusbdisconnect(headset);
  const auto paired = m_updates->pairedCopy();
  if (paired && paired->notDocked && paired->deviceId == d.deviceId) {
    m_updates->setPaired(nullptr);
    // The other devices of the order go on; the run ends only when none is left.
    if (!updates || !updates->PushNextUpdate()) {
      log(kLogInfo, ctx, "Updatestate Exit");
      std::string listText;
      {
        std::lock_guard lock(m_updates->mutex);
        listText = IPC_UpdateVariables::ConvertUpdateListtoString(m_updates->list);
      }
      core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_UPDATE_LIST, 0, 0, listText);
      if (updates) updates->clearUpdateVarible(true);
      {
        std::lock_guard lock(m_updates->mutex);
        m_updates->list.clear();
      }
      core->ChangeState(AgentState_Idle);
    }
  }
  if (headset->IsDeviceSupported != 0)
    core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_UNSUPPORTED_REMOVED, 0, 0, d.deviceId);
  core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI, 0, 0, "");
  ApplyHSSoftphoneFeatures(1);
}

void AgentConfigFlows::handleusbdisconnect(const std::shared_ptr<CHeadsetInfo>& headset) {
  const auto core = agent();
  if (!core) return;
  const auto& d = *headset->device;
  if (!d.iIsUsb) {
    manageAppAsHSDisconnected(d.deviceId, true);
    core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI, 0, 0, "");
    return;
  }
  auto copy = headset->clone();
  if (isMakerDevice(d)) {
    if (const auto updates = core->updateFlows()) updates->RemoveDeviceIdToForceUpdatesList(d.deviceId, false);
  }
  core->removeFromList(d.deviceId, isMakerDevice(d));
  core->startDisconnectReport(copy);
  core->logDeviceData(EVT_DEVICE_DISCONNECT, copy);
  updateUsbHeadsetsName(d.deviceName);
  if (d.m_deviceState == kRecoveryState) core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_RECOVERY_REMOVED, 0, 0, "");
  log(kLogInfo, "AgentCore::handleusbdisconnect", "Event is sent to UI to be shown");
}

void AgentConfigFlows::manageAppAsHSDisconnected(const std::string& id, bool inclusive) {
  constexpr const char* ctx = "AgentCore::manageAppAsHSDisconnected";
  const auto core = agent();
  if (!core) return;
  if (id.empty()) {
    log(kLogInfo, ctx, "f_sDeviceId is empty, so returning");
    return;
  }
  log(kLogInfo, ctx, "f_sDeviceId: " + id + " bInclusive: " + (inclusive ? "1" : "0"));
  try {
    // Walked from the end, on a fresh copy of the list after each removal.
    auto list = core->getHeadsetList();
    for (auto i = static_cast<long>(list.size()) - 1; i >= 0;) {
      const auto entry = list[static_cast<std::size_t>(i)];
      const auto& d = *entry->device;
      if (d.baseDeviceId == id || (inclusive && d.deviceId == id)) {
        const auto child = d.deviceId;
        if (const auto base = core->FindDeviceFromDeviceID(d.baseDeviceId)) {
          core->disableIncompatiblePopUp();
          applyToListed(base, Reapply);
          sendDeviceConnectEvent(core->FindDeviceFromDeviceID(d.baseDeviceId));
          log(kLogInfo, ctx, "Base changed to Normal mode for " + base->displayName);
        }
        core->startDisconnectReport(entry->clone());
        core->logDeviceData(EVT_DEVICE_DISCONNECT, entry);
        log(kLogInfo, ctx, entry->displayName + " is going to be removed from list");
        const auto updates = core->updateFlows();
        if (updates) updates->forgetBgOTAUpdate(child);
        log(kLogInfo, ctx, "callIncompatiblePopUp is:1");
        if (updates) {
          updates->RemoveDeviceIdToForceUpdatesList(child, true);
          // A base whose headset left may have no offer of its own any more: its forced
          // update goes with the headset's.
          if (!d.iIsUsb && core->getBaseHSInfo(entry)) {
            const auto base = core->FindDeviceFromDeviceID(d.baseDeviceId);
            if (base && !updates->SetNewVersion(base)) {
              updates->RemovingDeviceIDfromForceUpdateListAndChangeingAgentState(d.baseDeviceId);
            }
          }
        }
        core->removeListedEntry(entry);
        updateUsbHeadsetsName(d.deviceName);
        manageAppAsHSDisconnected(child, false);
        list = core->getHeadsetList();
      }
      i = std::min(i - 1, static_cast<long>(list.size()) - 1);
      log(kLogInfo, ctx, "Value of i :" + std::to_string(i));
    }
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void AgentConfigFlows::updateUsbHeadsetsName(const std::string& name) {
  const auto core = agent();
  if (!core) return;
  const auto helper = m_dataHelper;
  if (!helper) return;
  try {
    const auto stem = stemOf(name);
    int n = 0;
    for (const auto& listed : core->getHeadsetList()) {
      const auto& d = *listed->device;
      const auto own = stemOf(d.deviceName);
      if (own != stem) continue;
      ++n;
      auto name = n == 1 ? helper->getDisplayName(d.deviceName, d.productId, d.m_strDisplayName, d.m_strProductGuid)
                         : helper->getDisplayName(own, d.productId, d.m_strDisplayName, d.m_strProductGuid) + "(" +
                               std::to_string(n) + ")";
      // Each arrival of a model walks all its listed devices: only an entry whose name
      // changes is copied and replaced, or fifty alike would make over a thousand copies.
      if (name == listed->displayName) continue;
      auto copy = listed->clone();
      copy->displayName = std::move(name);
      core->replaceListed(copy);
    }
  } catch (const std::system_error& e) {
    log(kLogException, "AgentCore::updateUsbHeadsetsName", e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, "AgentCore::updateUsbHeadsetsName", e.what());
  }
}

}  // namespace ulvor::ulvorlink
