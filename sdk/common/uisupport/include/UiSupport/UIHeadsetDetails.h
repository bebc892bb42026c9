#pragma once
// A connected headset as the UI adapter shows it to UI clients, with its JSON form
// {"DeviceInstance", "DualSoftphoneSupport": "YES"|"NO", "HSName"}. A value type.
#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include <string>
#include <vector>

#include "platform/talvsdk/HeadsetInfo.h"

namespace UiSupport {

class UIHeadsetDetails {
 public:
  UIHeadsetDetails() = default;
  UIHeadsetDetails(std::string name, bool dualSoftphoneSupport, std::string deviceInstanceId);
  explicit UIHeadsetDetails(const talv_sdk::HeadsetInfo& headset);

  bool GetJson(Poco::JSON::Object& object) const;
  // The compact JSON text of this record.
  bool GetJsonText(std::string& out) const;
  // {"ConnHeadsets": [...]} written with an indentation of 2; replaces `out`.
  static void GetCombinedJsonText(const std::vector<UIHeadsetDetails>& headsets, std::string& out);
  // Reads "HSName" only; false (and no change) when it is missing or the object is null.
  bool Parse(const Poco::SharedPtr<Poco::JSON::Object>& object);

  const std::string& name() const { return m_name; }
  bool dualSoftphoneSupport() const { return m_dualSoftphoneSupport; }
  const std::string& deviceInstanceId() const { return m_deviceInstanceId; }

 private:
  std::string m_name;
  bool m_dualSoftphoneSupport = false;
  std::string m_deviceInstanceId;
};

}  // namespace UiSupport
