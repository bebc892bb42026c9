// Cameras: which devices capture video, the notice for two cameras of one model, the
// settings reread after a change, the pan, tilt and zoom actions and the settings reset.
#include <new>
#include <system_error>

#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentMessages.h"
#include "AgentCore/IFlowCore.h"
#include "CoreUtil/StringUtil.h"

namespace ulvor::ulvorlink {
namespace {

using utility::conversions::to_utf8string;

// Two names for the zoom setting. The first record in the configs that bears either of them is the
// one read back after a zoom reset.
constexpr const char* kZoomFeatures[] = {"Zoom_Factor", "Preset_Zoom_Irvonne"};
constexpr const char* kResetZoom = "resetZoom";

// Whether one element of the capability list is a video capability that captures.
bool capturesVideo(const web::json::value& capability) {
  // Every element must carry both fields, because at() throws on a missing one.
  const auto& attributes = capability.at("Attributes");
  const auto& name = capability.at("Capability");
  // The type is tested before the value is taken, so a supports_capture that is missing or is not
  // a boolean means "does not capture" and does not raise an exception.
  return name.is_string() && name.as_string() == "Video" && attributes.has_field("supports_capture") &&
         attributes.at("supports_capture").is_boolean() && attributes.at("supports_capture").as_bool();
}

// Returns JSON null when there is no device or no capability text. Callers test is_array(), which
// covers this case and a text that is not a list in one check.
web::json::value capabilitiesOf(const std::shared_ptr<CHeadsetInfo>& headset) {
  if (!headset || !headset->device || headset->device->DeviceCapabilities.empty()) return web::json::value::null();
  return StringUtil::parseStringInJson(headset->device->DeviceCapabilities);
}

}  // namespace

bool AgentConfigFlows::CheckForVideoDevice(const std::shared_ptr<CHeadsetInfo>& headset) {
  constexpr const char* ctx = "AgentCore::CheckForVideoDevice";
  log(kLogInfo, ctx, "CheckForVideoDevice");
  const auto capabilities = capabilitiesOf(headset);
  if (!capabilities.is_array()) return false;
  for (const auto& c : capabilities.as_array()) {
    if (capturesVideo(c)) {
      log(kLogInfo, ctx, "CheckForVideoDevice True");
      return true;
    }
  }
  return false;
}

// Counts the listed devices that share the headset's product id and sends the notice at the second
// one. The headset counts itself if it is already listed, so one other device of the model is then
// enough. Whether the devices capture video is not checked here.
bool AgentConfigFlows::MultipleVideoDeviceMsg(const std::shared_ptr<CHeadsetInfo>& headset) {
  const auto core = agent();
  if (!core || !headset || !headset->device) return false;
  log(kLogInfo, "AgentCore::MultipleVideoDeviceMsg", "MultipleVideoDeviceMsg");
  int matches = 0;
  for (const auto& h : core->getHeadsetList()) {
    if (!h || !h->device || h->device->productId != headset->device->productId) continue;
    // Returning at the second match keeps it to one notice per call: with three equal cameras the
    // third is never reached.
    if (++matches == 2) {
      auto notice = web::json::value::object();
      notice["deviceName"] = web::json::value::string(headset->device->deviceName);
      notice["productId"] = web::json::value::number(headset->device->productId);
      core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_MULTIPLE_CAMERAS, 0, 0, to_utf8string(notice.serialize()));
      return true;
    }
  }
  return false;
}

// Rereads the named settings and shows them, for a headset that has a capturing video capability;
// for others it does nothing.
void AgentConfigFlows::refreshVideoDeviceConfig(const std::shared_ptr<CHeadsetInfo>& headset,
                                                const std::vector<std::string>& names) {
  const auto core = agent();
  if (!core) return;
  const auto capabilities = capabilitiesOf(headset);
  if (!capabilities.is_array()) return;
  for (const auto& c : capabilities.as_array()) {
    if (!capturesVideo(c)) continue;
    const auto key = core->getProductKey(headset);
    // The last argument tells whether a tenant configuration exists for the product, and is false
    // when m_tenantConfig is absent.
    getDeviceConfigDetail(headset, names, m_tenantConfig && m_tenantConfig->hasTenantConfig(key));
    videoRefreshUI(headset);
    // One capturing capability is enough. Without this return, a device that lists two would be
    // read and shown twice.
    return;
  }
}

