// The call-control core with simulated headsets and a busylight: each headset's HID
// interface is a simulated HID device behind the device library's HID I/O and call
// control, the devices come and go through an enumerator the test drives, and the
// softphones are recording adapters' listeners.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SdkCallCore/CSdkCallCore.h"
#include "SdkTestSupport/RecordingLogHub.h"
#include "dci/common/device_listener.h"
#include "dci/device/call_control.h"
#include "dci/io/pdevice_io.h"
#include "platform/sim/virtual_hid_device.h"
#include "stub_device.h"

namespace {

using namespace talv::callcontrol::sdk;
using namespace std::chrono_literals;
using ulvor::platform::sim::VirtualHidDevice;

constexpr auto kPatience = 10s;

// Report 2 in and out: mute, hook, redial, flash and drop buttons on the vendor mirror of
// the telephony page; ring, off-hook, hold and mute lights on the mirror of the LED page
// (another order than the families' table, so the bits come from the descriptor).
const std::vector<std::uint8_t> kHeadsetDescriptor = {
    0x06, 0xFF, 0xFF, 0x09, 0x01, 0xA1, 0x01,                          // vendor page, application
    0x85, 0x02, 0x06, 0x13, 0xFF, 0x09, 0x2F, 0x09, 0x20, 0x09, 0x24,  // input 2
    0x09, 0x21, 0x09, 0x26, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x05, 0x81, 0x02,
    0x95, 0x03, 0x81, 0x01,                                            // padding
    0x85, 0x02, 0x06, 0x95, 0xFF, 0x09, 0x18, 0x09, 0x17, 0x09, 0x20,  // output 2
    0x09, 0x09, 0x95, 0x04, 0x91, 0x02, 0x95, 0x04, 0x91, 0x01,
    0xC0,
};
constexpr std::uint8_t kMute = 0x01, kHook = 0x02, kRedial = 0x04, kFlash = 0x08, kDrop = 0x10;
constexpr std::uint8_t kRingLed = 0x01, kOffHookLed = 0x02, kHoldLed = 0x04, kMuteLed = 0x08;

// Waits for a condition that another thread makes true.
bool eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return condition();
}

// The headset's call control as the device library gives it, with reads that fail as a
// busy interface's do, as many times as the headset says, before they reach the interface.
class FlakyCallControl : public ulvor::dci::CallControl {
 public:
  FlakyCallControl(std::unique_ptr<ulvor::dci::CallControl> inner, std::shared_ptr<std::atomic<int>> failures)
      : inner_(std::move(inner)), failures_(std::move(failures)) {}
  ulvor::dci::result_e send_value(std::uint8_t value, std::chrono::milliseconds timeout) override {
    return inner_->send_value(value, timeout);
  }
  ulvor::dci::result_e receive_value(std::uint8_t& value, std::chrono::milliseconds timeout) override {
    if (failures_->fetch_sub(1) > 0) return ulvor::dci::result_e::IoError;
    return inner_->receive_value(value, timeout);
  }
  ulvor::dci::result_e cancel() override { return inner_->cancel(); }
  ulvor::dci::result_e get_report_descriptor(std::vector<std::uint8_t>& descriptor) override {
    return inner_->get_report_descriptor(descriptor);
  }
  std::uint8_t input_report_id() const override { return inner_->input_report_id(); }
  std::uint8_t output_report_id() const override { return inner_->output_report_id(); }
  bool shifts_input() const override { return inner_->shifts_input(); }

 private:
  std::unique_ptr<ulvor::dci::CallControl> inner_;
  std::shared_ptr<std::atomic<int>> failures_;
};

class SimulatedHeadset : public ulvor::dci::test::StubDevice {
 public:
  explicit SimulatedHeadset(std::string id) : id_(std::move(id)), hid(VirtualHidDevice::create(kHeadsetDescriptor)) {}
  // Whether the device library lists its call-control interface (a composite headset's
  // may come after the others, or go before them).
  std::atomic<bool> callControlListed{true};
  // Reads of its call control that fail before one reaches the interface.
  std::shared_ptr<std::atomic<int>> failingReads = std::make_shared<std::atomic<int>>(0);
  std::string get_instance_id() override { return id_; }
  std::string get_product_name() override { return "Vardo 40"; }
  std::string get_usb_serial_number() override { return "SER" + id_; }
  std::uint16_t get_product_id() override { return 0x0190; }
  ulvor::dci::device_role_e get_device_role() override { return ulvor::dci::device_role_e::Headset; }
  bool supports_callcontrol() override { return callControlListed; }
  std::list<ulvor::dci::usage_t> get_hid_usages() override {
    if (callControlListed) return {{0x000C, 0x0001}, {0xFFFF, 0x0001}};
    return {{0x000C, 0x0001}};
  }
  std::unique_ptr<ulvor::dci::CallControl> create_callcontrol_interface() override {
    std::error_code error;
    auto handle = hid->open(error);
    if (!handle) throw ulvor::dci::dci_exception(ulvor::dci::result_e::DeviceRemoved, error.message());
    ++opens;
    return std::make_unique<FlakyCallControl>(
        std::make_unique<ulvor::dci::CCallControl>(std::make_unique<ulvor::dci::PDeviceIO>(std::move(handle), false), 2,
                                                   2, false),
        failingReads);
  }
  std::atomic<int> opens{0};
  // The value of the last output report the core sent, -1 before any.
  int lastOutput() const {
    const auto outputs = hid->outputs();
    return outputs.empty() ? -1 : outputs.back().at(1);
  }
  void press(std::uint8_t buttons) { hid->push_input({0x02, buttons}); }

