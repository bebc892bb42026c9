// A known headset's update offers when its connection changes or the device hub has new
// update data, and the paired-device update that waits for a USB connection.
#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentCore.h"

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
  const auto flows = core->m_updateFlows;
  const bool updatable = flows && flows->SetNewVersion(entry);
  // The offer as the update handlers left it.
  const auto headset = core->FindDeviceFromDeviceID(deviceId);
  if (!headset || !headset->device) return;
  if (flows && headset->device->iIsUsb && (!headset->deviceNewFwVersion.empty() || !headset->newVpVersion.empty())) {
    flows->cancelBgOTAUpdates(deviceId);
  }
  core->notifyUI(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
  const auto paired = core->pairedUpdate();
  if (updatable || (paired && paired->deviceId == deviceId)) {
    checkPairedDeviceOnUsbConnect(headset);
    if (flows) flows->HandleUpdatesAfterDeviceConnect(headset);
  }
}

void AgentConfigFlows::checkPairedDeviceOnUsbConnect(const std::shared_ptr<CHeadsetInfo>& headset) {
  const auto core = agent();
  if (!core || !headset || !headset->device) return;
  const auto record = core->pairedUpdate();
  if (!record || !headset->device->iIsUsb) return;
  const auto& d = *headset->device;
  // An address only identifies a device when there is one: two devices without an
  // address are not the same device.
  const bool same = d.deviceId == record->deviceId || (!d.deviceAddress.empty() && d.deviceAddress == record->deviceAddress);
  if (!same) return;
  const auto flows = core->m_updateFlows;
  if (flows) {
    if (core->getProductKey(headset) == record->productName) {
      flows->USBPairedUpdateMsgPush();
    } else {
      flows->updateUIWithUpdateEvent(1, record->deviceId);
    }
  }
  core->resetCurrentUpdateDevice();
}

}  // namespace ulvor::ulvorlink
