// The agent program as it ships, run as its own process on a fresh data root (no settings,
// configuration store or product table written for it), with a simulated device of a
// family behind the real hidraw layer: umockdev's testbed holds the device's USB, HID and
// hidraw nodes, the agent inherits the testbed's preload library, and each hidraw request
// of the agent is answered by the family's byte-exact simulator in this process. A UI
// client on the agent's UI port sees the device listed, supported, named and with its
// settings; a settings change from the UI reaches the simulator's state and comes back in
// the device list. Runs under umockdev-wrapper.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <umockdev.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "AgentRecords/FeatureConfig.h"
#include "IpcHub/CIPCFactory.h"
#include "IpcHub/IIpcSettings.h"
#include "IpcTestSupport.h"
#include "SdkTestSupport/FixedPortLock.h"
#include "TempDir.h"
#include "agent_process_support.h"
#include "dci/qtil/qtil_device.h"
#include "platform/sim/umockdev_hidraw.h"
#include "platform/sim/virtual_hid_device.h"
#include "qtil_device_model.h"
#include "qtil_process_devices.h"
#include "qtil_simulated_device.h"
#include "cx31993_device_simulator.h"
#include "cxnt_chip_simulator.h"
#include "quelb_simulator.h"
#include "ykush_simulator.h"
#include "dci/rtx/rtx_protocol.h"
#include "rtx_base_simulator.h"
#include "trennic_base_simulator.h"
#include "trennic_idle_base.h"
#include "xandrel_camera.h"
#include "spawn.h"

namespace ulvor::ulvorlink::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::sim::add_usb_hid;
using platform::sim::SimulatedHidraw;
using platform::sim::usb_hid_t;
using platform::sim::VirtualHidDevice;
using namespace agent_process;


// A device the case's device brings along (a dongle's headset), listed on its own below it.
struct nested_t {
  std::string serial;
  std::uint16_t productId;
  std::string displayName;
};

// A family's simulated device: its USB identity, its HID device, and the setting a UI
// changes with the check that the device holds it (none for a device without settings);
// where the device brings a nested one, the setting is the nested device's.
struct family_case_t {
  const char* family;
  usb_hid_t usb;
  std::string displayName;
  std::shared_ptr<VirtualHidDevice> device;
  std::string settingKey, settingValue;
  std::function<bool()> deviceHolds;
  std::shared_ptr<void> keep;  // the simulator behind the device
  // Whether the agent serves the family at all; a device it refuses is never listed.
  bool served = true;
  // The shipped default a reset from the UI brings the setting back to, with the check that
  // the device holds it (empty: the row sends no reset).
  std::string resetValue = {};
  std::function<bool()> deviceHoldsDefault = {};
  std::optional<nested_t> nested = std::nullopt;
  // The device's further nodes in the testbed beside its hidraw node (whose sysfs path it
  // gets), answered while what it gives back is kept.
  std::function<std::shared_ptr<void>(UMockdevTestbed*, const std::string&)> moreNodes = {};
};

family_case_t quelbCase() {
  auto sim = std::make_shared<dci::testing::QuelbSimulator>("QB0123456789ABCD", std::array<std::uint8_t, 3>{1, 2, 7});
  family_case_t c{"Quelb", {"1395", "0074", "Ulvor", "Ulvor Quelb", "QB0123456789ABCD", dci::testing::kQuelbDescriptor},
                  "Ulvor Quelb", sim->device, "", "", {}, sim};
  return c;
}

// A YKUSH 3 hub board: its vendor HID interface answers the board's version and port states.
family_case_t ykushCase() {
  auto sim = std::make_shared<dci::testing::YkushSimulator>(std::array<std::uint8_t, 3>{1, 0, 5});
  family_case_t c{"YKUSH", {"04d8", "f11b", "Yepkit Lda.", "YKUSH 3", "YK12345", dci::testing::kYkushDescriptor},
                  "YKUSH 3", sim->device, "", "", {}, sim};
  // The agent's device filter takes the maker's vendor ids and two partners' only; the
  // board's vendor id 0x04D8 is refused before the library makes a device of it.
  c.served = false;
  return c;
}

