// The configuration-support questions the configuration pipeline and the update
// handlers share: a headset's product, its stored configuration, and whether it may
// take settings now.
#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentCore.h"
#include "CoreUtil/StringUtil.h"

using namespace ulvor::ulvorlink;

namespace {
// The hub's answer for a device it cannot ask.
constexpr int kHubStateUnknown = 7;
}  // namespace

std::string AgentCore::getProductKey(const std::shared_ptr<CHeadsetInfo>& headset) {
  if (!headset || !headset->device || !m_dataHelper) return {};
  const auto& d = *headset->device;
  return m_dataHelper->GetProductKey(d.deviceName, d.productId, d.m_strProductGuid);
}

bool AgentCore::isCallControlProduct(const std::shared_ptr<CHeadsetInfo>& headset) {
  const auto name = StringUtil::changeHSNametoUSBuserfriendlyname(getProductKey(headset), " ", '_');
  return name.find(kBusylightModelKey) != std::string::npos || name == kAgentSettingsProduct;
}

std::vector<DeviceConfiguration> AgentCore::getConfigurationsForDevice(const std::shared_ptr<CHeadsetInfo>& headset) {
  if (!headset || !headset->device) return {};
  const auto key = getProductKey(headset);
  std::vector<DeviceConfiguration> tenant;
  if (m_tenantConfig && m_agentConfig && m_tenantConfig->hasTenantConfig(key)) {
    tenant = DeviceConfiguration::ConvertJsonInConfiguration(
        m_agentConfig->convertTenantConfig(m_tenantConfig->getTenantConfig(key)));
  }
  std::vector<DeviceConfiguration> user;
  const auto& d = *headset->device;
  if (m_userConfig && m_userConfig->hasUserConfig(d.deviceId, d.deviceAddress)) {
    user = m_userConfig->getUserConfig(d.deviceId, d.deviceAddress);
  }
  if (tenant.empty()) return user;
  std::vector<DeviceConfiguration> appended;
  for (const auto& u : user) {
    bool found = false;
    for (auto& t : tenant) {
      if (t.FeatureName != u.FeatureName) continue;
      found = true;
      if (t.FeatureValue.empty()) t = u;
      break;
    }
    if (!found) appended.push_back(u);
  }
  tenant.insert(tenant.end(), appended.begin(), appended.end());
  return tenant;
}

bool AgentCore::checkDeviceInConfigList(const std::shared_ptr<CHeadsetInfo>& headset) {
  if (!headset || !headset->device) return false;
  const auto& serial = headset->device->serialNo;
  std::lock_guard lock(m_updates->mutex);
  if (!m_updates->current || m_updates->current->deviceText != serial) return false;
  const auto& devices = m_updates->current->devices;
  return std::find(devices.begin(), devices.end(), serial) != devices.end();
}

int AgentCore::getDeviceConfigSupport(const std::shared_ptr<CHeadsetInfo>& headset) {
  if (!headset || !headset->device) return kHubStateUnknown;
  const auto& d = *headset->device;
  if (d.m_deviceState == 3) return 4;
  const auto package = StringUtil::changeHSNametoUSBuserfriendlyname(
      m_dataHelper ? m_dataHelper->getProductName(d.deviceName, d.productId, d.m_strProductGuid) : d.deviceName, " ",
      '_');
  if (package.find(kBusylightModelKey) != std::string::npos || package == kAgentSettingsProduct) return 0;
  if (checkDeviceInConfigList(headset)) return 5;
  const auto hub = deviceHub();
  return hub ? hub->GetDeviceState(d.serialNo) : kHubStateUnknown;
}

void AgentCore::setCurrentUpdate(std::optional<CurrentUpdateRecord> record) {
  m_updates->setCurrent(std::move(record));
}

std::shared_ptr<USBPairedUpdate> AgentCore::pairedUpdate() { return m_updates->pairedCopy(); }

void AgentCore::setPairedUpdate(std::shared_ptr<USBPairedUpdate> record) { m_updates->setPaired(std::move(record)); }

void AgentCore::resetCurrentUpdateDevice() { setPairedUpdate(nullptr); }

void AgentCore::startConnectionTypeThread() {
  const auto seen = heartbeatsDone();
  m_connTypeThread = std::jthread([this, seen](std::stop_token stop) {
    constexpr const char* ctx = "AgentCore::runDeviceConnectionTypeThread";
    try {
      if (!waitForHeartbeat(seen, std::chrono::seconds(kConnectionTypeWaitSeconds), stop)) {
        if (!stop.stop_requested()) log(kLogInfo, ctx, "Could not send device connection type details.");
        return;
      }
      // The registry belongs to the agent thread: the details are gathered there.
      auto msg = Message::create();
      msg->type = MSG_IPC_DeviceConnectionDetails;
      pushMessage(msg);
    } catch (const std::exception& e) {
      log(kLogException, ctx, e.what());
    }
  });
}

void AgentCore::startCradleStatusTimer() {
  m_cradleThread = std::jthread([this](std::stop_token stop) {
    constexpr const char* ctx = "AgentCore::runTimerForCradleStatus";
    log(kLogInfo, ctx, "*** Thread started ***");
    const auto waiting = [this] {
      const auto record = pairedUpdate();
      return record && record->notDocked;
    };
    try {
      while (!stop.stop_requested() && waiting()) {
        if (!m_clock->waitUntil(stop, m_clock->now() + std::chrono::seconds(kCradlePollSeconds))) return;
        auto msg = Message::create();
        msg->type = MSG_AA_POLLING_CRADLESTATUS;
        pushMessage(msg);
        log(kLogInfo, ctx, "Pushed MSG_AA_POLLING_CRADLESTATUS");
      }
    } catch (const std::exception& e) {
      log(kLogException, ctx, e.what());
    }
  });
}

void AgentCore::pushMsgForShowIncompatiblePopUp() {
  m_popUpThread = std::jthread([this](std::stop_token stop) {
    constexpr const char* ctx = "AgentCore::pushMsgForShowIncompatiblePopUp";
    log(kLogInfo, ctx, "*** Thread started ***");
    log(kLogInfo, ctx, "Entered, sleep for 500 mili-second");
    try {
      if (!m_clock->waitUntil(stop, m_clock->now() + std::chrono::milliseconds(kIncompatiblePopUpDelayMs))) return;
      auto msg = Message::create();
      msg->type = MSG_AA_SHOW_INCOMPATIBLE_POP_UP;
      pushMessage(msg);
      log(kLogInfo, ctx, " => Message Pushed : MSG_AA_SHOW_INCOMPATIBLE_POP_UP");
    } catch (const std::exception& e) {
      log(kLogException, ctx, e.what());
    }
  });
}

std::shared_ptr<CHeadsetInfo> AgentCore::findDeviceFromInstanceID(const std::string& instance) {
  if (instance.empty()) {
    log(kLogInfo, "AgentCore::findDeviceFromInstanceID", "Default HS name is empty");
    return nullptr;
  }
  std::lock_guard lock(m_headsetMutex);
  for (const auto& h : m_headsetList) {
    if (h && h->device && h->device->DeviceInstance == instance) return h;
  }
  return nullptr;
}