 private:
  std::string id_;

 public:
  std::shared_ptr<VirtualHidDevice> hid;
};

class RecordingLight : public ulvor::dci::Busylight {
 public:
  explicit RecordingLight(std::function<void(const ulvor::dci::busylight_state_t&)> sink) : sink_(std::move(sink)) {}
  ulvor::dci::result_e set_state(const ulvor::dci::busylight_state_t& state) override {
    sink_(state);
    return ulvor::dci::result_e::Success;
  }

 private:
  std::function<void(const ulvor::dci::busylight_state_t&)> sink_;
};

class SimulatedBusylight : public ulvor::dci::test::StubDevice {
 public:
  std::string get_instance_id() override { return "busylight"; }
  bool has_busylight() override { return true; }
  std::unique_ptr<ulvor::dci::Busylight> get_busylight_interface() override {
    return std::make_unique<RecordingLight>([this](const ulvor::dci::busylight_state_t& s) {
      std::lock_guard lock(mutex);
      states.push_back(s);
    });
  }
  std::vector<ulvor::dci::busylight_state_t> seen() {
    std::lock_guard lock(mutex);
    return states;
  }
  std::mutex mutex;
  std::vector<ulvor::dci::busylight_state_t> states;
};

// The devices the test plugs and unplugs, told to the core's listener.
class TestEnumerator : public ulvor::dci::DeviceEnumerator {
 public:
  void add_listener(std::shared_ptr<ulvor::dci::DeviceListener> listener) override {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
  }
  void remove_listener(std::shared_ptr<ulvor::dci::DeviceListener>) override {
    std::lock_guard lock(mutex_);
    listener_.reset();
  }
  void clear_listeners() override { remove_listener(nullptr); }
  std::list<std::shared_ptr<ulvor::dci::CDevice>> enumerate_devices(std::shared_ptr<ulvor::dci::DeviceFilter>) override {
    return {};
  }
  void start_device_tracking(std::shared_ptr<ulvor::dci::DeviceFilter>) override {}
  void stop_device_tracking() override {}
  void shutdown_devices() override {}

  void plug(const std::shared_ptr<ulvor::dci::Device>& device) {
    if (auto l = listener()) l->device_added(device);
  }
  void unplug(const std::shared_ptr<ulvor::dci::Device>& device) {
    if (auto l = listener()) l->device_removed(device);
  }
  // An interface joined or left the device.
  void change(const std::shared_ptr<ulvor::dci::Device>& device) {
    if (auto l = listener()) l->device_connections_changed(device);
  }

 private:
  std::shared_ptr<ulvor::dci::DeviceListener> listener() {
    std::lock_guard lock(mutex_);
    return listener_;
  }
  std::mutex mutex_;
  std::shared_ptr<ulvor::dci::DeviceListener> listener_;
};

// A softphone adapter's listener: what the headset asked, as text.
class SoftphoneListener : public ICallControlListener {
 public:
  void LoginStatusChanged(LoginStatus status) override { add("login " + std::to_string(static_cast<int>(status))); }
  void HeadsetAvailable(const HeadsetInfoSt& h) override { add("available " + h.instanceId); }
  void HeadsetRemoved(const HeadsetInfoSt& h) override { add("removed " + h.instanceId); }
  void HeadsetConnected(const HeadsetInfoSt& h) override {
    add("connected " + h.instanceId);
    std::lock_guard lock(mutex_);
    lastHeadset = h;
  }
  void HeadsetDisconnected(const HeadsetInfoSt& h) override { add("disconnected " + h.instanceId); }
  void AcceptCall(const std::string& id) override { add("accept " + id); }
  void HoldCall(const std::string& id) override { add("hold " + id); }
  void ResumeCall(const std::string& id) override { add("resume " + id); }
  void EndCall(const std::string& id) override { add("end " + id); }
  void RejectCall(const std::string& id) override { add("reject " + id); }
  void RequestMuteStatus() override { add("request mute"); }
  void SetMuteStatus(bool muted) override { add(muted ? "mute on" : "mute off"); }
  void OffHook(const std::string& device) override { add("offhook " + device); }
  void Redial(const std::string& device) override { add("redial " + device); }
  void ResponseSystemInformation(const std::string&, const std::string&) override {}

