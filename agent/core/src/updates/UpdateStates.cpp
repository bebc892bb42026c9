// The upgrade state's messages: the update order and its entries, a device's start, the
// paired-device wait for USB or the cradle, background transfers, a refreshed device.
#include <cpprest/json.h>

#include <algorithm>
#include <utility>

#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentMessages.h"
#include "AgentCore/AgentUpdateFlows.h"
#include "AgentCore/IFlowCore.h"

namespace ulvor::ulvorlink {
namespace {

using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;

}  // namespace

void AgentUpdateFlows::initUpgrade(std::shared_ptr<Message> msg) {
  if (!msg) return;
  log(kLogInfo, "AgentCore::executeStateUpgrade", "MSG_AA_INIT_UPGRADE");
  HandleUpdateOrder(msg->Data, msg->updateMode, msg->autoUpdate);
}

void AgentUpdateFlows::proceedFailedUpdate(std::shared_ptr<Message> msg) {
  if (!msg) return;
  log(kLogInfo, "AgentCore::executeStateUpgrade", "MSG_AA_PROCEED_FAILEDUPDATE");
  HandleUpdateFailureAck(msg->mDeviceID, msg->mDeviceAddress, static_cast<int>(msg->mAckUpdate));
}

void AgentUpdateFlows::HandleUpdateOrder(const std::string& request, const std::string& mode, bool autoUpdate) {
  constexpr const char* ctx = "AgentCore::HandleUpdateOrder";
  const auto core = agent();
  if (!core) return;
  try {
    log(kLogInfo, ctx, "List of devices to be updated:" + request);
    std::vector<IPC_UpdateVariables> list;
    IPC_UpdateVariables::ToUpdateList(request, list);
    const auto hub = m_deviceHub;
    for (std::size_t i = 0; i < list.size();) {
      auto& entry = list[i];
      entry.updateKind = mode;
      entry.status = 1;
      log(kLogInfo, ctx, "device id:" + entry.deviceId);
      const auto headset = core->FindDeviceFromDeviceID(entry.deviceId);
      if (!headset || !headset->device) {
        ++i;
        continue;
      }
      entry.weightage = headset->device->weightage;
      if (mode != kModeCloud) {
        entry.componentIds = {entry.deviceId};
        ++i;
        continue;
      }
      // The hub names the device that takes the update.
      std::string target;
      entry.componentIds = hub ? hub->GetComponents(headset->device, target) : std::vector<std::string>{};
      if (target.empty()) target = headset->device->deviceId;
      if (target == headset->device->deviceId) {
        ++i;
        continue;
      }
      const bool listed = std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.deviceId == target; });
      if (listed) {
        log(kLogInfo, ctx, "UpdateList is erased for device:" + entry.deviceId);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      if (const auto base = core->FindDeviceFromDeviceID(target); base && base->device) {
        entry.deviceId = base->device->deviceId;
        entry.deviceAddress = base->device->deviceAddress;
        entry.productName = base->device->deviceName;
      }
      ++i;
    }
    if (!list.empty()) {
      log(kLogInfo, ctx, "UpdateList sorting");
      std::stable_sort(list.begin(), list.end(),
                       [](const auto& a, const auto& b) { return a.weightage > b.weightage; });
    }
    {
      std::lock_guard lock(m_updates->mutex);
      m_updates->list = list;
    }
    if (!list.empty()) PushUpdateMessage(list.front(), autoUpdate);
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  }
}

