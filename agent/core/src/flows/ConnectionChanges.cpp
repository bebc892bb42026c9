// A known headset's update offers when its connection changes or the device hub has new
// update data, and the paired-device update that waits for a USB connection.
#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentMessages.h"
#include "AgentCore/IAgentUpdateFlows.h"
#include "AgentCore/IFlowCore.h"

namespace ulvor::ulvorlink {

void AgentConfigFlows::HandleHSConnectionTypeChange(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) {
  const auto core = agent();
  if (!core) return;
  if (device) {
    for (const auto& entry : core->getHeadsetList()) {
      if (!entry || !entry->device || entry->device->serialNo != device->serialNo) continue;
      auto headset = entry->clone();
      headset->device->iIsUsb = device->iIsUsb;
      headset->device->baseDeviceId = device->baseDeviceId;
      if (!headset->device->iIsUsb && (!headset->deviceNewFwVersion.empty() || !headset->newVpVersion.empty())) {
        headset->deviceNewFwVersion.clear();
        headset->newVpVersion.clear();
        headset->releaseNotesPath.clear();
      }
      commit(headset);
      break;
    }
  }
  core->notifyUI(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
}

void AgentConfigFlows::applyUpdate(const std::string& deviceId) {
  const auto core = agent();
  if (!core) return;
  const auto entry = core->FindDeviceFromDeviceID(deviceId);
  if (!entry || !entry->device) return;
  const auto flows = core->updateFlows();
  const bool updatable = flows && flows->SetNewVersion(entry);
  // The offer as the update handlers left it.
  const auto headset = core->FindDeviceFromDeviceID(deviceId);
  if (!headset || !headset->device) return;
  if (flows && headset->device->iIsUsb && (!headset->deviceNewFwVersion.empty() || !headset->newVpVersion.empty())) {
    flows->cancelBgOTAUpdates(deviceId);
  }
  core->notifyUI(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
  const auto paired = m_updates->pairedCopy();
  if (updatable || (paired && paired->deviceId == deviceId)) {
    checkPairedDeviceOnUsbConnect(headset);
    if (flows) flows->HandleUpdatesAfterDeviceConnect(headset);
  }
}

void AgentConfigFlows::checkPairedDeviceOnUsbConnect(const std::shared_ptr<CHeadsetInfo>& headset) {
  const auto core = agent();
  if (!core || !headset || !headset->device) return;
  const auto record = m_updates->pairedCopy();
  if (!record || !headset->device->iIsUsb) return;
  const auto& d = *headset->device;
  // An address only identifies a device when there is one: two devices without an
  // address are not the same device.
  const bool same =
      d.deviceId == record->deviceId || (!d.deviceAddress.empty() && d.deviceAddress == record->deviceAddress);
  if (!same) return;
  const auto flows = core->updateFlows();
  if (flows) {
    if (core->getProductKey(headset) == record->productName) {
      flows->USBPairedUpdateMsgPush();
    } else {
      flows->updateUIWithUpdateEvent(1, record->deviceId);
    }
  }
  m_updates->setPaired(nullptr);
}

}  // namespace ulvor::ulvorlink

namespace ulvor::ulvorlink {
namespace {

// The headset-status-sync features and the value that switches each on.
struct StatusSyncFeature {
  const char* feature;
  const char* enabled;
};
constexpr StatusSyncFeature kStatusSyncFeatures[] = {
    {"Headset_Status_Sync_Dect", "Headset_Status_Sync_Enabled_Dect"},
    {"Headset_Status_Sync_Trennic", "Headset_Status_Sync_Enabled_Trennic"},
};
// The level of the connection-type logs: 6 is written as information.
constexpr int kLogReport = 6;

}  // namespace

void AgentConfigFlows::handleHeadsetStatusSync(std::shared_ptr<Message> msg) {
  const auto core = agent();
  if (!core || !msg) return;
  const auto headset = core->FindDeviceFromDeviceID(msg->mDeviceID);
  if (!headset || !headset->device) return;
  if (const auto hub = m_deviceHub) hub->setDeviceStatus(headset->device->deviceId, msg->Data);
  const auto records = configsOf(headset);
  const auto callControl = core->callControl();
  for (const auto& row : kStatusSyncFeatures) {
    const auto same = std::find_if(records.begin(), records.end(),
                                   [&](const DeviceConfiguration& r) { return r.FeatureName == row.feature; });
    if (same != records.end() && !same->FeatureValue.empty() && same->FeatureValue == row.enabled && callControl) {
      callControl->setHeadsetStatus(headset->device->DeviceInstance, msg->Data);
    }
  }
}

void AgentConfigFlows::SendDeviceConnectionDetails(const web::json::value& given) {
  constexpr const char* ctx = "AgentCore::SendDeviceConnectionDetails";
  const auto core = agent();
  if (!core) return;
  try {
    auto details = given;
    if (details.is_null() || (details.is_string() && details.as_string().empty())) {
      const auto hub = m_deviceHub;
      const auto text = hub ? hub->getConnectionDetails() : std::string();
      if (text.empty()) {
        log(kLogReport, ctx, "Device Connection details is empty");
        return;
      }
      details = web::json::value::parse(text);
    }
    if (!details.is_array()) {
      log(kLogReport, ctx, "Device Connection details is empty");
      return;
    }
    for (auto& entry : details.as_array()) {
      const auto id = entry.is_object() && entry.has_field("DeviceID") && entry.at("DeviceID").is_string()
                          ? entry.at("DeviceID").as_string()
                          : std::string();
      const auto headset = id.empty() ? nullptr : core->FindDeviceFromDeviceID(id);
      if (!headset) {
        log(kLogReport, ctx, "Device does not exist");
        continue;
      }
      entry["IProduct"] = web::json::value::string(core->getProductKey(headset));
    }
    const auto text = utility::conversions::to_utf8string(details.serialize());
    if (const auto client = core->cloudClient()) {
      log(kLogReport, ctx, "Device Connect Type Request: " + text);
      client->SendRequest(kRequestDeviceConnectionType, text);
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

}  // namespace ulvor::ulvorlink
