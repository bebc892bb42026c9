// talv-sdk-host as its own process with a call-control headset behind the real hidraw
// layer and a REST web softphone on the web listener's port 41081: umockdev's testbed
// holds the headset's USB, HID and hidraw nodes, the host inherits the testbed's preload
// library, and each hidraw request of the host is answered here by a simulated HID device
// with a telephony report descriptor. The softphone's calls ring the headset, the headset's
// buttons reach the softphone's call events, and a headset unplugged mid-call goes without
// holding the host up. A Quelb busylight on a second hidraw node, answered by the family's
// simulator, shows each call in the shipped looks and then in those a UI client on 41090
// set; that client sees the headset, the call state and its busylight settings, and after
// a restart of the host on the same data root the settings and the looks still hold. A
// websocket web softphone on 41083 rings the headset and hears of its hook. Runs under
// umockdev-wrapper.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <umockdev.h>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CallTestClients.h"
#include "ListenerSupport.h"
#include "SdkTestSupport/FixedPortLock.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "platform/sim/virtual_hid_device.h"
#include "quelb_simulator.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using ulvor::dci::testing::QuelbSimulator;
using ulvor::platform::sim::VirtualHidDevice;

// Generous for the sanitizer builds: the host's start, its enumeration and the adapter's.
constexpr auto kPatience = 60s;
// How long a read of the host waits here for a report before it is told to try again.
constexpr auto kReadHold = 10ms;

// Report 2 in and out of the call-control collection (vendor page 0xFFFF, usage 1): mute,
// hook, redial, flash and drop buttons on the vendor mirror of the telephony page, then
// ring, off-hook, hold and mute lights on the vendor mirror of the LED page (another order
// than the families' table, so the bits come from the descriptor).
const std::vector<std::uint8_t> kHeadsetDescriptor = {
    0x06, 0xFF, 0xFF, 0x09, 0x01, 0xA1, 0x01,
    0x85, 0x02, 0x06, 0x13, 0xFF, 0x09, 0x2F, 0x09, 0x20, 0x09, 0x24, 0x09, 0x21, 0x09, 0x26,
    0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x05, 0x81, 0x02, 0x95, 0x03, 0x81, 0x01,
    0x85, 0x02, 0x06, 0x95, 0xFF, 0x09, 0x18, 0x09, 0x17, 0x09, 0x20, 0x09, 0x09,
    0x95, 0x04, 0x91, 0x02, 0x95, 0x04, 0x91, 0x01,
    0xC0,
};
constexpr std::uint8_t kMute = 0x01, kHook = 0x02;
constexpr std::uint8_t kRingLed = 0x01, kOffHookLed = 0x02;

std::string take(gchar* text) {
  std::string s = text != nullptr ? text : "";
  g_free(text);
  return s;
}

// A USB device's identity in the testbed, with its one HID interface's report descriptor.
struct usb_hid_t {
  std::string vendor, product, productName, serial;
  std::vector<std::uint8_t> descriptor;
};

