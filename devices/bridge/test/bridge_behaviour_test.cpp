// The bridge's behaviour around devices: the mute reminder on an injected clock, the
// connection registry, the logger adapter, configuration writes and their reasons, the
// pairing-list actions, and the firmware-update hand-over.
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <string_view>

#include "bridge/CDCIListener.h"
#include "bridge/CDevBridge.h"
#include "bridge/CMuteNotification.h"
#include "bridge/DCILogger.h"
#include "bridge/DCIUtil.h"
#include "bridge_test_support.h"
#include "dci/agent/feature_key_tables.h"
#include "dci/agent/setting_groups.h"

namespace ulvor::ulvorlink::testing {
namespace {

using dci::result_e;

// Reminder intervals that last until the test ends them.
class ManualClock {
 public:
  // The returned function captures this clock by pointer, so the clock must outlive the object
  // that sleeps with it. Each call is one interval: it notes the minutes asked for, then blocks
  // until the test releases it or a stop is requested.
  CMuteNotification::Sleeper sleeper() {
    return [this](std::chrono::minutes minutes, std::stop_token stop) {
      std::unique_lock lock(mutex_);
      waits_.push_back(static_cast<int>(minutes.count()));
      // The ticket is the interval's place in the order of beginning, counted from 1. The third
      // interval gets 3 and wakes once released_ is at least 3.
      const auto ticket = waits_.size();
      cv_.notify_all();
      // The overload with a stop token also returns when a stop is requested, so a timer can be
      // shut down without a release.
      cv_.wait(lock, stop, [&] { return released_ >= ticket; });
      ++finished_;
      cv_.notify_all();
    };
  }
  // Ends the first n intervals.
  void release(std::size_t n) {
    std::lock_guard lock(mutex_);
    // Set, not added: release(2) followed by release(3) frees one more interval, not three.
    released_ = n;
    cv_.notify_all();
  }
  // Returns when n sleepers are about to return. What the timer does after its sleep may still be
  // ahead, so the effects need a further wait.
  void waitForFinished(std::size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return finished_ >= n; });
  }
  // Ends the intervals begun so far.
  void releaseAll() {
    std::lock_guard lock(mutex_);
    // Intervals that begin later get higher tickets and block again.
    released_ = waits_.size();
    cv_.notify_all();
  }
  // An interval begins on a thread other than the test's, so a test waits here before it reads
  // waits() or relies on the order of tickets.
  void waitForIntervals(std::size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return waits_.size() >= n; });
  }
  std::vector<int> waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  std::mutex mutex_;
  // The plain std::condition_variable has no wait that takes a stop token.
  std::condition_variable_any cv_;
  std::vector<int> waits_;
  std::size_t released_ = 0;
  std::size_t finished_ = 0;
};

class BehaviourTest : public BridgeFixture {};

// Polls for an effect that has no signal of its own. It tries 2000 times with 1 ms between, so a
// failure takes at least two seconds, and then looks once more.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Follows one reminder object through several devices. Device "a" takes tickets 1 to 3 in the
// first half, which is why the clock is released by number there. The clock is declared first and
// so is destroyed after the object that uses it.
TEST_F(BehaviourTest, MuteReminderSequences) {
  ManualClock clock;
  CMuteNotification mute(clock.sleeper());
  const auto fiveMinutes = configsText({{"Mute_Notification_Airoha", "Mute_Notification_Visual_Only_Airoha"},
                                        {"Mute_Interval_Airoha", "Mute_Interval_five_min_Airoha"}});
  const auto speaking = configsText({{"Mute_Notification_Trennic", "Mute_Notification_Enabled_Trennic"},
                                     {"Mute_Notification_Interval_Trennic", "When_I_start_speaking"}});
  std::string text;
  // A 5-minute interval: reminded once, then quiet until the interval ends.
  EXPECT_TRUE(mute.onMuteStateChange("a", fiveMinutes, "MUTED", text));
  EXPECT_EQ(text, R"({"AudioOnly":false})");
  // The reminder returns before its interval has begun, so reading waits() at once could find it
  // empty.
  clock.waitForIntervals(1);
  EXPECT_EQ(clock.waits(), std::vector<int>{5});
  // Both spellings are refused while the interval runs, and no second interval is begun.
  EXPECT_FALSE(mute.onMuteStateChange("a", fiveMinutes, "MUTED", text));
  EXPECT_FALSE(mute.onMuteStateChange("a", fiveMinutes, "muted", text));
  clock.releaseAll();
  // The running mark is cleared after the sleeper returns, so the test polls for it instead of
  // checking at once.
  ASSERT_TRUE(eventually([&] { return !mute.isTimerRunning("a"); }));
  EXPECT_TRUE(mute.onMuteStateChange("a", fiveMinutes, "MUTED", text));
  // The second interval must have its ticket before the third begins. Otherwise the two could swap
  // numbers and release(2) would end the wrong one.
  clock.waitForIntervals(2);
  // An unmute ends the interval; the old timer, still waiting, never clears the newer one.
  EXPECT_FALSE(mute.onMuteStateChange("a", fiveMinutes, "UNMUTED", text));
  EXPECT_TRUE(mute.onMuteStateChange("a", fiveMinutes, "MUTED", text));
  clock.waitForIntervals(3);
  // The second interval ends: its timer finds a newer mark and leaves it.
  clock.release(2);
  clock.waitForFinished(2);
  // Gives the outdated timer time to act after its sleep. Without the pause the next check could
  // pass merely because that timer had not got there yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(mute.isTimerRunning("a"));
  EXPECT_FALSE(mute.onMuteStateChange("a", fiveMinutes, "MUTED", text));
  // The newest one's end clears it.
  clock.release(3);
  ASSERT_TRUE(eventually([&] { return !mute.isTimerRunning("a"); }));
  // Reminding when the user starts speaking reminds on every mute, with audio.
  EXPECT_TRUE(mute.onMuteStateChange("b", speaking, "MUTED", text));
  EXPECT_EQ(text, R"({"AudioOnly":true})");
  // The same mute again right away still reminds, so no interval holds this mode back.
  EXPECT_TRUE(mute.onMuteStateChange("b", speaking, "MUTED", text));
  // A status change other than "In a call" ends the interval too.
  EXPECT_TRUE(mute.onMuteStateChange("c", fiveMinutes, "MUTED", text));
  // Stands in for the status change: with the mark gone, the next mute reminds although the
  // interval has not been released.
  mute.setTimerRunning("c", false);
  EXPECT_TRUE(mute.onMuteStateChange("c", fiveMinutes, "MUTED", text));
  // Off, no interval, an empty interval: no reminder.
  EXPECT_FALSE(mute.onMuteStateChange("d", configsText({{"Mute_Notification_Hestrel", "Mute_Notification_OFF_Hestrel"},
                                                          {"Mute_Interval_Hestrel", "Mute_Interval_one_min_Hestrel"}}),
                                      "MUTED", text));
  EXPECT_TRUE(logged(kLogInfo, "mute notification is Disabled "));
  EXPECT_FALSE(mute.onMuteStateChange("d", configsText({{"Mute_Notification_Hestrel", "Mute_Notification_Visual_and_Audio_Hestrel"}}),
                                      "MUTED", text));
  EXPECT_FALSE(mute.onMuteStateChange(
      "d", configsText({{"Mute_Notification_Hestrel", "Mute_Notification_Visual_and_Audio_Hestrel"}, {"Mute_Interval_Hestrel", ""}}),
      "MUTED", text));
  // Lets the timers still waiting return before the reminder object, and then the clock, are
  // destroyed.
  clock.releaseAll();
}

