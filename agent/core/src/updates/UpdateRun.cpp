// One firmware or voice-prompt run: the device and the devices updated with it, the
// run's record, the package checks, and the request handed to the device hub.
#include <cpprest/json.h>

#include <algorithm>
#include <filesystem>

#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentMessages.h"
#include "AgentCore/AgentUpdateFlows.h"
#include "AgentCore/IFlowCore.h"
#include "AgentLayers/ConfStoreFactory.h"

namespace ulvor::ulvorlink {
namespace {

using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;

// The folder of a package inside the update folder; empty for a name that would leave it
// (a separator, "." or "..").
std::filesystem::path packageFolder(const std::string& updateFolder, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) {
    return {};
  }
  return std::filesystem::path(updateFolder) / name;
}

std::string joined(const std::vector<std::string>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + ids[i];
  return out;
}

}  // namespace

std::vector<std::string> AgentUpdateFlows::GetHSCombinedForUpdate(const std::shared_ptr<CHeadsetInfo>& headset,
                                                                  std::string& target, const std::string& mode) {
  const auto core = agent();
  if (!core || !headset || !headset->device) return {};
  const auto hub = m_deviceHub;
  // The hub names the device that takes the update (its components come in text order, so
  // the first of them need not be it).
  target.clear();
  auto ids = hub ? hub->GetComponents(headset->device, target) : std::vector<std::string>{};
  if (target.empty()) target = headset->device->deviceId;
  const auto baseProduct = core->ResolveProductName(headset);
  log(kLogInfo, "AgentCore::GetHSCombinedForUpdate", "Base IProduct is :" + baseProduct);
  for (auto it = ids.begin(); it != ids.end();) {
    const auto component = core->FindDeviceFromDeviceID(*it);
    if (!component || !component->device) {
      ++it;
      continue;
    }
    const auto product = core->ResolveProductName(component);
    const auto package = packageName(*component->device);
    if (mode == kModeSilent &&
        !((offerSource(package) == kModeSilent && offerAvailable(package, false)) || product == baseProduct)) {
      log(kLogInfo, "AgentCore::GetHSCombinedForUpdate", "Erasing " + product + "from the list for silent update");
      it = ids.erase(it);
      continue;
    }
    ++it;
  }
  return ids;
}

std::map<std::string, std::string> AgentUpdateFlows::getProductPackageNameMapFromHS(
    const std::shared_ptr<CHeadsetInfo>& headset, const std::string& mode) {
  constexpr const char* ctx = "AgentCore::getProductPackageNameMapFromHS";
  std::map<std::string, std::string> packages;
  const auto core = agent();
  if (!core) return packages;
  std::string target;
  const auto ids = GetHSCombinedForUpdate(headset, target, mode);
  log(kLogInfo, ctx, "Component id size is: " + std::to_string(ids.size()));
  for (const auto& id : ids) {
    const auto component = core->FindDeviceFromDeviceID(id);
    if (!component || !component->device) continue;
    const auto& name = component->device->deviceName;
    if (mode == kModeLocal) {
      if (const auto entry = listEntry(id)) {
        packages[name] = entry->filePath;
        log(kLogInfo, ctx, "Inserting Package name (local): " + entry->filePath + "for " + name);
      }
      continue;
    }
    const auto product = core->ResolveProductName(component);
    const auto key = m_dataHelper ? m_dataHelper->GetProductKey(product, component->device->productId,
                                                                component->device->m_strProductGuid)
                                  : product;
    if (installableOffer(key) && CheckDowngradeAvailable(component)) {
      // The check lists a copy with the offered version; the listed record holds it now.
      const auto offered = core->FindDeviceFromDeviceID(id);
      if (offered && !offered->deviceNewFwVersion.empty()) {
        const auto package = offeredPackage(key, offered->deviceNewFwVersion);
        log(kLogInfo, ctx, "Inserting Package name (cloud): " + package + "for " + name);
        packages[name] = package;
        continue;
      }
    }
    log(kLogInfo, ctx, "\nUpdate not available for the device : " + name);
  }
  return packages;
}

