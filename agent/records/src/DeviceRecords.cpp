/*
 * Turns device and headset records into JSON text and back. Reading goes through parseSource,
 * which picks the object that holds the members, and then member by member into a fresh record; a
 * failure is logged and ends the reading, so the remaining members keep their defaults. Writing
 * gathers the members in a jsontext::ObjectText and never builds a json::value. The headset reader
 * hands its whole text on to the device reader, and the UI form mixes headset members, device
 * members and values worked out from them.
 */
#include "AgentRecords/DeviceRecords.h"

#include <system_error>

#include "AgentRecords/AgentNames.h"
#include "AgentRecords/FeatureConfig.h"
#include "CoreUtil/AgentLog.h"
#include "CoreUtil/StringUtil.h"
#include "AgentRecords/JsonText.h"

namespace ulvor::ulvorlink {
namespace {

using web::json::value;
using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;

constexpr const char* kDefaultBatteryText =
    R"([{"Battery_Percentage":"255","Battery_Status":"Battery_Status_Not_Present","Charging_Status":"Charging_Status_NA","Device_Type":"DEFAULTDEVICE"}])";

constexpr const char* kReadDeviceContext = "ulvor::ulvorlink::DeviceAdapter::AppDeviceInfo::ConvertJsonToAppDeviceInfo";
constexpr const char* kWriteDeviceContext = "ulvor::ulvorlink::DeviceAdapter::AppDeviceInfo::ConvertAppDeviceInfoToString";
constexpr const char* kReadHeadsetContext = "ulvor::ulvorlink::CHeadsetInfo::ConvertJsonToHeadSetInfo";
// appendHeadSetInfoForUI logs under this context too, so its log lines carry the name of
// SendHeadSetInfoToUI.
constexpr const char* kUiContext = "ulvor::ulvorlink::CHeadsetInfo::SendHeadSetInfoToUI";

// These three raise json_exception when the member is missing, has another type, or v is no
// object. The readers have no checks of their own and depend on that to stop.
std::string str(const value& v, const char* key) { return to_utf8string(v.at(key).as_string()); }
int num(const value& v, const char* key) { return v.at(key).as_integer(); }
bool flag(const value& v, const char* key) { return v.at(key).as_bool(); }

// The parsed text, and the source its members are read from (the "HeadSetInfo" text
// when there is one). A value without members gives false.
bool parseSource(const std::string& text, value& source) {
  // Text that is not JSON raises here and passes through to the reader's catch.
  auto v = value::parse(to_string_t(text));
  // size() is 0 for null, a number, a text, {} and [], so all of these give false.
  if (v.size() == 0) return false;
  if (v.is_object() && v.has_field("HeadSetInfo")) {
    const auto& inner = v.at("HeadSetInfo");
    if (inner.is_string()) {
      // The member is JSON text inside JSON, hence the second parse. Its result is not tested for
      // members: an inner "{}" still returns true, and the reader's first required member then
      // raises.
      source = value::parse(inner.as_string());
    } else if (inner.is_null()) {
      // Still returns true, so the reader makes its record before the first member raises: the
      // caller gets a record of defaults, not an empty pointer.
      source = value::null();
    } else {
      // Raised before the readers have made a record, so they log it and return an empty pointer.
      throw web::json::json_exception("HeadSetInfo is neither a text nor null");
    }
  } else {
    // A non-empty array also ends up here; reading a member by name from it raises later.
    source = std::move(v);
  }
  return true;
}

// The headset has no active feature: every feature holds "NA", or is a "Button" whose
// value contains "Disabled" (so also when there are none).
bool hasNoActiveFeature(const std::vector<DeviceConfiguration>& features) {
  for (const auto& f : features) {
    // Only a button can be inactive through the word "Disabled": a "Button" holding
    // "ResetDisabled" is inactive, while any other control holding "Disabled" counts as active.
    // "NA" has to match exactly.
    const bool inactive = f.FeatureValue == "NA" ||
                          (to_utf8string(f.ControlType) == "Button" &&
                           to_utf8string(f.FeatureValue).find("Disabled") != std::string::npos);
    if (!inactive) return false;
  }
  return true;
}

}  // namespace

const std::string& defaultBatteryInfo() {
  // Built once, at the first call; other threads arriving meanwhile wait for it. Parsing and
  // serializing gives the text the form cpprest writes, whatever the spacing of the literal.
  static const std::string text = to_utf8string(value::parse(kDefaultBatteryText).serialize());
  return text;
}

namespace DeviceAdapter {

// Set here so that a record read from a text without "Battery_Info" still carries valid battery
// JSON.
AppDeviceInfo::AppDeviceInfo() : Battery_Info(defaultBatteryInfo()) {}

// The self reference is not copied: a copy is a new object of its own.
AppDeviceInfo::AppDeviceInfo(const AppDeviceInfo& other)
    : std::enable_shared_from_this<AppDeviceInfo>(),
      VendorId(other.VendorId),
      productId(other.productId),
      vendor_name(other.vendor_name),
      bcdDevice(other.bcdDevice),
      deviceName(other.deviceName),
      BtName(other.BtName),
      deviceId(other.deviceId),
      deviceAddress(other.deviceAddress),
      baseDeviceId(other.baseDeviceId),
      iIsUsb(other.iIsUsb),
      firmwareVersion(other.firmwareVersion),
      serialNo(other.serialNo),
      deviceFamily(other.deviceFamily),
      isDCISupported(other.isDCISupported),
      isRequireDeviceModelOverride(other.isRequireDeviceModelOverride),
      isOTAUpgradeSupported(other.isOTAUpgradeSupported),
      weightage(other.weightage),
      DeviceInstance(other.DeviceInstance),
      VirtualPath(other.VirtualPath),
      VpLanguage(other.VpLanguage),
      VpVersion(other.VpVersion),
      isVoicePromptSupported(other.isVoicePromptSupported),
      DeviceCapabilities(other.DeviceCapabilities),
      Battery_Info(other.Battery_Info),
      m_deviceState(other.m_deviceState),
      m_strDisplayName(other.m_strDisplayName),
      m_strProductGuid(other.m_strProductGuid) {}

// For callers that do not ask about completeness; a partly read record looks to them like a full
// one.
std::shared_ptr<AppDeviceInfo> AppDeviceInfo::ConvertJsonToAppDeviceInfo(const std::string& text) {
  bool complete = false;
  return ConvertJsonToAppDeviceInfo(text, complete);
}

// The order of the reads decides what a partial record holds. If "serialNo" is missing, everything
// from deviceName to firmwareVersion is set, serialNo and all members after it keep their
// defaults, and complete stays false. Moving a line therefore changes what callers see after a
// failure.
std::shared_ptr<AppDeviceInfo> AppDeviceInfo::ConvertJsonToAppDeviceInfo(const std::string& text, bool& complete) {
  // Cleared first, so that every early return and every caught failure leaves it false.
  complete = false;
  std::shared_ptr<AppDeviceInfo> d;
  try {
    value s;
    if (!parseSource(text, s)) return nullptr;
    d = std::make_shared<AppDeviceInfo>();
    d->deviceName = str(s, "deviceName");
    d->BtName = str(s, "BtName");
    d->VendorId = num(s, "VendorId");
    d->productId = num(s, "productId");
    d->bcdDevice = num(s, "bcdDevice");
    d->deviceId = str(s, "deviceId");
    d->deviceAddress = str(s, "deviceAddress");
    d->baseDeviceId = str(s, "baseDeviceId");
    d->iIsUsb = flag(s, "iIsUsb");
    d->isVoicePromptSupported = flag(s, "isVoicePromptSupported");
    d->isOTAUpgradeSupported = flag(s, "isOTAUpgradeSupported");
    d->firmwareVersion = str(s, "firmwareVersion");
    d->serialNo = str(s, "serialNo");
    d->deviceFamily = str(s, "deviceFamily");
    d->VpLanguage = str(s, "VpLanguage");
    d->VpVersion = str(s, "VpVersion");
    d->isDCISupported = flag(s, "isDCISupported");
    d->isRequireDeviceModelOverride = flag(s, "isRequireDeviceModelOverride");
    d->weightage = num(s, "weightage");
    d->m_deviceState = num(s, "m_deviceState");
    d->DeviceInstance = str(s, "DeviceInstance");
    d->VirtualPath = str(s, "VirtualPath");
    d->m_strDisplayName = str(s, "m_strDisplayName");
    d->m_strProductGuid = str(s, "m_strProductGuid");
    // These two may be absent, but when present they must be texts: a null or a number raises,
    // which leaves vendor_name unread and the record incomplete.
    if (s.has_field("DeviceCapabilities")) d->DeviceCapabilities = str(s, "DeviceCapabilities");
    if (s.has_field("Battery_Info")) d->Battery_Info = str(s, "Battery_Info");
    d->vendor_name = s.at("vendor_name").as_string();
    // Has to stay the last step, after the last required member.
    complete = true;
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, kReadDeviceContext, e.what());
  } catch (const std::system_error& e) {
    agentlog::write(kLogException, kReadDeviceContext, e.what());
  } catch (const std::bad_exception& e) {
    agentlog::write(kLogException, kReadDeviceContext, e.what());
  }
  return d;
}

// Written as text, not built as a json::value: every device event the bridge posts to the
// agent's queue carries this text, made on the device library's delivery path.
std::string AppDeviceInfo::ConvertAppDeviceInfoToString(std::shared_ptr<AppDeviceInfo> d) {
  if (!d) {
    agentlog::write(kLogException, kWriteDeviceContext, "no device to write");
    return {};
  }
  // The names must match those the reader asks for; a required one left out or misspelt here would
  // make every record read back incomplete.
  jsontext::ObjectText o;
  o.string("deviceId", d->deviceId);
  o.string("baseDeviceId", d->baseDeviceId);
  o.string("deviceName", d->deviceName);
  o.string("BtName", d->BtName);
  o.string("firmwareVersion", d->firmwareVersion);
  o.number("productId", d->productId);
  o.string("serialNo", d->serialNo);
  o.string("deviceAddress", d->deviceAddress);
  o.number("VendorId", d->VendorId);
  o.number("bcdDevice", d->bcdDevice);
  o.boolean("iIsUsb", d->iIsUsb);
  o.string("deviceFamily", d->deviceFamily);
  o.boolean("isVoicePromptSupported", d->isVoicePromptSupported);
  o.boolean("isDCISupported", d->isDCISupported);
  o.boolean("isRequireDeviceModelOverride", d->isRequireDeviceModelOverride);
  o.string("VpLanguage", d->VpLanguage);
  o.string("VpVersion", d->VpVersion);
  o.boolean("isOTAUpgradeSupported", d->isOTAUpgradeSupported);
  o.number("m_deviceState", d->m_deviceState);
  o.number("weightage", d->weightage);
  o.string("DeviceInstance", d->DeviceInstance);
  o.string("VirtualPath", d->VirtualPath);
  o.string("DeviceCapabilities", d->DeviceCapabilities);
  o.string("Battery_Info", d->Battery_Info);
  // Goes in without a conversion, which needs utility::string_t to be a std::string, as it is
  // outside Windows.
  o.string("vendor_name", d->vendor_name);
  o.string("m_strDisplayName", d->m_strDisplayName);
  o.string("m_strProductGuid", d->m_strProductGuid);
  std::string text;
  o.appendTo(text);
  return text;
}

}  // namespace DeviceAdapter