  bool saw(const std::string& text) {
    return eventually([&] {
      std::lock_guard lock(mutex_);
      return std::find(seen_.begin(), seen_.end(), text) != seen_.end();
    });
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  HeadsetInfoSt lastHeadset;

 private:
  void add(std::string text) {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(text));
  }
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

// The UI adapter's notifier: each push as text.
class RecordingNativeUI : public talv_sdk::uibridge::INativeUI {
 public:
  bool StartUIListener(std::string&) override { return true; }
  void StopUIListener() override {}
  void HSIconStateChanged(UiSupport::HSIconState state) override { add("icon " + std::to_string(state)); }
  void CCSettingsChanged(const std::string&) override {}
  void QuelbSettingsChanged(const std::string&) override {}
  void SoftphoneConnChanged(std::vector<UiSupport::UISoftphonepDetails> softphones) override {
    add("softphones " + std::to_string(softphones.size()));
    std::string names;
    for (const auto& softphone : softphones) names += (names.empty() ? "" : ",") + softphone.name();
    add("softphone names " + names);
  }
  void HeadsetConnChanged(bool connected, const talv_sdk::HeadsetInfo& headset) override {
    add(std::string(connected ? "headset on " : "headset off ") + headset.deviceInstanceId + " " + headset.name);
  }
  void CallControlTerminated() override {}
  void DefaultSoftphoneChanged(const std::string&) override {}
  void SendConnectedHSListToUI(const std::vector<talv_sdk::HeadsetInfo>& headsets) override {
    add("headsets " + std::to_string(headsets.size()));
  }
  void SendAvailableSPListToUI(std::vector<UiSupport::UISoftphonepDetails>) override {}
  void SendApplicationStateToUI(int state) override { add("app " + std::to_string(state)); }
  void SendSPPresenceStateToUI(const std::string& device, const std::string& presence) override {
    add("presence " + device + " " + presence);
  }
  void SendSFNewMessageDetailsToUI(const std::string&) override {}
  void SendCallDetailsToUI(const std::string& softphone, const std::string& device, const std::string& instance,
                           const std::string& direction, const std::string& start, const std::string& end) override {
    add("call " + softphone + "|" + device + "|" + instance + "|" + direction);
    std::lock_guard lock(mutex_);
    times_.emplace_back(start, end);
  }
  std::vector<std::pair<std::string, std::string>> callTimes() {
    std::lock_guard lock(mutex_);
    return times_;
  }

  bool saw(const std::string& text) {
    return eventually([&] {
      std::lock_guard lock(mutex_);
      return std::find(seen_.begin(), seen_.end(), text) != seen_.end();
    });
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void add(std::string text) {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(text));
  }
  std::mutex mutex_;
  std::vector<std::string> seen_;
  std::vector<std::pair<std::string, std::string>> times_;
};

class CallCore : public ::testing::Test {
 protected:
  void SetUp() override {
    core = std::make_shared<CSdkCallCore>(log, [this] { return enumerator; });
    core->Start();
  }
  void TearDown() override { core->Stop(); }

  struct Softphone {
    std::shared_ptr<SoftphoneListener> listener = std::make_shared<SoftphoneListener>();
    std::unique_ptr<ICallControlInterface> object;
    std::shared_ptr<ISoftphoneEventHandler> events;
  };
  Softphone softphone(const std::string& name) {
    Softphone s;
    s.object = core->CreateCallControl(CallControlKind::Plain, {name, "Web", "1.0"}, s.listener, nullptr);
    s.events = s.object->GetSoftphoneEventHandler();
    s.events->SoftphoneLoggedIn();
    return s;
  }

  std::shared_ptr<sdk_test::RecordingLogHub> log = std::make_shared<sdk_test::RecordingLogHub>();
  std::shared_ptr<TestEnumerator> enumerator = std::make_shared<TestEnumerator>();
  std::shared_ptr<CSdkCallCore> core;
};

TEST_F(CallCore, AHeadsetIsAnnouncedWithItsIdentityAndListed) {
  auto before = softphone("Before");
  auto headset = std::make_shared<SimulatedHeadset>("hs1");
  enumerator->plug(headset);
  auto after = softphone("After");
  for (auto* s : {&before, &after}) {
    EXPECT_TRUE(s->listener->saw("available hs1"));
    EXPECT_TRUE(s->listener->saw("connected hs1"));
  }
  EXPECT_TRUE(eventually([&] { return before.listener->lastHeadset.instanceId == "hs1"; }));
  const HeadsetInfoSt expected{"hs1", "Vardo 40", "Vardo 40", "SERhs1", 1, 0x0190, 0x1395};
  EXPECT_EQ(before.listener->lastHeadset, expected);
  const auto listed = core->ConnectedHeadsets();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].deviceInstanceId, "hs1");
  EXPECT_EQ(listed[0].name, "Vardo 40");
}

