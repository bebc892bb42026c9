/*
 * Pins down the JSON that both UI records produce and accept. Single records are compared as exact
 * text, which also fixes the key order and the escaping. Combined lists are parsed again and
 * examined by key and position, so their exact spacing matters little. The Parse cases start from
 * filled records to show which fields survive.
 */
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include "UiSupport/UIHeadsetDetails.h"
#include "UiSupport/UISoftphonepDetails.h"

namespace {

using UiSupport::UIHeadsetDetails;
using UiSupport::UISoftphonepDetails;

// Throws when the text is not a JSON object, which fails the calling test.
Poco::JSON::Object::Ptr parse(const std::string& text) {
  return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

TEST(UiRecords, HeadsetJsonListsItsKeysInSortedOrder) {
  std::string text;
  // The C++ literal holds one backslash; the raw string expects two, because JSON escapes it.
  EXPECT_TRUE(UIHeadsetDetails("Headset A", true, "USB\\VID_0B0E").GetJsonText(text));
  EXPECT_EQ(text, R"({"DeviceInstance":"USB\\VID_0B0E","DualSoftphoneSupport":"YES","HSName":"Headset A"})");
  EXPECT_TRUE(UIHeadsetDetails().GetJsonText(text));
  EXPECT_EQ(text, R"({"DeviceInstance":"","DualSoftphoneSupport":"NO","HSName":""})");
  // The core's struct takes the instance id before the flag, the reverse of the UI record's
  // constructor.
  UIHeadsetDetails fromCore(talv_sdk::HeadsetInfo{"Headset B", "BT\\01", true});
  fromCore.GetJsonText(text);
  EXPECT_EQ(text, R"({"DeviceInstance":"BT\\01","DualSoftphoneSupport":"YES","HSName":"Headset B"})");
}

TEST(UiRecords, SoftphoneJsonLeavesTheSecondTextOut) {
  std::string text;
  EXPECT_TRUE(UISoftphonepDetails("Zoom Workplace", "hidden", "6.0.2", "Zoom").GetJsonText(text));
  EXPECT_EQ(text, R"({"SPName":"Zoom Workplace","SPVendor":"Zoom","SPVersion":"6.0.2"})");

  auto info = std::make_shared<talv_sdk::sfclassdefs::CSoftphoneInfo>("Telepo");
  info->extraInfo1 = "extra";
  info->version = "4.2";
  info->vendor = "Telepo AB";
  const UISoftphonepDetails fromRecord(info);
  EXPECT_EQ(fromRecord.secondText(), "extra");
  fromRecord.GetJsonText(text);
  EXPECT_EQ(text, R"({"SPName":"Telepo","SPVendor":"Telepo AB","SPVersion":"4.2"})");
  // A null pointer must still give all three keys, with empty values.
  UISoftphonepDetails(nullptr).GetJsonText(text);
  EXPECT_EQ(text, R"({"SPName":"","SPVendor":"","SPVersion":""})");
}

TEST(UiRecords, CombinedTextsKeepVectorOrderAndReplaceTheOutput) {
  // The old content shows that the output is replaced and not appended to: leftover text would
  // break the parse.
  std::string text = "old";
  UISoftphonepDetails::GetCombinedJsonText({{"Zoom", "", "6", "Zoom"}, {"Avaya", "", "1", "Avaya"}}, text);
  auto root = parse(text);
  auto list = root->getArray("ConnSP");
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(list->getObject(0)->getValue<std::string>("SPName"), "Zoom");
  EXPECT_EQ(list->getObject(1)->getValue<std::string>("SPName"), "Avaya");
  // A line break followed by two spaces proves the indentation.
  EXPECT_NE(text.find("\n  "), std::string::npos) << text;

  // An empty list still writes its key, with an empty array.
  UIHeadsetDetails::GetCombinedJsonText({}, text);
  root = parse(text);
  ASSERT_TRUE(root->has("ConnHeadsets"));
  EXPECT_EQ(root->getArray("ConnHeadsets")->size(), 0u);
  UIHeadsetDetails::GetCombinedJsonText({{"H1", false, "i1"}}, text);
  EXPECT_EQ(parse(text)->getArray("ConnHeadsets")->getObject(0)->getValue<std::string>("DualSoftphoneSupport"), "NO");
}

TEST(UiRecords, ParseReadsOnlyTheNameAndKeepsItWhenMissing) {
  UISoftphonepDetails softphone("Old", "", "1", "V");
  EXPECT_FALSE(softphone.Parse(parse(R"({"SPVersion":"2"})")));
  EXPECT_FALSE(softphone.Parse(Poco::SharedPtr<Poco::JSON::Object>()));
  EXPECT_EQ(softphone.name(), "Old");
  EXPECT_TRUE(softphone.Parse(parse(R"({"SPName":"Zoom","SPVersion":"2"})")));
  EXPECT_EQ(softphone.name(), "Zoom");
  // The JSON said "2", yet the version stays "1".
  EXPECT_EQ(softphone.version(), "1");

  UIHeadsetDetails headset("Old", true, "i");
  // The number 42 is converted to the text "42", while the "NO" beside it is ignored and the flag
  // stays true.
  EXPECT_TRUE(headset.Parse(parse(R"({"HSName":42,"DualSoftphoneSupport":"NO"})")));
  EXPECT_EQ(headset.name(), "42");
  EXPECT_TRUE(headset.dualSoftphoneSupport());
}

}  // namespace