// A HID device in umockdev's testbed: a maker's USB device with one HID interface whose
// hidraw node (the index-th) is answered by the simulated HID device, one handle per
// open() of the host. The handler is served on the thread that iterates the default main
// context.
class TestbedHid {
 public:
  TestbedHid(UMockdevTestbed* testbed, int index, usb_hid_t identity, std::shared_ptr<VirtualHidDevice> device)
      : testbed_(testbed), handler_(umockdev_ioctl_base_new()), descriptor_(identity.descriptor), device_(std::move(device)) {
    const std::string port = "1-" + std::to_string(index + 4);
    usb_ = take(umockdev_testbed_add_device(testbed_, "usb", port.c_str(), nullptr, "idVendor", identity.vendor.c_str(),
                                            "idProduct", identity.product.c_str(), "bcdDevice", "0100", "manufacturer",
                                            "Ulvor", "product", identity.productName.c_str(), "serial",
                                            identity.serial.c_str(), "bDeviceClass", "00", nullptr, "DEVTYPE",
                                            "usb_device", nullptr));
    const std::string ifaceName = port + ":1.3";
    const std::string iface = take(umockdev_testbed_add_device(testbed_, "usb", ifaceName.c_str(), usb_.c_str(),
                                                               "bInterfaceClass", "03", "bInterfaceNumber", "03",
                                                               nullptr, "DEVTYPE", "usb_interface", nullptr));
    const std::string hidName = "0003:" + identity.vendor + ":" + identity.product + ".000" + std::to_string(index + 1);
    hid_ = take(umockdev_testbed_add_device(testbed_, "hid", hidName.c_str(), iface.c_str(), nullptr, nullptr));
    umockdev_testbed_set_attribute_binary(testbed_, hid_.c_str(), "report_descriptor", descriptor_.data(),
                                          static_cast<gint>(descriptor_.size()));
    const std::string node = "hidraw" + std::to_string(index);
    const std::string devname = "/dev/" + node;
    const std::string dev = "241:" + std::to_string(index);
    hidraw_ = take(umockdev_testbed_add_device(testbed_, "hidraw", node.c_str(), hid_.c_str(), "dev", dev.c_str(),
                                               nullptr, "DEVNAME", devname.c_str(), nullptr));
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&TestbedHid::onIoctl), this);
    g_signal_connect(handler_, "handle-read", G_CALLBACK(&TestbedHid::onRead), this);
    g_signal_connect(handler_, "handle-write", G_CALLBACK(&TestbedHid::onWrite), this);
    GError* error = nullptr;
    attached_ = umockdev_testbed_attach_ioctl(testbed_, devname.c_str(), handler_, &error);
    g_clear_error(&error);
    const fs::path file = take(umockdev_testbed_get_root_dir(testbed_)) + devname;
    fs::create_directories(file.parent_path());
    std::ofstream(file).put('\0');
    timer_ = g_timeout_add(2, &TestbedHid::onTick, this);
  }
  ~TestbedHid() {
    g_source_remove(timer_);
    for (auto& p : pending_) {
      umockdev_ioctl_client_complete(p.client, -1, EAGAIN);
      g_object_unref(p.client);
    }
    g_object_unref(handler_);
  }
  TestbedHid(const TestbedHid&) = delete;
  TestbedHid& operator=(const TestbedHid&) = delete;

  bool attached() const { return attached_; }
  // The host's open handles: reads pending now, or handles made.
  bool opened() const { return opened_.load() > 0; }
  // How many handles the host made so far, over all its runs.
  int opens() const { return opened_.load(); }
  VirtualHidDevice& device() { return *device_; }
  // Unplugs the device: the node fails from now on and udev says it went.
  void unplug() {
    device_->unplug();
    umockdev_testbed_uevent(testbed_, hidraw_.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, hidraw_.c_str());
  }

 private:
  struct pending_t {
    UMockdevIoctlClient* client;
    std::chrono::steady_clock::time_point until;
  };

  ulvor::platform::hid::HidDevice* handleOf(UMockdevIoctlClient* client) {
    auto* handle = static_cast<ulvor::platform::hid::HidDevice*>(g_object_get_data(G_OBJECT(client), "ulvor-hid"));
    if (handle != nullptr) return handle;
    std::error_code e;
    auto made = device_->open(e);
    if (!made) return nullptr;
    ++opened_;
    handle = made.release();
    g_object_set_data_full(G_OBJECT(client), "ulvor-hid", handle,
                           [](gpointer h) { delete static_cast<ulvor::platform::hid::HidDevice*>(h); });
    return handle;
  }

  static bool answer(UMockdevIoctlClient* client, const void* bytes, std::size_t size, long result) {
    GError* error = nullptr;
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &error);
    if (data == nullptr) {
      g_clear_error(&error);
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return true;
    }
    std::copy_n(static_cast<const std::uint8_t*>(bytes), size, static_cast<std::uint8_t*>(data->data));
    umockdev_ioctl_client_complete(client, result, 0);
    return true;
  }

  static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self_) {
    auto* self = static_cast<TestbedHid*>(self_);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    if (self->handleOf(client) == nullptr) {
      umockdev_ioctl_client_complete(client, -1, ENODEV);
      return true;
    }
    if (request == HIDIOCGRDESCSIZE) {
      const int n = static_cast<int>(self->descriptor_.size());
      return answer(client, &n, sizeof n, 0);
    }
    if (request == HIDIOCGRDESC) {
      hidraw_report_descriptor d{};
      d.size = static_cast<std::uint32_t>(self->descriptor_.size());
      std::copy(self->descriptor_.begin(), self->descriptor_.end(), d.value);
      return answer(client, &d, sizeof d, 0);
    }
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
    return true;
  }

  static gboolean onWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self_) {
    auto* self = static_cast<TestbedHid*>(self_);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    auto* handle = self->handleOf(client);
    std::size_t written = 0;
    const auto e = handle == nullptr ? std::make_error_code(std::errc::no_such_device)
                                     : handle->write(std::span<const std::uint8_t>(
                                                         static_cast<std::uint8_t*>(arg->data), arg->data_len),
                                                     1000ms, written);
    umockdev_ioctl_client_complete(client, e ? -1 : static_cast<long>(written), e ? EIO : 0);
    return true;
  }

  static gboolean onRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self_) {
    auto* self = static_cast<TestbedHid*>(self_);
    if (!self->tryRead(client, false)) {
      self->pending_.push_back({static_cast<UMockdevIoctlClient*>(g_object_ref(client)),
                                std::chrono::steady_clock::now() + kReadHold});
    }
    return true;
  }

  // Completes the read with the next report (or the node's failure); with `last`, tells
  // the host to try again when there is none.
  bool tryRead(UMockdevIoctlClient* client, bool last) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    auto* handle = handleOf(client);
    if (handle == nullptr) {
      umockdev_ioctl_client_complete(client, -1, EIO);
      return true;
    }
    std::vector<std::uint8_t> buffer(arg->data_len);
    std::size_t received = 0;
    const auto e = handle->read(buffer, 0ms, received);
    if (!e) {
      umockdev_ioctl_data_update(arg, 0, buffer.data(), static_cast<gint>(received));
      umockdev_ioctl_client_complete(client, static_cast<long>(received), 0);
      return true;
    }
    if (e != std::errc::timed_out) {
      umockdev_ioctl_client_complete(client, -1, EIO);
      return true;
    }
    if (!last) return false;
    umockdev_ioctl_client_complete(client, -1, EAGAIN);
    return true;
  }

  static gboolean onTick(gpointer self_) {
    auto* self = static_cast<TestbedHid*>(self_);
    const auto now = std::chrono::steady_clock::now();
    std::deque<pending_t> still;
    for (auto& p : self->pending_) {
      // A reader whose process has gone (the host stopped or restarted) has nothing left to
      // fill: it is dropped unanswered.
      if (!umockdev_ioctl_client_get_connected(p.client) || self->tryRead(p.client, now >= p.until)) {
        g_object_unref(p.client);
      } else {
        still.push_back(p);
      }
    }
    self->pending_.swap(still);
    return G_SOURCE_CONTINUE;
  }

  UMockdevTestbed* testbed_;
  UMockdevIoctlBase* handler_;
  std::vector<std::uint8_t> descriptor_;
  std::shared_ptr<VirtualHidDevice> device_;
  std::string usb_, hid_, hidraw_;
  bool attached_ = false;
  guint timer_ = 0;
  std::atomic<int> opened_{0};
  std::deque<pending_t> pending_;
};