// Starts with a default device instead of none, because clone() dereferences device unchecked.
CHeadsetInfo::CHeadsetInfo() : device(std::make_shared<DeviceAdapter::AppDeviceInfo>()) {}

// An empty dev is replaced by a default device, for the same reason as in the default constructor.
CHeadsetInfo::CHeadsetInfo(std::shared_ptr<DeviceAdapter::AppDeviceInfo> dev, std::int32_t isDeviceSupported,
                           std::int32_t adapter)
    : device(dev ? std::move(dev) : std::make_shared<DeviceAdapter::AppDeviceInfo>()),
      ifwAdapter(adapter),
      IsDeviceSupported(isDeviceSupported) {}

// Copies the pointer to the device, not the record, so a change to the record shows in both
// entries; clone() is the way to a separate one. Members are listed by hand: one added to the
// class but not here would silently hold its default in every copy.
CHeadsetInfo::CHeadsetInfo(const CHeadsetInfo& other)
    : std::enable_shared_from_this<CHeadsetInfo>(),
      device(other.device),
      deviceNewFwVersion(other.deviceNewFwVersion),
      releaseNotesPath(other.releaseNotesPath),
      updateSource(other.updateSource),
      configs(other.configs),
      ifwAdapter(other.ifwAdapter),
      softphoneFeatures(other.softphoneFeatures),
      newVpVersion(other.newVpVersion),
      displayName(other.displayName),
      IsDeviceSupported(other.IsDeviceSupported),
      UpdateActionType(other.UpdateActionType),
      UpdateStatus(other.UpdateStatus),
      enableAdvancedMenu(other.enableAdvancedMenu),
      additionalCustomization(other.additionalCustomization),
      isRestoreSupported(other.isRestoreSupported) {}

