/*
 * Holds one XML message as named fields and converts it both ways with TinyXML. Each field is a
 * shared component with its element name, its value and an isSet flag, and both the parser and the
 * setters store through the same small helpers, so one rule decides what counts as unset. buildXml
 * walks m_written, which points at the same components as the members, so a value stored through a
 * member shows up in the output without copying. The two directions use different root names:
 * parseXml stores the one it read in m_parsedName, while buildXml writes m_messageName and refuses
 * to run while that is empty.
 */
#include "VsfBridge/internal/CXMLMessageObject.h"

#include <tinyxml.h>

#include <cstdlib>
#include <string>

namespace talv_sdk::vsfbridge::internal {
namespace {

constexpr const char* kXsiNamespace = "https://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kXsdNamespace = "https://www.w3.org/2001/XMLSchema";
constexpr const char* kIndent = "    ";
constexpr const char* kLineBreak = "\n";
constexpr std::size_t kParsePadding = 4;

// Starts unset. The component is shared because the member and its row in m_written must see the
// same value and flag.
std::shared_ptr<StringMessageComponent> Text(const char* name) {
  return std::make_shared<StringMessageComponent>(StringMessageComponent{name, "", false});
}
// Starts unset with 0 stored, so a getter gives "0" before anything was assigned.
std::shared_ptr<IntegerMessageComponent> Integer(const char* name) {
  return std::make_shared<IntegerMessageComponent>(IntegerMessageComponent{name, 0, false});
}

// "" and "-1" only clear the flag; the old value stays stored.
void SetText(StringMessageComponent& field, const std::string& text) {
  // The comparison is on the exact text: "-1" clears the flag, while " -1" is stored like any
  // other value.
  if (text.empty() || text == "-1") {
    field.isSet = false;
    return;
  }
  field.value = text;
  field.isSet = true;
}

void SetInteger(IntegerMessageComponent& field, std::int32_t value) {
  // No field can carry -1. After 7 and then -1 the stored value is still 7, so the getter says "7"
  // while buildXml leaves the element out.
  if (value == -1) {
    field.isSet = false;
    return;
  }
  field.value = value;
  field.isSet = true;
}

// The C library's reading: text that is no number gives 0.
void SetIntegerFromText(IntegerMessageComponent& field, const std::string& text) {
  // Unlike SetText, empty text does not clear the field: "" reads as 0 and marks it set, "12ab"
  // reads as 12, and only text that reads as -1 clears it.
  SetInteger(field, static_cast<std::int32_t>(std::atoi(text.c_str())));
}

}  // namespace

// The names given here serve both as the element names parseXml looks up and as the ones buildXml
// writes. Matching is case-sensitive, so HSSTATUS must keep its capitals.
CXMLMessageObject::CXMLMessageObject()
    : m_reqId(Integer("ReqID")),
      m_sfId(Integer("SFID")),
      m_sfName(Text("SFName")),
      m_sfBrandName(Text("SFBrandName")),
      m_sfVersion(Text("SFVersion")),
      m_sfIconImage(Text("SFIconImage")),
      m_redialSupport(Text("RedialSupport")),
      m_offHookSupport(Text("OffHookSupport")),
      m_muteSupport(Text("MuteSupport")),
      m_callId(Text("CallID")),
      m_confId(Integer("ConfID")),
      m_callerName(Text("CallerName")),
      m_idForResponse(Integer("IDForResponse")),
      m_returnCode(Integer("ReturnCode")),
      m_headsetName(Text("HeadsetName")),
      m_headsetType(Text("HeadsetType")),
      m_headsetPath(Text("HeadsetPath")),
      m_hsStatus(Integer("HSSTATUS")),
      m_spAccount(Text("SPAccount")),
      m_vendorId(Text("VendorId")),
      m_productId(Text("ProductId")),
      m_productName(Text("ProductName")),
      m_productVersion(Text("ProductVersion")),
      m_fileVersion(Text("FileVersion")),
      m_state(Text("State")),
      m_presentingStatus(Text("PresentingStatus")),
      m_dndStatus(Text("DNDStatus")) {
  // Row order is the element order of the output. Each row has exactly one non-null pointer, which
  // buildXml relies on when it falls back to the integer. SFBrandName, SFVersion, State,
  // PresentingStatus and DNDStatus have no row, so they can be parsed or set but are not written.
  m_written = {
      {nullptr, m_reqId},          {nullptr, m_sfId},          {m_sfName, nullptr},
      {m_sfIconImage, nullptr},    {m_redialSupport, nullptr}, {m_offHookSupport, nullptr},
      {m_muteSupport, nullptr},    {m_callId, nullptr},        {nullptr, m_confId},
      {m_callerName, nullptr},     {nullptr, m_idForResponse}, {nullptr, m_returnCode},
      {m_headsetName, nullptr},    {m_headsetType, nullptr},   {m_headsetPath, nullptr},
      {nullptr, m_hsStatus},       {m_spAccount, nullptr},     {m_vendorId, nullptr},
      {m_productId, nullptr},      {m_productName, nullptr},   {m_productVersion, nullptr},
      {m_fileVersion, nullptr},
  };
}

CXMLMessageObject::~CXMLMessageObject() = default;

// Needs a non-null pointer, as it builds a std::string from it; parseXml checks that first.
std::string CXMLMessageObject::parseInput(const char* text) {
  // TinyXML steps over a multi-byte character by the length its first byte gives, without
  // looking for the text's end, so a read that ends inside a character would be parsed on
  // past its end. It parses a copy ending in zeros enough for the longest step.
  std::string padded(text);
  // The added zeros lie behind the end of the text, so the parser still stops at the same place.
  padded.append(kParsePadding, '\0');
  return padded;
}

// Overwrites the listed fields in an existing object. IDForResponse and the text fields left out
// of the second loop, such as HeadsetName and VendorId, keep what they had.
void CXMLMessageObject::parseXml(const char* text) {
  if (text == nullptr) return;
  const std::string padded = parseInput(text);
  TiXmlDocument document;
  document.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  // TinyXML keeps the part it read before an error; a malformed document changes nothing.
  const TiXmlElement* root = document.RootElement();
  if (root == nullptr || document.Error()) return;
  // Set only after the error check, so a rejected document leaves the previous name in place too.
  m_parsedName = root->Value();

  // A field's text is its first element of that name; without one, the root's own text.
  auto read = [root](const std::string& name) -> std::string {
    // Looks at direct children of the root only; when a name occurs twice, the first one wins.
    const TiXmlElement* child = root->FirstChildElement(name.c_str());
    // GetText gives null for an empty element or one that does not begin with text, which the
    // return below turns into "".
    const char* value = child != nullptr ? child->GetText() : root->GetText();
    return value != nullptr ? value : "";
  };
  // An absent integer element does not become unset. Without ConfID, and with no text directly in
  // the root, read gives "", which is stored as 0 with isSet true.
  for (auto* field : {m_reqId.get(), m_sfId.get(), m_confId.get(), m_hsStatus.get()}) {
    SetIntegerFromText(*field, read(field->name));
  }
  // Same reading as the loop above, so a missing ReturnCode cannot be told from an explicit 0.
  SetInteger(*m_returnCode, static_cast<std::int32_t>(std::atoi(read(m_returnCode->name).c_str())));
  // An absent text element only clears the flag here and leaves the text of an earlier parse in
  // value, so readers of value must check isSet as well.
  for (auto* field : {m_sfName.get(), m_sfBrandName.get(), m_sfVersion.get(), m_sfIconImage.get(),
                      m_redialSupport.get(), m_offHookSupport.get(), m_muteSupport.get(), m_callId.get(),
                      m_callerName.get(), m_headsetPath.get(), m_spAccount.get(), m_state.get(),
                      m_presentingStatus.get(), m_dndStatus.get()}) {
    SetText(*field, read(field->name));
  }
}

// Returns false and leaves out untouched when no message name is set; on success out is replaced,
// not appended to.
bool CXMLMessageObject::buildXml(std::string& out) {
  TiXmlDocument document;
  // LinkEndChild takes ownership, so nodes created with new are freed together with the document
  // and must not be deleted here.
  document.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", ""));
  if (m_messageName.empty()) return false;
  auto* root = new TiXmlElement(m_messageName.c_str());
  root->SetAttribute("xmlns:xsi", kXsiNamespace);
  root->SetAttribute("xmlns:xsd", kXsdNamespace);
  document.LinkEndChild(root);
  // Unset fields leave no element at all rather than an empty one.
  for (const auto& field : m_written) {
    const bool set = field.text ? field.text->isSet : field.integer->isSet;
    if (!set) continue;
    const std::string& name = field.text ? field.text->name : field.integer->name;
    const std::string value = field.text ? field.text->value : std::to_string(field.integer->value);
    auto* child = new TiXmlElement(name.c_str());
    // The value goes in unescaped; TinyXML escapes it while printing, so "a&b" comes out as
    // "a&amp;b".
    child->LinkEndChild(new TiXmlText(value.c_str()));
    root->LinkEndChild(child);
  }
  TiXmlPrinter printer;
  printer.SetIndent(kIndent);
  printer.SetLineBreak(kLineBreak);
  document.Accept(&printer);
  out = printer.Str();
  return true;
}

// The integer getters ignore isSet: they give "0" before the first assignment and the last stored
// number after a -1.
std::string CXMLMessageObject::getReqID() const { return std::to_string(m_reqId->value); }
void CXMLMessageObject::setReqID(const std::string& text) { SetIntegerFromText(*m_reqId, text); }
std::string CXMLMessageObject::getSFID() const { return std::to_string(m_sfId->value); }
void CXMLMessageObject::setSFID(const std::string& text) { SetIntegerFromText(*m_sfId, text); }
void CXMLMessageObject::setSFName(const std::string& text) { SetText(*m_sfName, text); }
void CXMLMessageObject::setSFBrandName(const std::string& text) { SetText(*m_sfBrandName, text); }
void CXMLMessageObject::setSFVersion(const std::string& text) { SetText(*m_sfVersion, text); }
void CXMLMessageObject::setSFIconImage(const std::string& text) { SetText(*m_sfIconImage, text); }
void CXMLMessageObject::setRedialSupport(const std::string& text) { SetText(*m_redialSupport, text); }
void CXMLMessageObject::setOffHookSupport(const std::string& text) { SetText(*m_offHookSupport, text); }
void CXMLMessageObject::setMuteSupport(const std::string& text) { SetText(*m_muteSupport, text); }
void CXMLMessageObject::setCallID(const std::string& text) { SetText(*m_callId, text); }
std::string CXMLMessageObject::getConfID() const { return std::to_string(m_confId->value); }
void CXMLMessageObject::setConfID(const std::string& text) { SetIntegerFromText(*m_confId, text); }
void CXMLMessageObject::setCallerName(const std::string& text) { SetText(*m_callerName, text); }
void CXMLMessageObject::setIDForResponse(const std::string& text) { SetIntegerFromText(*m_idForResponse, text); }
// Takes the code as a number, so 0 is written out as a real result and -1 drops the element.
void CXMLMessageObject::setReturnCode(std::int32_t code) { SetInteger(*m_returnCode, code); }
void CXMLMessageObject::setHeadsetName(const std::string& text) { SetText(*m_headsetName, text); }
void CXMLMessageObject::setHeadsetType(const std::string& text) { SetText(*m_headsetType, text); }
void CXMLMessageObject::setHeadsetPath(const std::string& text) { SetText(*m_headsetPath, text); }
std::string CXMLMessageObject::getHSStatus() const { return std::to_string(m_hsStatus->value); }
void CXMLMessageObject::setHSStatus(const std::string& text) { SetIntegerFromText(*m_hsStatus, text); }
void CXMLMessageObject::setSPAccount(const std::string& text) { SetText(*m_spAccount, text); }
void CXMLMessageObject::setVendorId(const std::string& text) { SetText(*m_vendorId, text); }
void CXMLMessageObject::setProductId(const std::string& text) { SetText(*m_productId, text); }
void CXMLMessageObject::setProductName(const std::string& text) { SetText(*m_productName, text); }
void CXMLMessageObject::setProductVersion(const std::string& text) { SetText(*m_productVersion, text); }
void CXMLMessageObject::setFileVersion(const std::string& text) { SetText(*m_fileVersion, text); }
void CXMLMessageObject::setState(const std::string& text) { SetText(*m_state, text); }
void CXMLMessageObject::setPresentingStatus(const std::string& text) { SetText(*m_presentingStatus, text); }
void CXMLMessageObject::setDNDStatus(const std::string& text) { SetText(*m_dndStatus, text); }

}  // namespace talv_sdk::vsfbridge::internal