// The call-control headset: its buttons pressed, its lights as the host last set them.
class TestbedHeadset : public TestbedHid {
 public:
  explicit TestbedHeadset(UMockdevTestbed* testbed)
      : TestbedHid(testbed, 0, {"1395", "7777", "Vardo Test", "ULVTEST000000001", kHeadsetDescriptor},
                   VirtualHidDevice::create(kHeadsetDescriptor)) {}
  // The value of the host's last output report, -1 before any.
  int lastOutput() {
    const auto outputs = device().outputs();
    return outputs.empty() ? -1 : outputs.back().at(1);
  }
  void press(std::uint8_t buttons) { device().push_input({0x02, buttons}); }
};

// A Quelb busylight answering its protocol byte for byte.
class TestbedQuelb {
 public:
  explicit TestbedQuelb(UMockdevTestbed* testbed)
      : sim_(std::make_shared<QuelbSimulator>("QB0123456789ABCD", std::array<std::uint8_t, 3>{1, 2, 7})),
        hid_(testbed, 1, {"1395", "0074", "Ulvor Quelb", "QB0123456789ABCD", ulvor::dci::testing::kQuelbDescriptor},
             sim_->device) {}
  bool attached() const { return hid_.attached(); }
  bool opened() const { return hid_.opened(); }
  int opens() const { return hid_.opens(); }
  // From now on look() reads only the requests that come after.
  void forget() { seen_ = sim_->requests().size(); }

