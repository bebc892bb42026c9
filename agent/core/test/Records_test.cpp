// The name tables, the feature records, the device and headset records and the cloud
// records, with their JSON forms.
#include "AgentTestSupport.h"

namespace agenttest {
namespace {

using web::json::value;

// Feeds JSON to the converters of the record types, writes records back as JSON, and checks both
// the outcome and how many exceptions were logged. Many converters answer bad input by logging it
// and returning what they had so far, so the log count is what tells a tolerated gap from a
// failure. The count at kLogException adds up through a test until logs->clear(), so an expected 2
// often means one earlier failure plus a new one. Checks that expect an unchanged count prove that
// the calls in between logged no exception.
class RecordsTest : public AgentFixture {};

TEST_F(RecordsTest, NameLookupIsExact) {
  struct Case {
    std::string name;
    LockState expected;
  };
  const std::vector<Case> cases = {
      {"Locked", LockState::Locked},         {"Unlocked", LockState::Unlocked},
      {"NotLockable", LockState::NotLockable}, {"locked", LockState::NotLockable},
      {"LOCKED", LockState::NotLockable},    {"Locked ", LockState::NotLockable},
      {"", LockState::NotLockable},
  };
  // The state starts at NotLockable, which is also what a miss must read as. Case and blanks
  // count: "locked" and "Locked " find no entry.
  for (const auto& c : cases) {
    LockState state = LockState::NotLockable;
    GetMapKeybyValue(utility::string_t(c.name), LockStateNames, state);
    EXPECT_EQ(state, c.expected) << c.name;
  }
  Preference preference = Preference::Hardware;
  GetMapKeybyValue(utility::string_t("Tenant"), PreferenceNames, preference);
  EXPECT_EQ(preference, Preference::Tenant);
  // Looking up each name of the table must lead back to its own value, so no two preferences may
  // share a name.
  for (const auto& [value, name] : PreferenceNames) {
    Preference back = Preference::Hardware;
    GetMapKeybyValue(name, PreferenceNames, back);
    EXPECT_EQ(back, value);
  }
}

TEST_F(RecordsTest, DeviceStatesAndPairedPaths) {
  EXPECT_EQ(deviceStateName(5), "Limited");
  // State 5 still has a name; 6 and -1, on either side of the known states, give an empty text.
  EXPECT_EQ(deviceStateName(6), "");
  EXPECT_EQ(deviceStateName(-1), "");
  // Both halves of the path count: 5013_205 goes with 5013_99 and 5013_206 with 5013_82, but
  // 5013_206 with 5013_99 is refused, and so is a first half standing alone.
  EXPECT_TRUE(matchesPairedDevicePattern("5013_205/5013_99"));
  EXPECT_TRUE(matchesPairedDevicePattern("5013_206/5013_82"));
  EXPECT_FALSE(matchesPairedDevicePattern("5013_206/5013_99"));
  EXPECT_FALSE(matchesPairedDevicePattern("5013_206"));
  EXPECT_FALSE(matchesPairedDevicePattern("5013_205"));
}

// An element that converts as it stands. It leaves out Options, ControlProperties and Properties,
// which tests add when they need them; other tests erase or spoil one key of a parsed copy.
constexpr const char* kFeature = R"({"FeatureValue":"On","FeatureName":"Ring","LockState":"Locked",
  "MMIlockState":"Unlocked","Preference":"Tenant","ControlType":"Toggle","FeatureDescription":"d",
  "FeatureGroupName":"g","FeatureGroupOrder":"1","FeatureOrder":"2","MenuType":"m","IsWarningRequired":"false",
  "IsRebootRequired":"true","SubFeatureGroupName":"sg","SubFeatureOrder":"3","SubFeatureControlType":"sc",
  "SubFeatureDescription":"sd"})";

value featureArray(std::initializer_list<std::string> elements) {
  std::string text = "[";
  // The text has size 1 only while it is just the opening bracket, so a comma goes before each
  // element but the first.
  for (const auto& e : elements) text += (text.size() > 1 ? "," : "") + e;
  return value::parse(text + "]");
}