// One headset is registered over two connections. The USB device is added last and still wins, so
// the choice depends on the connection class and not on the order of adding.
TEST_F(BehaviourTest, RegistryPrefersTheMostDirectConnection) {
  auto registry = dciDeviceDetails::getInstance();
  auto bt = std::make_shared<TestDevice>();
  bt->connection = dci::device_connection_e::BluetoothClassic;
  auto usb = std::make_shared<TestDevice>();
  auto btInfo = std::make_shared<DCIDeviceInfo>();
  btInfo->device = bt;
  auto usbInfo = std::make_shared<DCIDeviceInfo>();
  usbInfo->device = usb;
  EXPECT_TRUE(registry->AddDeviceEvents(bt, btInfo, "SN1"));
  // The same device object under the same serial is a duplicate. The USB device below is accepted
  // under that serial because it is another object.
  EXPECT_FALSE(registry->AddDeviceEvents(bt, btInfo, "SN1"));
  EXPECT_FALSE(registry->AddDeviceEvents(usb, usbInfo, ""));
  EXPECT_TRUE(registry->AddDeviceEvents(usb, usbInfo, "SN1"));
  EXPECT_EQ(registry->getDeviceInfoBySerialNum("SN1"), usbInfo);
  EXPECT_EQ(btInfo->sessionId.size(), 32u);
  // The serial and a 13-digit time make 16 characters, which leaves 16 zeros in front to reach 32.
  EXPECT_EQ(btInfo->sessionId.substr(0, 16), std::string(16, '0'));
  EXPECT_EQ(btInfo->sessionId.substr(16, 3), "SN1");
  EXPECT_EQ(registry->getDeviceSerialNum(bt), "SN1");
  // False because the Bluetooth connection remains under the serial. The removal itself took
  // place, as the next lookup shows.
  EXPECT_FALSE(registry->RemoveDeviceEvents(usb, "SN1"));
  EXPECT_EQ(registry->getDeviceInfoBySerialNum("SN1"), btInfo);
  EXPECT_TRUE(registry->RemoveDeviceEvents(bt, "SN1"));
  // An empty serial asks for all devices, so this also needs the registry to hold no connection
  // from elsewhere.
  EXPECT_EQ(registry->getDeviceConnectionDetails({}, nullptr, true), "");
  // Refresh values travel only in their selector's alternative.
  registry->setDeviceRefreshInfo(bt, std::make_shared<DeviceRefreshInfo>());
  // The bool lands in alternative 0, which this selector does not accept, so the value read back
  // is still 0.
  registry->setRefreshValue(bt, kBackgroundDownload, true);
  EXPECT_EQ(std::get<2>(registry->getRefreshValue(bt, kBackgroundDownload)), 0);
  registry->setRefreshValue(bt, kBackgroundDownload, RefreshValue(std::in_place_index<2>, 1));
  EXPECT_EQ(std::get<2>(registry->getRefreshValue(bt, kBackgroundDownload)), 1);
  EXPECT_EQ(registry->getRefreshValue(bt, 4).index(), 0u);
}