bool AgentUpdateFlows::validatePackages(const std::vector<std::string>& deviceIds,
                                        const std::map<std::string, std::string>& packages) {
  constexpr const char* ctx = "AgentCore::UpdateFirmware";
  const auto core = agent();
  const auto store = core ? core->confStore() : nullptr;
  const auto validator = ConfStoreFactory::getValidatePackage();
  if (!core || !store) return true;
  for (const auto& id : deviceIds) {
    const auto component = core->FindDeviceFromDeviceID(id);
    if (!component || !component->device) continue;
    const auto& name = component->device->deviceName;
    const auto found = packages.find(name);
    if (found == packages.end()) {
      log(kLogInfo, ctx, "Product name is not found in packageMap: " + name);
      continue;
    }
    const auto folder = packageFolder(store->GetUpdatePackageFolder(), found->second);
    const auto product = core->ResolveProductName(component);
    std::string reason;
    bool valid = !folder.empty();
    if (valid) {
      log(kLogInfo, ctx, "Validating package: " + folder.string() + " for: " + name);
      const auto key = m_dataHelper ? m_dataHelper->GetProductKey(product, component->device->productId,
                                                                  component->device->m_strProductGuid)
                                    : product;
      valid = validator && validator->ValidatePackage(folder.string(), offerDetails(key), to_string_t(key), reason);
    }
    if (!valid) {
      log(kLogException, ctx, "Hash validation failed for : " + product);
      handleFwEventsCallback(FWUEVT_UPDATE_FAILED_HASH_MISMATCH, "", 0, id);
      m_runFailureReported = true;
      return false;
    }
  }
  return true;
}