  // What the host last told the light, read back from its requests in the settings'
  // words: "#RRGGBB Pattern, ringtone N playing|stopped, volume byte V".
  std::string look() const {
    std::vector<QuelbSimulator::report_t> leds, tones, volumes;
    const auto requests = sim_->requests();
    for (std::size_t i = seen_; i < requests.size(); ++i) {
      const auto& r = requests[i];
      if (r.size() < 18) continue;
      if (r[2] == 0x02) leds.push_back(r);
      if (r[2] == 0x04) tones.push_back(r);
      if (r[2] == 0x08) volumes.push_back(r);
    }
    if (leds.empty() || tones.empty() || volumes.empty()) return "nothing yet";
    const auto& led = leds.back();
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02X%02X%02X", led[3], led[4], led[5]);
    const unsigned on = led[14] | (led[15] << 8);
    const std::string pattern = led[9] == 0   ? "Off"
                                : led[9] == 1 ? "Steady"
                                : led[9] == 3 ? "Breathing"
                                : on == 100   ? "FastFlash"
                                : on == 600   ? "SlowFlash"
                                              : "flash of " + std::to_string(on) + " ms";
    const auto& tone = tones.back();
    return std::string(colour) + " " + pattern + ", ringtone " + std::to_string(tone[3]) +
           (tone[4] != 0 ? " playing" : " stopped") + ", volume byte " + std::to_string(volumes.back()[3]);
  }

 private:
  std::shared_ptr<QuelbSimulator> sim_;
  TestbedHid hid_;
  std::size_t seen_ = 0;
};

// One talv-sdk-host with the test's environment; killed if the test leaves it running.
class HostProcess {
 public:
  explicit HostProcess(const std::vector<std::string>& arguments) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> args{TALV_SDK_HOST_PATH};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    if (rc != 0) throw std::runtime_error("spawn");
    reader_ = std::thread([this] {
      char c = 0;
      std::string line;
      while (::read(out_, &c, 1) == 1) {
        if (c != '\n') {
          line += c;
          continue;
        }
        if (line.size() >= 5 && line.compare(line.size() - 5, 5, "ready") == 0) ready_ = true;
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        line.clear();
      }
    });
  }
  ~HostProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    ::close(out_);
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool ready() const { return ready_.load(); }
  std::vector<std::string> output() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Signals the host and waits; its exit code, or -1 when it did not exit by itself.
  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    const pid_t pid = std::exchange(pid_, 0);
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
  std::thread reader_;
  std::atomic<bool> ready_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

bool eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

weblistener_test::HttpAnswer rest(const std::string& method, const std::string& path, const std::string& body = "") {
  return weblistener_test::httpRequest(method, weblistener_test::restUrl(41081, path), body);
}

// The REST softphone's call events, collected over every poll.
class CallEvents {
 public:
  bool saw(const std::string& text) {
    return eventually([&] {
      const auto poll = rest("GET", "WebPhone/callevents");
      if (poll.status == 200) all_ += poll.body;
      return all_.find(text) != std::string::npos;
    });
  }
  const std::string& all() const { return all_; }

 private:
  std::string all_;
};

class HostCallProcess : public ::testing::Test {
 protected:
  HostCallProcess() { env.setVariable("ULVOR_REGISTRY_ROOT", env.root() / "Registry"); }
  ~HostCallProcess() override { g_object_unref(testbed); }

  // Runs the body on another thread while this one answers the headset's node.
  void serveWhile(const std::function<void()>& body) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      body();
      done = true;
      g_main_context_wakeup(nullptr);
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    t.join();
  }

  sdk_test::FixedPortLock uiPort{41090};
  std::vector<std::unique_ptr<sdk_test::FixedPortLock>> webPorts = [] {
    std::vector<std::unique_ptr<sdk_test::FixedPortLock>> locks;
    for (std::uint16_t port = 41081; port <= 41088; ++port) locks.push_back(std::make_unique<sdk_test::FixedPortLock>(port));
    return locks;
  }();
  sdk_test::SdkTestEnvironment env;
  // The hidraw nodes of the test's devices, seen by the host through umockdev's preload.
  UMockdevTestbed* testbed = umockdev_testbed_new();
};

