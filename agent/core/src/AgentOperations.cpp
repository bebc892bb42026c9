// The agent core's operations that the exports call on the caller's thread, the
// listeners' entry points, and the headset and tenant bookkeeping they share.
#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentCore.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IFileManager.h"
#include "CoreUtil/StringUtil.h"
#include "RequestRunner/CAmbrClientImplFactory.h"

using namespace ulvor::ulvorlink;
using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;

// --- service copies ---

std::shared_ptr<IConfigurationManager> AgentCore::confStore() {
  std::lock_guard lock(m_servicesMutex);
  return m_confStore;
}
std::shared_ptr<IAgentUpdates> AgentCore::agentUpdates() {
  std::lock_guard lock(m_servicesMutex);
  return m_agentUpdates;
}
std::shared_ptr<IUserDetails> AgentCore::userDetails() {
  std::lock_guard lock(m_servicesMutex);
  return m_userDetails;
}
std::shared_ptr<ICallControlAdapter> AgentCore::callControl() {
  std::lock_guard lock(m_servicesMutex);
  return m_callControl;
}
std::shared_ptr<ICallDurationReport> AgentCore::callDurationReport() {
  std::lock_guard lock(m_servicesMutex);
  return m_callDurationReport;
}
std::shared_ptr<IDeviceHubInterface> AgentCore::deviceHub() {
  std::lock_guard lock(m_servicesMutex);
  return m_deviceHub;
}

std::shared_ptr<IAmbrClient> AgentCore::cloudClient() {
  std::lock_guard lock(m_cloudMutex);
  return m_cloudClient;
}

std::string AgentCore::webProxy() {
  std::lock_guard lock(m_cloudMutex);
  return m_webProxy;
}

void AgentCore::setCloudClient(std::shared_ptr<IAmbrClient> client) {
  std::lock_guard lock(m_cloudMutex);
  m_cloudClient = std::move(client);
}

// --- headsets ---

std::vector<std::shared_ptr<CHeadsetInfo>> AgentCore::getHeadsetList() {
  std::lock_guard lock(m_headsetMutex);
  return m_headsetList;
}

std::shared_ptr<CHeadsetInfo> AgentCore::FindDeviceFromDeviceID(const std::string& deviceId) {
  // "1234" stands for no device; the agent's own call-control settings record lives in
  // the call-control module.
  if (deviceId == kNoDeviceId) return nullptr;
  if (deviceId == kAgentSettingsDeviceId) {
    if (const auto adapter = callControl()) return adapter->getSettingsHeadset();
  }
  std::shared_ptr<CHeadsetInfo> found;
  {
    std::lock_guard lock(m_headsetMutex);
    for (const auto& h : m_headsetList) {
      if (!h || !h->device) continue;
      // A device is found by its id or, when it has one, its Bluetooth address.
      if (h->device->deviceId == deviceId ||
          (!h->device->deviceAddress.empty() && h->device->deviceAddress == deviceId)) {
        found = h;
        break;
      }
    }
  }
  if (found) log(6, "AgentCore::FindDeviceFromDeviceID", " Device name is : " + found->displayName);
  return found;
}

bool AgentCore::replaceListed(std::shared_ptr<CHeadsetInfo> headset) {
  if (!headset || !headset->device) return false;
  std::lock_guard lock(m_headsetMutex);
  for (auto& h : m_headsetList) {
    if (h && h->device && h->device->deviceId == headset->device->deviceId) {
      h = std::move(headset);
      return true;
    }
  }
  return false;
}

bool AgentCore::checkForDuplicateDeviceId(const std::string& deviceId) {
  std::lock_guard lock(m_headsetMutex);
  const auto matches = std::count_if(m_headsetList.begin(), m_headsetList.end(), [&](const auto& h) {
    return h && h->device &&
           (h->device->deviceId == deviceId ||
            (!h->device->deviceAddress.empty() && h->device->deviceAddress == deviceId));
  });
  return matches > 1;
}

int AgentCore::countUsbDevicesInState3() {
  std::lock_guard lock(m_headsetMutex);
  return static_cast<int>(std::count_if(m_headsetList.begin(), m_headsetList.end(), [](const auto& h) {
    return h && h->device && h->device->m_deviceState == 3 && h->device->iIsUsb;
  }));
}

void AgentCore::addOrReplaceHeadset(std::shared_ptr<CHeadsetInfo> headset) {
  if (!headset || !headset->device) return;
  std::lock_guard lock(m_headsetMutex);
  for (auto& h : m_headsetList) {
    if (h && h->device && h->device->deviceId == headset->device->deviceId) {
      h = std::move(headset);
      return;
    }
  }
  m_headsetList.push_back(std::move(headset));
}

void AgentCore::removeHeadset(const std::string& deviceId) {
  std::lock_guard lock(m_headsetMutex);
  std::erase_if(m_headsetList, [&](const std::shared_ptr<CHeadsetInfo>& h) {
    if (!h || !h->device || h->device->deviceId != deviceId) return false;
    m_headsetBookkeeping.erase(h->device->serialNo);
    return true;
  });
}

void AgentCore::removeListedEntry(const std::shared_ptr<CHeadsetInfo>& entry) {
  std::lock_guard lock(m_headsetMutex);
  std::erase(m_headsetList, entry);
}

