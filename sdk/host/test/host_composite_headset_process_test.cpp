// talv-sdk-host as its own process with a composite headset of the maker's Conexant list
// behind the real hidraw layer: umockdev's testbed holds one USB device (product 0x0480)
// with two HID interfaces, each with its own hidraw node, announced one at a time in the
// kernel's order. One interface is the chip's control interface (consumer page, usage 1;
// its memory requests are answered by the CX2198x chip simulator), the other the
// call-control interface (vendor page 0xFFFF, usage 1, report 2 in and out). Whichever
// interface comes first, and whether the headset is there at the start or comes while the
// host runs with a pause between its interfaces, a REST and a websocket web softphone get
// their calls rung, answered, muted and ended from it; the hook lifted with no call reaches
// the softphone that logged in last while no default softphone is chosen, and the one a UI
// client chose by the name getAvailableSPDetails lists once it is, as does redial; the
// call-control interface going ends the headset for both. Runs under umockdev-wrapper.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CallTestClients.h"
#include "HostCallSupport.h"
#include "ListenerSupport.h"
#include "SdkTestSupport/FixedPortLock.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "cxnt_chip_simulator.h"
#include "platform/sim/child_program.h"
#include "platform/sim/telephony_headset.h"
#include "platform/sim/umockdev_hidraw.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using HostProcess = ulvor::platform::sim::ChildProgram;
using ulvor::platform::sim::SimulatedHidraw;
using ulvor::platform::sim::TelephonyHeadset;
using Chip = ulvor::dci::testing::CxntChipSimulator;

using sdk_host_call_test::asked;
using sdk_host_call_test::eventually;
using sdk_host_call_test::kPatience;
// The call-control interface's buttons and lights; redial is its descriptor's third button.
constexpr std::uint8_t kMute = TelephonyHeadset::mute_button, kHook = TelephonyHeadset::hook_button, kRedial = 0x04;
constexpr std::uint8_t kRingLed = TelephonyHeadset::ring_light, kOffHookLed = TelephonyHeadset::off_hook_light;
// The REST softphone: its REST id in the URL, and the name its login gives.
constexpr const char* kRestId = "Holdout";
constexpr const char* kRestName = "Holdout CC rest 1";
constexpr const char* kWsName = "WsPhone";
const std::string kHeadsetPath = "VID_1395&PID_0480";

std::string take(gchar* text) {
  std::string s = text != nullptr ? text : "";
  g_free(text);
  return s;
}

// The headset on the testbed as USB port 1-2, its interfaces 1-2:1.0 and 1-2:1.1 on
// /dev/hidraw0 and /dev/hidraw1.
class CompositeHeadset {
 public:
  CompositeHeadset(UMockdevTestbed* testbed, bool callControlFirst)
      : m_testbed(testbed), m_callControlFirst(callControlFirst) {}

  void addDevice() {
    m_usb = take(umockdev_testbed_add_device(m_testbed, "usb", "1-2", nullptr, "idVendor", "1395", "idProduct", "0480",
                                             "bcdDevice", "0100", "manufacturer", "Ulvor", "product", "Vardo Duo",
                                             "serial", "ULVDUO0000000001", "bDeviceClass", "00", nullptr, "DEVTYPE",
                                             "usb_device", nullptr));
  }
  // Interface `number` with its HID device and its hidraw node; the node is answered before
  // udev announces it.
  void addInterface(int number) {
    const bool buttons = (number == 0) == m_callControlFirst;
    const auto device = buttons ? m_buttons.device() : m_chip.device();
    const std::string n = std::to_string(number);
    const std::string node = "/dev/hidraw" + n;
    m_nodes.push_back(std::make_unique<SimulatedHidraw>(m_testbed, node, device));
    if (buttons) m_buttonsNode = m_nodes.back().get();
    const std::string ifaceName = "1-2:1." + n;
    const std::string number2 = "0" + n;
    const std::string iface = take(umockdev_testbed_add_device(m_testbed, "usb", ifaceName.c_str(), m_usb.c_str(),
                                                               "bInterfaceClass", "03", "bInterfaceNumber",
                                                               number2.c_str(), nullptr, "DEVTYPE", "usb_interface",
                                                               nullptr));
    const std::string hidName = "0003:1395:0480.000" + std::to_string(number + 1);
    const std::string hid = take(umockdev_testbed_add_device(m_testbed, "hid", hidName.c_str(), iface.c_str(), nullptr, nullptr));
    auto descriptor = buttons ? TelephonyHeadset::descriptor() : Chip::descriptor(Chip::family_e::CX2198x);
    umockdev_testbed_set_attribute_binary(m_testbed, hid.c_str(), "report_descriptor", descriptor.data(),
                                          static_cast<gint>(descriptor.size()));
    const std::string dev = "241:" + n;
    const std::string hidraw = take(umockdev_testbed_add_device(m_testbed, "hidraw", ("hidraw" + n).c_str(), hid.c_str(),
                                                                "dev", dev.c_str(), nullptr, "DEVNAME", node.c_str(),
                                                                nullptr));
    if (buttons) m_buttonsSysfs = hidraw;
  }
  // The call-control interface goes (its driver unbound), the control interface stays:
  // its node fails from now on and udev says it went.
  void removeCallControl() {
    m_buttons.device()->unplug();
    ulvor::platform::sim::remove_usb_hid(m_testbed, m_buttonsSysfs);
  }

