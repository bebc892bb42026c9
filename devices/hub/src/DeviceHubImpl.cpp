#include "DeviceHub/DeviceHubImpl.h"

#include "DeviceHub/ProductDefaults.h"
#include "platform/confstore/FileConfigStore.h"

#include "AgentRecords/AgentNames.h"
#include "AgentRecords/DeviceRecords.h"
#include "AgentRecords/DeviceUpdateRequest.h"
#include "AgentRecords/FeatureConfig.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/StringUtil.h"
#include "bridge/CDevBridge.h"
#include "platform/appsettings/FileAppSettings.h"
#include "AgentLayers/DeviceHubFactory.h"

namespace ulvor::ulvorlink {
namespace {

std::shared_ptr<ILogHub> currentLogHub() {
  try {
    return ICoreUtils::getLogHub();
  } catch (const std::exception&) {
    return nullptr;
  }
}

FirmwareUpdateDetails toDetails(const DeviceUpdateRequest& r) {
  FirmwareUpdateDetails d;
  d.filePath = r.packagePath;
  d.activeVoicePromptLanguage = r.vpLanguage;
  d.componentType = r.value;
  d.currentVoicePromptVersion = r.currentVpVersion;
  d.newFirmwareVersion = r.newFwVersion;
  d.deviceId = r.deviceId;
  d.componentProductName = r.extraText1;
  d.serialNumber = r.serialNo;
  d.packageSource = r.extraText2;
  d.packageNames = r.options;
  return d;
}

}  // namespace

DeviceHubImpl::DeviceHubImpl(std::shared_ptr<IDevBridge> bridge)
    : bridge_(std::move(bridge)), logHub_(currentLogHub()) {}

web::json::value DeviceHubImpl::productCatalogue() { return defaultProductRows(); }

void DeviceHubImpl::useAsDeviceHub() {
  FileAppSettings::setDefaultProducts(productCatalogue());
  FileAppSettings::setDefaultFeatureData(defaultFeatureSections());
  FileConfigStore::setDefaultFWSupportedProducts(defaultFirmwareProducts());
  DeviceHubFactory::setHubRegistration([](ioc::ContainerBuilder& builder) {
    builder.registerType<CDevBridge>().as<IDevBridge>().singleInstance();
    builder
        .registerInstanceFactory<DeviceHubImpl>(
            [](ioc::Container& c) { return std::make_shared<DeviceHubImpl>(c.resolve<IDevBridge>()); })
        .as<IDeviceHubInterface>()
        .singleInstance();
  });
}

template <class Result, class Work>
Result DeviceHubImpl::guarded(const char* operation, Result failure, Work&& work) noexcept {
  try {
    if (!bridge_) return failure;
    return work();
  } catch (const std::exception& e) {
    if (const auto hub = currentLogHub()) hub->log(kLogException, std::string("DeviceHubImpl::") + operation, e.what());
  } catch (...) {
    if (const auto hub = currentLogHub()) {
      hub->log(kLogException, std::string("DeviceHubImpl::") + operation, "unknown exception");
    }
  }
  return failure;
}

void DeviceHubImpl::registerListeners(std::shared_ptr<IAppUpdateListener> updateListener,
                                      std::shared_ptr<IAppDeviceListener> deviceListener,
                                      std::atomic<int>* enumerationStatus) {
  {
    std::lock_guard lock(mutex_);
    enumerationStatus_ = enumerationStatus;
  }
  guarded("registerListeners", 0, [&] {
    bridge_->SetCallbacks(std::move(deviceListener), std::move(updateListener));
    return 0;
  });
}

void DeviceHubImpl::startDeviceHandling() {
  guarded("startDeviceHandling", 0, [&] {
    bool made = false;
    {
      std::lock_guard lock(mutex_);
      // A pending enumerator was made by the bridge's poll: its success is what brought
      // the agent here again.
      if (enumeratorPending_) {
        enumeratorPending_ = false;
        enumeratorMade_ = true;
      }
      made = enumeratorMade_;
    }
    if (!made) {
      const auto status = bridge_->StartDeviceEnumerationTracker();
      std::lock_guard lock(mutex_);
      if (status == 2) {
        enumeratorPending_ = true;
        if (enumerationStatus_) enumerationStatus_->store(DeviceEnumeration_Pending);
        return 0;
      }
      if (status != 0) {
        if (logHub_) logHub_->log(kLogError, "DeviceHubImpl::startDeviceHandling", "The device enumerator could not be made");
        return 0;
      }
      enumeratorMade_ = true;
    }
    bridge_->StartTracking();
    return 0;
  });
}

void DeviceHubImpl::EndDeviceEnumeration() {
  guarded("EndDeviceEnumeration", 0, [&] {
    {
      std::lock_guard lock(mutex_);
      enumeratorPending_ = false;
      enumeratorMade_ = true;
    }
    bridge_->StartTracking();
    return 0;
  });
}

void DeviceHubImpl::release() {
  guarded("release", 0, [&] {
    bridge_->StopTracking();
    return 0;
  });
}

bool DeviceHubImpl::startDeviceUpdate(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device, const std::string& mode,
                                      const DeviceUpdateRequest& request, int& result) {
  result = kGenericFailure;
  return guarded("startDeviceUpdate", false, [&] {
    std::string reason;
    const bool ok = bridge_->UpdateFirmware(device, mode, toDetails(request), reason);
    result = ok ? 0 : kGenericFailure;
    if (!ok && !reason.empty() && logHub_) logHub_->log(kLogInfo, "DeviceHubImpl::startDeviceUpdate", reason);
    return ok;
  });
}

bool DeviceHubImpl::updateDevice(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device, const std::string& mode,
                                 const DeviceUpdateRequest& request, std::string& reason) {
  reason.clear();
  return guarded("updateDevice", false, [&] { return bridge_->UpdateFirmware(device, mode, toDetails(request), reason); });
}

int DeviceHubImpl::getDeviceStatusBySerial(const std::string& serial) {
  return guarded("getDeviceStatusBySerial", kStatusNotAvailable, [&] { return bridge_->getDeviceStatus(serial); });
}

bool DeviceHubImpl::getConfigSupport(const std::string& serial) {
  return guarded("getConfigSupport", false, [&] { return bridge_->getDeviceStatus(serial) != kStatusNotAvailable; });
}

int DeviceHubImpl::GetDeviceState(const std::string& serial) {
  return guarded("GetDeviceState", kStatusNotAvailable, [&] { return bridge_->getDeviceStatus(serial); });
}

bool DeviceHubImpl::IsDeviceInCall(const std::string& serial) {
  return guarded("IsDeviceInCall", false, [&] { return bridge_->getDeviceStatus(serial) == kStatusInACall; });
}

bool DeviceHubImpl::cancelUpdate() {
  return guarded("cancelUpdate", false, [&] { return bridge_->StopFirmwareUpdate(); });
}

std::string DeviceHubImpl::queryBatteryInfo(const std::string& deviceId, const std::string& deviceName,
                                            const std::string& batteryInfo, const std::string& settings) {
  return guarded("queryBatteryInfo", std::string(), [&] {
    return bridge_->ProcessBatteryLowNotification(deviceId, deviceName, batteryInfo, settings);
  });
}

std::string DeviceHubImpl::getBatteryNotification(const std::string& deviceId, const std::string& deviceName,
                                                  const std::string& batteryInfo, const std::string& settings) {
  return guarded("getBatteryNotification", std::string(), [&] {
    return bridge_->ProcessBatteryLowNotification(deviceId, deviceName, batteryInfo, settings);
  });
}

std::string DeviceHubImpl::getConnectionDetails() {
  return guarded("getConnectionDetails", std::string(), [&] { return bridge_->GetDeviceConnectionSessions(); });
}

bool DeviceHubImpl::isOtaPossible(const std::string& deviceId) {
  return guarded("isOtaPossible", false, [&] { return bridge_->canStartOTAbgTransfer(deviceId); });
}

std::string DeviceHubImpl::getRegistrationData() {
  return guarded("getRegistrationData", std::string("{}"), [&] {
    const auto info = bridge_->GetBluetoothInfo();
    return info.empty() ? std::string("{}") : info;
  });
}

std::vector<std::string> DeviceHubImpl::components(const char* operation, const std::string& deviceId) {
  return guarded(operation, std::vector<std::string>(), [&] {
    auto device = std::make_shared<DeviceAdapter::AppDeviceInfo>();
    device->deviceId = deviceId;
    device->serialNo = deviceId;
    std::string id;
    return bridge_->GetUpdateComponents(device, id);
  });
}

std::vector<std::string> DeviceHubImpl::getComponentIds(const std::string& deviceId) {
  auto ids = components("getComponentIds", deviceId);
  if (std::find(ids.begin(), ids.end(), deviceId) == ids.end()) ids.insert(ids.begin(), deviceId);
  return ids;
}

std::vector<std::string> DeviceHubImpl::getNestedDevices(const std::string& deviceId) {
  return components("getNestedDevices", deviceId);
}

std::vector<std::string> DeviceHubImpl::GetComponents(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device,
                                                     std::string& target) {
  target = device ? device->deviceId : std::string();
  if (!device) return {};
  return guarded("GetComponents", std::vector<std::string>(), [&] {
    // The bridge names the device that takes the update from the whole record: a nested
    // device whose components are its base's names its base.
    return bridge_->GetUpdateComponents(device, target);
  });
}

bool DeviceHubImpl::shouldNotifyMute(const std::string& deviceId, const std::string& configurations,
                                     const std::string& muteState) {
  return guarded("shouldNotifyMute", false, [&] {
    std::string notification;
    return bridge_->SetMuteReminder(deviceId, configurations, muteState, notification);
  });
}

std::string DeviceHubImpl::readDeviceConfiguration(std::shared_ptr<CHeadsetInfo> headset,
                                                   const std::vector<std::string>& names) {
  return guarded("readDeviceConfiguration", std::string(), [&] {
    auto configs = bridge_->getDeviceConfig(headset, names);
    return DeviceConfiguration::ConvertConfigVectorToJsonString(configs);
  });
}

std::string DeviceHubImpl::writeDeviceConfiguration(std::shared_ptr<CHeadsetInfo> headset,
                                                    const std::string& configurations, int requestKind) {
  return guarded("writeDeviceConfiguration", std::string(), [&] {
    const auto requests = DeviceConfiguration::ConvertJsonInConfiguration(StringUtil::parseStringInJson(configurations));
    auto answer = bridge_->SetDeviceConfiguration(headset, requests, requestKind);
    return answer;
  });
}

std::string DeviceHubImpl::resetVideoDeviceConfiguration(std::shared_ptr<CHeadsetInfo> headset,
                                                         const std::vector<std::string>& names) {
  return guarded("resetVideoDeviceConfiguration", std::string(),
                 [&] { return bridge_->ResetVideoDeviceConfiguration(headset, names); });
}

int DeviceHubImpl::setDeviceFeature(std::shared_ptr<CHeadsetInfo> headset, const std::string& name,
                                    const std::string& value) {
  return guarded("setDeviceFeature", kGenericFailure, [&] { return bridge_->ApplyConfig(headset, name, value); });
}

int DeviceHubImpl::applyPanTiltConfig(const std::string& serial, const std::string& name, const std::string& value) {
  return guarded("applyPanTiltConfig", kGenericFailure,
                 [&] { return bridge_->ApplyPanTiltConfig(serial, name, value); });
}

void DeviceHubImpl::setDeviceStatus(const std::string& deviceId, const std::string& status) {
  guarded("setDeviceStatus", 0, [&] {
    bridge_->processDeviceStatusChange(deviceId, status);
    return 0;
  });
}

int DeviceHubImpl::refreshVoicePromptState(std::shared_ptr<CHeadsetInfo> headset) {
  return guarded("refreshVoicePromptState", kGenericFailure,
                 [&] { return bridge_->refreshDeviceDetailsAfterVPUpdate(headset); });
}

int DeviceHubImpl::RefreshDevice(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) {
  return guarded("RefreshDevice", kGenericFailure, [&] { return bridge_->updateHSDetails(device); });
}

bool DeviceHubImpl::getVoicePromptVersion(const std::string& serial, const std::string& language,
                                          std::string& version) {
  return guarded("getVoicePromptVersion", false, [&] { return bridge_->IsComponentPresent(serial, language, version); });
}

}  // namespace ulvor::ulvorlink