TEST_F(CallCore, ACallRingsIsAnsweredMutedAndEndedFromTheHeadset) {
  auto headset = std::make_shared<SimulatedHeadset>("hs1");
  enumerator->plug(headset);
  auto web = softphone("Web");
  ASSERT_TRUE(web.listener->saw("connected hs1"));

  web.events->IncomingCall("c1");
  ASSERT_TRUE(eventually([&] { return headset->lastOutput() == kRingLed; }));
  EXPECT_EQ(core->ApplicationState(), 1);
  headset->press(kHook);
  ASSERT_TRUE(web.listener->saw("accept c1"));
  web.events->CallActive("c1");
  ASSERT_TRUE(eventually([&] { return headset->lastOutput() == kOffHookLed; }));
  headset->press(kHook | kMute);
  ASSERT_TRUE(web.listener->saw("mute on"));
  web.events->MuteStatusChanged(true);
  ASSERT_TRUE(eventually([&] { return headset->lastOutput() == (kOffHookLed | kMuteLed); }));
  headset->press(kHook);
  headset->press(0);
  ASSERT_TRUE(web.listener->saw("end c1"));
  web.events->CallEnded("c1");
  ASSERT_TRUE(eventually([&] { return headset->lastOutput() == 0; }));
  EXPECT_EQ(core->ApplicationState(), 0);
}

TEST_F(CallCore, ButtonsAsATable) {
  auto headset = std::make_shared<SimulatedHeadset>("hs1");
  enumerator->plug(headset);
  auto web = softphone("Web");
  ASSERT_TRUE(web.listener->saw("connected hs1"));
  struct Step {
    std::function<void()> softphone;  // what the softphone reports first
    std::vector<std::uint8_t> reports;
    std::string expected;
    int lights;
  };
  const std::vector<Step> steps = {
      {[] {}, {kHook, 0}, "offhook hs1", 0},
      {[] {}, {kRedial, 0}, "redial hs1", 0},
      {[&] { web.events->IncomingCall("c2"); }, {kDrop, 0}, "reject c2", kRingLed},
      {[&] { web.events->CallActive("c2"); }, {kHook | kFlash, kHook}, "hold c2", kOffHookLed},
      {[&] { web.events->CallHeld("c2"); }, {kHook | kFlash, kHook}, "resume c2", kOffHookLed | kHoldLed},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.expected);
    step.softphone();
    EXPECT_TRUE(eventually([&] { return std::max(headset->lastOutput(), 0) == step.lights; }));
    for (const auto r : step.reports) headset->press(r);
    EXPECT_TRUE(web.listener->saw(step.expected));
  }
}

TEST_F(CallCore, TheFirstToRingTakesTheHookAndAnEndedCallLeavesTheOtherUp) {
  auto headset = std::make_shared<SimulatedHeadset>("hs1");
  enumerator->plug(headset);
  auto first = softphone("First");
  auto second = softphone("Second");
  ASSERT_TRUE(second.listener->saw("connected hs1"));
  first.events->IncomingCall("a");
  second.events->IncomingCall("b");
  ASSERT_TRUE(eventually([&] { return headset->lastOutput() == kRingLed; }));
  headset->press(kHook);
  ASSERT_TRUE(first.listener->saw("accept a"));
  first.events->CallActive("a");
  ASSERT_TRUE(eventually([&] { return headset->lastOutput() == (kOffHookLed | kRingLed); }));
  second.events->CallEnded("b");
  ASSERT_TRUE(eventually([&] { return headset->lastOutput() == kOffHookLed; }));
  for (const auto& s : second.listener->seen()) EXPECT_EQ(s.rfind("accept", 0), std::string::npos) << s;
}

TEST_F(CallCore, AHeadsetThatComesDuringACallGetsItsState) {
  auto web = softphone("Web");
  web.events->CallActive("c1");
  auto headset = std::make_shared<SimulatedHeadset>("late");
  enumerator->plug(headset);
  EXPECT_TRUE(eventually([&] { return headset->lastOutput() == kOffHookLed; }));
}

TEST_F(CallCore, AHeadsetUnpluggedMidCallIsRemovedAndItsReaderEnds) {
  auto headset = std::make_shared<SimulatedHeadset>("hs1");
  enumerator->plug(headset);
  auto web = softphone("Web");
  web.events->CallActive("c1");
  ASSERT_TRUE(eventually([&] { return headset->lastOutput() == kOffHookLed; }));
  ASSERT_TRUE(eventually([&] { return headset->hid->pending_reads() == 1; }));
  enumerator->unplug(headset);
  EXPECT_TRUE(web.listener->saw("disconnected hs1"));
  EXPECT_TRUE(web.listener->saw("removed hs1"));
  EXPECT_TRUE(core->ConnectedHeadsets().empty());
  EXPECT_EQ(headset->hid->pending_reads(), 0);
  // The call goes on without a headset.
  web.events->CallEnded("c1");
  EXPECT_EQ(core->ApplicationState(), 0);
}