// Merges, unlike the assignment from a CHeadsetInfo, which takes every member. With
// deviceNewFwVersion "2.0" here and an empty one in other, "2.0" stays, and updateSource stays
// with it; newVpVersion is taken even when empty, which withdraws the voice-prompt offer.
std::shared_ptr<CHeadsetInfo> CHeadsetInfo::operator=(std::shared_ptr<CHeadsetInfo> other) {
  // Comes first, so that an entry no shared pointer owns raises before any member has changed.
  auto self = shared_from_this();
  // An empty other, or the entry itself, changes nothing.
  if (!other || other.get() == this) return self;
  device = other->device;
  configs = other->configs;
  newVpVersion = other->newVpVersion;
  ifwAdapter = other->ifwAdapter;
  displayName = other->displayName;
  IsDeviceSupported = other->IsDeviceSupported;
  UpdateActionType = other->UpdateActionType;
  UpdateStatus = other->UpdateStatus;
  enableAdvancedMenu = other->enableAdvancedMenu;
  isRestoreSupported = other->isRestoreSupported;
  additionalCustomization = other->additionalCustomization;
  return self;
}

std::shared_ptr<CHeadsetInfo> CHeadsetInfo::clone() const {
  auto copy = std::make_shared<CHeadsetInfo>(*this);
  // The copy constructor left both entries on one record; this gives the copy its own. Needs
  // device to be set.
  copy->device = std::make_shared<DeviceAdapter::AppDeviceInfo>(*device);
  return copy;
}