// Places for devices where a device gone gives its place to the next one made: two devices,
// the first gone before the second is made, live at one address.
class DevicePlaces {
 public:
  // The allocator shares ownership of the places, so they last until the last block is given back,
  // even when a weak reference outlives the test's own pointer.
  template <class T>
  struct allocator {
    using value_type = T;
    explicit allocator(std::shared_ptr<DevicePlaces> p) : places(std::move(p)) {}
    // std::allocate_shared does not allocate a T but a block of its own type that also holds the
    // counters. It converts the allocator to that type, which needs this constructor.
    template <class U>
    allocator(const allocator<U>& other) : places(other.places) {}
    T* allocate(std::size_t n) { return static_cast<T*>(places->take(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) { places->give(p); }
    // Allocators are equal when they use the same places, because memory taken through one may be
    // given back through the other.
    template <class U>
    bool operator==(const allocator<U>& other) const { return places == other.places; }
    std::shared_ptr<DevicePlaces> places;
  };

  // Object and counters share one block, so a place becomes free only when the last weak reference
  // is gone as well. A weak key therefore keeps the address from being used again, while a plain
  // pointer used as a key would not.
  static std::shared_ptr<TestDevice> make(const std::shared_ptr<DevicePlaces>& places) {
    return std::allocate_shared<TestDevice>(allocator<TestDevice>(places));
  }

 private:
  // Room for one device together with its counters. A larger block throws in take instead of
  // overrunning the place.
  static constexpr std::size_t kBytes = 16384;
  // The bytes are the first member, so they start at the aligned address of the place and suit any
  // ordinary type.
  struct alignas(std::max_align_t) place_t {
    std::byte bytes[kBytes];
    bool taken = false;
  };
  void* take(std::size_t bytes) {
    if (bytes > kBytes) throw std::bad_alloc();
    // Always searches from the front, so a place just given back is the next one handed out as
    // long as no earlier one is free. That is what brings two devices to the same address.
    for (auto& p : places_) {
      if (!p.taken) {
        p.taken = true;
        return p.bytes;
      }
    }
    throw std::bad_alloc();
  }
  void give(void* at) {
    for (auto& p : places_)
      if (p.bytes == at) p.taken = false;
  }
  // Three places leave room for the second device even if something still holds the memory of the
  // first.
  std::array<place_t, 3> places_;
};

// A device that goes without its removal being told leaves what the registry and the
// listener remember of it behind; a device made later at its address takes none of it.
TEST_F(BehaviourTest, WhatAGoneDeviceLeftBehindIsNotTakenByOneAtItsAddress) {
  // Declared before the devices and shared with their allocators, so memory can still be given
  // back whenever the last reference to a device goes.
  const auto places = std::make_shared<DevicePlaces>();
  auto agent = std::make_shared<RecordingAgentListeners>();
  auto listener = std::make_shared<CDCIListener>(agent, agent);
  const auto registry = dciDeviceDetails::getInstance();
  {
    // The device goes at the end of this block. Neither removeDeviceRefreshInfo nor a removal
    // event is called for it, so the registry gets no chance to tidy up beforehand.
    auto gone = DevicePlaces::make(places);
    auto record = std::make_shared<DeviceRefreshInfo>();
    // A value other than the default, kept in alternative 1. If the next device took over this
    // record, the read below would answer with index 1 instead of 0.
    record->backgroundTransferFailed = 1;
    registry->setDeviceRefreshInfo(gone, record);
    dci::update_status_t waiting;
    waiting.result = result_e::Success;
    // An update that waits for the device to be idle gives the listener a reason to remember it
    // after the component is done.
    waiting.status = dci::fw_update_status_e::WillActivateWhenIdle;
    waiting.component_type = dci::component_type_e::HeadsetFirmware;
    listener->component_update_complete(gone, waiting);
  }
  // Made at the gone device's address unless something still holds that device's memory.
  auto next = DevicePlaces::make(places);
  // Index 0 is the answer for a device without a record.
  EXPECT_EQ(registry->getRefreshValue(next, kBackgroundTransferFailed).index(), 0u);
  // Drops the notifications of the first device, so the start found below can only come from the
  // second.
  agent->clear();
  listener->update_started(next, dci::update_status_t{});
  const auto calls = agent->calls();
  // Only the beginning of the entry is compared, so the rest of the notification may change
  // without breaking this test.
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& c) { return c.starts_with("fw:10:"); }))
      << "the update's start was not told";
}

// A connection recorded without its device is reported with no connection.
TEST_F(BehaviourTest, AConnectionWithoutItsDeviceIsReportedWithoutOne) {
  auto registry = dciDeviceDetails::getInstance();
  auto device = std::make_shared<TestDevice>();
  // The device is passed but the record's own device stays empty. The registry stores it as it is,
  // and the report below reads the record, not the argument.
  ASSERT_TRUE(registry->AddDeviceEvents(device, std::make_shared<DCIDeviceInfo>(), "SN2"));
  const auto sessions = web::json::value::parse(registry->getDeviceConnectionDetails("SN2", nullptr, true));
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions.at(0).at("ConnectionType").at(0).at("Type").as_string(), "Unknown");
  // Without a device the vendor is 0, written as text like every vendor in the report.
  EXPECT_EQ(sessions.at(0).at("IDVendor").as_string(), "0");
}

// The adapter's own level is set to None and all three messages still arrive, so set_level does
// not filter here. A critical message is written at the exception level.
TEST_F(BehaviourTest, LoggerAdapterWritesAtTheHubLevel) {
  DCILogger logger(dci::Logger::warning_level_e::All);
  logger.set_level(dci::Logger::warning_level_e::None);
  // The two escaped bytes are one UTF-8 character and must come through the formatting unchanged.
  logger.info("[%s]: %s", "ctx", "h\xC3\xA9llo");
  logger.critical("[%s]: %s", "c", "x");
  logger.error("%s", "");
  ASSERT_EQ(logs->lines().size(), 3u);
  EXPECT_EQ(logs->lines()[0].level, kLogInfo);
  EXPECT_EQ(logs->lines()[0].context, "DCILogger::message");
  EXPECT_EQ(logs->lines()[0].text, "DCILog : [ctx]: h\xC3\xA9llo");
  EXPECT_EQ(logs->lines()[1].level, kLogException);
  EXPECT_EQ(logs->lines()[2].level, kLogError);
  // An empty message still gives a line that consists of the prefix alone.
  EXPECT_EQ(logs->lines()[2].text, "DCILog : ");
  // A number outside the levels with a hub counterpart is answered with -1 instead of being mapped
  // to a neighbour.
  EXPECT_EQ(DCILogger::hubLevel(static_cast<dci::Logger::warning_level_e>(7)), -1);
}