TEST_F(CallCore, StopEndsABlockedReader) {
  auto headset = std::make_shared<SimulatedHeadset>("hs1");
  enumerator->plug(headset);
  ASSERT_TRUE(eventually([&] { return headset->hid->pending_reads() == 1; }));
  core->Stop();
  EXPECT_EQ(headset->hid->pending_reads(), 0);
}

TEST_F(CallCore, TheBusylightFollowsTheCallWithTheUisSettings) {
  auto light = std::make_shared<SimulatedBusylight>();
  enumerator->plug(light);
  core->BusylightSettingsChanged(R"({"Ringing":{"Color":"#0000FF","Pattern":"FastFlash","Ringtone":2,"Volume":3}})");
  auto web = softphone("Web");
  const auto last = [&]() -> ulvor::dci::busylight_state_t {
    const auto s = light->seen();
    return s.empty() ? ulvor::dci::busylight_state_t{} : s.back();
  };
  ASSERT_TRUE(eventually([&] { return !light->seen().empty(); }));
  EXPECT_EQ(last().color, (std::array<std::uint8_t, 3>{0x00, 0xFF, 0x00}));
  web.events->IncomingCall("c1");
  ASSERT_TRUE(eventually([&] { return last().stop_ringtone == 0; }));
  EXPECT_EQ(last().color, (std::array<std::uint8_t, 3>{0x00, 0x00, 0xFF}));
  EXPECT_EQ(last().led_mode, 3);
  EXPECT_EQ(last().ringtone, 2);
  EXPECT_EQ(last().volume, 3);
  web.events->CallActive("c1");
  ASSERT_TRUE(eventually([&] { return last().stop_ringtone == 1 && last().led_mode == 1; }));
  EXPECT_EQ(last().color, (std::array<std::uint8_t, 3>{0xFF, 0x00, 0x00}));
  // A muted call shows its own look (the default: breathing), and unmuted the call's again.
  web.events->MuteStatusChanged(true);
  ASSERT_TRUE(eventually([&] { return last().led_mode == 2; }));
  web.events->MuteStatusChanged(false);
  ASSERT_TRUE(eventually([&] { return last().led_mode == 1; }));
  web.events->CallEnded("c1");
  ASSERT_TRUE(eventually([&] { return last().color == std::array<std::uint8_t, 3>{0x00, 0xFF, 0x00}; }));
}

TEST_F(CallCore, TheDefaultSoftphoneTakesTheButtonsWhenNoCallIsUp) {
  auto headset = std::make_shared<SimulatedHeadset>("hs1");
  enumerator->plug(headset);
  auto chosen = softphone("Chosen");
  auto recent = softphone("Recent");
  ASSERT_TRUE(recent.listener->saw("connected hs1"));
  chosen.events->PresenceChanged("Busy");
  core->DefaultSoftphoneChanged("Chosen");
  headset->press(kRedial);
  headset->press(0);
  EXPECT_TRUE(chosen.listener->saw("redial hs1"));
  std::string device;
  EXPECT_EQ(core->DefaultSoftphonePresence(device), "Busy");
  EXPECT_EQ(device, "hs1");
  core->DefaultSoftphoneChanged("None");
  headset->press(kRedial);
  EXPECT_TRUE(recent.listener->saw("redial hs1"));
}

TEST_F(CallCore, ASoftphoneThatGoesHearsNothingMore) {
  auto headset = std::make_shared<SimulatedHeadset>("hs1");
  enumerator->plug(headset);
  auto web = softphone("Web");
  ASSERT_TRUE(web.listener->saw("connected hs1"));
  web.events->IncomingCall("c1");
  ASSERT_TRUE(eventually([&] { return headset->lastOutput() == kRingLed; }));
  web.object.reset();
  // The ring stops with the softphone, and a press reaches nobody.
  EXPECT_TRUE(eventually([&] { return headset->lastOutput() == 0; }));
  const auto before = web.listener->seen().size();
  headset->press(kHook);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(web.listener->seen().size(), before);
}

// The core's thread, by its name, among this process's threads.
bool coreThreadRuns() {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name == "sdk-core") return true;
  }
  return false;
}