// A Trennic Skarn 9400 base of firmware 2.3.30 (its RTX side) with its radio range at
// medium in flash and nothing locked; the keystore logs in with the units' own constants.
family_case_t trennicBaseCase() {
  using dci::testing::sim_bytes_t;
  using dci::testing::TrennicSimFlash;
  struct both_t {
    dci::testing::RtxBaseSimulator rtx;
    dci::testing::TrennicBaseSimulator sim;
  };
  auto keep = std::make_shared<both_t>();
  auto& rtx = keep->rtx;
  auto& sim = keep->sim;
  const std::string serial = "TB12345678901234";
  static constexpr std::uint16_t kRadioRangeKey = 0x21;
  rtx.module().on_hw_test(dci::rtx_subcommand::firmware_version, [](const dci::testing::rtx_frame_t&) {
    return std::vector<std::vector<std::uint8_t>>{dci::testing::rtx_hw_test_confirm(
        dci::rtx_subcommand::firmware_version, {0x02, 0x00, 0x03, 0x00, 0x30, 0x00})};
  });
  sim.attach_rtx_module(rtx.module().device);
  dci::testing::script_idle_base(sim, serial);
  sim.with_flash([](TrennicSimFlash& f) { f.keys[{0x05, kRadioRangeKey}] = {0x01}; });
  auto* base = &keep->sim;
  family_case_t c{"Trennic base",
                  {"1395", "0054", "Ulvor", "Drovane Skarn 9400", serial, dci::testing::kTrennicBaseDescriptor},
                  "Drovane Skarn 9400",
                  sim.device,
                  "Radio_Range_Trennic",
                  "Long_Range_Trennic",
                  [base] { return base->with_flash([](TrennicSimFlash& f) { return f.keys[{0x05, kRadioRangeKey}]; }) == sim_bytes_t{0x00}; },
                  keep};
  return c;
}

// An RTX Dekko 9400 base whose radio range is held at short range by its DIP switch and
// overridden to short range by the module's own setting.
family_case_t rtxBaseCase() {
  auto sim = std::make_shared<dci::testing::RtxBaseSimulator>();
  sim->change([](auto& s) {
    s.dip_hw = 0x08;
    s.dip_mask = 0x08;
    s.dip_setting = 0x08;
  });
  auto* base = sim.get();
  family_case_t c{"RTX base",
                  {"1395", "0078", "Ulvor", "Ulvor Dekko 9400 Base", "A123456789012345", dci::testing::kRtxDescriptor},
                  "Ulvor Dekko 9400 Base",
                  sim->module().device,
                  "Reduced_Range",
                  "Long_Range",
                  [base] { return base->state().dip_setting == 0x00; },
                  sim};
  return c;
}

family_case_t qtilHeadsetCase() {
  auto model = std::make_shared<dci::test::QtilDeviceModel>(vardo40Profile());
  model->set_serial("ULV0000000000001");
  auto hid = std::make_shared<dci::test::SimulatedQtilHid>(model);
  struct both_t {
    std::shared_ptr<dci::test::QtilDeviceModel> model;
    std::shared_ptr<dci::test::SimulatedQtilHid> hid;
  };
  auto keep = std::make_shared<both_t>(both_t{model, hid});
  family_case_t c{"Qtil headset",
                  {"1395", "0190", "Ulvor", "Ulvor Vardo 40", "ULV0000000000001",
                   dci::test::qtil_report_descriptor(dci::test::SimulatedQtilHid::report_bytes)},
                  "Ulvor Vardo 40",
                  hid->shared_device(),
                  "Audio_Limiter_Lomvast",
                  "EU_US_Limiter_Lomvast",
                  [model] { return model->setting({10, 21}) == 1; },
                  keep};
  c.resetValue = "Audio_Limiter_OFF_Lomvast";
  c.deviceHoldsDefault = [model] { return model->setting({10, 21}) == 0; };
  return c;
}