// Gives each test a bridge whose two callbacks go to one recorder, and one connected device. The
// callbacks are set before the device connects, and the base fixture is set up before anything
// here is made.
class ConfigurationTest : public BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    agent = std::make_shared<RecordingAgentListeners>();
    bridge = std::make_shared<CDevBridge>();
    bridge->SetCallbacks(agent, agent);
    device = std::make_shared<TestDevice>();
    connect(device);
  }
  // Turns a setting key into the device's feature code. A key without one gives 0, so tests that
  // depend on a key first assert that its code is not 0.
  static dci::device_feature_e feature(const char* key) {
    return static_cast<dci::device_feature_e>(feature_code_of_key(key));
  }
  static dci::feature_value_e value(const char* key) {
    return static_cast<dci::feature_value_e>(value_code_of_key(key));
  }
  DeviceConfiguration request(const std::string& name, const std::string& v) {
    DeviceConfiguration c;
    c.FeatureName = name;
    c.FeatureValue = v;
    return c;
  }
  std::shared_ptr<RecordingAgentListeners> agent;
  std::shared_ptr<CDevBridge> bridge;
  std::shared_ptr<TestDevice> device;
};

// One request fails on the device, one names no known setting and one succeeds. The answer must
// name both failures by kind and still carry the headset with the successful change.
TEST_F(ConfigurationTest, ConfigurationSetNamesItsFailuresAndKeepsTheOthers) {
  const auto sidetone = feature("Sidetone_Lomvast");
  const auto limiter = feature("Audio_Limiter_Lomvast");
  // Unknown keys would share code 0, and the two settings would then overwrite each other in the
  // scripted device.
  ASSERT_NE(static_cast<int>(sidetone), 0);
  ASSERT_NE(static_cast<int>(limiter), 0);
  ASSERT_NE(static_cast<int>(value("EU_US_Limiter_Lomvast")), 0);
  ASSERT_NE(static_cast<int>(value("Audio_Limiter_OFF_Lomvast")), 0);
  device->settings->values[limiter] = value("Audio_Limiter_OFF_Lomvast");
  device->settings->values[sidetone] = dci::volume_level_t{};
  // The device refuses the write of this one feature. The limiter has no such entry and is written
  // normally.
  device->settings->writeFailures[sidetone] = result_e::CommandRetry;
  auto headset = headsetOf(device, configsText({{"Audio_Limiter_Lomvast", "Audio_Limiter_OFF_Lomvast"},
                                                {"Sidetone_Lomvast", "10"}}));
  const auto answer = bridge->SetDeviceConfiguration(
      headset,
      {request("Sidetone_Lomvast", "40"), request("No_Such_Setting", "x"),
       request("Audio_Limiter_Lomvast", "EU_US_Limiter_Lomvast")},
      2);
  const auto v = web::json::value::parse(answer);
  // Failures are grouped by kind: the unsupported setting comes first although the sidetone was
  // requested before it.
  EXPECT_EQ(v.at("Reason").as_string(), "Feature_Not_Supported : No_Such_Setting ; Unable_To_Set : Sidetone_Lomvast");
  ASSERT_FALSE(v.at("HeadSet").as_string().empty());
  // The limiter was written and read back into the headset's configurations.
  EXPECT_EQ(std::get<dci::feature_value_e>(device->settings->values[limiter]), value("EU_US_Limiter_Lomvast"));
  const auto configs = DeviceConfiguration::ConvertJsonInConfiguration(web::json::value::parse(headset->configs));
  // The failed sidetone keeps its record too, so the headset still has both.
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_EQ(configs[0].FeatureValue, "NA");  // the product table names no value key for it
  // Request kind 1 leaves unsupported features out of the reason.
  device->settings->writeFailures[sidetone] = result_e::FeatureUnsupported;
  const auto quiet = bridge->SetDeviceConfiguration(headset, {request("Sidetone_Lomvast", "40")}, 1);
  EXPECT_EQ(web::json::value::parse(quiet).at("Reason").as_string(), "");
}

// Covers a device in a state that takes no settings and one that is not in the registry. Both give
// an empty answer, and the first must also leave the headset's configurations as they were.
TEST_F(ConfigurationTest, NothingIsWrittenToADeviceThatCannotTakeSettings) {
  device->state = dci::device_state_e::Maintenance;
  auto headset = headsetOf(device, "[]");
  EXPECT_EQ(bridge->SetDeviceConfiguration(headset, {request("Audio_Limiter_Lomvast", "EU_US_Limiter_Lomvast")}, 2), "");
  EXPECT_TRUE(device->settings->writes.empty());
  EXPECT_EQ(headset->configs, "[]");
  auto unknown = headsetOf(device);
  // The registry has no record under this serial, so the bridge finds no device to write to.
  unknown->device->serialNo = "not-connected";
  EXPECT_EQ(bridge->SetDeviceConfiguration(unknown, {}, 2), "");
  EXPECT_EQ(bridge->ApplyConfig(unknown, "Audio_Limiter_Lomvast", "EU_US_Limiter_Lomvast"), kGenericFailure);
  EXPECT_TRUE(logged(kLogError, "DCIDeviceInfo is nullptr"));
}

