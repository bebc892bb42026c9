// The store of the UI clients' settings on a scratch folder: what a restart keeps, what a
// client's bad input leaves (nothing), and a damaged file at start.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "SdkHost/CoreSettingsStore.h"
#include "SdkTestSupport/RecordingLogHub.h"
#include "platform/sim/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace talv::callcontrol::sdk;

// The shipped busylight settings, as the store answers them.
const json kDefaults = json::parse(R"({
  "Idle":    {"Color": "#00FF00", "Pattern": "Steady"},
  "Ringing": {"Color": "#FF0000", "Pattern": "FastFlash", "Ringtone": 1, "Volume": 2},
  "InCall":  {"Color": "#FF0000", "Pattern": "Steady"},
  "OnHold":  {"Color": "#FFFF00", "Pattern": "SlowFlash"},
  "Muted":   {"Color": "#FF0000", "Pattern": "Breathing"}})");

// Both callbacks append tagged text to one list, so a single comparison checks which calls came,
// how many and in what order. An empty softphone name is recorded as the bare "softphone:".
class RecordingSink : public ICoreSettingsSink {
 public:
  void DefaultSoftphoneChanged(const std::string& softphoneName) override { calls.push_back("softphone:" + softphoneName); }
  void BusylightSettingsChanged(const std::string& settingsJson) override {
    // Parsing and dumping again removes differences in spacing and member order, so the entry can
    // be compared with the dump of an expected json object however the store formats its text.
    calls.push_back("busylight:" + json::parse(settingsJson).dump());
  }
  std::vector<std::string> calls;
};

// Reads bytes unchanged, so comparisons are exact. A file that cannot be opened gives the same
// empty string as an empty file.
std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The stream is a temporary, closed at the end of its statement, so the text is in the file before
// a store is loaded from it.
void writeFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The mask drops the file type bits and keeps the permission bits with setuid, setgid and sticky:
// a regular file's 0100600 becomes 0600. If stat fails, the test is marked failed and the zeroed
// struct gives 0.
mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  // Each call builds a new store over the same file, log and sink, which is how the tests play a
  // restart. Load itself reports to the sink, so a test interested in later changes clears the
  // recorded calls afterwards.
  std::unique_ptr<CoreSettingsStore> loaded() {
    auto store = std::make_unique<CoreSettingsStore>(file, log, sink);
    store->Load();
    return store;
  }

  // Must stay declared before the file path, which is built from it: members are initialised in
  // the order of their declaration.
  ulvor::platform::sim::TempFolder folder{"ulvor-sdk-settings"};
  // Below a folder the store makes itself, as under a fresh program-data folder.
  const fs::path file = folder.path() / "TALVSDK" / "SDKCore" / kCoreSettingsFileName;
  std::shared_ptr<sdk_test::RecordingLogHub> log = std::make_shared<sdk_test::RecordingLogHub>();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

// The inner block destroys the first store before the second one loads, so what the second answers
// can have come from the file alone.
TEST_F(SettingsStoreTest, ARestartKeepsWhatWasSetAndTellsTheCallSideAtLoad) {
  {
    auto store = loaded();
    EXPECT_EQ(json::parse(store->BusylightSettingsJson()), kDefaults);
    EXPECT_EQ(store->CallControl(), CallControlSettings{});
    EXPECT_FALSE(fs::exists(file));  // nothing is written until something is set
    // A change names just the members it alters. Ringing keeps its Pattern "FastFlash" and
    // Ringtone 1 while Color and Volume change, and the colour comes back in the lower case it was
    // given in.
    EXPECT_TRUE(store->SetBusylightSettings(R"({"Ringing":{"Color":"#0000ff","Volume":4},"Idle":{"Pattern":"Off"}})")
                    .accepted);
    EXPECT_TRUE(store->SetCallControl(std::string("Zoom Workplace"), true).accepted);
    EXPECT_TRUE(store->SetDeviceUpdates(R"({"DefaultDevice":"hid-1"})").accepted);
  }
  // The file and the folder the store made for it are open to their owner alone.
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(file.parent_path()), 0700u);

  // The first store reported its load and its changes to this same sink. Without the clear, the
  // exact list expected below would also hold those.
  sink->calls.clear();
  auto again = loaded();
  json wanted = kDefaults;
  wanted["Ringing"]["Color"] = "#0000ff";
  wanted["Ringing"]["Volume"] = 4;
  wanted["Idle"]["Pattern"] = "Off";
  EXPECT_EQ(json::parse(again->BusylightSettingsJson()), wanted);
  // The extra parentheses are needed: the preprocessor would otherwise split the braced list at
  // its commas into further macro arguments.
  EXPECT_EQ(again->CallControl(), (CallControlSettings{"Zoom Workplace", true, "hid-1"}));
  EXPECT_EQ(sink->calls, (std::vector<std::string>{"softphone:Zoom Workplace", "busylight:" + wanted.dump()}));
  EXPECT_EQ(log->count(talv_sdk::loghub::LOG_ERROR, ""), 0u);
}