TEST_F(RecordsTest, FeatureListReadsRequiredAndOptionalKeys) {
  auto withOptions = value::parse(kFeature);
  withOptions["Options"] = value::parse(R"(["a","b"])");
  withOptions["ControlProperties"] = value::parse(R"({"min":1})");
  withOptions["Properties"] = value::string("p");
  // A null FeatureValue drops the element without a log line and the reading goes on: three
  // elements go in, two come out. An absent FeatureValue key is treated differently and ends the
  // conversion, as the next test shows.
  auto nullValue = value::parse(kFeature);
  nullValue["FeatureValue"] = value::null();
  // Names outside the tables are no error. The record is kept, with NotLockable and Hardware in
  // place of the unknown names.
  auto badName = value::parse(kFeature);
  badName["LockState"] = value::string("locked");
  badName["Preference"] = value::string("Nobody");
  const auto list = DeviceConfiguration::ConvertJsonInConfiguration(
      featureArray({withOptions.serialize(), nullValue.serialize(), badName.serialize()}));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].lockState, LockState::Locked);
  EXPECT_EQ(list[0].MMIlockState, LockState::Unlocked);
  EXPECT_EQ(list[0].preference, Preference::Tenant);
  EXPECT_EQ(list[0].Options, (std::vector<utility::string_t>{"a", "b"}));
  EXPECT_EQ(list[0].ControlProperties.serialize(), R"({"min":1})");
  EXPECT_EQ(list[0].Properties, "p");
  EXPECT_EQ(list[1].lockState, LockState::NotLockable);
  EXPECT_EQ(list[1].preference, Preference::Hardware);
  EXPECT_EQ(logs->countAt(kLogException), 0);
}

TEST_F(RecordsTest, FeatureListStopsAtTheFirstBrokenElement) {
  auto missing = value::parse(kFeature);
  missing.erase("SubFeatureDescription");
  auto noValueKey = value::parse(kFeature);
  noValueKey.erase("FeatureValue");
  // Options must hold strings, so a number inside it breaks the element just as a missing key
  // does.
  auto badOption = value::parse(kFeature);
  badOption["Options"] = value::parse("[1]");
  // The broken element stands between two good ones. A list of one shows that the element before
  // it is kept and that the reader does not go on to the third.
  for (const auto& broken : {missing, noValueKey, badOption}) {
    logs->clear();
    const auto list =
        DeviceConfiguration::ConvertJsonInConfiguration(featureArray({kFeature, broken.serialize(), kFeature}));
    EXPECT_EQ(list.size(), 1u) << broken.serialize();
    EXPECT_TRUE(logs->lines().size() == 1 && logs->lines()[0].context ==
                                                 "ulvor::ulvorlink::DeviceConfiguration::ConvertJsonInConfiguration");
  }
  for (const auto& notArray : {value::object(), value::string("x"), value::number(1), value::null(), value::array()}) {
    EXPECT_TRUE(DeviceConfiguration::ConvertJsonInConfiguration(notArray).empty());
  }
  // The one exception is left from the last broken element, after the last clear. So none of the
  // five values above, null and the empty array among them, logged an exception.
  EXPECT_EQ(logs->countAt(kLogException), 1);
}