TEST_F(ConfigurationTest, PairingActionsGoToTheDevicesPairingList) {
  device->withBluetooth = true;
  // Addresses are held as six bytes and written as lower-case hex pairs with colons: 0x1A becomes
  // "1a".
  device->bluetooth->list.devices = {{"phone", {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, false},
                                     {"pc", {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, true}};
  auto headset = headsetOf(device, configsText({{"Pairing_List_Handling_Duplex_BT", ""}}));
  // These keys are actions, not values, so the value is empty. The list of calls at the end shows
  // what each one became.
  EXPECT_EQ(bridge->ApplyConfig(headset, "Enable_Pairing_Mode_Airoha", ""), 0);
  EXPECT_EQ(bridge->ApplyConfig(headset, "Clear_Paired_List_Valtrek", ""), 0);
  EXPECT_EQ(bridge->ApplyConfig(headset, "Clear_Pairing_MMI_Duplex_BT", ""), 0);
  EXPECT_EQ(bridge->ApplyConfig(headset, "Pairing_List_Handling_Duplex_BT",
                                R"({"OpCode":"DELETE","BdAddr":"02:1a:2b:3c:4d:5e"})"),
            0);
  // The two malformed requests, one with an unusable operation and address and one with a number
  // as operation, must fail without reaching the device.
  EXPECT_EQ(bridge->ApplyConfig(headset, "Pairing_List_Handling_Duplex_BT", R"({"OpCode":"lock","BdAddr":"x"})"),
            kGenericFailure);
  EXPECT_EQ(bridge->ApplyConfig(headset, "Pairing_List_Handling_Duplex_BT", R"({"OpCode":7})"), kGenericFailure);
  // The exact list proves the order as well as the absence of the two refused requests.
  EXPECT_EQ(device->bluetooth->calls,
            (std::vector<std::string>{"pairing", "clear:all", "clear:unlocked", "delete:02:1a:2b:3c:4d:5e"}));
  EXPECT_TRUE(logged(kLogInfo, "Clear pairing list status0"));
  EXPECT_TRUE(logged(kLogInfo, "Action:DELETE Bdaddr:02:1a:2b:3c:4d:5e"));
  EXPECT_TRUE(device->settings->writes.empty());
}

// The device is given no values for these settings, so the first answer comes from the headset's
// stored configurations.
TEST_F(ConfigurationTest, AgentKeptSettingsAreReadFromTheHeadsetAndABusylightOffHasNoLevel) {
  auto headset = headsetOf(device, configsText({{"Busy_Light_Trennic", "Busy_Light_Disabled_Trennic"},
                                                {"Busy_Light_Integration_Level_Trennic", "Busy_Light_Level_2_Trennic"}}));
  const auto configs =
      bridge->getDeviceConfig(headset, {"Busy_Light_Trennic", "Busy_Light_Integration_Level_Trennic", "No_Such_Setting"});
  ASSERT_EQ(configs.size(), 3u);
  EXPECT_EQ(configs[0].FeatureValue, "Busy_Light_Disabled_Trennic");
  // The record holds level 2, but the light is disabled, so the level is reported as "NA". The
  // unknown setting below also reads "NA" and keeps its place in the answer.
  EXPECT_EQ(configs[1].FeatureValue, "NA");
  EXPECT_EQ(configs[2].FeatureValue, "NA");
  EXPECT_TRUE(logged(kLogInfo, "Busylight integration settings found. Setting value to NA"));
}

// The settings the agent keeps itself have no lock state on the device, even where the
// device has a lockable, locked feature of the same code: their records say NotLockable
// for both lock kinds and the device is asked for no lock. Without Bluetooth the ones
// that clear the paired list read "NA".
TEST_F(ConfigurationTest, AgentKeptSettingsAreNotLockableWhateverTheDeviceLocks) {
  struct Row {
    const char* key;
    bool clearsPairedList;
  };
  // clang-format off
  const Row rows[] = {
      {"Enable_Pairing_Mode_Lomvast", false},
      {"Enable_Pairing_Mode_Valtrek", false},
      {"Enable_Pairing_Mode_Airoha",  false},
      {"Clear_Paired_List_Lomvast",   true},
      {"Clear_Paired_List_Valtrek",   true},
      {"Clear_Paired_List_Airoha",    true},
      {"Clear_Pairing_List_Hestrel",  true},
      {"Clear_Pairing_List_Dunmarl",  true},
      {"Factory_Reset_Hestrel",       false},
      {"Factory_Reset_Dunmarl",       false},
  };
  // clang-format on
  std::set<std::string_view> coded;
  // Keys without a feature code are left out, since no device feature could be confused with them.
  // Taking the set from the product's own key list makes this test fail when a key is added
  // without a row.
  for (const auto key : ActionSettingKeys)
    if (feature_code_of_key(key) != 0) coded.insert(key);
  std::set<std::string_view> listed;
  for (const auto& r : rows) listed.insert(r.key);
  ASSERT_EQ(listed, coded) << "every agent-kept setting with a device feature code has a row";

  // Ten rows with two lock kinds, each with and without Bluetooth, give 40 rounds. The trace names
  // the round that failed.
  for (const auto& r : rows) {
    for (const auto kind : {dci::lock_mode_user, dci::lock_mode_tenant}) {
      for (const bool bluetooth : {true, false}) {
        SCOPED_TRACE(std::string(r.key) + " lock kind " + std::to_string(kind) + (bluetooth ? " with" : " without") +
                     " Bluetooth");
        dci::feature_properties_t lockable;
        lockable.lock_mode = kind;
        device->settings->properties[feature(r.key)] = lockable;
        // The device would answer "locked" if it were asked, so NotLockable can only come from the
        // bridge's own rule.
        device->settings->locked[feature(r.key)] = true;
        device->withBluetooth = bluetooth;
        // Cleared in each round so that the search for a lock message below sees only this round's
        // lines.
        logs->clear();
        const auto configs = bridge->getDeviceConfig(headsetOf(device), {r.key});
        ASSERT_EQ(configs.size(), 1u);
        // Compares two truth values: the setting must read "NA" in exactly the rounds where it
        // clears the list and Bluetooth is missing, and must not in the others.
        EXPECT_EQ(configs[0].FeatureValue == "NA", r.clearsPairedList && !bluetooth);
        EXPECT_EQ(configs[0].lockState, LockState::NotLockable);
        EXPECT_EQ(configs[0].MMIlockState, LockState::NotLockable);
        EXPECT_FALSE(loggedContaining(std::string(r.key) + " lock status is")) << "a lock state was read";
      }
    }
  }
}

// Reads two Bluetooth settings whose shown values are built by the bridge: the pairing list
// becomes JSON text, and the lock of a device control becomes the value of a setting.
TEST_F(ConfigurationTest, PairingListAndControlLocksReadAsTheAgentShowsThem) {
  device->withBluetooth = true;
  device->bluetooth->list.devices = {{"phone", {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, true}};
  const auto mmi = feature("Clear_Pairing_MMI_Duplex_BT");
  ASSERT_NE(static_cast<int>(mmi), 0);
  dci::feature_properties_t lockable;
  lockable.lock_mode = dci::lock_mode_user;
  device->settings->properties[mmi] = lockable;
  device->settings->locked[mmi] = true;
  auto headset = headsetOf(device);
  const auto configs = bridge->getDeviceConfig(headset, {"Pairing_List_Handling_Duplex_BT", "Clear_Pairing_MMI_Duplex_BT"});
  ASSERT_EQ(configs.size(), 2u);
  // The list is itself JSON text inside a JSON string, hence the escaped quotes. A reader has to
  // parse twice.
  EXPECT_EQ(configs[0].FeatureValue,
            R"({"List":"[{\"BdAddr\":\"02:1a:2b:3c:4d:5e\",\"IsLocked\":true,\"RemoteName\":\"phone\"}]","LockSupport":true})");
  // The locked control reads as "Disabled" and its record says Locked as well.
  EXPECT_EQ(configs[1].FeatureValue, "Clear_Pairing_MMI_Disabled_Duplex_BT");
  EXPECT_EQ(configs[1].lockState, LockState::Locked);
}

// The text "-5" reaches the device as the number -5 on the relative pan feature. Text that is not
// a number must fail without an exception leaving the bridge.
TEST_F(ConfigurationTest, PanAndTiltAreRelativeCameraMoves) {
  device->settings->values[dci::device_feature_e::PanRelative] = dci::video_value_t{};
  EXPECT_EQ(bridge->ApplyPanTiltConfig(device->serial, "Pan", "-5"), 0);
  ASSERT_EQ(device->settings->writes.size(), 1u);
  EXPECT_EQ(device->settings->writes[0].feature, dci::device_feature_e::PanRelative);
  EXPECT_EQ(std::get<dci::video_value_t>(device->settings->writes[0].value), (dci::video_value_t{-5, false}));
  EXPECT_EQ(bridge->ApplyPanTiltConfig(device->serial, "Pan", "left"), kGenericFailure);
  // The logged text is that of the exception std::stoi throws, so this line depends on the wording
  // of the standard library.
  EXPECT_TRUE(logged(kLogException, "stoi"));
}

// The arrow controls the agent shows on a camera's zoom settings: four one-member objects
// whose value is the JSON text of the move.
void expectPanTiltControls(const std::string& properties) {
  // Parses the controls and then checks the exact text as well, because the parsed form would hide
  // a change in member order, escaping or blanks.
  const auto controls = web::json::value::parse(properties);
  ASSERT_TRUE(controls.is_array());
  ASSERT_EQ(controls.size(), 4u);
  const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
      {"Up", "Tilt", "5"}, {"Right", "Pan", "5"}, {"Down", "Tilt", "-5"}, {"Left", "Pan", "-5"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [key, action, value] = expected[i];
    const auto& entry = controls.at(i).as_object();
    ASSERT_EQ(entry.size(), 1u) << key;
    const auto move = web::json::value::parse(entry.at(key).as_string());
    EXPECT_EQ(move.at("Action").as_string(), action) << key;
    EXPECT_EQ(move.at("Value").as_string(), value) << key;
  }
  // Action before Value, inner quotes escaped, no blanks.
  EXPECT_EQ(properties.rfind(R"([{"Up":"{\"Action\":\"Tilt\",\"Value\":\"5\"}"},)", 0), 0u);
  // The entries take 46, 48, 49 and 48 characters, 191 together. Three commas and two brackets
  // make 196.
  EXPECT_EQ(properties.size(), 196u);
  EXPECT_EQ(properties.find(' '), std::string::npos);
}

// Three zoom settings read from two device features. The factor shows the controls instead of its
// range, the absolute zoom keeps its range, and the preset is worked out from the absolute value.
TEST_F(ConfigurationTest, ZoomSettingsCarryTheArrowControls) {
  const auto zoom = feature("Zoom_Factor");
  const auto absolute = feature("Zoom_Absolute_Irvonne");
  ASSERT_NE(static_cast<int>(zoom), 0);
  dci::feature_properties_t ranged;
  ranged.range = dci::value_range_t{0, 13010, 1, 0, false};
  for (const auto f : {zoom, absolute}) {
    // For 6505 the preset reads as the default view. The value 5000 used further down matches no
    // preset and reads "Custom".
    device->settings->values[f] = dci::video_value_t{6505, false};
    device->settings->properties[f] = ranged;
  }
  auto headset = headsetOf(device);
  const auto configs =
      bridge->getDeviceConfig(headset, {"Zoom_Factor", "Zoom_Absolute_Irvonne", "Preset_Zoom_Irvonne"});
  ASSERT_EQ(configs.size(), 3u);
  expectPanTiltControls(configs[0].Properties);  // in place of its range
  EXPECT_EQ(configs[1].Properties, buildRangeProperties(*ranged.range));
  EXPECT_EQ(configs[2].FeatureValue, "Preset_Zoom_Defaultview_Irvonne");
  expectPanTiltControls(configs[2].Properties);
  // An unrecognised zoom keeps the controls; the other presets have none.
  device->settings->values[absolute] = dci::video_value_t{5000, false};
  const auto custom = bridge->getDeviceConfig(headset, {"Preset_Zoom_Irvonne", "Preset_Light_Irvonne"});
  ASSERT_EQ(custom.size(), 2u);
  EXPECT_EQ(custom[0].FeatureValue, "Custom");
  expectPanTiltControls(custom[0].Properties);
  // The light preset is asked for in the same call to show that the controls belong to zoom and
  // not to presets in general.
  EXPECT_EQ(custom[1].Properties, "");
}

// Checks that group, control type and options from the application settings are merged into
// records that leave the bridge, both when they are read and when a written value is stored.
TEST_F(ConfigurationTest, RecordsLeaveTheAdapterCompletedByTheApplicationSettings) {
  TempDir::write(root.path() / "Ulvor" / "Ulvorlink" / "appsettings.json", R"({
    "featureDetails": {"Zoom_Factor": {"FeatureGroupName": "Camera", "ControlType": "Arrows"},
                       "Preset_Zoom_Irvonne": {"FeatureGroupName": "Presets"},
                       "Voice_Prompt_Language_Lomvast": {"FeatureGroupName": "Language"}},
    "featureOptions": {"Voice_Prompt_Language_Lomvast": ["Voice_Prompt_English_Lomvast", "Voice_Prompt_German_Lomvast"]}
  })");
  // The file is written first and then reloaded, because the helper answers from the settings it
  // has loaded.
  AppSettingsFactory::getDataHelper()->reloadSettingsData();
  const auto zoom = feature("Zoom_Factor");
  const auto absolute = feature("Zoom_Absolute_Irvonne");
  for (const auto f : {zoom, absolute}) device->settings->values[f] = dci::video_value_t{6505, false};
  auto headset = headsetOf(device);
  const auto configs = bridge->getDeviceConfig(headset, {"Zoom_Factor", "Zoom_Absolute_Irvonne", "Preset_Zoom_Irvonne"});
  ASSERT_EQ(configs.size(), 3u);
  EXPECT_EQ(configs[0].FeatureGroupName, "Camera");
  EXPECT_EQ(configs[0].ControlType, "Arrows");
  expectPanTiltControls(configs[0].Properties);
  // The absolute zoom has no entry under featureDetails, so its group stays empty instead of
  // taking one from a neighbouring record.
  EXPECT_EQ(configs[1].FeatureGroupName, "");
  EXPECT_EQ(configs[2].FeatureGroupName, "Presets");
  EXPECT_EQ(configs[2].FeatureValue, "Preset_Zoom_Defaultview_Irvonne");

  // A language the device took replaces the headset's record by a completed one.
  headset->configs = configsText({{"Voice_Prompt_Language_Lomvast", "Voice_Prompt_English_Lomvast"}});
  // The stored record starts with only a name and a value. The group and the two options checked
  // below can therefore only come from the settings file.
  ASSERT_EQ(bridge->ApplyConfig(headset, "Voice_Prompt_Language_Lomvast", "Voice_Prompt_German_Lomvast"), 0);
  const auto stored = DeviceConfiguration::ConvertJsonInConfiguration(web::json::value::parse(headset->configs));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].FeatureValue, "Voice_Prompt_German_Lomvast");
  EXPECT_EQ(stored[0].FeatureGroupName, "Language");
  EXPECT_EQ(stored[0].Options.size(), 2u);
}

// The headset remembers English while the device answers German. After the refresh, both the short
// language code and the stored setting must follow the device.
TEST_F(ConfigurationTest, AfterAVoicePromptUpdateTheLanguageIsReadFromTheDevice) {
  auto headset = headsetOf(device, configsText({{"Voice_Prompt_Language_Lomvast", "Voice_Prompt_English_Lomvast"}}));
  headset->device->VpLanguage = "EN";
  // The product entry carries the headset's own id and name and lists the language setting, which
  // the refresh needs to rebuild the record.
  TempDir::write(root.path() / "Ulvor" / "Ulvorlink" / "appsettings.json",
                 R"({"products": [{"productId": )" + std::to_string(headset->device->productId) +
                     R"(, "productName": ")" + headset->device->deviceName +
                     R"(", "productKey": "Vp_Test", "features": ["Voice_Prompt_Language_Lomvast"]}],
                     "featureOptions": {"Voice_Prompt_Language_Lomvast":
                                        ["Voice_Prompt_English_Lomvast", "Voice_Prompt_German_Lomvast"]}})");
  AppSettingsFactory::getDataHelper()->reloadSettingsData();
  device->settings->values[dci::device_feature_e::CurrentLanguage] = dci::feature_value_e::GermanLanguage;
  EXPECT_EQ(bridge->refreshDeviceDetailsAfterVPUpdate(headset), 0);
  EXPECT_EQ(headset->device->VpLanguage, "DE");
  const auto stored = DeviceConfiguration::ConvertJsonInConfiguration(web::json::value::parse(headset->configs));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].FeatureValue, "Voice_Prompt_German_Lomvast");
  // A device that is gone leaves the record as it was.
  auto gone = headsetOf(device, headset->configs);
  // With no connection under this serial the refresh reports a failure, and the remembered "FR"
  // must stay.
  gone->device->serialNo = "not-connected";
  gone->device->VpLanguage = "FR";
  EXPECT_NE(bridge->refreshDeviceDetailsAfterVPUpdate(gone), 0);
  EXPECT_EQ(gone->device->VpLanguage, "FR");
}

