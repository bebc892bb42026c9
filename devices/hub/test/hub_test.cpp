// The device hub over the bridge: which bridge slot each hub operation drives, the
// enumeration that waits for another application, and that nothing a slot lets through
// reaches the agent.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "AgentRecords/DeviceRecords.h"
#include "AgentRecords/DeviceUpdateRequest.h"
#include "AgentRecords/FeatureConfig.h"
#include "DeviceHub/DeviceHubImpl.h"
#include "bridge_test_support.h"

namespace ulvor::ulvorlink::testing {
namespace {

// A bridge that records the slots it is asked for and, when told to, throws from all.
class RecordingBridge : public IDevBridge {
 public:
  // Slots that throw do so from inside hit, before anything below it runs, so a failing slot is
  // still listed in slots but leaves no recorded arguments and gives no answer.
  void SetCallbacks(std::shared_ptr<IAppDeviceListener>, std::shared_ptr<IAppUpdateListener>) override { hit("1"); }
  void ClearDeviceEntries(const std::string&) override { hit("2"); }
  bool UpdateFirmware(std::shared_ptr<DeviceAdapter::AppDeviceInfo>, const std::string&, const FirmwareUpdateDetails& d,
                      std::string&) override {
    hit("3");
    lastDetails = d;
    return true;
  }
  void StartTracking() override { hit("4"); }
  // The status decides how startDeviceHandling goes on: with the default 0 it continues to slot 4,
  // with 2 it leaves the enumeration pending, and with 1 it stops after slot 5.
  std::int32_t StartDeviceEnumerationTracker() override {
    hit("5");
    return enumeratorStatus;
  }
  std::string SetDeviceConfiguration(std::shared_ptr<CHeadsetInfo>, const std::vector<DeviceConfiguration>& r,
                                     std::int32_t kind) override {
    hit("6");
    lastKind = kind;
    lastRequests = r.size();
    return "result";
  }
  std::string ResetVideoDeviceConfiguration(std::shared_ptr<CHeadsetInfo>, const std::vector<std::string>&) override {
    hit("7");
    return {};
  }
  std::vector<DeviceConfiguration> getDeviceConfig(std::shared_ptr<CHeadsetInfo>, std::vector<std::string>) override {
    hit("8");
    return {};
  }
  std::int32_t ApplyConfig(std::shared_ptr<CHeadsetInfo>, const std::string&, const std::string&) override { return hit("9"); }
  std::int32_t ApplyPanTiltConfig(const std::string&, const std::string&, const std::string&) override { return hit("10"); }
  std::int32_t getDeviceStatus(const std::string&) override {
    hit("11");
    return 1;
  }
  // hit returns 0 whenever it returns at all, so comparing it with 0 makes a bool slot answer true
  // while still recording the call in one expression.
  bool IsComponentPresent(const std::string&, const std::string&, std::string&) override { return hit("12") == 0; }
  std::vector<std::string> GetUpdateComponents(std::shared_ptr<DeviceAdapter::AppDeviceInfo>, std::string&) override {
    hit("13");
    // One component besides the device itself: getComponentIds("s") puts the serial in front of it
    // and answers {"s", "c1"}.
    return {"c1"};
  }
  std::int32_t refreshDeviceDetailsAfterVPUpdate(std::shared_ptr<CHeadsetInfo>) override { return hit("14"); }
  void StopTracking() override { hit("15"); }
  bool StopFirmwareUpdate() override { return hit("16") == 0; }
  std::int32_t updateHSDetails(std::shared_ptr<DeviceAdapter::AppDeviceInfo>) override { return hit("17"); }
  bool SetMuteReminder(const std::string&, const std::string& features, const std::string&, std::string&) override {
    hit("18");
    lastFeatures = features;
    return true;
  }
  void processDeviceStatusChange(const std::string&, const std::string&) override { hit("19"); }
  std::string ProcessBatteryLowNotification(const std::string&, const std::string&, const std::string&,
                                            const std::string&) override {
    hit("20");
    return "low";
  }
  std::string GetDeviceConnectionSessions() override {
    hit("21");
    return "sessions";
  }
  bool canStartOTAbgTransfer(const std::string&) override { return hit("22") == 0; }
  void ClearDeviceConnectionSessions() override { hit("23"); }
  std::string GetBluetoothInfo() override {
    // The empty text is what getRegistrationData turns into "{}", the same answer it gives when
    // this slot throws.
    hit("24");
    return {};
  }

