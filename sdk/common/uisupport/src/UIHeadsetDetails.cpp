/*
 * Turns a headset record into JSON and takes a name back from it. GetJson fills an object, and
 * both text forms rest on it: one record directly, a list through the shared template.
 */
#include "UiSupport/UIHeadsetDetails.h"

#include "JsonText.h"

namespace UiSupport {

UIHeadsetDetails::UIHeadsetDetails(std::string name, bool dualSoftphoneSupport, std::string deviceInstanceId)
    : m_name(std::move(name)), m_dualSoftphoneSupport(dualSoftphoneSupport), m_deviceInstanceId(std::move(deviceInstanceId)) {}

UIHeadsetDetails::UIHeadsetDetails(const talv_sdk::HeadsetInfo& headset)
    : UIHeadsetDetails(headset.name, headset.dualSoftphoneSupport, headset.deviceInstanceId) {}

bool UIHeadsetDetails::GetJson(Poco::JSON::Object& object) const {
  object.set("HSName", m_name);
  object.set("DualSoftphoneSupport", std::string(m_dualSoftphoneSupport ? "YES" : "NO"));
  object.set("DeviceInstance", m_deviceInstanceId);
  return true;
}

bool UIHeadsetDetails::GetJsonText(std::string& out) const {
  // Option 0 keeps no insertion order, so keys come out sorted: DeviceInstance first, although
  // HSName is set first.
  Poco::JSON::Object object(0);
  const bool ok = GetJson(object);
  out = detail::stringify(object, 0);
  return ok;
}

void UIHeadsetDetails::GetCombinedJsonText(const std::vector<UIHeadsetDetails>& headsets, std::string& out) {
  out = detail::combinedJsonText(headsets, "ConnHeadsets");
}

bool UIHeadsetDetails::Parse(const Poco::SharedPtr<Poco::JSON::Object>& object) {
  // The null test must come first, as has() would dereference the pointer.
  if (object.isNull() || !object->has("HSName")) return false;
  m_name = object->get("HSName").convert<std::string>();
  return true;
}

}  // namespace UiSupport