TEST_F(RecordsTest, FeatureListRoundTripsThroughText) {
  std::vector<DeviceConfiguration> empty;
  // No records give an empty text, not "[]", so a caller cannot count on parsing the result.
  EXPECT_EQ(DeviceConfiguration::ConvertConfigVectorToJsonString(empty), "");
  // A record nobody filled in shows which members are written regardless: the enums by name and
  // even WarningCustomMessage, while Properties, Options and ControlProperties are left out when
  // unset.
  std::vector<DeviceConfiguration> one(1);
  const auto text = DeviceConfiguration::ConvertConfigVectorToJsonString(one);
  const auto parsed = value::parse(text);
  ASSERT_EQ(parsed.size(), 1u);
  const auto& o = parsed.at(0);
  EXPECT_EQ(o.at("LockState").as_string(), "NotLockable");
  EXPECT_EQ(o.at("MMIlockState").as_string(), "NotLockable");
  EXPECT_EQ(o.at("Preference").as_string(), "Hardware");
  EXPECT_EQ(o.at("FeatureEncodeFormat").as_string(), "string");
  EXPECT_TRUE(o.has_field("WarningCustomMessage"));
  EXPECT_FALSE(o.has_field("Properties"));
  EXPECT_FALSE(o.has_field("Options"));
  EXPECT_FALSE(o.has_field("ControlProperties"));
  // The writer adds no blanks between members. This holds for the default record because its own
  // values contain none.
  EXPECT_EQ(text.find(' '), std::string::npos);

  auto full = DeviceConfiguration::ConvertJsonInConfiguration(featureArray({kFeature}));
  // Sets the members that are left out when unset, so that the second conversion has to write and
  // read them too.
  full[0].Options = {"x"};
  full[0].ControlProperties = value::parse(R"({"k":[1,2]})");
  full[0].Properties = "props";
  full[0].WarningCustomMessage = "careful";
  const auto back =
      DeviceConfiguration::ConvertJsonInConfiguration(value::parse(DeviceConfiguration::ConvertConfigVectorToJsonString(full)));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].FeatureName, "Ring");
  EXPECT_EQ(back[0].Options, full[0].Options);
  EXPECT_EQ(back[0].ControlProperties.serialize(), full[0].ControlProperties.serialize());
  EXPECT_EQ(back[0].Properties, "props");
  EXPECT_EQ(back[0].WarningCustomMessage, "careful");
  EXPECT_EQ(back[0].SubFeatureDescription, "sd");
  EXPECT_EQ(back[0].preference, Preference::Tenant);
}

// A lock state or preference outside its name table ends the conversion as a JSON error
// does: said once, the records before it kept.
TEST_F(RecordsTest, AnEnumOutsideItsNameTableEndsTheConversionAndIsSaid) {
  std::vector<DeviceConfiguration> records(3);
  records[0].FeatureName = "Ring";
  records[1].FeatureName = "Tone";
  // The value 7 has no entry in the name table. The conversion stops at this second record, so
  // only "Ring" comes back, although the third record is good.
  records[1].lockState = static_cast<LockState>(7);
  const auto objects = DeviceConfiguration::toJSON(records);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].at("FeatureName").as_string(), "Ring");
  EXPECT_EQ(logs->countAt(kLogException), 1);
  // With the second record mended, the conversion gets as far as the third, whose preference has
  // no name. Two of three objects are written and the exception count goes from 1 to 2.
  records[1].lockState = LockState::Locked;
  records[2].preference = static_cast<Preference>(-1);
  EXPECT_EQ(value::parse(DeviceConfiguration::ConvertConfigVectorToJsonString(records)).size(), 2u);
  EXPECT_EQ(logs->countAt(kLogException), 2);
  AppDeviceConfig base;
  base.lockState = static_cast<LockState>(3);
  // A single record has nothing before it to keep, so the failure leaves an empty text rather than
  // a partial object.
  EXPECT_EQ(AppDeviceConfig::AppDeviceConfigToJson(base), "");
  EXPECT_EQ(logs->countAt(kLogException), 3);
}

