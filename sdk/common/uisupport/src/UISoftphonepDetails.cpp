/*
 * Builds the UI's softphone record from the core's and converts it to and from JSON. GetJson
 * decides which fields are written, so the single text and the combined list carry the same three
 * keys. Parse is narrower and replaces just the name.
 */
#include "UiSupport/UISoftphonepDetails.h"

#include "JsonText.h"

namespace UiSupport {

UISoftphonepDetails::UISoftphonepDetails(std::string name, std::string secondText, std::string version,
                                         std::string vendor)
    : m_name(std::move(name)), m_secondText(std::move(secondText)), m_version(std::move(version)), m_vendor(std::move(vendor)) {}

UISoftphonepDetails::UISoftphonepDetails(const std::shared_ptr<talv_sdk::sfclassdefs::CSoftphoneInfo>& softphone) {
  // Returning early leaves the texts default-constructed, hence empty.
  if (!softphone) return;
  // A generic "Softphone::" record is shown under its generic name; extraInfo2 stays
  // with the record.
  m_name = softphone->name;
  m_secondText = softphone->extraInfo1;
  m_version = softphone->version;
  m_vendor = softphone->vendor;
}

bool UISoftphonepDetails::GetJson(Poco::JSON::Object& object) const {
  object.set("SPName", m_name);
  // The order of these calls doesn't show in the text: sorted keys put SPVendor before SPVersion.
  object.set("SPVersion", m_version);
  object.set("SPVendor", m_vendor);
  return true;
}

bool UISoftphonepDetails::GetJsonText(std::string& out) const {
  Poco::JSON::Object object(0);
  const bool ok = GetJson(object);
  out = detail::stringify(object, 0);
  return ok;
}

void UISoftphonepDetails::GetCombinedJsonText(const std::vector<UISoftphonepDetails>& softphones, std::string& out) {
  out = detail::combinedJsonText(softphones, "ConnSP");
}

bool UISoftphonepDetails::Parse(const Poco::SharedPtr<Poco::JSON::Object>& object) {
  if (object.isNull() || !object->has("SPName")) return false;
  // convert also accepts a value that isn't text, such as a number, and the other fields keep what
  // they had.
  m_name = object->get("SPName").convert<std::string>();
  return true;
}

}  // namespace UiSupport
