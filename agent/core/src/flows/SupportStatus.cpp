// Whether the agent may manage a connected device, and the tenant's notice when it may
// not.
#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentMessages.h"
#include "AgentCore/IFlowCore.h"

namespace ulvor::ulvorlink {

int AgentConfigFlows::getDeviceSupportedStatus(const std::shared_ptr<CHeadsetInfo>& headset) {
  const auto core = agent();
  if (!core || !headset || !headset->device) return 2;
  const auto& d = *headset->device;
  if (d.m_deviceState == 3) return 3;
  // The camera rule of the old desktop system that the agent's platform is not (no
  // Windows 7 here) never applies.
  return d.isDCISupported && m_whiteList ? m_whiteList->GetDeviceFWStatus(d.deviceName, d.firmwareVersion) : 2;
}

void AgentConfigFlows::handleDeviceSupportedStatus(const std::shared_ptr<CHeadsetInfo>& headset) {
  constexpr const char* ctx = "AgentCore::handleDeviceSupportedStatus";
  const auto core = agent();
  if (!core || !headset || !headset->device) return;
  try {
    auto notice = web::json::value::object();
    notice["DeviceID"] = web::json::value::string(headset->device->deviceId);
    const TenantDetailsMap tenant = core->tenantSettings();
    if (headset->IsDeviceSupported == 2) {
      notice["CustomMessage"] = web::json::value::string(tenant.at("NotSupportMessage"));
      notice["SupportEmail"] = web::json::value::string(core->exposeSupportEmail());
      core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_DEVICE_NOT_SUPPORTED, 0, 0,
                              utility::conversions::to_utf8string(notice.serialize()));
    } else if (headset->IsDeviceSupported == 1) {
      notice["CustomMessage"] = web::json::value::string(tenant.at("UpgradeSupportMessage"));
      core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_DEVICE_NEEDS_UPGRADE, 0, 0,
                              utility::conversions::to_utf8string(notice.serialize()));
    }
  } catch (const std::out_of_range& e) {
    log(kLogException, ctx, e.what());
  }
}

}  // namespace ulvor::ulvorlink