  // Records the slot before it may throw, so a test can see that a call arrived even if it failed.
  // The constant 0 lets the integer slots return the call directly as their status.
  std::int32_t hit(const char* slot) {
    slots.push_back(slot);
    // The slot's name goes into the message so that a log line can be traced to the call that
    // failed: slot "9" gives "slot 9 failed".
    if (throwing) throw std::runtime_error(std::string("slot ") + slot + " failed");
    return 0;
  }
  std::vector<std::string> slots;
  bool throwing = false;
  std::int32_t enumeratorStatus = 0;
  // These fields keep only the latest call's arguments, and clearing slots does not reset them, so
  // they can still be read after later cases have run.
  FirmwareUpdateDetails lastDetails;
  std::int32_t lastKind = 0;
  std::size_t lastRequests = 0;
  std::string lastFeatures;
};

// GoogleTest builds a new fixture for each TEST_F, so recorded slots, the throwing switch and the
// hub's own state do not carry from one test to another.
class HubTest : public BridgeFixture {
 protected:
  // Must stay declared before hub: members are initialised in declaration order, and the hub is
  // constructed from this pointer.
  std::shared_ptr<RecordingBridge> bridge = std::make_shared<RecordingBridge>();
  DeviceHubImpl hub{bridge};
  // Starts as completed, so a pending value seen later can only have been written by the hub
  // through the address given to registerListeners.
  std::atomic<int> status{DeviceEnumeration_Completed};
};

TEST_F(HubTest, EachOperationDrivesItsSlot) {
  auto headset = std::make_shared<CHeadsetInfo>(std::make_shared<DeviceAdapter::AppDeviceInfo>(), 1, 0);
  auto device = headset->device;
  std::string version;
  // Starts at a value other than the expected 0, so the check after the loop shows that the update
  // wrote it.
  int result = -1;
  DeviceUpdateRequest request;
  request.packagePath = "/p";
  request.extraText1 = "owner";
  request.options = {{"Headset", "pkg"}};
  struct Case {
    std::function<void()> call;
    // The exact calls in their order, not just a set: startDeviceHandling must ask for the
    // enumerator (5) before it starts tracking (4).
    std::vector<std::string> slots;
  };
  // The calls capture locals by reference and run one after another on the same hub, so what one
  // case leaves in the hub is there for the next. Put a new case where that state suits it.
  const std::vector<Case> cases = {
      {[&] { hub.registerListeners(nullptr, nullptr, &status); }, {"1"}},
      {[&] { hub.startDeviceHandling(); }, {"5", "4"}},
      {[&] { hub.release(); }, {"15"}},
      {[&] { hub.startDeviceUpdate(device, "Local", request, result); }, {"3"}},
      {[&] { hub.getDeviceStatusBySerial("s"); }, {"11"}},
      {[&] { hub.getConfigSupport("s"); }, {"11"}},
      {[&] { hub.GetDeviceState("s"); }, {"11"}},
      {[&] { hub.IsDeviceInCall("s"); }, {"11"}},
      {[&] { hub.cancelUpdate(); }, {"16"}},
      {[&] { hub.queryBatteryInfo("s", "n", "[]", "cfg"); }, {"20"}},
      {[&] { hub.getBatteryNotification("s", "n", "[]", "cfg"); }, {"20"}},
      {[&] { hub.getConnectionDetails(); }, {"21"}},
      {[&] { hub.isOtaPossible("s"); }, {"22"}},
      {[&] { hub.getComponentIds("s"); }, {"13"}},
      {[&] { hub.getNestedDevices("s"); }, {"13"}},
      {[&] {
         std::string target;
         hub.GetComponents(device, target);
       },
       {"13"}},
      {[&] { hub.shouldNotifyMute("s", "cfg", "MUTED"); }, {"18"}},
      {[&] { hub.getRegistrationData(); }, {"24"}},
      {[&] { hub.readDeviceConfiguration(headset, {"a"}); }, {"8"}},
      {[&] { hub.writeDeviceConfiguration(headset, configsText({{"a", "b"}}), 3); }, {"6"}},
      {[&] { hub.resetVideoDeviceConfiguration(headset, {}); }, {"7"}},
      {[&] { hub.setDeviceFeature(headset, "k", "v"); }, {"9"}},
      {[&] { hub.applyPanTiltConfig("s", "Pan", "1"); }, {"10"}},
      {[&] { hub.setDeviceStatus("s", "Idle"); }, {"19"}},
      {[&] { hub.refreshVoicePromptState(headset); }, {"14"}},
      {[&] { hub.RefreshDevice(device); }, {"17"}},
      {[&] { hub.getVoicePromptVersion("s", "EN", version); }, {"12"}},
      {[&] { hub.EndDeviceEnumeration(); }, {"4"}},
  };
  for (const auto& c : cases) {
    // Without this the vector would also hold the earlier cases' slots, and the whole-vector
    // comparison below would fail from the second case on.
    bridge->slots.clear();
    c.call();
    // The failure message names the first expected slot; the empty check is there because front()
    // on an empty vector is undefined.
    EXPECT_EQ(bridge->slots, c.slots) << (c.slots.empty() ? "" : c.slots.front());
  }
  // These values can be checked after the loop because just one case each drives slots 3, 6 and
  // 18. The single {"a", "b"} setting arrives as one request, and the 3 passed with it as the
  // kind.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(bridge->lastDetails.filePath, "/p");
  EXPECT_EQ(bridge->lastDetails.componentProductName, "owner");
  EXPECT_EQ(bridge->lastDetails.packageNames.at("Headset"), "pkg");
  EXPECT_EQ(bridge->lastKind, 3);
  EXPECT_EQ(bridge->lastRequests, 1u);
  // The mute reminder decides from the configurations the agent hands over with the report.
  EXPECT_EQ(bridge->lastFeatures, "cfg");
  EXPECT_EQ(hub.getComponentIds("s"), (std::vector<std::string>{"s", "c1"}));
  EXPECT_EQ(hub.getRegistrationData(), "{}");
}

TEST_F(HubTest, EnumerationWaitingForAnotherApplicationStaysPending) {
  hub.registerListeners(nullptr, nullptr, &status);
  bridge->enumeratorStatus = 2;
  // Drops the "1" left by registerListeners, so the comparison below sees only what
  // startDeviceHandling did.
  bridge->slots.clear();
  hub.startDeviceHandling();
  EXPECT_EQ(bridge->slots, std::vector<std::string>{"5"});
  EXPECT_EQ(status.load(), DeviceEnumeration_Pending);
  // The agent comes back once the bridge's poll made the enumerator: tracking starts.
  bridge->slots.clear();
  // The bridge would still answer 2 here, but the hub does not ask for the enumerator again: after
  // a pending start, the next call goes straight to slot 4.
  hub.startDeviceHandling();
  EXPECT_EQ(bridge->slots, std::vector<std::string>{"4"});
  // An enumerator that could not be made starts nothing.
  auto other = std::make_shared<RecordingBridge>();
  other->enumeratorStatus = 1;
  // A hub of its own, because the fixture's hub has already been through the pending start. No
  // status was registered with it, so this start also runs without one.
  DeviceHubImpl failing(other);
  failing.startDeviceHandling();
  EXPECT_EQ(other->slots, std::vector<std::string>{"5"});
}

TEST_F(HubTest, NothingALetsThroughReachesTheAgent) {
  // Set before the first hub call, so each operation below that reaches a slot meets an exception.
  // The hub has to turn it into that operation's own failure answer: false, a failure code, empty
  // text or "{}".
  bridge->throwing = true;
  auto headset = std::make_shared<CHeadsetInfo>(std::make_shared<DeviceAdapter::AppDeviceInfo>(), 1, 0);
  int result = -1;
  std::string version;
  EXPECT_NO_THROW(hub.registerListeners(nullptr, nullptr, &status));
  EXPECT_NO_THROW(hub.startDeviceHandling());
  EXPECT_FALSE(hub.startDeviceUpdate(headset->device, "Local", DeviceUpdateRequest{}, result));
  EXPECT_EQ(result, DeviceHubImpl::kGenericFailure);
  EXPECT_EQ(hub.getDeviceStatusBySerial("s"), DeviceHubImpl::kStatusNotAvailable);
  EXPECT_EQ(hub.setDeviceFeature(headset, "k", "v"), DeviceHubImpl::kGenericFailure);
  EXPECT_EQ(hub.writeDeviceConfiguration(headset, "[]", 2), "");
  EXPECT_EQ(hub.readDeviceConfiguration(headset, {}), "");
  EXPECT_EQ(hub.queryBatteryInfo("s", "n", "[]", "[]"), "");
  EXPECT_FALSE(hub.shouldNotifyMute("s", "[]", "MUTED"));
  EXPECT_FALSE(hub.getVoicePromptVersion("s", "EN", version));
  EXPECT_EQ(hub.getRegistrationData(), "{}");
  // The fallback answers alone could also come from a call that never reached the bridge. The
  // logged slot names show that setDeviceFeature and writeDeviceConfiguration got there and that
  // the exception was recorded.
  EXPECT_TRUE(logged(kLogException, "slot 9 failed"));
  EXPECT_TRUE(logged(kLogException, "slot 6 failed"));
}

// Needs no fixture, since the catalogue is read through a static call without a hub or a bridge.
TEST(HubProducts, TheCatalogueHoldsEveryFamilysProductsOnce) {
  const auto rows = DeviceHubImpl::productCatalogue();
  // Asserts rather than expects, because as_array below throws on a value that is not an array.
  ASSERT_TRUE(rows.is_array());
  std::vector<int> ids;
  std::vector<std::string> unnumbered;
  for (const auto& row : rows.as_array()) {
    // A row may lack a productId; such rows are gathered by productKey and compared at the end, so
    // adding another one without an id fails the test.
    if (row.has_field("productId"))
      ids.push_back(row.at("productId").as_integer());
    else
      unnumbered.push_back(row.at("productKey").as_string());
    EXPECT_FALSE(row.at("productName").as_string().empty());
    EXPECT_FALSE(row.at("displayName").as_string().empty());
    EXPECT_FALSE(row.at("productKey").as_string().empty());
  }
  // Two model names share one product id (the speakerphone with and without its MS
  // firmware); the first row answers for the id.
  std::sort(ids.begin(), ids.end());
  // Has to be counted before the duplicates are erased: afterwards 0x0040 is present once and the
  // count would be 1.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x0040), 2);
  // std::unique drops only adjacent equal values, so it relies on the sort above.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // A Qtil headset and its recovery twin, an RTX base, a Trennic base, a Conexant and a
  // Zoltrik headset, the Conexant recovery chip, a camera, a busylight and a YKUSH hub.
  for (const int id : {0x002D, 0x802D, 0x0076, 0x0052, 0x0026, 0x0280, 0x1B08, 0x0600, 0x0074, 0xF2F7}) {
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << std::hex << id;
  }
  EXPECT_EQ(std::find(ids.begin(), ids.end(), 0x0001), ids.end());
  // Only the agent's own call-control record is found by its name rather than an id.
  EXPECT_EQ(unnumbered, std::vector<std::string>{"AmbrithWindows"});
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