TEST_F(RecordsTest, BaseFeatureRecordForms) {
  EXPECT_EQ(AppDeviceConfig::AppDeviceConfigToJson(AppDeviceConfig{}),
            R"({"FeatureName":"","FeatureValue":"","IsRebootRequired":"","IsWarningRequired":"","LockState":"NotLockable","Properties":""})");
  // Several keys of the full form above are absent. That costs one logged exception for the whole
  // text, not one per key, and the three values given are still kept.
  const auto partial = AppDeviceConfig::AppDeviceConfigFromJson(R"({"FeatureName":"Ring","FeatureValue":"On","LockState":"Locked"})");
  EXPECT_EQ(partial.FeatureName, "Ring");
  EXPECT_EQ(partial.FeatureValue, "On");
  EXPECT_EQ(partial.lockState, LockState::Locked);
  EXPECT_EQ(logs->countAt(kLogException), 1);

  // Neither an empty object nor a null HeadSet counts as a failure: both read as an empty text,
  // and the count stays at the 1 left by the partial record above.
  EXPECT_EQ(IPC_ConfigurationSetInfo::ConvertJsonString("{}").HeadSet, "");
  const auto info = IPC_ConfigurationSetInfo::ConvertJsonString(R"({"HeadSet":null,"Reason":"r"})");
  EXPECT_EQ(info.HeadSet, "");
  EXPECT_EQ(info.Reason, "r");
  EXPECT_EQ(logs->countAt(kLogException), 1);
  // Text that does not parse is a failure: it is logged once and a record with empty fields comes
  // back.
  EXPECT_EQ(IPC_ConfigurationSetInfo::ConvertJsonString("nope").Reason, "");
  EXPECT_EQ(logs->countAt(kLogException), 2);

  // Elements keep their own JSON types when they are moved to the vector. An object gives an empty
  // vector, not a list of its member values.
  const auto v = convertJsonIntoJsonVector(value::parse(R"([1,"t",{"a":1}])"));
  ASSERT_EQ(v.size(), 3u);
  EXPECT_TRUE(v[0].is_number() && v[1].is_string() && v[2].is_object());
  EXPECT_TRUE(convertJsonIntoJsonVector(value::parse(R"({"a":1})")).empty());
}