// The remembered code, the stored record and the device's answer name three different languages,
// so each result shows which source was used.
TEST_F(ConfigurationTest, TheVoicePromptRecordIsRebuiltFromTheOldLanguageWhenTheNewOneCannotBeRead) {
  struct Case {
    const char* what;
    // When the read fails, the remembered "DE" stays and the record is rebuilt from it, turning
    // English into German.
    bool readThrows;
    // Without the setting in the product the code still follows the device and becomes "FR", but
    // the stored record is not rebuilt and stays English.
    bool productHasTheSetting;
    const char* languageAfter;
    const char* storedAfter;
  };
  const Case cases[] = {
      {"the read fails", true, true, "DE", "Voice_Prompt_German_Lomvast"},
      {"the product has no language setting", false, false, "FR", "Voice_Prompt_English_Lomvast"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto headset = headsetOf(device, configsText({{"Voice_Prompt_Language_Lomvast", "Voice_Prompt_English_Lomvast"}}));
    headset->device->VpLanguage = "DE";
    TempDir::write(root.path() / "Ulvor" / "Ulvorlink" / "appsettings.json",
                   R"({"products": [{"productId": )" + std::to_string(headset->device->productId) +
                       R"(, "productName": ")" + headset->device->deviceName +
                       R"(", "productKey": "Vp_Test", "features": [)" +
                       (c.productHasTheSetting ? R"("Voice_Prompt_Language_Lomvast")" : "") +
                       R"(]}], "featureOptions": {"Voice_Prompt_Language_Lomvast":
                                        ["Voice_Prompt_English_Lomvast", "Voice_Prompt_German_Lomvast"]}})");
    AppSettingsFactory::getDataHelper()->reloadSettingsData();
    // The device would answer French in both cases. Only the failing read keeps that answer from
    // arriving.
    device->settings->values[dci::device_feature_e::CurrentLanguage] = dci::feature_value_e::FrenchLanguage;
    if (c.readThrows) device->settings->readThrows = result_e::CommandRetry;
    EXPECT_EQ(bridge->refreshDeviceDetailsAfterVPUpdate(headset), 0);
    EXPECT_EQ(headset->device->VpLanguage, c.languageAfter);
    const auto stored = DeviceConfiguration::ConvertJsonInConfiguration(web::json::value::parse(headset->configs));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].FeatureValue, c.storedAfter);
    // The device is shared by the cases, so a failure left in place would make the second read
    // throw as well.
    device->settings->readThrows.reset();
  }
}

