#include "UiSupport/UIHeadsetDetails.h"

#include <Poco/JSON/Array.h>

#include <sstream>

namespace UiSupport {
namespace {
constexpr unsigned kCombinedIndent = 2;
}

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
  Poco::JSON::Object object(0);
  const bool ok = GetJson(object);
  std::ostringstream text;
  object.stringify(text, 0);
  out = text.str();
  return ok;
}

void UIHeadsetDetails::GetCombinedJsonText(const std::vector<UIHeadsetDetails>& headsets, std::string& out) {
  Poco::JSON::Array::Ptr list = new Poco::JSON::Array();
  for (const auto& headset : headsets) {
    Poco::JSON::Object::Ptr object = new Poco::JSON::Object(0);
    headset.GetJson(*object);
    list->add(object);
  }
  Poco::JSON::Object root(0);
  root.set("ConnHeadsets", list);
  std::ostringstream text;
  root.stringify(text, kCombinedIndent);
  out = text.str();
}

bool UIHeadsetDetails::Parse(const Poco::SharedPtr<Poco::JSON::Object>& object) {
  if (object.isNull() || !object->has("HSName")) return false;
  m_name = object->get("HSName").convert<std::string>();
  return true;
}

}  // namespace UiSupport