  // The host opened the call-control interface.
  bool callControlOpened() const { return m_buttonsNode != nullptr && m_buttonsNode->opens() > 0; }
  int lights() const { return m_buttons.last_output(); }
  void press(std::uint8_t buttons) { m_buttons.press(buttons); }

 private:
  UMockdevTestbed* m_testbed;
  const bool m_callControlFirst;
  std::string m_usb;
  TelephonyHeadset m_buttons;
  Chip m_chip{Chip::family_e::CX2198x};
  std::vector<std::unique_ptr<SimulatedHidraw>> m_nodes;
  SimulatedHidraw* m_buttonsNode = nullptr;
  std::string m_buttonsSysfs;
};

weblistener_test::HttpAnswer rest(const std::string& method, const std::string& path, const std::string& body = "") {
  return sdk_host_call_test::restRequest(kRestId, method, path, body);
}

// The REST softphone's call events, collected over every poll.
struct RestEvents : sdk_host_call_test::RestEvents {
  RestEvents() : sdk_host_call_test::RestEvents(kRestId) {}
};

// How many frames of the event the websocket softphone has received.
std::size_t framesOf(sdk_host_call_test::WsSoftphone& ws, const std::string& event) {
  std::size_t n = 0;
  const std::string all = ws.frames();
  for (std::size_t at = 0; (at = all.find("\"Event\":\"" + event + "\"", at)) != std::string::npos; ++at) ++n;
  return n;
}

struct Arrival {
  const char* what;
  bool callControlFirst;
  // The headset comes while the host runs, its second interface this long after its first;
  // none: it is there when the host starts.
  std::optional<std::chrono::milliseconds> pause;
};