// Adds a scripted updater and the application's view of the device. The view carries the serial
// and the name of the connected device, so the bridge can find it by them.
class UpdateTest : public ConfigurationTest {
 protected:
  void SetUp() override {
    ConfigurationTest::SetUp();
    device->update = std::make_shared<ScriptedFirmwareUpdate>();
    app = std::make_shared<DeviceAdapter::AppDeviceInfo>();
    app->serialNo = device->serial;
    app->deviceName = device->productName;
  }
  std::shared_ptr<DeviceAdapter::AppDeviceInfo> app;
};

// The file handed over has to arrive as a bundle with one ringtone component that the device can
// ask for by type.
TEST_F(UpdateTest, RingtoneUpdateIsHandedOverWithItsFile) {
  FirmwareUpdateDetails details;
  details.filePath = (root.path() / "ring.bin").string();
  TempDir::write(details.filePath, "tone");
  std::string reason;
  EXPECT_TRUE(bridge->UpdateFirmware(app, "LocalRingtone", details, reason));
  // An assertion that ends the test, because the options and the bundle read below exist only
  // after a hand-over.
  ASSERT_EQ(device->update->handed, 1);
  EXPECT_TRUE(device->update->options->asynchronous);
  dci::component_t ringtone;
  ringtone.type = dci::component_type_e::Ringtone;
  EXPECT_TRUE(device->update->bundle->has_component(ringtone));
  // Starts with a value so that the empty version below proves the call wrote to it.
  std::string version = "x";
  EXPECT_TRUE(device->update->bundle->get_component_details(ringtone, {}, version));
  EXPECT_EQ(version, "");
  // The size is that of the file's text, "tone".
  EXPECT_EQ(device->update->bundle->get_component(ringtone)->size(), 4u);
}