// The softphone's calls against the headset, with the host running.
void callsFromTheHeadset(HostProcess& host, TestbedHeadset& headset) {
  ASSERT_TRUE(eventually([&] { return host.ready(); }));
  ASSERT_TRUE(eventually([&] { return headset.opened(); }));
  const std::string login = R"({"SPName":"WebPhone","OffHookSupport":"Yes","MuteSupport":"Yes","RedialSupport":"Yes"})";
  ASSERT_EQ(rest("POST", "WebPhone/login-logout", login).status, 200);
  CallEvents events;
  // The headset is announced to the softphone.
  EXPECT_TRUE(events.saw("HeadsetAvailable")) << events.all();

  ASSERT_EQ(rest("POST", "WebPhone/call", R"({"CallID":"5","CallDirection":"Incoming"})").status, 200);
  ASSERT_TRUE(eventually([&] { return headset.lastOutput() == kRingLed; })) << headset.lastOutput();
  headset.press(kHook);
  EXPECT_TRUE(events.saw("InCallAccepted")) << events.all();
  ASSERT_TRUE(eventually([&] { return headset.lastOutput() == kOffHookLed; })) << headset.lastOutput();
  headset.press(kHook | kMute);
  EXPECT_TRUE(events.saw("MuteSoftphone")) << events.all();
  headset.press(kHook);
  ASSERT_EQ(rest("DELETE", "WebPhone/call", R"({"CallID":"5"})").status, 200);
  EXPECT_TRUE(eventually([&] { return headset.lastOutput() == 0; })) << headset.lastOutput();

  // A second call, answered, and the headset goes in the middle of it.
  headset.press(0);
  ASSERT_EQ(rest("POST", "WebPhone/call", R"({"CallID":"6","CallDirection":"Incoming"})").status, 200);
  ASSERT_TRUE(eventually([&] { return headset.lastOutput() == kRingLed; }));
  headset.press(kHook);
  ASSERT_TRUE(eventually([&] { return headset.lastOutput() == kOffHookLed; }));
  headset.unplug();
  EXPECT_TRUE(events.saw("HeadsetRemoved")) << events.all();
  EXPECT_EQ(host.stop(), 0);
}

TEST_F(HostCallProcess, AWebSoftphonesCallRingsIsAnsweredMutedAndEndedFromTheHeadset) {
  TestbedHeadset headset(testbed);
  ASSERT_TRUE(headset.attached());
  serveWhile([&] {
    HostProcess host({"--make-certificate"});
    callsFromTheHeadset(host, headset);
    if (HasFailure()) {
      for (const auto& line : host.output()) std::cout << "host: " << line << "\n";
    }
  });
  if (HasFailure()) {
    for (const auto& line : sdk_test::logMessages(env.sdkLogFile("TalvCallControlSdk"))) std::cout << "log: " << line << "\n";
  }
}

// The busylight settings a fresh data root holds, and with what the UI client sets below.
const char* const kShippedLooks = R"({
  "Idle":    {"Color": "#00FF00", "Pattern": "Steady"},
  "Ringing": {"Color": "#FF0000", "Pattern": "FastFlash", "Ringtone": 1, "Volume": 2},
  "InCall":  {"Color": "#FF0000", "Pattern": "Steady"},
  "OnHold":  {"Color": "#FFFF00", "Pattern": "SlowFlash"},
  "Muted":   {"Color": "#FF0000", "Pattern": "Breathing"}})";
const char* const kSetLooks =
    R"({"Idle":{"Color":"#0000FF","Pattern":"Off"},"Ringing":{"Color":"#00FFFF","Pattern":"SlowFlash","Ringtone":3,"Volume":4},"InCall":{"Color":"#FF00FF","Pattern":"Breathing"}})";