TEST_F(RecordsTest, DeviceRecordRoundTripsAndReadsPartially) {
  auto d = std::make_shared<DeviceAdapter::AppDeviceInfo>();
  // Battery_Info is itself JSON kept as text, so its quotes appear escaped within the record.
  const auto defaultText = DeviceAdapter::AppDeviceInfo::ConvertAppDeviceInfoToString(d);
  EXPECT_NE(defaultText.find(R"("Battery_Info":"[{\"Battery_Percentage\":\"255\",\"Battery_Status\":\"Battery_Status_Not_Present\",\"Charging_Status\":\"Charging_Status_NA\",\"Device_Type\":\"DEFAULTDEVICE\"}]")"),
            std::string::npos);
  d->deviceId = "id";
  d->VendorId = 5013;
  d->vendor_name = "Ulvor";
  d->m_deviceState = 4;
  d->isDCISupported = false;
  d->Battery_Info = R"({"x":1})";
  bool complete = false;
  const auto back =
      DeviceAdapter::AppDeviceInfo::ConvertJsonToAppDeviceInfo(DeviceAdapter::AppDeviceInfo::ConvertAppDeviceInfoToString(d), complete);
  ASSERT_TRUE(back);
  EXPECT_TRUE(complete);
  // Comparing the two texts covers every member the writer puts out, so a written member that the
  // reader loses or changes shows up here.
  EXPECT_EQ(DeviceAdapter::AppDeviceInfo::ConvertAppDeviceInfoToString(back),
            DeviceAdapter::AppDeviceInfo::ConvertAppDeviceInfoToString(d));

  auto object = value::parse(defaultText);
  // A string where a number belongs makes the read incomplete: complete turns false and one
  // exception is logged. The record is still returned with deviceName filled in, so a non-null
  // result alone does not mean that all was read.
  object["VendorId"] = value::string("5013");
  object["deviceName"] = value::string("N");
  const auto partial = DeviceAdapter::AppDeviceInfo::ConvertJsonToAppDeviceInfo(object.serialize(), complete);
  ASSERT_TRUE(partial);
  EXPECT_FALSE(complete);
  EXPECT_EQ(partial->deviceName, "N");
  EXPECT_EQ(partial->productId, 0);
  EXPECT_EQ(logs->countAt(kLogException), 1);

  auto noBattery = value::parse(defaultText);
  // These two keys may be absent without making the record incomplete. Battery_Info then keeps its
  // default text and DeviceCapabilities stays empty.
  noBattery.erase("Battery_Info");
  noBattery.erase("DeviceCapabilities");
  const auto kept = DeviceAdapter::AppDeviceInfo::ConvertJsonToAppDeviceInfo(noBattery.serialize(), complete);
  EXPECT_TRUE(complete);
  EXPECT_EQ(kept->Battery_Info, defaultBatteryInfo());
  EXPECT_EQ(kept->DeviceCapabilities, "");

  // An empty object, or a value that is no object at all, gives a null pointer instead of a
  // default record. This is not logged: the count is still 1 after the loop.
  for (const char* empty : {"{}", "[]", "5", "null"}) {
    EXPECT_FALSE(DeviceAdapter::AppDeviceInfo::ConvertJsonToAppDeviceInfo(empty)) << empty;
    EXPECT_FALSE(CHeadsetInfo::ConvertJsonToHeadSetInfo(empty)) << empty;
  }
  EXPECT_EQ(logs->countAt(kLogException), 1);
  auto wrapped = value::object();
  // The device record may also come as text under HeadSetInfo. It is JSON inside a JSON string, so
  // it has to be parsed a second time.
  wrapped["HeadSetInfo"] = value::string(defaultText);
  EXPECT_TRUE(DeviceAdapter::AppDeviceInfo::ConvertJsonToAppDeviceInfo(wrapped.serialize(), complete));
  EXPECT_TRUE(complete);
}

TEST_F(RecordsTest, HeadsetReadsMergesAndShowsItself) {
  // The outer object has a member, so a headset is returned even though that member is null. Its
  // device exists and holds defaults, at the cost of two logged exceptions.
  const auto nullWrapped = CHeadsetInfo::ConvertJsonToHeadSetInfo(R"({"HeadSetInfo":null})");
  ASSERT_TRUE(nullWrapped);
  EXPECT_TRUE(nullWrapped->device);
  EXPECT_EQ(nullWrapped->device->Battery_Info, defaultBatteryInfo());
  EXPECT_EQ(logs->countAt(kLogException), 2);

  logs->clear();
  const auto text = R"({"releaseNotesPath":"r","configs":"[]","ifwAdapter":3,"softphoneFeatures":"s",
    "displayName":"D","IsDeviceSupported":1,"UpdateStatus":2,"isRestoreSupported":false,"additionalCustomization":"a"})";
  const auto h = CHeadsetInfo::ConvertJsonToHeadSetInfo(text);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->ifwAdapter, 3);
  EXPECT_FALSE(h->isRestoreSupported);
  EXPECT_EQ(h->additionalCustomization, "a");
  // Headset keys absent from the text, such as deviceNewFwVersion and enableAdvancedMenu, keep
  // their defaults and add no exception of their own.
  EXPECT_EQ(h->deviceNewFwVersion, "");
  EXPECT_FALSE(h->enableAdvancedMenu);
  EXPECT_EQ(logs->countAt(kLogException), 1);  // the device part lacks its members

  auto target = std::make_shared<CHeadsetInfo>();
  target->deviceNewFwVersion = "9";
  target->releaseNotesPath = "keep";
  target->softphoneFeatures = "keep";
  auto source = std::make_shared<CHeadsetInfo>();
  source->deviceNewFwVersion = "1";
  source->releaseNotesPath = "other";
  source->configs = "c";
  source->displayName = "New";
  // This assignment merges rather than overwrites: "9" and "keep" stay because the target already
  // had them, while its empty configs takes "c" from the source.
  auto merged = (*target = source);
  EXPECT_EQ(merged, target);
  EXPECT_EQ(target->deviceNewFwVersion, "9");
  EXPECT_EQ(target->releaseNotesPath, "keep");
  EXPECT_EQ(target->configs, "c");
  // The device is taken over as a pointer, so afterwards both headsets refer to the same record
  // and a change through one is seen through the other.
  EXPECT_EQ(target->device, source->device);
  // The operator hands back a shared pointer to its own target. An object on the stack has no
  // shared owner to take it from, hence bad_weak_ptr; merge only into headsets held by a
  // shared_ptr.
  CHeadsetInfo unowned;
  EXPECT_THROW(unowned = source, std::bad_weak_ptr);
}