// A refusal by result code and an exception must both come back as false. No file path is given,
// so the hand-over is reached without one.
TEST_F(UpdateTest, AFailedHandOverIsNoStartedUpdate) {
  FirmwareUpdateDetails details;
  std::string reason;
  device->update->handOverResult = result_e::UpdateAlreadyRunning;
  EXPECT_FALSE(bridge->UpdateFirmware(app, "LocalRingtone", details, reason));
  // Set back to success so that only the exception can make the second attempt fail.
  device->update->handOverResult = result_e::Success;
  device->update->throwOnHandOver = true;
  EXPECT_FALSE(bridge->UpdateFirmware(app, "LocalRingtone", details, reason));
  EXPECT_TRUE(loggedContaining("*** Device  Firmware update terminated due to a DCI exception: error: 10000message: "));
}

// Both states are turned away before the hand-over, which the count of 0 proves. As nothing was
// started, there is also nothing to stop.
TEST_F(UpdateTest, UnusableDevicesAreNotUpdated) {
  FirmwareUpdateDetails details;
  std::string reason;
  device->state = dci::device_state_e::LimitedFunctionality;
  EXPECT_FALSE(bridge->UpdateFirmware(app, "LocalRingtone", details, reason));
  EXPECT_TRUE(logged(kLogInfo, "Device has LimitedFunctionality - Ignore FW Update"));
  device->state = dci::device_state_e::Busy;
  EXPECT_FALSE(bridge->UpdateFirmware(app, "LocalRingtone", details, reason));
  EXPECT_EQ(device->update->handed, 0);
  EXPECT_FALSE(bridge->StopFirmwareUpdate());
  EXPECT_TRUE(logged(kLogWarn, " no firmware update in progress."));
}

TEST_F(UpdateTest, AManualReconnectIsRememberedWithoutItsFirstCharacter) {
  device->update->capabilities.requires_manual_reconnect = true;
  connect(device, {{dci::component_type_e::Ringtone, "x", 0x1395, 0x100, 0, "c", "1", true, true}});
  FirmwareUpdateDetails details;
  std::string reason;
  EXPECT_TRUE(bridge->UpdateFirmware(app, "LocalRingtone", details, reason));
  EXPECT_FALSE(bridge->reconnectRequired(device->serial));
  EXPECT_FALSE(bridge->reconnectRequired(device->serial.substr(1)));
  // The device takes another update after the first was handed over, with no reconnect in between.
  EXPECT_TRUE(bridge->UpdateFirmware(app, "LocalRingtone", details, reason));
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