// A Brevo 95 headset of firmware 1.3.2, which pauses the PC's music in a PC call (its
// shipped default): the user turns that off and a reset turns it on again.
family_case_t qtilAutoPauseCase() {
  auto model = std::make_shared<dci::test::QtilDeviceModel>(qtilProfile(0x019C, "Ulvor Brevo 95", {1, 3, 2}));
  model->set_serial("ULV0000000000095");
  const dci::test::QtilDeviceModel::words_t autoPause{1, 48};
  model->set_setting(autoPause, 1);
  auto hid = std::make_shared<dci::test::SimulatedQtilHid>(model);
  struct both_t {
    std::shared_ptr<dci::test::QtilDeviceModel> model;
    std::shared_ptr<dci::test::SimulatedQtilHid> hid;
  };
  auto keep = std::make_shared<both_t>(both_t{model, hid});
  family_case_t c{"Qtil auto pause",
                  {"1395", "019c", "Ulvor", "Ulvor Brevo 95", "ULV0000000000095",
                   dci::test::qtil_report_descriptor(dci::test::SimulatedQtilHid::report_bytes)},
                  "Ulvor Brevo 95",
                  hid->shared_device(),
                  "Auto_Pause_Hestrel",
                  "Auto_Pause_Disabled_Hestrel",
                  [model, autoPause] { return model->setting(autoPause) == 0; },
                  keep};
  c.resetValue = "Auto_Pause_Enabled_Hestrel";
  c.deviceHoldsDefault = [model, autoPause] { return model->setting(autoPause) == 1; };
  return c;
}

// A Link 400 dongle with a Vardo 40 headset connected through it when it is plugged in.
family_case_t qtilDongleCase() {
  auto dongle = std::make_shared<dci::test::QtilDeviceModel>(link400Profile());
  dongle->set_serial("ULV0000000000400");
  auto headset = vardo40BehindLink400();
  dongle->attach_nested(headset);
  auto hid = std::make_shared<dci::test::SimulatedQtilHid>(dongle);
  struct all_t {
    std::shared_ptr<dci::test::QtilDeviceModel> dongle, headset;
    std::shared_ptr<dci::test::SimulatedQtilHid> hid;
  };
  auto keep = std::make_shared<all_t>(all_t{dongle, headset, hid});
  family_case_t c{"Qtil dongle",
                  {"1395", "0189", "Ulvor", "Ulvor Link 400", "ULV0000000000400",
                   dci::test::qtil_report_descriptor(dci::test::SimulatedQtilHid::report_bytes)},
                  "Ulvor Link 400",
                  hid->shared_device(),
                  "Audio_Limiter_Lomvast",
                  "AU_Limiter_Lomvast",
                  [headset] { return headset->setting({10, 21}) == 2; },
                  keep};
  c.nested = nested_t{"ULV0000000000041", 0x0190, "Ulvor Vardo 40"};
  return c;
}

// A Link 280 on a CX2198x chip whose EEPROM holds a valid serial and firmware 21.5.128,
// with its EU limiter off.
family_case_t conexantCase() {
  using dci::testing::CxntChipSimulator;
  auto sim = std::make_shared<CxntChipSimulator>(CxntChipSimulator::family_e::CX2198x, "ESTROVY_LINK280");
  const std::string serial = "CX48000000000001";
  std::vector<std::uint8_t> descriptor{static_cast<std::uint8_t>(2 + 2 * serial.size()), 3};
  for (char ch : serial) descriptor.insert(descriptor.end(), {static_cast<std::uint8_t>(ch), 0});
  sim->poke_eeprom(0x0042, descriptor);
  sim->poke_eeprom(0x0038, {0, 0});
  sim->poke_eeprom(0x0022, {0x15, 0x05, 0x80});
  auto* chip = sim.get();
  family_case_t c{"Conexant",
                  {"1395", "0480", "Ulvor", "Ulvor Link 280", serial, CxntChipSimulator::descriptor(CxntChipSimulator::family_e::CX2198x)},
                  "Ulvor Link 280",
                  sim->device(),
                  "EU_Limiter_Connexant",
                  "EU_Limiter_ON_Connexant",
                  // In RAM for now and in EEPROM for the next start.
                  [chip] { return chip->ram(0x119F, 1)[0] == 0x3B && chip->eeprom(0x02C0, 1)[0] == 0x3B; },
                  sim};
  return c;
}