TEST_F(RecordsTest, HeadsetObjectForTheUi) {
  auto h = std::make_shared<CHeadsetInfo>();
  h->device->serialNo = "SN";
  h->device->m_deviceState = 5;
  const auto button = R"({"FeatureValue":"Disabled_x","FeatureName":"B","LockState":"Locked","MMIlockState":"Locked",
    "Preference":"User","ControlType":"Button","FeatureDescription":"","FeatureGroupName":"","FeatureGroupOrder":"",
    "FeatureOrder":"","MenuType":"","IsWarningRequired":"","IsRebootRequired":"","SubFeatureGroupName":"",
    "SubFeatureOrder":"","SubFeatureControlType":"","SubFeatureDescription":""})";
  // The same feature as a toggle whose value is "NA", which on its own does not make the configs
  // worth showing.
  auto na = value::parse(button);
  na["FeatureValue"] = value::string("NA");
  na["ControlType"] = value::string("Toggle");
  // Differs from the button only in its ControlType, so the last case turns on the type and not on
  // the "Disabled_x" value.
  auto toggleDisabled = value::parse(button);
  toggleDisabled["ControlType"] = value::string("Toggle");
  struct Case {
    std::string configs;
    bool shown;
  };
  // A list reaches the UI only if some feature in it counts. Here a toggle at "NA" and a button at
  // "Disabled_x" do not, but a toggle at "Disabled_x" does. The list then goes out whole,
  // including the button that did not count.
  const std::vector<Case> cases = {
      {"", false},
      {"[]", false},
      {"not json", false},
      {"[" + na.serialize() + "]", false},
      {std::string("[") + button + "]", false},
      {std::string("[") + button + "," + toggleDisabled.serialize() + "]", true},
  };
  for (const auto& c : cases) {
    h->configs = c.configs;
    const auto o = CHeadsetInfo::SendHeadSetInfoToUI(h);
    EXPECT_EQ(o.at("configs").as_string(), c.shown ? c.configs : "") << c.configs;
    // The UI's devicePath carries the serial number, not a path.
    EXPECT_EQ(o.at("devicePath").as_string(), "SN");
    EXPECT_EQ(o.at("DeviceState").as_string(), "Limited");
    // Configs that are not shown are sent as an empty text, not left out, so the object has 35
    // members in each case.
    EXPECT_EQ(o.size(), 35u);
  }
  h->device->m_deviceState = 6;
  EXPECT_EQ(CHeadsetInfo::SendHeadSetInfoToUI(h).at("DeviceState").as_string(), "");
}