void AgentCore::removeFromList(const std::string& deviceId, bool makerList) {
  std::lock_guard lock(m_headsetMutex);
  std::erase_if(makerList ? m_headsetList : m_otherHsList, [&](const std::shared_ptr<CHeadsetInfo>& h) {
    return h && h->device && h->device->deviceId == deviceId;
  });
}

bool AgentCore::addOtherHeadset(const std::shared_ptr<CHeadsetInfo>& headset) {
  const auto& d = *headset->device;
  std::lock_guard lock(m_headsetMutex);
  for (const auto& h : m_otherHsList) {
    if (h && h->device && (h->device->deviceId == d.deviceId || h->device->deviceName == d.deviceName)) return true;
  }
  if (d.deviceId.empty() || d.deviceName.empty()) return false;
  m_otherHsList.push_back(std::make_shared<CHeadsetInfo>(*headset));
  return true;
}

bool AgentCore::forgetSerialFirmware(const std::string& serial) {
  std::lock_guard lock(m_headsetMutex);
  return m_headsetBookkeeping.erase(serial) > 0;
}

TenantDetailsMap AgentCore::tenantSettings() {
  std::lock_guard lock(m_tenantMutex);
  return m_tenantSettings;
}

namespace {

// The virtual paths (parent/child, vendor_product in decimal) of headsets docked in, or
// paired to, a base station; "parent/*" stands for every child of the parent.
constexpr std::array<const char*, 19> kDockedHeadsetPaths = {
    "5013_206/5013_82",  "5013_206/5013_84",  "5013_206/5013_183", "5013_206/5013_184", "5013_207/5013_82",
    "5013_207/5013_84",  "5013_207/5013_183", "5013_207/5013_184", "5013_208/5013_82",  "5013_208/5013_84",
    "5013_208/5013_183", "5013_208/5013_184", "5013_205/*",        "5013_207/5013_188", "5013_207/5013_187",
    "5013_206/5013_188", "5013_206/5013_187", "5013_208/5013_188", "5013_208/5013_187"};

bool isDockedPath(const std::string& path) {
  const auto slash = path.find('/');
  const auto anyChild = slash == std::string::npos ? std::string() : path.substr(0, slash) + "/*";
  return std::any_of(kDockedHeadsetPaths.begin(), kDockedHeadsetPaths.end(),
                     [&](const char* entry) { return path == entry || (!anyChild.empty() && anyChild == entry); });
}

bool isMakerVendor(int vendorId) { return vendorId == 5013 || vendorId == 1394; }

}  // namespace

std::string AgentCore::getDeviceDetailsJson(const std::shared_ptr<CHeadsetInfo>& headset) {
  if (!headset || !headset->device) return {};
  const auto& d = *headset->device;
  auto details = web::json::value::object();
  details["DeviceID"] = web::json::value::string(to_string_t(d.deviceId));
  details["DeviceName"] = web::json::value::string(to_string_t(headset->displayName));
  details["IProduct"] = web::json::value::string(to_string_t(getProductKey(headset)));
  details["FirmwareVersion"] = web::json::value::string(to_string_t(d.firmwareVersion));
  return to_utf8string(details.serialize());
}

void AgentCore::logDeviceData(DataLoggerEvent event, const std::shared_ptr<CHeadsetInfo>& headset) {
  if (!m_dataLogger) return;
  try {
    m_dataLogger->logData(event, getDeviceDetailsJson(headset));
  } catch (const std::exception& e) {
    log(kLogException, "AgentCore::logDeviceData", e.what());
  }
}

// The store is written (and synced) only for a list to keep: a device with no softphone
// features, none kept for its name, leaves it alone on the way to the device list.
void AgentCore::keepSoftphoneFeatures(const std::string& deviceName, const std::string& features) {
  const auto store = confStore();
  if (!store || (features.empty() && store->getSoftphoneFeatures(deviceName).empty())) return;
  store->storeSoftphoneFeatures(deviceName, features);
}