// A Pellin 20 on the CX31993 command protocol whose settings keep what their set command
// wrote, with its audio limiter off.
family_case_t zoltrikCase() {
  struct kept_t {
    dci::testing::Cx31993Simulator sim;
    std::mutex mutex;
    std::map<std::uint16_t, std::uint32_t> words;
  };
  auto keep = std::make_shared<kept_t>();
  auto* k = keep.get();
  // Its DSP runs the build the device reports: a mismatch would put it into recovery.
  keep->sim.storage.dsp_version = keep->sim.version;
  // Get and set commands of the audio limiter's two steps and the LED and button status.
  const std::pair<std::uint16_t, std::uint16_t> pairs[] = {{0x1DB, 0xDB}, {0x9A, 0x99}, {0x9C, 0x9B}};
  for (auto [get, set] : pairs) {
    keep->sim.sim.on_command(set, [k, set = set](const dci::testing::ZoltrikSimulator::frame_t& r) {
      std::lock_guard lock(k->mutex);
      k->words[set] = r.word(0);
      return dci::testing::ZoltrikSimulator::reply_to(r);
    });
    keep->sim.sim.on_command(get, [k, set = set](const dci::testing::ZoltrikSimulator::frame_t& r) {
      auto f = dci::testing::ZoltrikSimulator::reply_to(r);
      std::lock_guard lock(k->mutex);
      f.set_word_count(1);
      f.set_word(0, k->words.count(set) ? k->words[set] : 0);
      return f;
    });
  }
  const std::string serial = keep->sim.strings.at(3);
  family_case_t c{"Zoltrik",
                  {"1395", "0280", "Ulvor", "Ulvor Pellin 20", serial, dci::testing::kZoltrikDescriptor},
                  "Ulvor Pellin 20",
                  keep->sim.sim.device,
                  "Audio_Limiter_Estrovy3",
                  "AU_Limiter_Estrovy3",
                  [k] {
                    std::lock_guard lock(k->mutex);
                    return k->words.count(0x99) && k->words[0x99] == 1 && k->words.count(0xDB) && k->words[0xDB] == 1;
                  },
                  keep};
  return c;
}

// A Xandrel 30 camera of firmware 1.6.0 (its USB release number) with its power-line
// frequency at 50 Hz: its picture settings on its capture node, its update interface on
// its hidraw node.
family_case_t xandrelCameraCase() {
  using namespace dci::testing;
  struct kept_t {
    XandrelSimulator update{kXandrelReportLength};
    std::shared_ptr<platform::v4l2::ScriptedCamera> camera = xandrel_camera_controls();
  };
  auto keep = std::make_shared<kept_t>();
  usb_hid_t usb{"1395", "0600", "Ulvor", "Ulvor Xandrel 30", "XC30A1B2C3D4E5F6", xandrel_descriptor(kXandrelReportLength)};
  usb.bcd_device = "1060";
  auto camera = keep->camera;
  family_case_t c{"Xandrel camera",
                  usb,
                  "Ulvor Xandrel 30",
                  keep->update.device,
                  "Power_Line_Frequency_Video",
                  "Power_Line_Frequency_60Hz_Video",
                  [camera] { return camera->value(V4L2_CID_POWER_LINE_FREQUENCY) == 2; },
                  keep};
  // The shipped default of the setting is its first value.
  c.resetValue = "Power_Line_Frequency_Disabled_Video";
  c.deviceHoldsDefault = [camera] { return camera->value(V4L2_CID_POWER_LINE_FREQUENCY) == 0; };
  c.moreNodes = [camera](UMockdevTestbed* testbed, const std::string& hidraw) -> std::shared_ptr<void> {
    const auto node = add_xandrel_video(testbed, hidraw, 0, xandrel_usb_descriptors(0x0600, 0x1060), "Ulvor Xandrel 30");
    auto video = std::make_shared<platform::sim::SimulatedV4l2>(testbed, node, camera, "Ulvor Xandrel 30");
    EXPECT_TRUE(video->attached());
    return video;
  };
  return c;
}

// The value a listed device's settings hold for the key; empty when it has none.
std::string settingOf(const web::json::value& device, const std::string& key) {
  try {
    const auto configs = web::json::value::parse(device.at("configs").as_string());
    if (!configs.is_array()) return "";
    for (const auto& c : configs.as_array())
      if (c.has_field("FeatureName") && c.at("FeatureName").as_string() == key && c.has_field("FeatureValue"))
        return c.at("FeatureValue").as_string();
  } catch (const web::json::json_exception&) {
  }
  return "";
}

// The value the agent's saved user settings hold for the key; empty when none does.
std::string savedValue(const fs::path& data, const std::string& key) {
  std::error_code e;
  for (fs::recursive_directory_iterator it(data, e), end; !e && it != end; it.increment(e)) {
    if (!it->is_regular_file() || it->path().parent_path().filename() != "UserConfig") continue;
    std::ifstream in(it->path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
      for (const auto& r : DeviceConfiguration::ConvertJsonInConfiguration(web::json::value::parse(text)))
        if (r.FeatureName == key) return r.FeatureValue;
    } catch (const web::json::json_exception&) {
    }
  }
  return "";
}