// The UI list's entries and the device records the bridge posts are written as text, not
// built as json::values: the text must be what cpprest writes for the same object (members
// in name order, its escapes), so that readers get the bytes they always got, and every
// value must read back unchanged.
TEST_F(RecordsTest, DeviceAndHeadsetTextsAreCpprestsOwnSerialisation) {
  std::string everyControl;
  // Collects the control characters 0x01 to 0x1f, which JSON does not allow raw within a string.
  // NUL is left to a text of its own below.
  for (char c = 1; c < 0x20; ++c) everyControl += c;
  // The text with a NUL is given its length, as a plain literal would end at that NUL. "nul", NUL
  // and "inside" make 10 characters; the eleventh is the literal's closing NUL, so the text also
  // ends in one.
  const std::vector<std::string> texts = {
      "",
      "plain",
      std::string("nul\0inside", 11),
      everyControl,
      R"(quote " and backslash \ and slash /)",
      "Jabra \xc3\xa9\xe2\x82\xac \xf0\x9f\x8e\xa7",  // UTF-8 as it is
      "del \x7f and a stray byte \xff",
      R"([{"FeatureValue":"On"}])",
  };
  for (const auto& text : texts) {
    auto h = std::make_shared<CHeadsetInfo>();
    h->device->deviceName = text;
    h->device->vendor_name = text;
    h->device->Battery_Info = text;
    h->displayName = text;
    h->additionalCustomization = text;
    // A negative number and the largest 32-bit signed one, 2147483647, check that the hand-written
    // digits keep sign and width.
    h->device->productId = -1;
    h->device->VendorId = 0x7fffffff;
    h->device->iIsUsb = true;
    std::string written;
    CHeadsetInfo::appendHeadSetInfoForUI(written, h.get());
    const auto record = DeviceAdapter::AppDeviceInfo::ConvertAppDeviceInfoToString(h->device);
    // The byte 0xff occurs nowhere in UTF-8, so this text cannot take the round trip below. It is
    // checked only for 0x7f and 0xff going out as they are, unescaped.
    if (text.find('\xff') != std::string::npos) {
      // cpprest does not read back what is not UTF-8; the escapes still are its own.
      EXPECT_NE(written.find("\"del \x7f and a stray byte \xff\""), std::string::npos);
      EXPECT_NE(record.find("\"del \x7f and a stray byte \xff\""), std::string::npos);
      continue;
    }
    // Parsing and writing again through cpprest must give the same bytes, so a member out of name
    // order or an escape written another way fails here.
    EXPECT_EQ(value::parse(record).serialize(), record) << text;
    const auto back = DeviceAdapter::AppDeviceInfo::ConvertJsonToAppDeviceInfo(record);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->deviceName, text);
    EXPECT_EQ(back->vendor_name, text);
    EXPECT_EQ(back->Battery_Info, text);
    EXPECT_EQ(back->productId, -1);
    EXPECT_EQ(back->VendorId, 0x7fffffff);
    EXPECT_TRUE(back->iIsUsb);
    const auto parsed = value::parse(written);
    EXPECT_EQ(parsed.serialize(), written) << text;
    EXPECT_EQ(parsed.at("deviceName").as_string(), text);
    EXPECT_EQ(parsed.at("vendor_name").as_string(), text);
    EXPECT_EQ(parsed.at("Battery_Info").as_string(), text);
    EXPECT_EQ(parsed.at("DisplayName").as_string(), text);
    EXPECT_EQ(parsed.at("additionalCustomization").as_string(), text);
    EXPECT_EQ(parsed.at("productId").as_integer(), -1);
    EXPECT_EQ(parsed.at("VendorId").as_integer(), 0x7fffffff);
    EXPECT_TRUE(parsed.at("iIsUsb").as_bool());
    // The same 35 members as in the object SendHeadSetInfoToUI builds; a member added to one form
    // has to be added to the other.
    EXPECT_EQ(parsed.size(), 35u);
  }
  std::string none;
  // A null headset is written as the JSON word null, so an entry is still valid JSON. A null
  // device record gives an empty text instead, which is not.
  CHeadsetInfo::appendHeadSetInfoForUI(none, nullptr);
  EXPECT_EQ(none, "null");
  EXPECT_EQ(DeviceAdapter::AppDeviceInfo::ConvertAppDeviceInfoToString(nullptr), "");
}

TEST_F(RecordsTest, CloudDeviceRecord) {
  HttpGateDeviceInfo info;
  auto o = HttpGateDeviceInfo::ToJson(info);
  // Empty ConfigSettings becomes an empty array and is not logged as a parse failure; the single
  // exception counted at the end comes from the broken text.
  EXPECT_TRUE(o.at("ConfigSettings").is_array());
  EXPECT_EQ(o.at("ConfigSettings").size(), 0u);
  EXPECT_EQ(o.at("RetryCount").as_integer(), 0);
  EXPECT_EQ(o.at("SupportStatus").as_integer(), 0);
  EXPECT_EQ(o.at("Battery_Info").as_string(), kCloudDefaultBatteryInfo);
  // The two texts are treated differently: ConfigSettings is parsed and nested as JSON, while
  // Battery_Info stays a string even when it holds an object.
  info.ConfigSettings = R"([{"a":1}])";
  info.Battery_Info = R"({"b":2})";
  o = HttpGateDeviceInfo::ToJson(info);
  EXPECT_EQ(o.at("ConfigSettings").serialize(), R"([{"a":1}])");
  EXPECT_TRUE(o.at("Battery_Info").is_string());
  // Text that does not parse ends the writing at that member. BaseDeviceID, written earlier, is
  // there, DeviceAddress is not, and the cut-off object is still returned with one exception
  // logged.
  info.ConfigSettings = "broken";
  o = HttpGateDeviceInfo::ToJson(info);
  EXPECT_TRUE(o.has_field("BaseDeviceID"));
  EXPECT_FALSE(o.has_field("DeviceAddress"));
  EXPECT_EQ(logs->countAt(kLogException), 1);
  EXPECT_EQ(HttpGateDeviceInfo::ToJsonArray({HttpGateDeviceInfo{}, HttpGateDeviceInfo{}}).size(), 2u);
}