// There is no completeness flag here. A text without "displayName" gives an entry with configs,
// ifwAdapter and softphoneFeatures set, but with IsDeviceSupported still 0 and isRestoreSupported
// still true.
std::shared_ptr<CHeadsetInfo> CHeadsetInfo::ConvertJsonToHeadSetInfo(const std::string& text) {
  std::shared_ptr<CHeadsetInfo> h;
  try {
    value s;
    if (!parseSource(text, s)) return nullptr;
    h = std::make_shared<CHeadsetInfo>();
    // Gets the whole text, not s, since the device reader finds "HeadSetInfo" by itself; the
    // device's members lie in the same object as the headset's. It catches its own JSON failures,
    // so a partly read device is kept and the headset's members are still read.
    if (auto d = DeviceAdapter::AppDeviceInfo::ConvertJsonToAppDeviceInfo(text)) h->device = std::move(d);
    if (s.has_field("deviceNewFwVersion")) h->deviceNewFwVersion = str(s, "deviceNewFwVersion");
    h->releaseNotesPath = str(s, "releaseNotesPath");
    h->configs = str(s, "configs");
    h->ifwAdapter = num(s, "ifwAdapter");
    h->softphoneFeatures = str(s, "softphoneFeatures");
    h->displayName = str(s, "displayName");
    if (s.has_field("newVpVersion")) h->newVpVersion = str(s, "newVpVersion");
    h->IsDeviceSupported = num(s, "IsDeviceSupported");
    h->UpdateStatus = num(s, "UpdateStatus");
    if (s.has_field("enableAdvancedMenu")) h->enableAdvancedMenu = flag(s, "enableAdvancedMenu");
    h->isRestoreSupported = flag(s, "isRestoreSupported");
    h->additionalCustomization = str(s, "additionalCustomization");
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, kReadHeadsetContext, e.what());
  } catch (const std::system_error& e) {
    agentlog::write(kLogException, kReadHeadsetContext, e.what());
  } catch (const std::bad_exception& e) {
    agentlog::write(kLogException, kReadHeadsetContext, e.what());
  }
  return h;
}