// With nothing to do the core's thread ends; what comes next starts it again, and a core
// stopped while its thread had ended starts and serves as before.
TEST(CallCoreThread, EndsWhenIdleAndTheNextWorkStartsItAgain) {
  auto log = std::make_shared<sdk_test::RecordingLogHub>();
  auto enumerator = std::make_shared<TestEnumerator>();
  auto core = std::make_shared<CSdkCallCore>(log, [&] { return enumerator; }, 20ms);
  core->Start();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto ui = std::make_shared<RecordingNativeUI>();
    core->SetNativeUI(ui);
    EXPECT_TRUE(ui->saw("icon 0"));
    EXPECT_TRUE(eventually([] { return !coreThreadRuns(); }));
    auto headset = std::make_shared<SimulatedHeadset>("hs" + std::to_string(round));
    enumerator->plug(headset);
    EXPECT_TRUE(ui->saw("headset on hs" + std::to_string(round) + " Vardo 40"));
    EXPECT_TRUE(eventually([] { return !coreThreadRuns(); }));
    enumerator->unplug(headset);
    EXPECT_TRUE(ui->saw("headset off hs" + std::to_string(round) + " Vardo 40"));
    core->SetNativeUI(nullptr);
    EXPECT_TRUE(eventually([] { return !coreThreadRuns(); }));
    core->Stop();
    core->Start();
  }
  core->Stop();
}

TEST_F(CallCore, TheUiClientsHearOfHeadsetsSoftphonesCallsAndPresence) {
  auto ui = std::make_shared<RecordingNativeUI>();
  core->SetNativeUI(ui);
  EXPECT_TRUE(ui->saw("icon 0"));  // no headset yet
  auto headset = std::make_shared<SimulatedHeadset>("hs1");
  enumerator->plug(headset);
  EXPECT_TRUE(ui->saw("headset on hs1 Vardo 40"));
  EXPECT_TRUE(ui->saw("headsets 1"));
  auto web = softphone("Web");
  EXPECT_TRUE(ui->saw("softphones 1"));
  EXPECT_TRUE(ui->saw("icon 1"));  // idle, a softphone logged in
  web.events->CallActive("c1");
  EXPECT_TRUE(ui->saw("icon 2"));
  EXPECT_TRUE(ui->saw("app 1"));
  web.events->MuteStatusChanged(true);
  EXPECT_TRUE(ui->saw("icon 4"));
  web.events->CallHeld("c1");
  EXPECT_TRUE(ui->saw("icon 3"));
  web.events->CallEnded("c1");
  EXPECT_TRUE(ui->saw("app 0"));
  web.events->PresenceChanged("Busy");
  EXPECT_TRUE(ui->saw("presence hs1 Busy"));
  enumerator->unplug(headset);
  EXPECT_TRUE(ui->saw("headset off hs1 Vardo 40"));
  EXPECT_TRUE(ui->saw("headsets 0"));
  core->SetNativeUI(nullptr);
}

// Each ended call's details reach the UI clients once: the softphone, the headset it was on,
// its direction and its start and end in seconds; a call that never came ends nothing.
TEST_F(CallCore, AnEndedCallsDetailsReachTheUiOnceWithItsDirectionAndTimes) {
  auto ui = std::make_shared<RecordingNativeUI>();
  core->SetNativeUI(ui);
  auto headset = std::make_shared<SimulatedHeadset>("hs1");
  enumerator->plug(headset);
  auto web = softphone("Web");
  ASSERT_TRUE(web.listener->saw("connected hs1"));
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  web.events->IncomingCall("c1");
  web.events->CallActive("c1");
  web.events->OutgoingCall("c2");
  web.events->CallEnded("c1");
  web.events->CallEnded("c2");
  web.events->CallEnded("c3");
  EXPECT_TRUE(ui->saw("call Web|Vardo 40|hs1|Incoming"));
  EXPECT_TRUE(ui->saw("call Web|Vardo 40|hs1|Outgoing"));
  EXPECT_TRUE(ui->saw("app 0"));
  const auto seen = ui->seen();
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& s) { return s.rfind("call ", 0) == 0; }), 2)
      << ::testing::PrintToString(seen);
  const auto after = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  for (const auto& [start, end] : ui->callTimes()) {
    EXPECT_LE(before.count(), std::stoll(start));
    EXPECT_LE(std::stoll(start), std::stoll(end));
    EXPECT_LE(std::stoll(end), after.count());
  }
  core->SetNativeUI(nullptr);
}