TEST_F(RecordsTest, UpdateOfferAndSilentStatus) {
  FilteredUpdates offer;
  offer.ScheduledTime = -42;
  offer.UpdatesURLs = value::parse(R"(["u"])");
  const auto array = FilteredUpdates::ToJson(offer);
  ASSERT_TRUE(array.is_array());
  // One offer is wrapped in an array, and its time is written as a string, so a reader has to
  // convert "-42" back to a number.
  EXPECT_EQ(array.at(0).at("ScheduledTime").as_string(), "-42");
  EXPECT_EQ(array.at(0).at("UpdatesURLs").serialize(), R"(["u"])");

  // Null reads as an empty text, the unknown Extra is passed over and the absent UploadID stays 0.
  // None of this is logged: the one exception below belongs to "nope".
  const auto s = SilentUpdateStatus::ConvertJsonString(R"({"DeviceID":null,"Reason":"r","Extra":1})");
  EXPECT_EQ(s.DeviceID, "");
  EXPECT_EQ(s.Reason, "r");
  EXPECT_EQ(s.UploadID, 0);
  // Members come out in byte order, capitals before small letters, so UpdateSchedularID stands
  // before Updatestatus.
  EXPECT_EQ(SilentUpdateStatus::ToJsonString(s),
            R"({"DeviceID":"","Reason":"r","UpdateSchedularID":0,"Updatestatus":"","UploadID":0})");
  EXPECT_EQ(SilentUpdateStatus::ConvertJsonString("nope").Reason, "");
  EXPECT_EQ(logs->countAt(kLogException), 1);
}

TEST_F(RecordsTest, UpdateOrderKeepsOneEntryPerDevice) {
  std::vector<IPC_UpdateVariables> list(1);
  list[0].deviceId = "known";
  // An object where an array is expected is ignored: the list stays as it was and no exception is
  // logged.
  IPC_UpdateVariables::ToUpdateList(R"({"deviceId":"x"})", list);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(logs->countAt(kLogException), 0);
  // Of the five entries two are added. The second "a" and "known" are already in the list, so the
  // first path "f" stays. The empty object is added with an empty id, and the productName entry,
  // whose id is empty too, then counts as its duplicate: 1 + 2 = 3.
  IPC_UpdateVariables::ToUpdateList(
      R"([{"deviceId":"a","filePath":"f"},{"deviceId":"a","filePath":"g"},{"deviceId":"known"},{},{"productName":"p"}])",
      list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].deviceId, "a");
  EXPECT_EQ(list[1].filePath, "f");
  EXPECT_EQ(list[2].deviceId, "");
  EXPECT_EQ(list[2].status, 0);
  // The numeric id ends the reading with one exception: "b" is already added and stays, "c" is not
  // reached, so 3 becomes 4.
  IPC_UpdateVariables::ToUpdateList(R"([{"deviceId":"b"},{"deviceId":5},{"deviceId":"c"}])", list);
  EXPECT_EQ(list.size(), 4u);
  EXPECT_EQ(logs->countAt(kLogException), 1);
  EXPECT_EQ(IPC_UpdateVariables::ConvertUpdateListtoString({}), "[]");
  // Cuts the list back to "known". Its empty deviceAddress is written, while filePath and
  // productName do not appear.
  list.resize(1);
  list[0].status = 1;
  EXPECT_EQ(IPC_UpdateVariables::ConvertUpdateListtoString(list),
            R"([{"deviceAddress":"","deviceId":"known","status":1,"updateMessageId":0}])");
}

TEST_F(RecordsTest, NewMessageDefaults) {
  const auto msg = Message::create();
  // A new message carries event id 16, not 0, so a sender that does not set mEventId posts 16.
  EXPECT_EQ(msg->mEventId, 16);
  EXPECT_EQ(msg->type, 0);
  EXPECT_TRUE(msg->mJsonData.is_null());
  EXPECT_EQ(msg->mConfig.lockState, LockState::NotLockable);
}

}  // namespace
}  // namespace agenttest