void AgentCore::addHeadsetToList(std::shared_ptr<CHeadsetInfo> headset) {
  constexpr const char* ctx = "AgentCore::addHeadsetToList";
  if (!headset || !headset->device) return;
  try {
    const auto& d = *headset->device;
    std::shared_ptr<CHeadsetInfo> stored;
    {
      std::lock_guard lock(m_headsetMutex);
      for (const auto& h : m_headsetList) {
        if (h && h->device &&
            (h->device->deviceId == d.deviceId ||
             (!d.deviceAddress.empty() && h->device->deviceAddress == d.deviceAddress))) {
          stored = h;
          break;
        }
      }
    }
    if (stored) {
      log(kLogInfo, ctx, "Device id : " + d.deviceId + " is already in List");
      if (d.deviceId == ulvor::ulvorlink::kInvalidDeviceId) {
        log(kLogInfo, ctx, "Multiple devices with Junk serial number found");
        messageUICallback(UIMessageID::MSG_IPC_UI_CB_JUNK_SERIAL_NUMBER, 0, 0, "");
      }
      if (const auto adapter = callControl(); adapter && d.m_deviceState != 3) {
        if (auto record = adapter->findHeadset(d.DeviceInstance); record && record->device) {
          record->device->deviceName = d.deviceName;
        }
      }
      headset->configs = stored->configs;
      headset->deviceNewFwVersion = stored->deviceNewFwVersion;
      headset->newVpVersion = stored->newVpVersion;
      headset->releaseNotesPath = stored->releaseNotesPath;
      {
        std::lock_guard lock(m_headsetMutex);
        const auto it = std::find(m_headsetList.begin(), m_headsetList.end(), stored);
        if (it != m_headsetList.end()) *it = headset;
      }
      keepSoftphoneFeatures(d.deviceName, headset->softphoneFeatures);
      return;
    }
    keepSoftphoneFeatures(d.deviceName, headset->softphoneFeatures);
    {
      std::lock_guard lock(m_headsetMutex);
      m_headsetBookkeeping[d.serialNo] = d.firmwareVersion;
      m_headsetList.push_back(headset);
    }
    if (const auto flows = std::dynamic_pointer_cast<ulvor::ulvorlink::AgentConfigFlows>(m_configFlows)) {
      flows->updateCCHSconfig(headset);
    }
    logDeviceData(EVT_DEVICE_CONNECT, headset);
    log(6, ctx, "Device ID: " + d.deviceId + " is added to list");
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

std::string AgentCore::serialFirmware(const std::string& serial) {
  std::lock_guard lock(m_headsetMutex);
  const auto it = m_headsetBookkeeping.find(serial);
  return it == m_headsetBookkeeping.end() ? std::string() : it->second;
}

std::string AgentCore::ResolveProductName(const std::shared_ptr<CHeadsetInfo>& headset) {
  if (!headset || !headset->device) {
    log(kLogWarn, "AgentCore::ResolveProductName", "Headset is null");
    return {};
  }
  auto name = getProductKey(headset);
  if (isDockedPath(headset->device->VirtualPath)) {
    for (const auto& h : getHeadsetList()) {
      if (h->device->deviceId == headset->device->baseDeviceId) name = getProductKey(h);
    }
  }
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

std::shared_ptr<CHeadsetInfo> AgentCore::getBaseHSInfo(const std::shared_ptr<CHeadsetInfo>& headset) {
  if (!headset || !headset->device || headset->device->iIsUsb) return nullptr;
  const auto& baseId = headset->device->baseDeviceId;
  if (baseId.empty() || baseId == headset->device->deviceId) return nullptr;
  const auto base = FindDeviceFromDeviceID(baseId);
  if (!base) {
    log(kLogException, "AgentCore::getBaseHSInfo", "Headset is null");
    return nullptr;
  }
  const auto name = ResolveProductName(base);
  if (name != ResolveProductName(headset)) return nullptr;
  log(kLogInfo, "AgentCore::getBaseHSInfo", " Base Device name is : " + name);
  return base;
}

std::shared_ptr<CHeadsetInfo> AgentCore::FindNestedDeviceHeadset(const std::shared_ptr<CHeadsetInfo>& parent) {
  constexpr const char* ctx = "AgentCore::FindNestedDeviceHeadset";
  if (!parent || !parent->device) {
    log(kLogException, ctx, "Headset is null");
    return nullptr;
  }
  const auto hub = deviceHub();
  if (!hub) return nullptr;
  const auto parentName = ResolveProductName(parent);
  std::shared_ptr<CHeadsetInfo> result;
  for (const auto& id : hub->getNestedDevices(parent->device->deviceId)) {
    const auto child = FindDeviceFromDeviceID(id);
    if (!child || child->device->deviceId == parent->device->deviceId) continue;
    if (ResolveProductName(child) == parentName) {
      log(kLogInfo, ctx, " Child Device name is : " + child->displayName);
      result = child;
    }
  }
  return result;
}

std::vector<std::shared_ptr<CHeadsetInfo>> AgentCore::getOtherHeadsetList() {
  std::lock_guard lock(m_headsetMutex);
  return m_otherHsList;
}

std::shared_ptr<CHeadsetInfo> AgentCore::getHeadsetFromAppDeviceInfo(
    const std::shared_ptr<DeviceAdapter::AppDeviceInfo>& device) {
  if (!device) return nullptr;
  // Another maker's device is listed under its serial number.
  const auto& id = isMakerVendor(device->VendorId) || device->serialNo.empty() ? device->deviceId : device->serialNo;
  std::lock_guard lock(m_headsetMutex);
  const auto& list = isMakerVendor(device->VendorId) ? m_headsetList : m_otherHsList;
  for (const auto& h : list) {
    if (h && h->device && h->device->deviceId == id) return h;
  }
  return nullptr;
}

void AgentCore::startDisconnectReport(std::shared_ptr<CHeadsetInfo> copy) {
  auto client = cloudClient();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(m_reportMutex);
  std::erase_if(m_reportThreads, [](const ReportThread& t) { return t.done->load(); });
  m_reportThreads.push_back(
      {done, std::jthread([this, copy = std::move(copy), client = std::move(client), done](std::stop_token stop) {
         if (!stop.stop_requested()) sendDisconnectReport(copy, client);
         done->store(true);
       })});
}

void AgentCore::joinDisconnectReports() {
  std::vector<ReportThread> threads;
  {
    std::lock_guard lock(m_reportMutex);
    threads.swap(m_reportThreads);
  }
  for (auto& t : threads) {
    if (t.thread.joinable()) t.thread.join();
  }
}

void AgentCore::sendDisconnectReport(const std::shared_ptr<CHeadsetInfo>& headset,
                                     const std::shared_ptr<IAmbrClient>& client) {
  constexpr const char* ctx = "AgentCore::sendDisconnectEvent";
  log(kLogInfo, ctx, "*** Thread started ***");
  if (!headset || !headset->device) return;
  if (headset->device->m_deviceState == 3) {
    log(kLogInfo, ctx, "Device is corrupt");
    return;
  }
  if (headset->device->deviceId == ulvor::ulvorlink::kInvalidDeviceId) return;
  try {
    log(kLogInfo, ctx, "agentState : " + std::to_string(agentState()));
    HttpGateDeviceInfo info;
    fillHttpGateDeviceInfo(info, headset, false);
    auto body = web::json::value::object();
    body["DeviceInfo"] = HttpGateDeviceInfo::ToJson(info);
    const auto text = to_utf8string(body.serialize());
    log(kLogInfo, ctx, "Device Disconnect Process Request: " + text);
    if (client) client->SendRequest(kRequestDeviceUnplugged, text);
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
}

bool AgentCore::handleHSEvents(int event, std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) {
  constexpr const char* ctx = "AgentCore::handleHSEvents";
  log(kLogInfo, ctx, "Entering");
  try {
    m_configFlows->handleHSEvents(event, device);
  } catch (const AgentException& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
  return true;
}

void AgentCore::handleBatteryInfo(std::shared_ptr<Message> msg) {
  constexpr const char* ctx = "AgentCore::handleBatteryInfo";
  const auto headset = FindDeviceFromDeviceID(msg->mDeviceID);
  if (!headset) {
    log(kLogInfo, ctx, " Headset is empty");
    return;
  }
  if (const auto hub = deviceHub()) {
    const auto answer = hub->queryBatteryInfo(msg->mDeviceID, headset->device->deviceName, msg->Data, headset->configs);
    if (!answer.empty()) messageUICallback(UIMessageID::MSG_IPC_UI_CB_BATTERY_STATUS, 0, 0, answer);
  }
  auto changed = headset->clone();
  changed->device->Battery_Info = msg->Data;
  addOrReplaceHeadset(changed);
  auto data = web::json::value::object();
  data["DeviceID"] = web::json::value::string(to_string_t(msg->mDeviceID));
  data["Battery_Info"] = web::json::value::string(to_string_t(msg->Data));
  messageUICallback(UIMessageID::MSG_IPC_UI_CB_BATTERY_INFO, 0, 0, to_utf8string(data.serialize()));
  log(kLogInfo, ctx, "Battery Info is Updated in CHeadsetInfo");
}

void AgentCore::checkBatteryStatus() {
  const auto hub = deviceHub();
  if (!hub) return;
  for (const auto& headset : getHeadsetList()) {
    const auto& d = *headset->device;
    const auto answer = hub->queryBatteryInfo(d.deviceId, d.deviceName, d.Battery_Info, headset->configs);
    if (!answer.empty()) messageUICallback(UIMessageID::MSG_IPC_UI_CB_BATTERY_STATUS, 0, 0, answer);
  }
}

// --- tenant ---

void AgentCore::initializeTenantConfigVariables() {
  constexpr const char* ctx = "AgentCore::getTenantInfo";
  const auto store = confStore();
  if (!store) return;
  auto values = store->readTenantValues();
  const auto value = [&](const char* key) {
    const auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  };
  // A file emptied by damage reads like no tenant at all: an empty id is damage whatever
  // else the file holds, and the last sound file, when there is one, comes back.
  const bool damaged = value("TenantID").empty() || value("URL").empty() || value("TenantID") == "null" ||
                       value("URL") == "null";
  bool restored = false;
  if (damaged) {
    log(kLogException, ctx, "TenantConfiguration.dat file is Corrupted");
    log(kLogException, ctx, "Looking for backup file");
    if (store->restoreTenantBackup()) {
      store->refreshTenantSettings();
      values = store->readTenantValues();
      restored = true;
    } else {
      log(kLogException, ctx, "Unable to restore TenantConfiguration.dat file");
    }
  }
  log(kLogInfo, ctx,
      "Tenant Config Values:ID: " + value("TenantID") + ", name: " + value("TenantName") + ", URL: " + value("URL") +
          ", collectData: " + value("CollectData") + ", allowDowngrade: " + value("AllowDownGrade") +
          ", softphoneStatistics: " + value("CollectSoftPhoneStats") + ", updateFromFile: " + value("UpdateFromFile") +
          ", timerValue: " + value("TimeInterval"));
  std::lock_guard lock(m_tenantMutex);
  if (restored) {
    m_tenantId = to_string_t(value("TenantID"));
    m_tenantName = to_string_t(value("TenantName"));
    m_tenantURL = to_string_t(value("URL"));
  }
  m_tenantSettings = std::move(values);
}

std::string AgentCore::tenantSetting(const std::string& key) {
  std::lock_guard lock(m_tenantMutex);
  const auto it = m_tenantSettings.find(key);
  return it == m_tenantSettings.end() ? std::string() : it->second;
}

utility::string_t AgentCore::exposeTenantId() {
  {
    std::lock_guard lock(m_tenantMutex);
    if (!m_tenantId.empty()) return m_tenantId;
  }
  try {
    if (const auto store = confStore()) {
      const auto values = store->readTenantValues();
      const auto it = values.find("TenantID");
      std::lock_guard lock(m_tenantMutex);
      if (it != values.end()) m_tenantId = to_string_t(it->second);
      return m_tenantId;
    }
  } catch (const std::exception& e) {
    log(kLogException, "AgentCore::exposeTenantId", e.what());
  }
  std::lock_guard lock(m_tenantMutex);
  return m_tenantId;
}

std::string AgentCore::exposeTenantName() {
  try {
    if (const auto store = confStore()) {
      const auto values = store->readTenantValues();
      const auto it = values.find("TenantName");
      std::lock_guard lock(m_tenantMutex);
      if (it != values.end()) m_tenantName = to_string_t(it->second);
    }
  } catch (const std::exception& e) {
    log(kLogException, "AgentCore::exposeTenantName", e.what());
  }
  std::lock_guard lock(m_tenantMutex);
  return to_utf8string(m_tenantName);
}

std::string AgentCore::exposeTenantURL() {
  {
    std::lock_guard lock(m_tenantMutex);
    if (!m_tenantURL.empty()) return to_utf8string(m_tenantURL);
  }
  try {
    if (const auto store = confStore()) {
      const auto values = store->readTenantValues();
      const auto it = values.find("URL");
      std::lock_guard lock(m_tenantMutex);
      if (it != values.end()) m_tenantURL = to_string_t(it->second);
    }
  } catch (const std::exception& e) {
    log(kLogException, "AgentCore::exposeTenantURL", e.what());
  }
  std::lock_guard lock(m_tenantMutex);
  return to_utf8string(m_tenantURL);
}

std::string AgentCore::exposeSupportEmail() {
  try {
    if (const auto store = confStore()) {
      const auto email = to_utf8string(store->getSupportEmail());
      log(kLogInfo, "AgentCore::exposeSupportEmail", " Support Email is " + email);
      return email;
    }
  } catch (const std::system_error& e) {
    log(kLogException, "AgentCore::exposeSupportEmail", e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, "AgentCore::exposeSupportEmail", e.what());
  }
  return {};
}

TenantDetailsMap AgentCore::getTenantValues() {
  TenantDetailsMap map;
  if (const auto store = confStore()) {
    for (const auto& [k, v] : store->readTenantValues()) map[k] = v;
  }
  return map;
}

bool AgentCore::exposeUpdateFromFile() {
  const bool fromFile = tenantSetting("UpdateFromFile") == "True";
  log(kLogInfo, "AgentCore::exposeUpdateFromFile", fromFile ? "returning true" : "returning false");
  return fromFile;
}

// --- small answers ---

DeviceEnumerationStatus AgentCore::getDeviceEnumerationStatus() {
  log(kLogInfo, "AgentCore::getDeviceEnumerationStatus", "getDeviceEnumerationStatus");
  return static_cast<DeviceEnumerationStatus>(m_deviceEnumerationStatus.load());
}

CC_Conn_State AgentCore::exposeCCInitStatus() {
  const auto state = m_ccConnState.load();
  log(kLogInfo, "AgentCore::exposeCCInitStatus", "returning : " + std::to_string(static_cast<int>(state)));
  return state;
}

std::string AgentCore::getTalvVersion() {
  std::string version;
  if (const auto adapter = callControl()) adapter->getSdkVersion(version);
  return version;
}

bool AgentCore::getCallControlAppState() {
  const auto adapter = callControl();
  return adapter && adapter->isCallControlAppActive();
}

bool AgentCore::getCreateDesktopShortcut() {
  const auto updates = agentUpdates();
  return updates && updates->getDesktopShortcutFlag();
}

std::string AgentCore::getAgentVersionText() {
  const auto store = confStore();
  return store ? to_utf8string(store->getAgentVersion()) : std::string();
}

std::string AgentCore::getAgentPackagingInfo() {
  auto o = web::json::value::object();
  const auto updates = agentUpdates();
  if (!updates) return {};
  std::string notes = updates->getAgentReleaseNotesPath();
  if (notes.empty()) {
    if (const auto store = confStore()) notes = to_utf8string(store->getReleaseNotesPath());
  }
  o["strAgnetNewSwVersion"] = web::json::value::string(to_string_t(updates->getNewAgentVersion()));
  o["strAgentReleaseNotesPath"] = web::json::value::string(to_string_t(notes));
  o["strAgentNewExeFilePath"] = web::json::value::string(to_string_t(updates->getAgentInstallerPath()));
  o["isValidPackage"] = web::json::value::boolean(updates->validateAgentSWUpdateFiles());
  return to_utf8string(o.serialize());
}

std::string AgentCore::getCloudClientStatus() {
  const auto client = cloudClient();
  return client ? client->getLastSeenOfServer() : std::string();
}

void AgentCore::deleteSendLogFolder() {
  try {
    if (const auto store = confStore()) store->deleteSendLogFolder();
  } catch (const std::bad_exception& e) {
    log(kLogException, "AgentCore::deleteSendLogFolder", e.what());
  }
}

std::string AgentCore::exposeExportAttachment() {
  try {
    if (const auto store = confStore()) return store->exportAttachment();
  } catch (const std::bad_exception& e) {
    log(kLogException, "AgentCore::exposeExportAttachment", e.what());
  }
  return {};
}

void AgentCore::SavePLMPopupPreference(int preference) {
  log(kLogInfo, "AgentCore::SavePLMPopupPreference", "value : " + std::to_string(preference));
  if (const auto store = confStore()) store->setValue("PLMPopupPref", preference == 1 ? "true" : "false");
}

void AgentCore::CheckForUpdates() {
  constexpr const char* ctx = "AgentCore::CheckForUpdates";
  log(kLogInfo, ctx, "Agent App HBState is : " + std::to_string(m_hbState.load()));
  // Only an idle, registered agent asks the cloud: during or while putting off an update,
  // and before the cloud knows the agent, the UI is told that no check runs now.
  if (m_updates->deviceUpdating.load() || m_agentState.load() != AgentState_Idle || m_registrationPending.load()) {
    messageUICallback(UIMessageID::MSG_IPC_UI_CB_UPDATE_RUNNING, 0, 0, "");
    return;
  }
  const int old = m_hbState.exchange(1);
  if (const auto client = cloudClient()) client->SendRequest(kRequestHeartbeatTrigger, "1");
  if (old == 0) {
    auto msg = Message::create();
    msg->type = MSG_AA_SEND_HEARTBEAT;
    pushMessage(msg);
  }
}

void AgentCore::CollectAmInstallerLog() {
  if (const auto client = cloudClient()) client->SendRequest(kRequestInstallerLog, "");
}

void AgentCore::WaitForPostponeUpdates(const std::string& deviceId, const std::string& deviceName) {
  auto msg = Message::create();
  msg->type = MSG_AA_TRIGGER_POSTPONE_UPDATE;
  msg->mIProduct = to_string_t(deviceName);
  msg->mDeviceID = deviceId;
  ChangeState(AgentState_UpgradePostpone);
  log(kLogInfo, "AgentCore::WaitForPostponeUpdates", " => Message Pushed : MSG_AA_TRIGGER_POSTPONE_UPDATE ");
  pushMessage(msg);
}

void AgentCore::manageRunningProgBarInFWUDisp(int show, const std::string& deviceIds) {
  m_updateFlows->manageRunningProgBarInFWUDisp(show, deviceIds);
}

bool AgentCore::handleFwEventsCallback(unsigned int event, const std::string& text, int value,
                                       const std::string& deviceId) {
  return m_updateFlows->handleFwEventsCallback(event, text, value, deviceId);
}

std::vector<std::string> AgentCore::forcedUpdateList() { return m_updates->forcedList(); }

void AgentCore::setForcedUpdateList(std::vector<std::string> deviceIds) {
  m_updates->setForcedList(std::move(deviceIds));
}

void AgentCore::HandleUpdate() {
  auto msg = Message::create();
  msg->type = MSG_AA_HANDLE_UPDATE;
  log(kLogInfo, "AgentCore::HandleUpdate", " => Message Pushed : MSG_AA_HANDLE_UPDATE");
  pushMessage(msg);
}

void AgentCore::HandleDeviceConfigMessage() {
  auto msg = Message::create();
  msg->type = MSG_AA_HANDLE_DEVICE_CONFIG;
  log(kLogInfo, "AgentCore::HandleDeviceConfigMessage", " => Message Pushed : MSG_AA_HANDLE_DEVICE_CONFIG ");
  pushMessage(msg);
}

// --- user session and cloud ---

void AgentCore::UpdateUserAndProxyDetails(web::json::value details) {
  constexpr const char* ctx = "AgentCore::UpdateUserAndProxyDetails";
  if (m_agentState.load() == AgentState_Upgrade && !cloudClient()) {
    // A UI that starts while an update runs learns of the device list and of the
    // device being updated.
    messageUICallback(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI, 0, 0, "");
    messageUICallback(UIMessageID::MSG_IPC_UI_CB_CURRENT_UPDATE, 0, 0, getCurrentUpdateDevice());
  }
  try {
    const auto has = [&](const char* key) { return details.is_object() && details.has_field(key); };
    const bool proxyOnly = has("IsProxyOnlyUpdate") && details.at("IsProxyOnlyUpdate").as_bool();
    const auto user = userDetails();
    if (has("UserName") && user) user->setUserName(details.at("UserName").as_string());
    if (!proxyOnly) {
      if (const auto store = confStore()) store->reloadConfiguration();
    }
    auto client = CAmbrClientImplFactory::getAmbrClient();
    if (client) {
      client->setListener(this);
      {
        std::lock_guard lock(m_cloudMutex);
        m_listenedClient = client;
      }
      setCloudClient(client);
      client->reloadTenantSettings();
    }
    // The proxy may carry credentials: it is kept in memory for the cloud client, never
    // stored or logged.
    if (has("WebProxy")) {
      const auto proxy = details.at("WebProxy").as_string();
      {
        std::lock_guard lock(m_cloudMutex);
        m_webProxy = proxy;
      }
      if (client) client->setProxy(proxy);
    }
    if (proxyOnly) return;
    if (has("DomainName") && user) user->setDomainName(details.at("DomainName").as_string());
    // The user-details report goes out while "UserDetailsSent" is "false"; the cloud's
    // acceptance of it sets "true".
    if (has("UserDetails") && user) {
      user->setUserDetails(details.at("UserDetails"));
    } else {
      setUserDetailsSent("false");
    }
    if (const auto store = confStore()) store->reloadConfiguration();
    log(kLogInfo, ctx, " Initializing UserUpdate Object ");
    if (const auto updates = agentUpdates()) {
      updates->init(this);
      if (!updates->getNewAgentVersion().empty()) {
        log(kLogInfo, ctx, "Refreshing agent details in ui");
        messageUICallback(UIMessageID::MSG_IPC_UI_CB_AGENT_DETAILS, 0, 0, "");
      }
    }
    HandleUpdate();
    HandleDeviceConfigMessage();
    if (m_tenantConfig) m_tenantConfig->refresh();
    initializeTenantConfigVariables();
    log(kLogError, ctx, "Initiating agent registration");
    PerformAgentRegistration();
    HBtimerThread();
    startConnectionTypeThread();
    if (m_ccConnState.load() == CC_Connected) {
      if (const auto cc = callControl()) cc->refreshUserDetails();
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void AgentCore::UpdateRetryADDetails(web::json::value details) { m_configFlows->UpdateRetryADDetails(details); }

void AgentCore::sendJsonToCloud(web::json::value value) {
  if (const auto client = cloudClient()) client->SendRequest(kRequestJsonToCloud, to_utf8string(value.serialize()));
}

void AgentCore::HandleRequestRunnerCallBack(int code, const std::string& data, const std::string& text) {
  constexpr const char* ctx = "AgentCore::HandleRequestRunnerCallBack";
  try {
    switch (code) {
      case 0: m_registrationPending.store(true); break;
      case 1: m_registrationPending.store(false); break;
      case 2: PerformAgentRegistration(); break;
      case 3:
        // A text that holds no number (or one out of range) leaves the state as it was
        // and posts no heartbeat: std::stoi raises, the handler logs.
        m_hbState.store(std::stoi(data));
        PushHBMsg();
        break;
      case 4:
        if (const auto hub = deviceHub()) hub->onUpdateCheckReset();
        if (const auto updates = agentUpdates()) updates->getUpdateStatus();
        HandleUpdate();
        break;
      case 5: HandleDeviceConfigMessage(); break;
      case 6:
        deviceSyncUpdate();
        {
          std::lock_guard lock(m_heartbeatMutex);
          ++m_heartbeatsDone;
        }
        m_heartbeatDone.notify_all();
        break;
      case 7:
        if (m_hbState.load() != 1) HBtimerThread();
        break;
      case 8: {
        auto msg = Message::create();
        msg->type = MSG_AA_CANCEL_UPDATE;
        log(kLogInfo, ctx, " => Message Pushed : MSG_AA_CANCEL_UPDATE");
        pushMessage(msg);
        break;
      }
      case 9:
        notifyUI(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
        notifyUI(UIMessageID::MSG_IPC_UI_CB_UPDATE_RUNNING);
        break;
      case 10:
        if (m_hbState.load() == 1) notifyUI(UIMessageID::MSG_IPC_UI_CB_DOWNLOAD_FILES);
        break;
      case 11: refreshTenantValues(); break;
      case 12:
        if (tenantSetting("CollectCallStats") == "True") {
          if (const auto report = callDurationReport()) report->sendReports();
        }
        break;
      case 13:
        log(kLogInfo, ctx, "Userdetails sent success resetting flag.");
        setUserDetailsSent(to_string_t("true"));
        break;
      case 14:
        if (!text.empty()) messageUICallback(UIMessageID::MSG_IPC_UI_CB_DIRECTORY_QUERY, 0, 0, text);
        break;
      case 16: notifyUI(UIMessageID::MSG_IPC_UI_CB_CLOUD_UNREACHABLE); break;
      case 17:
        if (m_whiteList) m_whiteList->getCloudWhiteListData();
        break;
      case 18: notifyUI(UIMessageID::MSG_IPC_UI_CB_SEND_LOGS); break;
      case 19: notifyUI(UIMessageID::MSG_IPC_UI_CB_REQUEST_DATA); break;
      default: break;
    }
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void AgentCore::refreshTenantValues() {
  const auto store = confStore();
  if (!store) return;
  auto fresh = store->readTenantValues();
  TenantDetailsMap old;
  {
    std::lock_guard lock(m_tenantMutex);
    old = std::exchange(m_tenantSettings, fresh);
  }
  const auto value = [](const TenantDetailsMap& map, const char* key) {
    const auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
  };
  const auto deleteStatistics = [&] {
    auto folder = store->getCallStatisticsFolder();
    if (!folder.empty()) folder.pop_back();
    if (const auto files = ICoreUtils::getFileManager()) files->DeleteDirectory(folder, false);
  };
  const auto newCallStats = value(fresh, "CollectCallStats");
  if (value(old, "CollectCallStats") != newCallStats && newCallStats == "False") deleteStatistics();
  const auto newSoftphoneStats = value(fresh, "CollectSoftPhoneStats");
  if (value(old, "CollectSoftPhoneStats") != newSoftphoneStats) {
    if (newSoftphoneStats == "False") {
      deleteStatistics();
    } else if (m_ccConnState.load() == CC_Connected) {
      if (const auto adapter = callControl()) adapter->refreshUserDetails();
    }
  }
}

void AgentCore::deviceSyncUpdate() {
  constexpr const char* ctx = "AgentCore::deviceSyncUpdate";
  // The device id of a device whose serial number could not be read; never reported.
  constexpr const char* kUnreadSerialId = "0000000000000000";
  // The pairing list is the device's own business, not the cloud's.
  constexpr const char* kPairingListFeature = "Pairing_List_Handling_Duplex_BT";
  try {
    const auto headsets = getHeadsetList();
    log(kLogInfo, ctx, "Size of HSList : " + std::to_string(headsets.size()));
    log(kLogInfo, ctx, "===========Connected Device list============");
    const auto flows = std::dynamic_pointer_cast<AgentConfigFlows>(m_configFlows);
    std::vector<HttpGateDeviceInfo> infos;
    bool supportChanged = false;
    for (const auto& listed : headsets) {
      if (!listed || !listed->device) continue;
      const auto& d = *listed->device;
      log(6, ctx, "VendorId : " + std::to_string(d.VendorId));
      log(6, ctx, "ProductId : " + std::to_string(d.productId));
      log(6, ctx, "Headset Name : " + listed->displayName);
      log(6, ctx, "Serial Number : " + d.serialNo);
      log(6, ctx, "Device Firmware version : " + d.firmwareVersion);
      log(6, ctx, "Device ID : " + d.deviceId);
      log(6, ctx, "VP Language : " + d.VpLanguage);
      log(6, ctx, "VP Version : " + d.VpVersion);
      log(6, ctx, "Device Config : " + listed->configs);
      if (d.deviceId == kUnreadSerialId || d.m_deviceState == 3) continue;
      auto headset = listed;
      if (flows) {
        const int status = flows->getDeviceSupportedStatus(listed);
        if (status != listed->IsDeviceSupported) {
          headset = listed->clone();
          headset->IsDeviceSupported = status;
          replaceListed(headset);
          supportChanged = true;
        }
      }
      auto info = PopulateHttpGateDeviceInfo(headset);
      if (!headset->configs.empty()) {
        auto configs =
            DeviceConfiguration::ConvertJsonInConfiguration(web::json::value::parse(to_string_t(headset->configs)));
        const auto pairing = std::find_if(configs.begin(), configs.end(), [&](const DeviceConfiguration& c) {
          return to_utf8string(c.FeatureName) == kPairingListFeature;
        });
        if (pairing != configs.end()) configs.erase(pairing);
        info->ConfigSettings = DeviceConfiguration::ConvertConfigVectorToJsonString(configs);
      }
      infos.push_back(*info);
    }
    for (const auto& other : getOtherHeadsetList()) {
      HttpGateDeviceInfo info;
      fillHttpGateDeviceInfo(info, other, true);
      infos.push_back(std::move(info));
    }
    if (!infos.empty()) {
      auto body = web::json::value::object();
      body["DeviceInfo"] = web::json::value::array(HttpGateDeviceInfo::ToJsonArray(infos));
      const auto store = confStore();
      body["IPAddress"] = web::json::value::string(to_string_t(store ? store->getLocalAddress(exposeTenantURL()) : ""));
      const auto text = to_utf8string(body.serialize());
      log(kLogInfo, ctx, "Device Sync Process Request: " + text);
      if (const auto client = cloudClient()) client->SendRequest(kRequestDeviceSync, text);
    }
    if (supportChanged) messageUICallback(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI, 0, 0, "");
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
}

bool AgentCore::waitForHeartbeat(std::uint64_t seen, std::chrono::milliseconds timeout, std::stop_token stop) {
  std::unique_lock lock(m_heartbeatMutex);
  return m_heartbeatDone.wait_for(lock, stop, timeout, [&] { return m_heartbeatsDone > seen; });
}

std::uint64_t AgentCore::heartbeatsDone() {
  std::lock_guard lock(m_heartbeatMutex);
  return m_heartbeatsDone;
}

void AgentCore::onCloudUpdate(int updateTarget, const utility::string_t& product, int kind) {
  auto msg = Message::create();
  switch (kind) {
    case 0: msg->type = MSG_AA_CLOUD_UPDATE_NOTIFY; break;
    case 1: msg->type = MSG_AA_HANDLE_SILENTUPDATE; break;
    case 2: msg->type = MSG_AA_SCHEDULE_UPDATE_TIMER_AGENT; break;
    default: msg->type = kind; break;
  }
  msg->mUpdateTarget = updateTarget;
  msg->mIProduct = product;
  pushMessage(msg);
}

void AgentCore::onCallControlEvent(int kind, const std::string& eventJson) {
  // Only kind 0 carries an event for the agent.
  if (kind != 0) return;
  auto msg = Message::create();
  msg->type = MSG_AA_CC_EVENT;
  msg->mConfigValue = eventJson;
  pushMessage(msg);
}