// Appends one JSON value and leaves what out already holds, so a caller building a list adds the
// brackets and commas. The headset is only read during the call.
void CHeadsetInfo::appendHeadSetInfoForUI(std::string& out, const CHeadsetInfo* headset) {
  if (!headset || !headset->device) {
    agentlog::write(kLogException, kUiContext, "no headset to show");
    // Written so that out stays valid JSON, and so that SendHeadSetInfoToUI has something to
    // parse.
    out += "null";
    return;
  }
  const auto& d = *headset->device;
  // A list without an active feature is not shown. No configs is none: no parse, no log line.
  const bool shownConfigs =
      !headset->configs.empty() && !hasNoActiveFeature(DeviceConfiguration::ConvertJsonInConfiguration(
                                       StringUtil::parseStringInJson(headset->configs)));
  jsontext::ObjectText o;
  o.string("deviceId", d.deviceId);
  o.string("baseDeviceId", d.baseDeviceId);
  o.string("deviceName", d.deviceName);
  o.string("DisplayName", headset->displayName);
  o.string("BtName", d.BtName);
  o.string("firmwareVersion", d.firmwareVersion);
  o.number("productId", d.productId);
  o.string("serialNo", d.serialNo);
  o.string("deviceAddress", d.deviceAddress);
  o.number("VendorId", d.VendorId);
  o.number("bcdDevice", d.bcdDevice);
  // Carries the same text as "serialNo".
  o.string("devicePath", d.serialNo);
  o.number("ifwAdapter", headset->ifwAdapter);
  o.boolean("iIsUsb", d.iIsUsb);
  o.string("deviceFamily", d.deviceFamily);
  // The stored text goes out whole or not at all; the parse above only decides which. With one
  // feature at "NA" and another at "On" the UI gets both, with "NA" alone it gets an empty text.
  o.string("configs", shownConfigs ? std::string_view(headset->configs) : std::string_view());
  // Worked out from the version text: "2.1" gives true, an empty text false.
  // "voicePromptAvailable" follows newVpVersion in the same way.
  o.boolean("updateAvailable", !headset->deviceNewFwVersion.empty());
  o.string("releaseNotesPath", headset->releaseNotesPath);
  o.string("deviceNewFwVersion", headset->deviceNewFwVersion);
  o.boolean("voicePromptAvailable", !headset->newVpVersion.empty());
  o.string("softphoneFeatures", headset->softphoneFeatures);
  o.boolean("isVoicePromptSupported", d.isVoicePromptSupported);
  o.boolean("isRequireDeviceModelOverride", d.isRequireDeviceModelOverride);
  o.string("VpLanguage", d.VpLanguage);
  o.string("VpVersion", d.VpVersion);
  o.string("newVpVersion", headset->newVpVersion);
  // The UI gets the state's name where the device's own JSON carries the number: 4 becomes "Busy",
  // 9 an empty text.
  o.string("DeviceState", deviceStateName(d.m_deviceState));
  o.number("IsDeviceSupported", headset->IsDeviceSupported);
  o.string("UpdateActionType", headset->UpdateActionType);
  o.string("DeviceCapabilities", d.DeviceCapabilities);
  o.boolean("enableAdvancedMenu", headset->enableAdvancedMenu);
  o.boolean("isRestoreSupported", headset->isRestoreSupported);
  o.string("Battery_Info", d.Battery_Info);
  o.string("vendor_name", d.vendor_name);
  o.string("additionalCustomization", headset->additionalCustomization);
  o.appendTo(out);
}

value CHeadsetInfo::SendHeadSetInfoToUI(std::shared_ptr<CHeadsetInfo> headset) {
  std::string text;
  appendHeadSetInfoForUI(text, headset.get());
  // Parsing the appended text keeps both UI forms alike, as only one function lists the members.
  // No headset gives a JSON null.
  return value::parse(text);
}

}  // namespace ulvor::ulvorlink