// Sends a camera action to the hub, which addresses the camera by serial number here and not by
// device id. Only a zoom reset has a second half that updates the stored settings.
void AgentConfigFlows::ApplyPanTiltVideoConfig(const std::string& deviceId, const std::string& action,
                                               const std::string& value) {
  constexpr const char* ctx = "AgentCore::ApplyPanTiltVideoConfig";
  const auto core = agent();
  if (!core) return;
  try {
    const auto entry = core->FindDeviceFromDeviceID(deviceId);
    const auto hub = m_deviceHub;
    if (!entry || !entry->device || !hub) return;
    // Ends here after a failed action and after every action but resetZoom. A successful reset
    // changes the zoom on the camera itself, so the stored value has to be read back.
    if (hub->applyPanTiltConfig(entry->device->serialNo, action, value) != 0 || action != kResetZoom) return;
    auto headset = entry->clone();
    auto current = configsOf(headset);
    const auto zoom = std::find_if(current.begin(), current.end(), [](const DeviceConfiguration& f) {
      return f.FeatureName == kZoomFeatures[0] || f.FeatureName == kZoomFeatures[1];
    });
    if (zoom == current.end()) return;
    const auto text = hub->readDeviceConfiguration(headset, {zoom->FeatureName});
    // An empty answer becomes an empty list, so the merge below leaves the old zoom value in
    // place.
    auto read = text.empty() ? std::vector<DeviceConfiguration>()
                             : DeviceConfiguration::ConvertJsonInConfiguration(StringUtil::parseStringInJson(text));
    MergingConfigChanges(headset, std::move(read), current);
    commit(headset);
    // The notice carries the configs of this clone, so it has to come after the merge.
    videoRefreshUI(headset);
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

// Resets a camera's settings through the hub, takes over the configs it answers with, runs the
// pipeline again if the tenant has a configuration, then publishes the clone and answers the UI.
void AgentConfigFlows::videodeviceresetConfig(const std::string& deviceId) {
  constexpr const char* ctx = "AgentCore::videodeviceresetConfig";
  const auto core = agent();
  if (!core) return;
  try {
    const auto entry = core->FindDeviceFromDeviceID(deviceId);
    if (!entry || !entry->device) {
      log(kLogInfo, ctx, "Device not in List");
      core->notifyUI(UIMessageID::MSG_IPC_UI_CB_CONFIG_NOT_SAVED);
      return;
    }
    auto headset = entry->clone();
    const auto key = core->getProductKey(headset);
    log(kLogInfo, ctx, " product: " + key);
    const auto names = m_agentConfig ? m_agentConfig->GetProductFeatures(key) : std::vector<std::string>();
    const auto hub = m_deviceHub;
    const auto text = hub ? hub->resetVideoDeviceConfiguration(headset, names) : std::string();
    std::string reasons;
    if (!text.empty()) {
      const auto info = IPC_ConfigurationSetInfo::ConvertJsonString(text);
      reasons = info.Reason;
      // Only the configs and BtName are taken from the hub's answer. All other members keep the
      // clone's values, since the answer replaces neither the headset nor its device as a whole.
      if (const auto answered = CHeadsetInfo::ConvertJsonToHeadSetInfo(info.HeadSet)) {
        if (answered->device) headset->device->BtName = answered->device->BtName;
        headset->configs = answered->configs;
      }
      log(kLogInfo, ctx, " SetDeviceconfig successful. Reasons :" + reasons);
    }
    int id = UIMessageID::MSG_IPC_UI_CB_CONFIG_SAVED;
    // What counts as saved depends on the tenant. With a tenant configuration, anything other than
    // ConfigWritten is "not saved", even if the hub gave no reasons. Without one the hub's reasons
    // decide: an empty text is "saved", while "Unable_To_Set : X" is "not saved".
    if (m_tenantConfig && m_tenantConfig->hasTenantConfig(key)) {
      if (HandleDeviceConfigForDevice(headset, Reset) != ConfigWritten)
        id = UIMessageID::MSG_IPC_UI_CB_CONFIG_NOT_SAVED;
    } else {
      videoRefreshUI(headset);
      if (!reasons.empty()) id = UIMessageID::MSG_IPC_UI_CB_CONFIG_NOT_SAVED;
    }
    // Comes before the messages, so the new settings are already published when the UI is told to
    // refresh.
    commit(headset);
    core->notifyUI(id);
    core->notifyUI(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
    sendConfigChangeEventToServer(headset);
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void AgentConfigFlows::videoRefreshUI(const std::shared_ptr<CHeadsetInfo>& headset) {
  const auto core = agent();
  if (!core || !headset || !headset->device) return;
  auto notice = web::json::value::object();
  notice["DeviceID"] = web::json::value::string(headset->device->deviceId);
  notice["enableAdvancedMenu"] = web::json::value::boolean(headset->enableAdvancedMenu);
  // The configs go in as one JSON string and not as a nested object, so the receiver has to parse
  // that field a second time.
  notice["deviceconfig"] = web::json::value::string(headset->configs);
  const auto text = to_utf8string(notice.serialize());
  log(kLogInfo, "AgentCore::videoRefreshUI", "Video device id, enableAdvancedMenu and config" + text);
  core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_VIDEO_SETTINGS, 0, 0, text);
}

}  // namespace ulvor::ulvorlink