// A line of the websocket library's own ("[2026-12-28 12:00:00] [error] ...", its loggers'
// form), or one of the texts it logs when a connection or the server ends.
bool websocketLibraryLine(const std::string& line) {
  static const std::regex form(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[)");
  if (std::regex_search(line, form)) return true;
  for (const char* text : {"Error getting remote endpoint", "handle_accept error", "async_shutdown error"})
    if (line.find(text) != std::string::npos) return true;
  return false;
}

class ShippedAgentProcessTest : public ::testing::TestWithParam<family_case_t (*)()> {};

TEST_P(ShippedAgentProcessTest, ShowsTheDeviceAsItServesItAndTakesASettingFromTheUi) {
  sdk_test::FixedPortLock portLock(kUiPort);
  const auto c = GetParam()();
  TempDir root;
  UMockdevTestbed* testbed = umockdev_testbed_new();
  std::optional<SimulatedHidraw> node;
  std::string hidrawSysfs;
  node.emplace(testbed, add_usb_hid(testbed, c.usb, 0, &hidrawSysfs), c.device);
  ASSERT_TRUE(node->attached());
  auto moreNodes = c.moreNodes ? c.moreNodes(testbed, hidrawSysfs) : nullptr;

  const auto data = root.path();
  const auto environment = freshEnvironment(data);
  withAgent(data, environment, [&](AgentUiClient& client) {
    auto& ui = client.ui;

    // The device as the agent lists it, asked for again now and then until it is there.
    auto latest = [&](const std::string& serial, const std::function<bool(const web::json::value&)>& wanted) {
      return client.latest(serial, wanted);
    };
    if (!c.served) {
      ASSERT_TRUE(eventually(
          [&] {
            return agentLogged(data, "Non Supported Device returning false" +
                                         std::to_string(std::stoi(c.usb.vendor, nullptr, 16)));
          },
          kPatience))
          << c.family << ": the agent never refused the device\n"
          << agentLog(data);
      const auto before = ui.messages().size();
      ASSERT_EQ(client.send(R"({"MessageID":2082})"), 0);
      ASSERT_TRUE(eventually(
          [&] {
            const auto frames = ui.messages();
            return std::any_of(frames.begin() + static_cast<std::ptrdiff_t>(before), frames.end(),
                               [](const std::string& f) { return f.find("\"MessageID\":2002") != std::string::npos; });
          },
          kPatience))
          << c.family << ": no device list after the refusal";
      for (const auto& frame : ui.messages()) EXPECT_FALSE(listed(frame, c.usb.serial)) << c.family << ": listed\n" << frame;
      client.close();
      return;
    }
    const auto supportedWithSettings = [&](const web::json::value& d) {
      return d.at("IsDeviceSupported").as_integer() == 0 && (c.settingKey.empty() || !d.at("configs").as_string().empty());
    };
    auto shown = latest(c.usb.serial, supportedWithSettings);
    ASSERT_TRUE(shown) << c.family << ": the UI never got the device supported with its settings\n"
                       << lastListing(ui.messages()) << "\n"
                       << agentLog(data);
    EXPECT_EQ(shown->at("DisplayName").as_string(), c.displayName) << c.family;
    EXPECT_EQ(shown->at("productId").as_integer(), std::stoi(c.usb.product, nullptr, 16)) << c.family;
    // Every setting whose lock state the device reports is shown with a named value, none
    // as "NA" (a setting the device does not have is listed "NA" and "NotLockable").
    if (const auto configs = shown->at("configs").as_string(); !configs.empty()) {
      const auto settings = web::json::value::parse(configs);
      ASSERT_TRUE(settings.is_array()) << configs;
      for (const auto& setting : settings.as_array()) {
        if (!setting.has_field("FeatureValue") || !setting.at("FeatureValue").is_string()) continue;
        if (!setting.has_field("LockState") || setting.at("LockState").as_string() == "NotLockable") continue;
        EXPECT_NE(setting.at("FeatureValue").as_string(), "NA") << c.family << ": " << setting.serialize();
      }
    }
    auto serial = c.usb.serial;
    if (c.nested) {
      // Listed on its own, below its parent: the parent's device id as its base, and not
      // on USB itself.
      const auto parent = *shown;
      shown = latest(c.nested->serial, supportedWithSettings);
      ASSERT_TRUE(shown) << c.family << ": the UI never got the nested device supported with its settings\n"
                         << lastListing(ui.messages()) << "\n"
                         << agentLog(data);
      EXPECT_EQ(shown->at("DisplayName").as_string(), c.nested->displayName) << c.family;
      EXPECT_EQ(shown->at("productId").as_integer(), c.nested->productId) << c.family;
      EXPECT_EQ(shown->at("baseDeviceId").as_string(), parent.at("deviceId").as_string()) << c.family;
      EXPECT_TRUE(parent.at("iIsUsb").as_bool()) << c.family;
      EXPECT_FALSE(shown->at("iIsUsb").as_bool()) << c.family;
      serial = c.nested->serial;
    }
    if (c.settingKey.empty()) {
      client.close();
      return;
    }
    const auto before = settingOf(*shown, c.settingKey);
    ASSERT_FALSE(before.empty()) << c.family << ": no " << c.settingKey << " in " << shown->at("configs").as_string();
    ASSERT_NE(before, c.settingValue) << c.family;

    DeviceConfiguration change;
    change.FeatureName = c.settingKey;
    change.FeatureValue = c.settingValue;
    auto payload = web::json::value::object();
    payload["DeviceID"] = shown->at("deviceId");
    payload["ConfigDetails"] = web::json::value::array(DeviceConfiguration::toJSON({change}));
    auto message = web::json::value::object();
    message["MessageID"] = web::json::value::number(2063);
    message["MessageType"] = web::json::value::number(7);
    message["Data"] = payload;
    ASSERT_EQ(client.send(utility::conversions::to_utf8string(message.serialize())), 0);
    const bool held = eventually(c.deviceHolds, kPatience);
    EXPECT_TRUE(held) << c.family << ": the device never took the value\n" << agentLog(data);
    const auto refreshed =
        latest(serial, [&](const web::json::value& d) { return settingOf(d, c.settingKey) == c.settingValue; });
    EXPECT_TRUE(refreshed) << c.family << ": the UI never got the device with its new value\n"
                           << lastListing(ui.messages());
    if (c.resetValue.empty()) {
      client.close();
      return;
    }
    // The change is kept as the user's; a reset from the UI brings the device and what is
    // kept back to the shipped default.
    EXPECT_TRUE(eventually([&] { return savedValue(data, c.settingKey) == c.settingValue; }, kPatience))
        << c.family << ": the change was not saved\n" << agentLog(data);
    auto reset = web::json::value::object();
    reset["MessageID"] = web::json::value::number(2054);
    reset["MessageType"] = web::json::value::number(7);
    reset["Data"] = web::json::value::object();
    reset["Data"]["deviceid"] = shown->at("deviceId");
    reset["Data"]["configName"] = web::json::value::string("");
    ASSERT_EQ(client.send(utility::conversions::to_utf8string(reset.serialize())), 0);
    EXPECT_TRUE(eventually(c.deviceHoldsDefault, kPatience)) << c.family << ": the reset never reached the device\n"
                                                             << agentLog(data);
    EXPECT_TRUE(latest(serial, [&](const web::json::value& d) { return settingOf(d, c.settingKey) == c.resetValue; }))
        << c.family << ": the UI never got the device with its default\n" << lastListing(ui.messages());
    EXPECT_EQ(savedValue(data, c.settingKey), c.resetValue) << c.family;
    client.close();
  });
  node.reset();
  moreNodes.reset();
  g_object_unref(testbed);
  // The console carried the agent's own lines only, none of its websocket library's, the
  // stop included.
  std::ifstream console(data / "agent.log");
  for (std::string line; std::getline(console, line);) EXPECT_FALSE(websocketLibraryLine(line)) << c.family << ": " << line;
}

std::string familyName(const ::testing::TestParamInfo<family_case_t (*)()>& info) {
  static const char* const names[] = {"Quelb",    "QtilHeadset", "Ykush",         "TrennicBase",  "RtxBase",
                                      "Conexant", "Zoltrik",     "QtilDongle",    "XandrelCamera", "QtilAutoPause"};
  return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Families, ShippedAgentProcessTest, ::testing::Values(&quelbCase, &qtilHeadsetCase, &ykushCase, &trennicBaseCase,
                                                                             &rtxBaseCase, &conexantCase, &zoltrikCase, &qtilDongleCase,
                                                                             &xandrelCameraCase, &qtilAutoPauseCase),
                         familyName);

}  // namespace
}  // namespace ulvor::ulvorlink::testing