bool AgentUpdateFlows::PushNextUpdate() {
  constexpr const char* ctx = "AgentCore::PushNextUpdate";
  const auto core = agent();
  if (!core) return false;
  try {
    std::optional<IPC_UpdateVariables> next;
    {
      std::lock_guard lock(m_updates->mutex);
      for (const auto& e : m_updates->list) {
        if (e.status == 1) {
          next = e;
          break;
        }
      }
    }
    if (!next) {
      log(kLogInfo, ctx, "Update not available in list");
      return false;
    }
    log(kLogInfo, ctx, "Update available in list");
    PushUpdateMessage(*next, false);
    return true;
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
  return false;
}

void AgentUpdateFlows::PushUpdateMessage(const IPC_UpdateVariables& entry, bool autoUpdate) {
  auto msg = Message::create();
  msg->type = MSG_AA_DEVICE_UPGRADE;
  msg->mDeviceID = entry.deviceId;
  msg->mDeviceAddress = entry.deviceAddress;
  msg->updateMode = entry.updateKind;
  msg->autoUpdate = autoUpdate;
  msg->updatefilePath = entry.filePath;
  msg->Data = entry.selectedLanguage;
  msg->mIProduct = to_string_t(entry.productName);
  bool awaiting = false;
  {
    std::lock_guard lock(m_otaMutex);
    const auto it = m_backgroundOta.find(entry.deviceId);
    awaiting = it != m_backgroundOta.end() && it->second.complete;
  }
  if (awaiting && entry.updateKind != kModeLocal) {
    // A device no longer listed keeps its mode: there is no connection to look at.
    const auto core = agent();
    const auto headset = core ? core->FindDeviceFromDeviceID(entry.deviceId) : nullptr;
    if (headset && headset->device && !headset->device->iIsUsb) msg->updateMode = kModeActivateOta;
  }
  log(kLogInfo, "AgentCore::PushUpdateMessage", " => Message Pushed : MSG_AA_DEVICE_UPGRADE");
  post(msg);
}

void AgentUpdateFlows::startDeviceUpgrade(std::shared_ptr<Message> msg) {
  constexpr const char* ctx = "AgentCore::executeStateUpgrade";
  const auto core = agent();
  if (!core || !msg) return;
  log(kLogInfo, ctx,
      "MSG_AA_DEVICE_UPGRADE for device ID: " + msg->mDeviceID + " autoUpdate: " + (msg->autoUpdate ? "1" : "0"));
  const auto headset = core->FindDeviceFromDeviceID(msg->mDeviceID);
  const auto hub = m_deviceHub;
  if (headset && headset->device && hub && hub->IsDeviceInCall(headset->device->serialNo)) {
    if (msg->autoUpdate) {
      resetPostponeCount();
      RemoveDeviceIdToForceUpdatesList(msg->mDeviceID, true);
    }
    ui(UIMessageID::MSG_IPC_UI_CB_DEVICE_IN_CALL, 0, 0, "");
    log(kLogInfo, ctx, "Update failed for device ID: " + msg->mDeviceID + " as it is in call");
    setEntryStatus(msg->mDeviceID, 3);
    return;
  }
  if (core->countUsbDevicesInState3() >= 2) {
    ui(UIMessageID::MSG_IPC_UI_CB_RECOVERY_MANY, 0, 0, "");
    log(kLogInfo, ctx, "More than one CSR Recovery devices are connected");
    return;
  }
  if (headset && headset->device && headset->device->m_deviceState == 5 && listEntry(msg->mDeviceID)) {
    log(kLogInfo, ctx, "Fail update as device state is Limited Functionality");
    ui(UIMessageID::MSG_IPC_UI_CB_UPDATE_LIMITED_FUNCTIONALITY, 0, 0, headset->device->serialNo);
    setEntryStatus(msg->mDeviceID, 3);
    return;
  }
  std::string reason;
  if (!UpdateFirmware(msg, reason)) {
    // The entry is done with: the order never comes back to it.
    setEntryStatus(msg->mDeviceID, 3);
    // A run refused before it had a record ends no run when its failure is handled: the
    // order goes on from here.
    const bool noRun = currentUpdate().updateMode.empty();
    reportRunNotStarted(reason, headset && headset->device ? headset->device->serialNo : "");
    if (noRun) goOnWithOrder();
  }
}

void AgentUpdateFlows::reportRunNotStarted(const std::string& reason, const std::string& serialNo) {
  if (std::exchange(m_runFailureReported, false)) return;
  handleFwEventsCallback(FWUEVT_UPDATE_FAILED, reason, 0, serialNo);
}

void AgentUpdateFlows::startPairedDeviceUpgrade(std::shared_ptr<Message> msg) {
  const auto core = agent();
  if (!core || !msg) return;
  std::string reason;
  if (UpdateFirmware(msg, reason)) return;
  const auto headset = core->FindDeviceFromDeviceID(msg->mDeviceID);
  reportRunNotStarted(reason, headset && headset->device ? headset->device->serialNo : "");
}

void AgentUpdateFlows::pollCradleStatus(std::shared_ptr<Message>) {
  const auto core = agent();
  if (!core) return;
  const auto record = m_updates->pairedCopy();
  if (!record || !record->notDocked) return;
  auto msg = Message::create();
  msg->type = MSG_AA_PAIRED_DEVICE_UPGRADE;
  msg->mDeviceID = record->deviceId;
  msg->mDeviceAddress = record->deviceAddress;
  msg->updateMode = record->updateMode;
  msg->updatefilePath = record->packagePath;
  msg->mNewVersion = record->extraText;
  std::string reason;
  if (UpdateFirmware(msg, reason)) {
    m_updates->setPaired(nullptr);
    return;
  }
  if (reason == kHeadsetNotDocked) return;
  const auto headset = core->FindDeviceFromDeviceID(record->deviceId);
  reportRunNotStarted(reason, headset && headset->device ? headset->device->serialNo : "");
  m_updates->setPaired(nullptr);
}

void AgentUpdateFlows::waitForUsb(std::shared_ptr<Message> msg) {
  const auto core = agent();
  if (!core || !msg) return;
  setEntryStatus(msg->mDeviceID, 3);
  auto record = m_updates->pairedCopy();
  if (!record) {
    record = std::make_shared<USBPairedUpdate>();
    record->deviceId = msg->mDeviceID;
    record->updateMode = msg->updateMode;
    const auto entry = listEntry(msg->mDeviceID);
    record->packagePath = entry ? entry->filePath : std::string();
    record->productName = to_utf8string(msg->mIProduct);
    record->deviceAddress = msg->mDeviceAddress;
    record->extraText = msg->mNewVersion;
  }
  if (msg->Data == kHeadsetNotDocked) {
    record->notDocked = true;
    m_updates->setPaired(record);
    ui(UIMessageID::MSG_IPC_UI_CB_PAIRED_WAITS_FOR_DOCK, 0, 0, record->deviceId);
    core->startCradleStatusTimer();
    return;
  }
  m_updates->setPaired(record);
  ui(UIMessageID::MSG_IPC_UI_CB_PAIRED_WAITS_FOR_USB, 0, 0, record->deviceId);
}

void AgentUpdateFlows::USBPairedUpdateMsgPush() {
  const auto core = agent();
  const auto record = core ? m_updates->pairedCopy() : nullptr;
  if (!record) return;
  log(kLogInfo, "AgentCore::USBPairedUpdateMsgPush",
      "Message Pushed : MSG_AA_PAIRED_DEVICE_UPGRADE for Paired device after connected to USB");
  auto msg = Message::create();
  msg->type = MSG_AA_PAIRED_DEVICE_UPGRADE;
  msg->mDeviceID = record->deviceId;
  msg->mDeviceAddress = record->deviceAddress;
  msg->updateMode = record->updateMode;
  msg->updatefilePath = record->packagePath;
  msg->mNewVersion = record->extraText;
  post(msg);
}

bool AgentUpdateFlows::handleOTAUpgrade(const std::shared_ptr<CHeadsetInfo>& headset) {
  constexpr const char* ctx = "AgentCore::handleOTAUpgrade";
  const auto core = agent();
  if (!core || !headset || !headset->device) return true;
  const auto id = headset->device->deviceId;
  const std::string offered = headset->deviceNewFwVersion.empty() ? headset->newVpVersion : headset->deviceNewFwVersion;
  const auto clearOffers = [&] {
    editHeadset(id, [](CHeadsetInfo& h) {
      h.deviceNewFwVersion.clear();
      h.newVpVersion.clear();
    });
  };
  {
    std::lock_guard lock(m_otaMutex);
    for (const auto& [other, entry] : m_backgroundOta) {
      if (other != id && !entry.complete) {
        clearOffers();
        return false;
      }
    }
    const auto it = m_backgroundOta.find(id);
    if (it == m_backgroundOta.end()) {
      if (headset->device->iIsUsb && headset->newVpVersion.empty()) return true;
      m_backgroundOta[id] = BackgroundOtaEntry{offered};
    } else if (it->second.version == offered) {
      if (it->second.complete) return true;
      clearOffers();
      return false;
    } else {
      it->second.version = offered;
      it->second.complete = false;
      it->second.cancelled = false;
      it->second.confirmed = std::make_shared<std::stop_source>();
    }
  }
  DeviceUpdateRequest request;
  request.newFwVersion = headset->deviceNewFwVersion;
  request.currentVpVersion = headset->newVpVersion;
  request.serialNo = headset->device->serialNo;
  request.vpLanguage = to_string_t(headset->device->VpLanguage);
  request.options = getProductPackageNameMapFromHS(headset, kModeDownloadOta);
  clearOffers();
  const auto hub = m_deviceHub;
  if (core->agentState() == AgentState_Upgrade || !hub || !hub->isOtaPossible(id)) {
    log(kLogInfo, ctx, "Background OTA transfer ignored");
    std::lock_guard lock(m_otaMutex);
    m_backgroundOta.erase(id);
    return false;
  }
  std::string reason;
  if (hub->updateDevice(headset->device, kModeDownloadOta, request, reason)) {
    ui(UIMessageID::MSG_IPC_UI_CB_BACKGROUND_UPDATE, 1, 0, id);
  } else {
    std::lock_guard lock(m_otaMutex);
    m_backgroundOta.erase(id);
  }
  return false;
}

void AgentUpdateFlows::handleComponentAvailable(std::shared_ptr<Message> msg) {
  const auto core = agent();
  if (!core || !msg) return;
  const auto listed = core->FindDeviceFromDeviceID(msg->mDeviceID);
  if (!listed || !listed->device) return;
  auto headset = listed->clone();
  const bool wasSupported = headset->device->isDCISupported;
  if (const auto hub = m_deviceHub) hub->RefreshDevice(headset->device);
  headset->UpdateStatus = 1;
  const auto flows = std::dynamic_pointer_cast<AgentConfigFlows>(core->configFlows());
  // The refreshed components may make a device manageable, or stop it being so.
  if (wasSupported != headset->device->isDCISupported && flows) {
    headset->IsDeviceSupported = flows->getDeviceSupportedStatus(headset);
    log(kLogInfo, "AgentCore::handleComponentAvailable",
        "support changed: " + std::to_string(headset->IsDeviceSupported));
  }
  core->replaceListed(headset);
  if (flows) flows->updateUsbHeadsetsName(headset->device->deviceName);
  ui(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI, 0, 0, "");
  if (flows) flows->sendDeviceConnectEvent(core->FindDeviceFromDeviceID(msg->mDeviceID));
}

void AgentUpdateFlows::startScheduleUpdate(const utility::string_t& product, int updateTarget) {
  constexpr const char* ctx = "AgentCore::startScheduleUpdate";
  try {
    const auto name = to_utf8string(product);
    if (name.empty() || !offerAvailable(name, true)) {
      log(kLogInfo, ctx, "Update is not available for Iproduct : " + name);
      return;
    }
    log(kLogInfo, ctx, "Update is available for Iproduct : " + name);
    if (updateTarget == 1) {
      ScheduleUpdatesforDevices(product);
    } else if (updateTarget == 0 && name == kAgentPackageName && forcedOffer(name)) {
      AddDeviceIdToForceUpdatesList(kNoDeviceId);
      CheckPostPoneCount(kNoDeviceId);
      log(kLogInfo, ctx, "Pushed UICallbackIds::CALLBACK_UI_UPDATE_AVAILABLE_FORCE_AGENT");
    }
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void AgentUpdateFlows::ScheduleUpdatesforDevices(const utility::string_t& package) {
  const auto core = agent();
  if (!core) return;
  const auto due = to_utf8string(package);
  for (const auto& headset : core->getHeadsetList()) {
    if (!headset || !headset->device || headset->device->deviceId.empty()) continue;
    if (headset->deviceNewFwVersion.empty() && headset->newVpVersion.empty()) continue;
    const auto p = packageName(*headset->device);
    const bool matches =
        due == p || (!headset->newVpVersion.empty() && due == p + "_VP_" + headset->device->VpLanguage);
    if (!matches) continue;
    ui(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI, 0, 0, "");
    handleScheduledUpdateForDevice(package, headset);
  }
}

void AgentUpdateFlows::handleScheduledUpdateForDevice(const utility::string_t& package,
                                                      const std::shared_ptr<CHeadsetInfo>& headset) {
  const auto core = agent();
  if (!core || !headset || !headset->device || !forcedOffer(to_utf8string(package))) return;
  const auto hub = m_deviceHub;
  if (hub && hub->GetDeviceState(headset->device->serialNo) == 1) return;
  AddDeviceIdToForceUpdatesList(headset->device->deviceId);
  CheckPostPoneCount(headset->device->deviceId);
}

void AgentUpdateFlows::HandleUpdatesAfterDeviceConnect(std::shared_ptr<CHeadsetInfo> headset) {
  constexpr const char* ctx = "AgentCore::HandleUpdatesAfterDeviceConnect";
  if (!headset || !headset->device) return;
  try {
    const auto id = headset->device->deviceId;
    const auto package = packageName(*headset->device);
    if (scheduledOffer(package) && forcedOffer(package)) {
      AddDeviceIdToForceUpdatesList(id);
      log(kLogInfo, ctx, "Pushed UICallbackIds::CALLBACK_UI_UPDATE_AVAILABLE_FORCE for Device ID : " + id);
      CheckPostPoneCount(id);
    } else {
      offerHandled(package);
    }
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
}

}  // namespace ulvor::ulvorlink