const char* const kLooksAfterSet = R"({
  "Idle":    {"Color": "#0000FF", "Pattern": "Off"},
  "Ringing": {"Color": "#00FFFF", "Pattern": "SlowFlash", "Ringtone": 3, "Volume": 4},
  "InCall":  {"Color": "#FF00FF", "Pattern": "Breathing"},
  "OnHold":  {"Color": "#FFFF00", "Pattern": "SlowFlash"},
  "Muted":   {"Color": "#FF0000", "Pattern": "Breathing"}})";

// One call with the busylight: the light's looks ringing, in the call and idle after
// the end, and what a UI client reads of the host meanwhile.
struct light_phase_t {
  const char* what;
  // The host starts again on the same data root before the call.
  bool restart;
  // The busylight settings the UI client sets before the call; none for the ones in force.
  const char* uiSets;
  // The busylight settings the UI client reads back.
  const char* uiReads;
  std::string idle, ringing, inCall;
};

json asked(sdk_host_call_test::UiSession& ui, const std::string& cmd, const std::string& data = "{}") {
  return json::parse(ui.ask(cmd, data), nullptr, false);
}

void callWithTheLight(TestbedHeadset& headset, TestbedQuelb& light, sdk_host_call_test::UiSession& ui,
                      CallEvents& events, const std::string& callId, const light_phase_t& phase) {
  const json idle = {{"AppState", "APP_STATE_IDLE"}}, inCall = {{"AppState", "APP_STATE_IN_CALL"}};
  EXPECT_TRUE(eventually([&] { return light.look() == phase.idle; })) << light.look();
  EXPECT_EQ(asked(ui, "getAppState"), idle);
  ASSERT_EQ(rest("POST", "WebPhone/call", R"({"CallID":")" + callId + R"(","CallDirection":"Incoming"})").status, 200);
  EXPECT_TRUE(eventually([&] { return light.look() == phase.ringing; })) << light.look();
  ASSERT_TRUE(eventually([&] { return headset.lastOutput() == kRingLed; })) << headset.lastOutput();
  headset.press(kHook);
  EXPECT_TRUE(events.saw("InCallAccepted")) << events.all();
  EXPECT_TRUE(eventually([&] { return light.look() == phase.inCall; })) << light.look();
  EXPECT_EQ(asked(ui, "getAppState"), inCall);
  ASSERT_EQ(rest("DELETE", "WebPhone/call", R"({"CallID":")" + callId + R"("})").status, 200);
  EXPECT_TRUE(eventually([&] { return headset.lastOutput() == 0; })) << headset.lastOutput();
  EXPECT_TRUE(eventually([&] { return light.look() == phase.idle; })) << light.look();
  EXPECT_TRUE(eventually([&] { return asked(ui, "getAppState") == idle; }));
  headset.press(0);
}