// Six accepted changes give three calls. Setting a value it already has is accepted but not
// reported, and neither is a change that leaves the softphone alone.
TEST_F(SettingsStoreTest, TellsTheCallSideOfEachChangeOnce) {
  auto store = loaded();
  sink->calls.clear();
  EXPECT_TRUE(store->SetCallControl(std::string("Zoom"), std::nullopt).accepted);
  EXPECT_TRUE(store->SetCallControl(std::string("Zoom"), std::nullopt).accepted);  // no change
  EXPECT_TRUE(store->SetCallControl(std::nullopt, true).accepted);                 // not the softphone
  // An empty string is a value, meaning no default softphone, and is reported as a change from
  // "Zoom". std::nullopt means that the setting is left as it is.
  EXPECT_TRUE(store->SetCallControl(std::string(), std::nullopt).accepted);        // none
  EXPECT_TRUE(store->SetBusylightSettings(R"({"Muted":{"Color":"#123456"}})").accepted);
  EXPECT_TRUE(store->SetBusylightSettings(R"({"Muted":{"Color":"#123456"}})").accepted);  // no change
  json wanted = kDefaults;
  wanted["Muted"]["Color"] = "#123456";
  EXPECT_EQ(sink->calls, (std::vector<std::string>{"softphone:Zoom", "softphone:", "busylight:" + wanted.dump()}));
}

// One refused change. The text "-" of a "callcontrol" row stands for no softphone given, so that
// call asks for no change at all.
struct BadInput {
  const char* name;
  // Which change: "busylight", "device" or "callcontrol" (then `text` is the softphone).
  const char* kind;
  std::string text;
  std::string reason;  // the start of the answer's reason
};

class SettingsStoreBadInputTest : public SettingsStoreTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(SettingsStoreBadInputTest, IsRefusedWithItsReasonAndKeepsNothing) {
  const auto& c = GetParam();
  auto store = loaded();
  // Puts a file in place and a softphone that differs from the default, so the checks below can
  // tell settings left alone from settings reset. The test stops here if this fails, as there
  // would be nothing to compare with.
  ASSERT_TRUE(store->SetCallControl(std::string("Teams"), false).accepted);
  const auto fileBefore = fileText(file);
  sink->calls.clear();

  // As a std::string the kind is compared by its text; comparing the two char pointers would
  // compare addresses.
  const std::string kind = c.kind;
  SettingsAnswer answer;
  if (kind == "busylight") answer = store->SetBusylightSettings(c.text);
  else if (kind == "device") answer = store->SetDeviceUpdates(c.text);
  else answer = store->SetCallControl(c.text == "-" ? std::nullopt : std::optional<std::string>(c.text), std::nullopt);

  EXPECT_FALSE(answer.accepted);
  // Compares the start only, since a row may give just part of the reason, as those for text that
  // is not JSON do by stopping at the colon. A reason shorter than expected fails the comparison.
  EXPECT_EQ(answer.reason.substr(0, c.reason.size()), c.reason) << answer.reason;
  EXPECT_EQ(json::parse(store->BusylightSettingsJson()), kDefaults);
  EXPECT_EQ(store->CallControl(), (CallControlSettings{"Teams", false, ""}));
  EXPECT_EQ(fileText(file), fileBefore);
  EXPECT_TRUE(sink->calls.empty());
}

// Number rows sit just past a limit: Ringtone 4 where 3 is the highest, Volume 0 where 1 is the
// lowest, and texts of 256 + 1 = 257 characters. DeviceUnknown pairs a good DefaultDevice with an
// unknown member, and the good one must not be kept either. The names become part of the test
// names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    SdkHost, SettingsStoreBadInputTest,
    ::testing::Values(
        BadInput{"BusylightNotJson", "busylight", R"({"Idle":)", "The busylight settings are not JSON: "},
        BadInput{"BusylightArray", "busylight", R"([{"Idle":{}}])", "The busylight settings must be a JSON object"},
        BadInput{"BusylightText", "busylight", R"("Idle")", "The busylight settings must be a JSON object"},
        BadInput{"BusylightNoState", "busylight", "{}", "No busylight state given; known are Idle, Ringing, InCall"},
        BadInput{"UnknownState", "busylight", R"({"Away":{"Color":"#000000"}})", "Unknown busylight state \"Away\""},
        BadInput{"StateNotAnObject", "busylight", R"({"Idle":"#000000"})",
                 "The busylight state \"Idle\" must be a JSON object"},
        BadInput{"UnknownMember", "busylight", R"({"Idle":{"Colour":"#000000"}})",
                 "Unknown member \"Colour\" of \"Idle\""},
        BadInput{"RingtoneOutsideRinging", "busylight", R"({"InCall":{"Ringtone":1}})",
                 "Unknown member \"Ringtone\" of \"InCall\""},
        BadInput{"ColourByName", "busylight", R"({"Idle":{"Color":"red"}})",
                 "\"Color\" of \"Idle\" must be a colour written #RRGGBB"},
        BadInput{"ColourNotHex", "busylight", R"({"Idle":{"Color":"#GG0000"}})", "\"Color\" of \"Idle\" must be"},
        BadInput{"ColourTooLong", "busylight", R"({"Idle":{"Color":"#FF00000"}})", "\"Color\" of \"Idle\" must be"},
        BadInput{"UnknownPattern", "busylight", R"({"OnHold":{"Pattern":"Blink"}})",
                 "\"Pattern\" of \"OnHold\" must be one of Off, Steady, Breathing, FastFlash, SlowFlash"},
        BadInput{"RingtoneTooHigh", "busylight", R"({"Ringing":{"Ringtone":4}})",
                 "\"Ringtone\" of \"Ringing\" must be a whole number from 0 to 3"},
        BadInput{"RingtoneAsText", "busylight", R"({"Ringing":{"Ringtone":"1"}})", "\"Ringtone\" of \"Ringing\""},
        BadInput{"VolumeZero", "busylight", R"({"Ringing":{"Volume":0}})",
                 "\"Volume\" of \"Ringing\" must be a whole number from 1 to 4"},
        BadInput{"VolumeFraction", "busylight", R"({"Ringing":{"Volume":2.5}})", "\"Volume\" of \"Ringing\""},
        // The first state is good, the second is not: the whole change is refused.
        BadInput{"GoodThenBad", "busylight", R"({"Idle":{"Color":"#000000"},"Muted":{"Pattern":"Loud"}})",
                 "\"Pattern\" of \"Muted\""},
        BadInput{"DeviceNotJson", "device", "DefaultDevice=hid-1", "The device updates are not JSON: "},
        BadInput{"DeviceArray", "device", R"(["hid-1"])", "The device updates must be a JSON object"},
        BadInput{"DeviceNothing", "device", "{}", "No device update given"},
        BadInput{"DeviceUnknown", "device", R"({"DefaultDevice":"hid-1","Volume":3})", "Unknown device update \"Volume\""},
        BadInput{"DeviceNotText", "device", R"({"DefaultDevice":7})", "\"DefaultDevice\" must be a device instance id"},
        BadInput{"DeviceTooLong", "device", R"({"DefaultDevice":")" + std::string(kMaxSettingTextLength + 1, 'd') + "\"}",
                 "The default device's instance id is longer than 256 characters"},
        BadInput{"NothingToChange", "callcontrol", "-", "Nothing to change: "},
        BadInput{"SoftphoneTooLong", "callcontrol", std::string(kMaxSettingTextLength + 1, 's'),
                 "The default softphone's name is longer than 256 characters"}),
    [](const auto& info) { return std::string(info.param.name); });

// A whole file content, planted before the store starts.
struct DamagedFile {
  const char* name;
  std::string text;
};

class SettingsStoreDamagedFileTest : public SettingsStoreTest, public ::testing::WithParamInterface<DamagedFile> {};

// One bad part costs the whole file: in BadBusylight the call control part is good, yet "Zoom" is
// not taken over.
TEST_P(SettingsStoreDamagedFileTest, IsLoggedAndSetAsideAndTheDefaultsHold) {
  const auto& c = GetParam();
  writeFile(file, c.text);
  auto store = loaded();

  EXPECT_EQ(json::parse(store->BusylightSettingsJson()), kDefaults);
  EXPECT_EQ(store->CallControl(), CallControlSettings{});
  // The call side is told the shipped settings at load even when the file could not be used, the
  // softphone first.
  EXPECT_EQ(sink->calls, (std::vector<std::string>{"softphone:", "busylight:" + kDefaults.dump()}));
  EXPECT_FALSE(fs::exists(file));
  auto aside = file;
  // Appends to the file name itself; the / operator would have made a path below the file.
  aside += ".damaged";
  EXPECT_EQ(fileText(aside), c.text);
  // The expected text stops at the opening bracket, so it fits each row whatever cause follows.
  // The damage is logged once.
  EXPECT_EQ(log->count(talv_sdk::loghub::LOG_ERROR, "The settings file " + file.string() + " is damaged ("), 1u);

  // The next change writes a whole file again, which the next start reads.
  EXPECT_TRUE(store->SetCallControl(std::string("Zoom"), std::nullopt).accepted);
  // Read through a second store, because the first would answer from what it holds in memory.
  EXPECT_EQ(loaded()->CallControl().defaultSoftphone, "Zoom");
}

// A member without outer braces, to be spliced into a row's object, so that the rows using it have
// their damage elsewhere.
const std::string kGoodCallControl = R"("CallControl":{"DefaultSoftphone":"Zoom","AlwaysAudio":true,"DefaultDevice":""})";

// TooLarge is well-formed JSON whose filler alone is 70 * 1024 = 71,680 bytes, past the file's
// bound of 65,536. UnknownVersion differs from a version 1 file in its number.
INSTANTIATE_TEST_SUITE_P(
    SdkHost, SettingsStoreDamagedFileTest,
    ::testing::Values(
        DamagedFile{"Empty", ""},
        DamagedFile{"CutShort", R"({"Version":1,"CallControl":{"DefaultSoft)"},
        DamagedFile{"NotAnObject", "[1,2,3]"},
        DamagedFile{"UnknownVersion", R"({"Version":2,)" + kGoodCallControl + R"(,"Busylight":{}})"},
        DamagedFile{"NoCallControl", R"({"Version":1,"Busylight":{}})"},
        DamagedFile{"AlwaysAudioAsText", R"({"Version":1,"CallControl":{"DefaultSoftphone":"Zoom","AlwaysAudio":"yes",)"
                                         R"("DefaultDevice":""},"Busylight":{}})"},
        DamagedFile{"BadBusylight", R"({"Version":1,)" + kGoodCallControl + R"(,"Busylight":{"Idle":{"Color":"red"}}})"},
        DamagedFile{"NoBusylight", R"({"Version":1,)" + kGoodCallControl + "}"},
        DamagedFile{"TooLarge", R"({"Version":1,)" + kGoodCallControl + R"(,"Busylight":{"Idle":{"Color":"#000000"}},"x":")" +
                                    std::string(70 * 1024, 'x') + "\"}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsStoreTest, AFailedSaveKeepsNothingAndSaysSo) {
  // The settings folder's place is taken by a file: nothing can be saved there.
  writeFile(file.parent_path(), "in the way");
  auto store = loaded();
  // Both settings differ from the defaults, so the check of CallControl below would show either
  // one if it were kept after the failed save.
  const auto answer = store->SetCallControl(std::string("Zoom"), true);
  EXPECT_FALSE(answer.accepted);
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // reason begins with the text; the system's own cause may follow.
  EXPECT_EQ(answer.reason.rfind("The settings could not be saved: ", 0), 0u) << answer.reason;
  EXPECT_EQ(store->CallControl(), CallControlSettings{});
  EXPECT_FALSE(store->SetBusylightSettings(R"({"Idle":{"Color":"#000000"}})").accepted);
  EXPECT_EQ(json::parse(store->BusylightSettingsJson()), kDefaults);
  // These two calls come from the load. Neither failed change adds one, so the call side never
  // hears of a setting that was not saved.
  EXPECT_EQ(sink->calls, (std::vector<std::string>{"softphone:", "busylight:" + kDefaults.dump()}));
}

}  // namespace