// Both softphones' calls, off-hook and redial against the running host and its headset.
void callsFromTheHeadset(CompositeHeadset& headset) {
  sdk_host_call_test::UiSession ui(41090);
  ASSERT_TRUE(ui.connected());
  json listed;
  ASSERT_TRUE(eventually([&] {
    listed = asked(ui, "getNamesOfConnectedHS");
    return listed.contains("ConnHeadsets") && listed["ConnHeadsets"].size() == 1;
  })) << listed.dump();
  EXPECT_EQ(listed["ConnHeadsets"][0].value("HSName", ""), "Vardo Duo") << listed.dump();

  const json login = {{"SPName", std::string("Softphone::") + kRestName},
                      {"OffHookSupport", "Yes"},
                      {"MuteSupport", "Yes"},
                      {"RedialSupport", "Yes"}};
  ASSERT_EQ(rest("POST", "login-logout", login.dump()).status, 200);
  RestEvents events;
  ASSERT_TRUE(events.saw("HeadsetAvailable")) << events.all();
  sdk_host_call_test::WsSoftphone ws(41083);
  ASSERT_TRUE(ws.loggedIn(kWsName)) << ws.frames();
  ASSERT_TRUE(ws.received("HeadsetAvailable")) << ws.frames();

  // The REST softphone's call: rung, answered from the hook, muted, ended by the softphone.
  ASSERT_NO_FATAL_FAILURE(sdk_host_call_test::answeredMutedAndEndedCall(
      kRestId, events, "5", [&] { return headset.lights(); }, [&](std::uint8_t b) { headset.press(b); }));
  headset.press(0);

  // The websocket softphone's call: rung, answered, muted, ended from the hook.
  ASSERT_EQ(ws.request("IncomingCall", R"("CallID":"c7")"), 0) << ws.frames();
  ASSERT_TRUE(eventually([&] { return headset.lights() == kRingLed; })) << headset.lights();
  headset.press(kHook);
  EXPECT_TRUE(ws.received("InCallAccepted", "c7")) << ws.frames();
  EXPECT_EQ(ws.request("InCallAccepted", R"("CallID":"c7")"), 0) << ws.frames();
  ASSERT_TRUE(eventually([&] { return headset.lights() == kOffHookLed; })) << headset.lights();
  headset.press(kHook | kMute);
  EXPECT_TRUE(ws.received("MuteSoftphone")) << ws.frames();
  headset.press(kHook);
  headset.press(0);
  EXPECT_TRUE(ws.received("CallEnded", "c7")) << ws.frames();
  EXPECT_EQ(ws.request("CallEnded", R"("CallID":"c7")"), 0) << ws.frames();
  ASSERT_TRUE(eventually([&] { return headset.lights() == 0; })) << headset.lights();

  // No default softphone: the hook lifted with no call reaches the one that logged in last.
  headset.press(kHook);
  headset.press(0);
  EXPECT_TRUE(ws.received("OffHook")) << ws.frames();

  // The UI client chooses the REST softphone by the name the list gives it.
  std::string listedName;
  json available;
  ASSERT_TRUE(eventually([&] {
    available = asked(ui, "getAvailableSPDetails");
    for (const auto& sp : available.value("ConnSP", json::array()))
      if (sp.value("SPName", "").find("Holdout") != std::string::npos) listedName = sp.value("SPName", "");
    return !listedName.empty();
  })) << available.dump();
  EXPECT_EQ(listedName, kRestName);
  const json chosen = {{"DefaultSP", {{"SPName", listedName}}}};
  ASSERT_EQ(asked(ui, "setCCSettings", chosen.dump()), (json{{"Status", "SUCCESS"}}));
  headset.press(kHook);
  headset.press(0);
  EXPECT_TRUE(events.saw(R"({"Event":"OffHook","HeadsetPath":")" + kHeadsetPath + R"("})")) << events.all();
  headset.press(kRedial);
  headset.press(0);
  EXPECT_TRUE(events.saw(R"({"Event":"RedialLastUser","HeadsetPath":")" + kHeadsetPath + R"("})")) << events.all();
  EXPECT_EQ(framesOf(ws, "OffHook"), 1u) << ws.frames();
  EXPECT_EQ(framesOf(ws, "RedialLastUser"), 0u) << ws.frames();

  // The call-control interface goes while the other stays: the headset is gone for both.
  ulvor::platform::sim::on_main_loop([&] { headset.removeCallControl(); });
  EXPECT_TRUE(events.saw("HeadsetRemoved")) << events.all();
  EXPECT_TRUE(ws.received("HeadsetRemoved")) << ws.frames();
  EXPECT_TRUE(eventually([&] {
    listed = asked(ui, "getNamesOfConnectedHS");
    return listed.contains("ConnHeadsets") && listed["ConnHeadsets"].empty();
  })) << listed.dump();
}

class HostCompositeHeadset : public ::testing::Test {
 protected:
  sdk_host_call_test::HostPorts ports;
};

TEST_F(HostCompositeHeadset, EveryOrderAndTimingOfItsInterfacesGivesCallControlAndTheButtonsReachTheSoftphones) {
  const Arrival arrivals[] = {
      {"call control on the second interface, there at the start", false, std::nullopt},
      {"call control on the second interface, hot-plugged with a pause between the interfaces", false, 700ms},
      {"call control on the first interface, there at the start", true, std::nullopt},
      {"call control on the first interface, hot-plugged with a pause between the interfaces", true, 700ms},
  };
  for (const auto& arrival : arrivals) {
    SCOPED_TRACE(arrival.what);
    // A fresh data root (no default softphone yet) and a fresh testbed for each.
    sdk_test::SdkTestEnvironment env;
    env.setVariable("ULVOR_REGISTRY_ROOT", env.root() / "Registry");
    UMockdevTestbed* testbed = umockdev_testbed_new();
    {
      CompositeHeadset headset(testbed, arrival.callControlFirst);
      if (!arrival.pause) {
        headset.addDevice();
        headset.addInterface(0);
        headset.addInterface(1);
      }
      ulvor::platform::sim::serve_while([&] {
        HostProcess host(TALV_SDK_HOST_PATH, {"--make-certificate"});
        ASSERT_TRUE(host.wait_for_line_ending("ready", kPatience));
        if (arrival.pause) {
          ulvor::platform::sim::on_main_loop([&] {
            headset.addDevice();
            headset.addInterface(0);
          });
          std::this_thread::sleep_for(*arrival.pause);
          ulvor::platform::sim::on_main_loop([&] { headset.addInterface(1); });
        }
        EXPECT_TRUE(eventually([&] { return headset.callControlOpened(); }));
        if (!HasFatalFailure()) callsFromTheHeadset(headset);
        EXPECT_EQ(host.stop(), 0);
        if (HasFailure()) {
          for (const auto& line : host.lines()) std::cout << "host: " << line << "\n";
        }
      });
    }
    if (HasFailure()) {
      for (const auto& line : sdk_test::logMessages(env.sdkLogFile("TalvCallControlSdk"))) std::cout << "log: " << line << "\n";
    }
    g_object_unref(testbed);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