TEST_F(HostCallProcess, ABusylightFollowsTheCallInTheLooksInForceAndAUiClientSeesTheHeadsetTheCallAndItsSettings) {
  TestbedHeadset headset(testbed);
  TestbedQuelb light(testbed);
  ASSERT_TRUE(headset.attached());
  ASSERT_TRUE(light.attached());
  const light_phase_t phases[] = {
      {"shipped settings", false, nullptr, kShippedLooks, "#00FF00 Steady, ringtone 1 stopped, volume byte 3",
       "#FF0000 FastFlash, ringtone 1 playing, volume byte 3", "#FF0000 Steady, ringtone 1 stopped, volume byte 3"},
      {"settings a UI client set", false, kSetLooks, kLooksAfterSet, "#0000FF Off, ringtone 3 stopped, volume byte 6",
       "#00FFFF SlowFlash, ringtone 3 playing, volume byte 6", "#FF00FF Breathing, ringtone 3 stopped, volume byte 6"},
      {"those settings after a restart", true, nullptr, kLooksAfterSet, "#0000FF Off, ringtone 3 stopped, volume byte 6",
       "#00FFFF SlowFlash, ringtone 3 playing, volume byte 6", "#FF00FF Breathing, ringtone 3 stopped, volume byte 6"},
  };
  serveWhile([&] {
    std::unique_ptr<HostProcess> host;
    std::unique_ptr<sdk_host_call_test::UiSession> ui;
    std::unique_ptr<CallEvents> events;
    // The host on the test's data root, its devices opened, the softphone logged in and a
    // UI client connected.
    const auto start = [&](const std::vector<std::string>& arguments) {
      const int headsetOpens = headset.opens(), lightOpens = light.opens();
      light.forget();
      host = std::make_unique<HostProcess>(arguments);
      ASSERT_TRUE(eventually([&] { return host->ready(); }));
      ASSERT_TRUE(eventually([&] { return headset.opens() > headsetOpens && light.opens() > lightOpens; }));
      const std::string login = R"({"SPName":"WebPhone","OffHookSupport":"Yes","MuteSupport":"Yes"})";
      ASSERT_EQ(rest("POST", "WebPhone/login-logout", login).status, 200);
      events = std::make_unique<CallEvents>();
      ASSERT_TRUE(events->saw("HeadsetAvailable")) << events->all();
      ui = std::make_unique<sdk_host_call_test::UiSession>(41090);
      ASSERT_TRUE(ui->connected());
      // The headset is listed, the busylight is not a headset.
      json listed;
      EXPECT_TRUE(eventually([&] {
        listed = asked(*ui, "getNamesOfConnectedHS");
        return listed.contains("ConnHeadsets") && listed["ConnHeadsets"].size() == 1;
      })) << listed.dump();
      if (listed.contains("ConnHeadsets") && listed["ConnHeadsets"].size() == 1) {
        EXPECT_EQ(listed["ConnHeadsets"][0].value("HSName", ""), "Vardo Test") << listed.dump();
      }
    };
    const auto stop = [&] {
      ui.reset();
      EXPECT_EQ(host->stop(), 0);
      if (HasFailure()) {
        for (const auto& line : host->output()) std::cout << "host: " << line << "\n";
      }
    };
    start({"--make-certificate"});
    int call = 10;
    for (const auto& phase : phases) {
      SCOPED_TRACE(phase.what);
      if (HasFatalFailure()) return;
      if (phase.restart) {
        stop();
        start({});
        if (HasFatalFailure()) return;
      }
      if (phase.uiSets != nullptr) {
        EXPECT_EQ(asked(*ui, "setQuelbSettings", phase.uiSets), (json{{"Status", "SUCCESS"}}));
      }
      EXPECT_EQ(asked(*ui, "getQuelbSettings"), json::parse(phase.uiReads));
      callWithTheLight(headset, light, *ui, *events, std::to_string(++call), phase);
    }
    stop();
  });
  if (HasFailure()) {
    for (const auto& line : sdk_test::logMessages(env.sdkLogFile("TalvCallControlSdk"))) std::cout << "log: " << line << "\n";
  }
}

// A websocket web softphone on the listener's port 41083 against the headset.
TEST_F(HostCallProcess, AWebsocketSoftphonesIncomingCallRingsTheHeadsetAndItsHookReachesTheSoftphone) {
  TestbedHeadset headset(testbed);
  ASSERT_TRUE(headset.attached());
  serveWhile([&] {
    HostProcess host({"--make-certificate"});
    ASSERT_TRUE(eventually([&] { return host.ready(); }));
    ASSERT_TRUE(eventually([&] { return headset.opened(); }));
    sdk_host_call_test::WsSoftphone softphone(41083);
    ASSERT_TRUE(softphone.loggedIn("WsPhone")) << softphone.frames();
    EXPECT_TRUE(softphone.received("HeadsetAvailable")) << softphone.frames();
    ASSERT_EQ(softphone.request("IncomingCall", R"("CallID":"c7")"), 0) << softphone.frames();
    ASSERT_TRUE(eventually([&] { return headset.lastOutput() == kRingLed; })) << headset.lastOutput();
    headset.press(kHook);
    EXPECT_TRUE(softphone.received("InCallAccepted", "c7")) << softphone.frames();
    // The softphone takes the call: the headset shows it off hook.
    EXPECT_EQ(softphone.request("InCallAccepted", R"("CallID":"c7")"), 0) << softphone.frames();
    EXPECT_TRUE(eventually([&] { return headset.lastOutput() == kOffHookLed; })) << headset.lastOutput();
    EXPECT_EQ(host.stop(), 0);
    if (HasFailure()) {
      for (const auto& line : host.output()) std::cout << "host: " << line << "\n";
    }
  });
}

}  // namespace