// The UI is shown the source's softphones alone: the source lists the connected ones, each
// once, and the name a softphone gave the core is not added beside them.
TEST_F(CallCore, TheUiIsShownTheKnownSoftphonesEachOnce) {
  std::mutex mutex;
  std::vector<std::string> known{"Zoom Workplace", "webphone-1"};
  core->SetSoftphoneListSource([&] {
    std::lock_guard lock(mutex);
    std::vector<UiSupport::UISoftphonepDetails> list;
    for (const auto& name : known) list.emplace_back(name, "", "1.0", "Maker");
    return list;
  });
  auto ui = std::make_shared<RecordingNativeUI>();
  core->SetNativeUI(ui);
  EXPECT_TRUE(ui->saw("softphone names Zoom Workplace,webphone-1"));
  auto web = softphone("Web Phone");
  EXPECT_TRUE(ui->saw("softphones 2"));
  // The source's list changes: the UI is shown it again.
  {
    std::lock_guard lock(mutex);
    known = {"webphone-1"};
  }
  core->SoftphoneListChanged();
  EXPECT_TRUE(ui->saw("softphone names webphone-1"));
  const auto seen = ui->seen();
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& s) { return s.find("Web Phone") != std::string::npos; }), 0)
      << ::testing::PrintToString(seen);
  core->SetSoftphoneListSource(nullptr);
  core->SetNativeUI(nullptr);
}

// A composite headset's call-control interface may come after its first interface, or go
// before the others: the headset gets call control when the interface is listed, loses it
// (its reader ended) when the interface goes, and a refusal is logged once.
TEST_F(CallCore, CallControlFollowsTheHeadsetsInterfaces) {
  auto web = softphone("Web");
  auto headset = std::make_shared<SimulatedHeadset>("hs1");
  headset->callControlListed = false;
  enumerator->plug(headset);
  enumerator->change(headset);  // another interface without call control
  EXPECT_TRUE(core->ConnectedHeadsets().empty());
  EXPECT_EQ(headset->opens, 0);
  const std::string refused =
      "No call control for hs1: the call-control filter refused product id 0x0190 with the HID usages [0x000C:0x0001]";
  EXPECT_EQ(log->count(refused), 1u);

  headset->callControlListed = true;
  enumerator->change(headset);
  ASSERT_TRUE(web.listener->saw("connected hs1"));
  ASSERT_TRUE(eventually([&] { return headset->hid->pending_reads() == 1; }));
  enumerator->change(headset);  // the others come and go: nothing changes
  web.events->IncomingCall("c1");
  ASSERT_TRUE(eventually([&] { return headset->lastOutput() == kRingLed; }));
  headset->press(kHook);
  EXPECT_TRUE(web.listener->saw("accept c1"));
  EXPECT_EQ(headset->opens, 1);

  headset->callControlListed = false;
  enumerator->change(headset);
  EXPECT_TRUE(web.listener->saw("removed hs1"));
  EXPECT_TRUE(core->ConnectedHeadsets().empty());
  EXPECT_EQ(headset->hid->pending_reads(), 0);
  EXPECT_EQ(log->count(refused), 1u);
  // It comes back: call control again, on a new interface.
  headset->callControlListed = true;
  enumerator->change(headset);
  EXPECT_TRUE(eventually([&] { return core->ConnectedHeadsets().size() == 1; }));
  EXPECT_EQ(headset->opens, 2);
}

// A read that fails while the headset stays is read again; a read that fails because the
// headset's interface went ends the headset, though the device library has not said so yet.
TEST_F(CallCore, AFailedReadIsReadAgainAndARemovedInterfaceEndsTheHeadset) {
  auto headset = std::make_shared<SimulatedHeadset>("hs1");
  headset->failingReads->store(3);
  enumerator->plug(headset);
  auto web = softphone("Web");
  ASSERT_TRUE(web.listener->saw("connected hs1"));
  ASSERT_TRUE(eventually([&] { return headset->hid->pending_reads() == 1; }));
  EXPECT_EQ(log->count(talv_sdk::loghub::LOG_WARN, "Reading headset hs1 failed"), 1u);
  headset->press(kRedial);
  EXPECT_TRUE(web.listener->saw("redial hs1"));

  headset->hid->unplug();
  EXPECT_TRUE(web.listener->saw("removed hs1"));
  EXPECT_TRUE(core->ConnectedHeadsets().empty());
  // The device library's removal that follows finds nothing more to end.
  enumerator->unplug(headset);
  const auto seen = web.listener->seen();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "removed hs1"), 1);
}

