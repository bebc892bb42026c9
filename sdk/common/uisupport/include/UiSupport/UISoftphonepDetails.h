#pragma once
// A known softphone as the UI adapter shows it to UI clients, with its JSON form
// {"SPName", "SPVendor", "SPVersion"}; the second text travels along but is never
// written. A value type.
#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include <memory>
#include <string>
#include <vector>

#include "SdkDefs/SoftphoneInfo.h"

namespace UiSupport {

class UISoftphonepDetails {
 public:
  UISoftphonepDetails() = default;
  UISoftphonepDetails(std::string name, std::string secondText, std::string version, std::string vendor);
  // An empty pointer gives four empty texts.
  explicit UISoftphonepDetails(const std::shared_ptr<talv_sdk::sfclassdefs::CSoftphoneInfo>& softphone);

  bool GetJson(Poco::JSON::Object& object) const;
  bool GetJsonText(std::string& out) const;
  // {"ConnSP": [...]} written with an indentation of 2; replaces `out`.
  static void GetCombinedJsonText(const std::vector<UISoftphonepDetails>& softphones, std::string& out);
  // Reads "SPName" only; false (and no change) when it is missing or the object is null.
  bool Parse(const Poco::SharedPtr<Poco::JSON::Object>& object);

  const std::string& name() const { return m_name; }
  const std::string& secondText() const { return m_secondText; }
  const std::string& version() const { return m_version; }
  const std::string& vendor() const { return m_vendor; }

 private:
  std::string m_name;
  std::string m_secondText;
  std::string m_version;
  std::string m_vendor;
};

}  // namespace UiSupport