bool AgentUpdateFlows::UpdateFirmware(std::shared_ptr<Message> msg, std::string& reason, bool tellUi) {
  constexpr const char* ctx = "AgentCore::UpdateFirmware";
  const auto core = agent();
  m_runFailureReported = false;
  if (!core || !msg) return false;
  try {
    log(kLogInfo, ctx, " msg->updateMode: " + msg->updateMode);
    DeviceUpdateRequest request;
    clearUpdateVarible(false);
    log(kLogInfo, ctx,
        "\nmsg->type=" + std::to_string(msg->type) + "\nmsg->mIProduct=" + to_utf8string(msg->mIProduct) +
            "\nmsg->mDeviceID=" + msg->mDeviceID + "\nmsg->mDeviceAddress=" + msg->mDeviceAddress +
            "\nmsg->updatefilePath=" + msg->updatefilePath + "\nmsg->Data=" + msg->Data);
    if (msg->updateMode.empty()) {
      log(kLogException, ctx, " Upgrade mode is empty");
      return false;
    }
    auto headset = core->FindDeviceFromDeviceID(msg->mDeviceID);
    if (!headset) headset = core->FindDeviceFromDeviceID(msg->mDeviceAddress);
    if (!headset || !headset->device) {
      log(kLogWarn, ctx, "Device not found in the list");
      ui(UIMessageID::MSG_IPC_UI_CB_UPDATE_DEVICE_NOT_FOUND, 0, 0, "");
      return false;
    }
    std::string target;
    const auto deviceIds = GetHSCombinedForUpdate(headset, target, msg->updateMode);
    if (!target.empty() && target != msg->mDeviceID) {
      headset = core->FindDeviceFromDeviceID(target);
      if (!headset || !headset->device) {
        log(kLogWarn, ctx, "Device not found in the list");
        ui(UIMessageID::MSG_IPC_UI_CB_UPDATE_DEVICE_NOT_FOUND, 0, 0, "");
        return false;
      }
    }
    // The run works on its own copy; the listed entry changes only through the list.
    headset = headset->clone();
    auto& device = *headset->device;
    if (msg->mDeviceAddress == kLegacyRecoveryAddress || device.isRequireDeviceModelOverride) {
      log(kLogInfo, ctx, "Device is either in legacy recovery or require model override");
      device.deviceName = to_utf8string(msg->mIProduct);
      headset->deviceNewFwVersion = recoveryVersion(productKey(device));
    }
    UpdateRunRecord record;
    record.updateMode = msg->updateMode;
    record.filePath = msg->updatefilePath;
    record.deviceId = device.deviceId;
    record.deviceIds = deviceIds;
    record.productKey = productKey(device);
    record.deviceAddress = device.deviceAddress;
    record.newVersion = headset->deviceNewFwVersion;
    setRecord(record);

    request.packagePath = msg->updatefilePath;
    request.value = 0;
    request.newFwVersion = headset->deviceNewFwVersion;
    request.currentVpVersion = device.VpVersion;
    request.serialNo = device.serialNo;
    request.vpLanguage = to_string_t(device.VpLanguage);
    request.options = getProductPackageNameMapFromHS(headset, msg->updateMode);
    {
      std::lock_guard lock(m_recordMutex);
      for (const auto& id : deviceIds) {
        const auto component = core->FindDeviceFromDeviceID(id);
        if (component && component->device && request.options.contains(component->device->deviceName))
          m_record.offeredIds.push_back(id);
      }
    }

    if (msg->updateMode != kModeLocal && !validatePackages(deviceIds, request.options)) return false;
    if (msg->updateMode == kModeCloud && !cancelBackgroundTransfers("")) {
      handleFwEventsCallback(FWUEVT_UPDATE_CANCEL_TIMEOUT, "", 0, msg->mDeviceID);
      return false;
    }
    if (msg->updateMode == kModeLocal) {
      {
        std::lock_guard lock(m_recordMutex);
        m_record.deviceId = msg->mDeviceID;
      }
      setRecord(currentUpdate());
      if (!validateCopyLocalUpdatePkg(request.options, msg->Data, headset, deviceIds)) return false;
      const auto now = currentUpdate();
      request.vpLanguage = to_string_t(msg->Data);
      request.packagePath = now.filePath;
      request.newFwVersion = now.newVersion;
      request.deviceId = msg->mDeviceID;
      request.extraText1 = target;
    }
    if (msg->updateMode == kModeSilent) core->ChangeState(AgentState_Upgrade);
    if (msg->updateMode == kModeSilent || tellUi) {
      ui(UIMessageID::MSG_IPC_UI_CB_CURRENT_UPDATE, 0, 0, getCurrentUpdateDevice());
    }
    const auto now = currentUpdate();
    log(kLogInfo, ctx,
        " Updater File path: " + now.filePath + " Updater Device name: " + now.productKey +
            " Updater Device Id: " + now.deviceId + "Mode" + now.updateMode);
    if (core->ccConnState() == CC_Connected && now.productKey.find(kBusylightModelKey) != std::string::npos) {
      if (const auto cc = core->callControl())
        cc->SetBusylightUpdateState(1, now.updateMode == kModeLocalRingtone ? 0 : 1);
      if (now.updateMode == kModeLocalRingtone) request.packagePath = msg->updatefilePath;
    }
    const auto hub = m_deviceHub;
    const bool started = hub && hub->updateDevice(headset->device, now.updateMode, request, reason);
    if (started) manageRunningProgBarInFWUDisp(1, joined(now.deviceIds));
    log(kLogInfo, ctx, std::string("Status of Update:") + (started ? "1" : "0"));
    return started;
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
  return false;
}

bool AgentUpdateFlows::checkLocalPackage(std::map<std::string, std::string>& packages, const std::string& vpLanguage,
                                         const std::shared_ptr<CHeadsetInfo>& component, const std::string& id) {
  constexpr const char* ctx = "AgentCore::validateCopyLocalUpdatePkg";
  const auto core = agent();
  const auto store = core ? core->confStore() : nullptr;
  if (!store) return false;
  const auto& name = component->device->deviceName;
  const auto folder = store->CopyLocalPackage(packages[name]);
  if (folder.empty()) {
    log(kLogInfo, ctx, " Local mode => file path is empty after copy update file");
    handleFwEventsCallback(FWUEVT_LOCAL_PACKAGE_INVALID, "", 0, id);
    return false;
  }
  packages[name] = folder;
  auto model = store->GetPackageModelTag(folder);
  if (model.empty()) {
    model = store->GetPackageHeadsetModel(folder);
    log(kLogInfo, ctx, "model not avaialble,checking Hsmodel" + model);
  }
  std::replace(model.begin(), model.end(), '_', ' ');
  auto key = m_dataHelper
                 ? m_dataHelper->GetProductKey(name, component->device->productId, component->device->m_strProductGuid)
                 : name;
  std::replace(key.begin(), key.end(), '_', ' ');
  if (model != core->ResolveProductName(component) && model != key) {
    log(kLogInfo, ctx, "model tag  mismatch. model is" + model + "Iproduct is " + name);
    handleFwEventsCallback(FWUEVT_LOCAL_PACKAGE_INVALID, "", 0, id);
    return false;
  }
  auto version = store->GetPackageFirmwareVersion(folder);
  log(kLogInfo, ctx, " Local mode =>path for newFWVersion  " + folder);
  if (version.empty() && !vpLanguage.empty()) {
    log(kLogInfo, ctx, " Local mode => selected vp language " + vpLanguage);
    const auto code = getVPLanguageCode(vpLanguage);
    log(kLogInfo, ctx, " Local mode => selected vp language after format " + code);
    auto fileName = name;
    std::replace(fileName.begin(), fileName.end(), ' ', '_');
    const auto file = packageFolder(folder, fileName + "_VP_" + code + ".xml");
    log(kLogInfo, ctx, " Local mode => path for newFWVersion if version is not availble " + file.string());
    if (!file.empty() && !code.empty()) store->ReadXmlValue(version, "VPVersion", "", file.string(), "");
  }
  log(kLogInfo, ctx, " Local mode => New version is " + version);
  if (version.empty()) {
    log(kLogInfo, ctx, " Local mode => New version is empty");
    handleFwEventsCallback(FWUEVT_LOCAL_PACKAGE_INVALID, "", 0, id);
    return false;
  }
  if (vpLanguage.empty() && !isUpdatePossible(component, version, true)) {
    log(kLogInfo, ctx, " Trying to update incompatible version");
    handleFwEventsCallback(FWUEVT_LOCAL_VERSION_INCOMPATIBLE, "", 0, id);
    return false;
  }
  setRecordVersion(version);
  return true;
}

bool AgentUpdateFlows::validateCopyLocalUpdatePkg(std::map<std::string, std::string>& packages,
                                                  const std::string& vpLanguage,
                                                  const std::shared_ptr<CHeadsetInfo>& headset,
                                                  const std::vector<std::string>& deviceIds) {
  constexpr const char* ctx = "AgentCore::validateCopyLocalUpdatePkg";
  const auto core = agent();
  if (!core || !headset || !headset->device) return false;
  for (const auto& id : deviceIds) {
    if (!listEntry(id)) {
      log(kLogInfo, ctx, " Device not found in update list : " + id);
      continue;
    }
    const auto component = core->FindDeviceFromDeviceID(id);
    if (!component || !component->device) {
      log(kLogException, ctx, "Headset is null, l_vecCurrDeviceId : " + id);
      return false;
    }
    const auto& path = packages[component->device->deviceName];
    if (path.size() <= 3 || path.find(".zip") == std::string::npos) {
      log(kLogException, ctx, " Local mode => file path is empty");
      handleFwEventsCallback(FWUEVT_LOCAL_PACKAGE_INVALID, "", 0, id);
      return false;
    }
    const auto flows = std::dynamic_pointer_cast<AgentConfigFlows>(core->configFlows());
    if (headset->device->isOTAUpgradeSupported && flows && flows->VPChangeVariables.isVPChangeInProgress.load()) {
      log(kLogException, ctx, " Device is busy. Voice prompt upgrade is already in progress");
      handleFwEventsCallback(FWUEVT_DEVICE_BUSY, "", 0, id);
      return false;
    }
    if (!checkLocalPackage(packages, vpLanguage, component, id)) return false;
    const auto hub = m_deviceHub;
    if (hub && hub->IsDeviceInCall(headset->device->serialNo)) {
      log(kLogInfo, ctx, " Device is in call state");
      ui(UIMessageID::MSG_IPC_UI_CB_DEVICE_IN_CALL, 0, 0, "");
      std::string list;
      {
        std::lock_guard lock(m_updates->mutex);
        list = IPC_UpdateVariables::ConvertUpdateListtoString(m_updates->list);
      }
      ui(UIMessageID::MSG_IPC_UI_CB_UPDATE_LIST, 0, 0, list);
      clearUpdateVarible(true);
      return false;
    }
    if (!cancelBackgroundTransfers("")) {
      handleFwEventsCallback(FWUEVT_UPDATE_CANCEL_TIMEOUT, "", 0, id);
      return false;
    }
    std::lock_guard lock(m_otaMutex);
    m_backgroundOta.erase(headset->device->deviceId);
  }
  return true;
}

}  // namespace ulvor::ulvorlink