// Which softphone the buttons act on: each row's softphones log in and take calls in the
// row's order, then the row's press must reach the softphone named and not the other.
TEST_F(CallCore, TheButtonsGoToTheActiveSoftphone) {
  auto headset = std::make_shared<SimulatedHeadset>("hs1");
  enumerator->plug(headset);
  using Softphones = std::map<std::string, Softphone>;
  struct Row {
    const char* what;
    std::function<void(Softphones&)> steps;
    int lights;  // the headset's lights before the press
    std::uint8_t press;
    std::string to, expected;
  };
  const std::vector<Row> rows = {
      {"with no call up, the one that logged in last",
       [&](Softphones& s) {
         s["A"] = softphone("A");
         s["B"] = softphone("B");
       },
       0, kRedial, "B", "redial hs1"},
      {"an answered call keeps the buttons from a softphone that logs in later",
       [&](Softphones& s) {
         s["A"] = softphone("A");
         s["A"].events->IncomingCall("a1");
         s["A"].events->CallActive("a1");
         s["B"] = softphone("B");
       },
       kOffHookLed, kHook | kMute, "A", "mute on"},
      {"a held call keeps them as well",
       [&](Softphones& s) {
         s["A"] = softphone("A");
         s["A"].events->OutgoingCall("a2");
         s["A"].events->CallHeld("a2");
         s["B"] = softphone("B");
       },
       kOffHookLed | kHoldLed, kHook | kFlash, "A", "resume a2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Softphones softphones;
    row.steps(softphones);
    ASSERT_TRUE(softphones["B"].listener->saw("connected hs1"));
    ASSERT_TRUE(eventually([&] { return std::max(headset->lastOutput(), 0) == row.lights; })) << headset->lastOutput();
    headset->press(row.press);
    headset->press(0);
    EXPECT_TRUE(softphones[row.to].listener->saw(row.expected));
    const auto& other = softphones[row.to == "A" ? "B" : "A"];
    const auto seen = other.listener->seen();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), row.expected), 0) << ::testing::PrintToString(seen);
  }
}

// Each login and logout of a softphone reaches its own listener as its login status (1
// logged in, 0 logged out), in the order they came, and no other softphone's.
TEST_F(CallCore, ASoftphonesLoginsReachItsListenerAsItsLoginStatus) {
  auto web = softphone("Web");
  auto other = softphone("Other");
  web.events->SoftphoneLoggedOut();
  web.events->SoftphoneLoggedIn();
  ASSERT_TRUE(eventually([&] {
    const auto seen = web.listener->seen();
    return std::count_if(seen.begin(), seen.end(), [](const auto& s) { return s.rfind("login", 0) == 0; }) == 3;
  }));
  std::vector<std::string> logins;
  for (const auto& s : web.listener->seen())
    if (s.rfind("login", 0) == 0) logins.push_back(s);
  EXPECT_EQ(logins, (std::vector<std::string>{"login 1", "login 0", "login 1"}));
  const auto seen = other.listener->seen();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "login 1"), 1) << ::testing::PrintToString(seen);
}

// A softphone's listener whose first login status holds the core's thread until the test
// lets it go.
class HeldListener : public SoftphoneListener {
 public:
  void LoginStatusChanged(LoginStatus status) override {
    std::unique_lock lock(gateMutex);
    if (!held) {
      held = true;
      gate.notify_all();
      gate.wait(lock, [&] { return released; });
    }
    lock.unlock();
    SoftphoneListener::LoginStatusChanged(status);
  }
  bool waitHeld() {
    std::unique_lock lock(gateMutex);
    return gate.wait_for(lock, 20s, [&] { return held; });
  }
  void release() {
    std::lock_guard lock(gateMutex);
    released = true;
    gate.notify_all();
  }

 private:
  std::mutex gateMutex;
  std::condition_variable gate;
  bool held = false;
  bool released = false;
};

// Every adapter deletes its call-control object right after it reports the log-out: the
// login statuses its listener has not heard yet reach it, in order, before the deletion
// returns, even while the core's thread is busy with another softphone.
TEST_F(CallCore, ALogoutReachesTheListenerBeforeTheSoftphonesObjectGoes) {
  Softphone busy;
  auto held = std::make_shared<HeldListener>();
  busy.listener = held;
  busy.object = core->CreateCallControl(CallControlKind::Plain, {"Busy", "Web", "1.0"}, held, nullptr);
  busy.events = busy.object->GetSoftphoneEventHandler();
  busy.events->SoftphoneLoggedIn();
  ASSERT_TRUE(held->waitHeld());

  const auto logins = [](SoftphoneListener& listener) {
    std::vector<std::string> statuses;
    for (const auto& s : listener.seen())
      if (s.rfind("login", 0) == 0) statuses.push_back(s);
    return statuses;
  };
  auto web = softphone("Web");
  web.events->SoftphoneLoggedOut();
  web.object.reset();
  EXPECT_EQ(logins(*web.listener), (std::vector<std::string>{"login 1", "login 0"}));
  // A log-in whose object goes before its listener heard it is not told: it would list a
  // softphone that is gone.
  auto gone = softphone("Gone");
  gone.object.reset();
  EXPECT_EQ(logins(*gone.listener), std::vector<std::string>{});

  held->release();
  EXPECT_TRUE(held->saw("login 1"));
  // Its statuses, already told, are not told again once the core's thread gets to them:
  // the core's tasks run in order, so a later softphone's status comes after them.
  auto later = softphone("Later");
  EXPECT_TRUE(later.listener->saw("login 1"));
  const auto seen = web.listener->seen();
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& s) { return s.rfind("login", 0) == 0; }), 2);
}

}  // namespace
