#include "UiSupport/UISoftphonepDetails.h"

#include <Poco/JSON/Array.h>

#include <sstream>

namespace UiSupport {
namespace {
constexpr unsigned kCombinedIndent = 2;
}

UISoftphonepDetails::UISoftphonepDetails(std::string name, std::string secondText, std::string version,
                                         std::string vendor)
    : m_name(std::move(name)), m_secondText(std::move(secondText)), m_version(std::move(version)), m_vendor(std::move(vendor)) {}

UISoftphonepDetails::UISoftphonepDetails(const std::shared_ptr<talv_sdk::sfclassdefs::CSoftphoneInfo>& softphone) {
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
  object.set("SPVersion", m_version);
  object.set("SPVendor", m_vendor);
  return true;
}

bool UISoftphonepDetails::GetJsonText(std::string& out) const {
  Poco::JSON::Object object(0);
  const bool ok = GetJson(object);
  std::ostringstream text;
  object.stringify(text, 0);
  out = text.str();
  return ok;
}

void UISoftphonepDetails::GetCombinedJsonText(const std::vector<UISoftphonepDetails>& softphones, std::string& out) {
  Poco::JSON::Array::Ptr list = new Poco::JSON::Array();
  for (const auto& softphone : softphones) {
    Poco::JSON::Object::Ptr object = new Poco::JSON::Object(0);
    softphone.GetJson(*object);
    list->add(object);
  }
  Poco::JSON::Object root(0);
  root.set("ConnSP", list);
  std::ostringstream text;
  root.stringify(text, kCombinedIndent);
  out = text.str();
}

bool UISoftphonepDetails::Parse(const Poco::SharedPtr<Poco::JSON::Object>& object) {
  if (object.isNull() || !object->has("SPName")) return false;
  m_name = object->get("SPName").convert<std::string>();
  return true;
}

}  // namespace UiSupport
