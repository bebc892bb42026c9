// What the update sources offer each device and its components, whether a device may
// take a version, and silent updates.
#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentMessages.h"
#include "AgentCore/AgentUpdateFlows.h"
#include "AgentCore/IFlowCore.h"
#include "CoreUtil/StringUtil.h"

namespace ulvor::ulvorlink {
namespace {

using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;

// The device states the offers look at: recovery mode and limited functionality.
constexpr int kStateRecovery = 3;
constexpr int kStateLimited = 5;

}  // namespace

bool AgentUpdateFlows::SetNewVersion(std::shared_ptr<CHeadsetInfo> headset) {
  constexpr const char* ctx = "AgentCore::SetNewVersion";
  const auto core = agent();
  if (!core) return false;
  if (!headset || !headset->device) {
    log(kLogInfo, ctx, " Headset is null, can't update the device");
    return false;
  }
  try {
    if (headset->IsDeviceSupported == 2 || headset->UpdateStatus != 1) {
      log(kLogInfo, ctx, "Can't update the device, Device is " + headset->displayName);
      return false;
    }
    if (headset->device->m_deviceState == kStateLimited) {
      log(kLogInfo, ctx,
          "Can't update the device, Device is " + headset->displayName +
              ", Device does not supports FW update as it's state is limited functionality");
      return false;
    }
    const auto hub = m_deviceHub;
    std::string target;
    const auto components = hub ? hub->GetComponents(headset->device, target) : std::vector<std::string>{};
    log(kLogInfo, ctx, "Component id size is: " + std::to_string(components.size()));
    bool result = false;
    for (const auto& id : components) {
      const auto component = core->FindDeviceFromDeviceID(id);
      if (!component || !component->device) {
        log(kLogInfo, ctx, " Headset is null ");
        continue;
      }
      if (component->device->firmwareVersion.empty()) {
        const auto cached = core->serialFirmware(component->device->serialNo);
        editHeadset(id, [&](CHeadsetInfo& h) { h.device->firmwareVersion = cached; });
      }
      std::vector<std::string> offers;
      CheckIsUpdateAvailableForHS(core->FindDeviceFromDeviceID(id), packageName(*component->device), offers);
      if (!offers.empty()) result = true;
    }
    return result;
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
  return false;
}

void AgentUpdateFlows::CheckIsUpdateAvailableForHS(const std::shared_ptr<CHeadsetInfo>& headset,
                                                   const std::string& package, std::vector<std::string>& offers) {
  constexpr const char* ctx = "AgentCore::CheckIsUpdateAvailableForHS";
  const auto core = agent();
  if (!core || !headset || !headset->device) return;
  const auto id = headset->device->deviceId;
  const auto base = core->getBaseHSInfo(headset);
  const auto current = headset->device->firmwareVersion;
  const auto notes = releaseNotes(package, current);
  editHeadset(id, [&](CHeadsetInfo& h) {
    h.releaseNotesPath = notes;
    h.deviceNewFwVersion.clear();
  });
  if (!installableOffer(package)) {
    if (const auto nested = core->FindNestedDeviceHeadset(headset); nested && nested->device) {
      editHeadset(nested->device->deviceId, [](CHeadsetInfo& h) { h.deviceNewFwVersion.clear(); });
    }
    cancelBackgroundTransfers(id);
    return;
  }
  if (CheckDowngradeAvailable(core->FindDeviceFromDeviceID(id)) && core->FindDeviceFromDeviceID(id) &&
      !core->FindDeviceFromDeviceID(id)->deviceNewFwVersion.empty()) {
    const auto updated = core->FindDeviceFromDeviceID(id);
    const auto version = updated->deviceNewFwVersion;
    log(kLogInfo, ctx, "Update is available for " + updated->displayName);
    const auto source = offerSource(package);
    offers.push_back(version);
    log(kLogInfo, ctx,
        package + " Setting For device : " + updated->displayName + " with new FW version: " + version);
    const auto newNotes = releaseNotes(package, version);
    editHeadset(id, [&](CHeadsetInfo& h) {
      h.updateSource = source;
      h.releaseNotesPath = newNotes;
    });
    if (base && base->device) {
      const auto baseNotes = releaseNotes(packageName(*base->device), version);
      editHeadset(base->device->deviceId, [&](CHeadsetInfo& h) {
        h.deviceNewFwVersion = version;
        h.releaseNotesPath = baseNotes;
      });
    }
    // A voice-prompt update still pending for the device's language is the offer handled;
    // otherwise the firmware's.
    const auto own = packageName(*updated->device);
    const auto vpPackage = own + "_VP_" + updated->device->VpLanguage;
    const bool vpPending = !updated->newVpVersion.empty() && updated->newVpVersion != offeredVersion(vpPackage);
    offerHandled(vpPending ? vpPackage : own);
    if (updated->device->m_deviceState != kStateRecovery && updated->device->isOTAUpgradeSupported &&
        !updated->device->iIsUsb) {
      handleOTAUpgrade(core->FindDeviceFromDeviceID(id));
    }
    return;
  }
  log(kLogInfo, ctx, "\nUpdate not available for the device : " + headset->displayName);
  const auto listedBase = base && base->device ? core->FindDeviceFromDeviceID(base->device->deviceId) : nullptr;
  if (listedBase && !listedBase->deviceNewFwVersion.empty()) {
    if (CheckDowngradeAvailable(listedBase)) {
      log(kLogInfo, ctx, "Base is having the update so set new version for HS also");
      const auto version = listedBase->deviceNewFwVersion;
      editHeadset(id, [&](CHeadsetInfo& h) { h.deviceNewFwVersion = version; });
      return;
    }
    // The base's stale offer goes: it takes the headset's, which is none.
    log(kLogInfo, ctx, "Base and HS are up to date");
    const auto own = core->FindDeviceFromDeviceID(id);
    const auto version = own ? own->deviceNewFwVersion : std::string();
    editHeadset(listedBase->device->deviceId, [&](CHeadsetInfo& h) { h.deviceNewFwVersion = version; });
  }
  cancelBackgroundTransfers(id);
}

bool AgentUpdateFlows::CheckDowngradeAvailable(const std::shared_ptr<CHeadsetInfo>& headset) {
  constexpr const char* ctx = "AgentCore::CheckDowngradeAvailable";
  const auto core = agent();
  if (!core || !headset || !headset->device) return false;
  bool possible = false;
  try {
    const auto nested = core->FindNestedDeviceHeadset(headset);
    const auto base = core->getBaseHSInfo(headset);
    auto named = *headset->device;
    if (base && base->device) named.deviceName = base->device->deviceName;
    const auto package = packageName(named);
    const auto offered = offeredVersion(package);
    log(kLogInfo, ctx, "New version: " + offered + " received for " + package);
    bool ok = StringUtil::CompareMajorVersion(offered, headset->device->firmwareVersion);
    if (ok && base && base->device) {
      ok = StringUtil::CompareMajorVersion(offered, base->device->firmwareVersion);
    } else if (ok && nested && nested->device) {
      ok = StringUtil::CompareMajorVersion(offered, nested->device->firmwareVersion);
    }
    if (!ok) {
      log(kLogInfo, ctx, "Major downgrade is not supported");
      return false;
    }
    if ((offered.empty() || offered == headset->device->firmwareVersion) &&
        headset->device->m_deviceState != kStateRecovery) {
      return false;
    }
    possible = isUpdatePossible(headset, offered, false);
    log(kLogInfo, ctx, std::string("isUpdate = ") + (possible ? "1" : "0"));
    if (!possible) {
      log(kLogInfo, ctx, "Update not applicable for" + headset->displayName);
      return false;
    }
    editHeadset(headset->device->deviceId, [&](CHeadsetInfo& h) { h.deviceNewFwVersion = offered; });
    for (const auto& other : {nested, base}) {
      if (!other || !other->device) continue;
      editHeadset(other->device->deviceId, [&](CHeadsetInfo& h) { h.deviceNewFwVersion = offered; });
      log(kLogInfo, ctx, "Updated new version for nested HS");
    }
    return true;
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
  return possible;
}

bool AgentUpdateFlows::getIsUpdatepossible(std::shared_ptr<CHeadsetInfo> headset) {
  if (!headset) return false;
  return isUpdatePossible(headset, headset->deviceNewFwVersion, false);
}

bool AgentUpdateFlows::isUpdatePossible(const std::shared_ptr<CHeadsetInfo>& headset, const std::string& proposed,
                                        bool userInitiated) {
  constexpr const char* ctx = "AgentCore::getIsUpdatepossible";
  const auto core = agent();
  if (!core || !headset || !headset->device) return false;
  const auto& current = headset->device->firmwareVersion;
  if (headset->device->m_deviceState == kStateRecovery) {
    if (headset->IsDeviceSupported != 2 && StringUtil::CompareMajorVersion(proposed, current)) return true;
    log(kLogInfo, ctx,
        "Pushed firmware version is not available in Supported cloud white list or major downgrade is not supported");
    return false;
  }
  const auto name = StringUtil::RemoveCountFromDeviceName(headset->device->deviceName);
  bool allowed = m_whiteList && m_whiteList->CompareVersionsInBuiltInList(name, current, proposed);
  if (!allowed) {
    log(kLogInfo, ctx, "Update is not possible with Built-in Devices list so checking in cloud whitelist");
    allowed = m_whiteList && m_whiteList->CompareVersionsInDeviceList(name, current, proposed);
  }
  const bool downgrade = StringUtil::CompareVersion(current, proposed);
  const bool allowDowngrade = core->tenantSetting("AllowDownGrade") == "True";
  if (allowed && (!downgrade || allowDowngrade || userInitiated) &&
      StringUtil::CompareMajorVersion(proposed, current)) {
    return true;
  }
  log(kLogInfo, ctx, "Device is not available in Supported Devices list");
  return false;
}

void AgentUpdateFlows::ProcessSilentUpdateStart(const std::string& product) {
  constexpr const char* ctx = "AgentCore::ProcessSilentUpdateStart";
  const auto core = agent();
  if (!core) return;
  try {
    if (m_updates->deviceUpdating.load()) {
      log(kLogInfo, ctx, "isDeviceUpdating is true, ignoring ProcessSilentUpdateStart for " + product);
      return;
    }
    const bool userUpdate = !m_updates->forcedList().empty() || offerAvailable(product, true);
    if (userUpdate) {
      log(kLogInfo, ctx, "IProduct " + product + " is having user Update so skip silent Update");
      return;
    }
    m_updates->deviceUpdating.store(true);
    StartSilentUpdate(product);
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void AgentUpdateFlows::HandleSilentUpdates() {
  constexpr const char* ctx = "AgentCore::HandleSilentUpdates";
  const auto core = agent();
  if (!core) return;
  for (const auto& headset : core->getHeadsetList()) {
    if (!headset || !headset->device) continue;
    log(kLogInfo, ctx,
        " Device name" + headset->displayName + " with current FW version: " + headset->device->firmwareVersion);
    SetNewVersion(headset);
  }
}

void AgentUpdateFlows::StartSilentUpdate(const std::string& product) {
  constexpr const char* ctx = "AgentCore::StartSilentUpdate";
  const auto core = agent();
  if (!core) return;
  // Only a run the walk starts holds the device-updating flag, until its end; every other
  // way out of the walk lets it go, or no later notice and no user check would be taken.
  const auto release = [&] { m_updates->deviceUpdating.store(false); };
  if (!installableOffer(product)) {
    log(kLogInfo, ctx, "Update is not available for Iproduct : " + product);
    release();
    return;
  }
  for (const auto& headset : core->getHeadsetList()) {
    if (!headset || !headset->device) continue;
    const auto& d = *headset->device;
    const bool pending = !headset->deviceNewFwVersion.empty() || !headset->newVpVersion.empty();
    const bool normal = !d.deviceId.empty() && d.deviceId != kInvalidDeviceId && pending;
    const bool recovery = d.m_deviceState == kStateRecovery && d.deviceId == kInvalidDeviceId;
    if (!normal && !recovery) continue;
    if (!normal) log(kLogInfo, ctx, "Device is in Recovery mode with serial number as empty, proceeding for update");
    const auto name = productKey(d);
    const int status = core->getDeviceConfigSupport(headset);
    log(kLogInfo, ctx, "DeviceStatus: " + std::to_string(status));
    if ((status == 1 || status == 2) && d.isOTAUpgradeSupported && !handleOTAUpgrade(headset)) break;
    if (name == product && (status == 0 || status == 4 || status == 6)) {
      auto msg = Message::create();
      msg->type = MSG_AA_DEVICE_UPGRADE;
      msg->mIProduct = to_string_t(d.deviceName);
      msg->mDeviceID = d.deviceId;
      msg->mDeviceAddress = d.deviceAddress;
      msg->updateMode = kModeSilent;
      bool awaiting = false;
      {
        std::lock_guard lock(m_otaMutex);
        const auto it = m_backgroundOta.find(d.deviceId);
        awaiting = it != m_backgroundOta.end() && it->second.complete;
      }
      if (awaiting) {
        msg->updateMode = kModeActivateOta;
        core->ChangeState(AgentState_Upgrade);
      }
      // An activation, like a silent run, tells the UI its device once its record names it.
      std::string reason;
      if (!UpdateFirmware(msg, reason, awaiting)) {
        log(kLogDebug, ctx, "silent update failed reason:" + reason);
        SendDeviceUpdateStatus(to_utf8string(msg->mIProduct), msg->mDeviceID, "Failed", reason);
        std::string list;
        {
          std::lock_guard lock(m_updates->mutex);
          list = IPC_UpdateVariables::ConvertUpdateListtoString(m_updates->list);
        }
        ui(UIMessageID::MSG_IPC_UI_CB_UPDATE_LIST, 0, 0, list);
        release();
        core->ChangeState(AgentState_Idle);
        clearUpdateVarible(false);
      }
      return;
    }
    log(kLogDebug, ctx, "Device name doesn't match or the device status is not idle");
  }
  release();
}

}  // namespace ulvor::ulvorlink
