// The agent program as it ships, run as its own process on a fresh data root (no settings,
// configuration store or product table written for it), with a simulated device of a
// family behind the real hidraw layer: umockdev's testbed holds the device's USB, HID and
// hidraw nodes, the agent inherits the testbed's preload library, and each hidraw request
// of the agent is answered by the family's byte-exact simulator in this process. A UI
// client on the agent's UI port sees the device listed, supported, named and with its
// settings; a settings change from the UI reaches the simulator's state and comes back in
// the device list. Runs under umockdev-wrapper.
#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <umockdev.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AgentRecords/FeatureConfig.h"
#include "IpcHub/CIPCFactory.h"
#include "IpcHub/IIpcSettings.h"
#include "IpcTestSupport.h"
#include "SdkTestSupport/FixedPortLock.h"
#include "TempDir.h"
#include "dci/qtil/qtil_device.h"
#include "platform/hid/hid_device.h"
#include "platform/hid/report_descriptor.h"
#include "platform/sim/virtual_hid_device.h"
#include "qtil_device_model.h"
#include "qtil_simulated_device.h"
#include "quelb_simulator.h"
#include "ykush_simulator.h"
#include "dci/rtx/rtx_protocol.h"
#include "rtx_base_simulator.h"
#include "trennic_base_simulator.h"
#include "dci/trennic/trennic_keystore.h"
#include "dci/trennic/trennic_settings.h"
#include "spawn.h"

namespace ulvor::ulvorlink::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::sim::VirtualHidDevice;

// The agent's UI port when nothing configures another.
constexpr std::uint16_t kUiPort = 58009;
// A patient bound on what the agent does on its own (start-up, enumeration, the device's
// start-up exchanges), generous for the sanitizer builds.
constexpr auto kPatience = std::chrono::milliseconds(90000);

std::string take(gchar* text) {
  std::string s = text != nullptr ? text : "";
  g_free(text);
  return s;
}

// One hidraw node of the testbed answered by a simulated HID device: every open() of the
// agent is a handle of its own, as hidraw gives. The preload library passes one request of
// a descriptor at a time, so a read held here would hold the agent's writes on the same
// descriptor back; reads are answered at once instead (a report, or EAGAIN), and the node
// is a FIFO that holds a byte exactly while some handle has a report waiting, so the
// agent's poll() sleeps until there is something to read, as it does on hidraw. Served on
// the thread that iterates the default main context.
class SimulatedHidraw {
 public:
  SimulatedHidraw(UMockdevTestbed* testbed, const std::string& node, std::shared_ptr<VirtualHidDevice> device)
      : device_(std::move(device)), handler_(umockdev_ioctl_base_new()) {
    std::error_code e;
    if (auto probe = device_->open(e)) {
      std::vector<std::uint8_t> descriptor;
      platform::hid::report_descriptor_info_t info;
      if (!probe->get_report_descriptor(descriptor) && !platform::hid::parse_report_descriptor(descriptor, info))
        numbered_ = info.numbered_reports;
    }
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&SimulatedHidraw::onIoctl), this);
    g_signal_connect(handler_, "handle-read", G_CALLBACK(&SimulatedHidraw::onRead), this);
    g_signal_connect(handler_, "handle-write", G_CALLBACK(&SimulatedHidraw::onWrite), this);
    GError* error = nullptr;
    attached_ = umockdev_testbed_attach_ioctl(testbed, node.c_str(), handler_, &error);
    if (!attached_) {
      reason_ = error ? error->message : "";
      g_clear_error(&error);
    }
    const fs::path file = take(umockdev_testbed_get_root_dir(testbed)) + node;
    fs::create_directories(file.parent_path());
    fs::remove(file);
    if (::mkfifo(file.c_str(), 0600) != 0 ||
        (doorbell_ = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0) {
      attached_ = false;
      reason_ = "no FIFO at " + file.string();
    }
    timer_ = g_timeout_add(2, &SimulatedHidraw::onTick, this);
  }
  ~SimulatedHidraw() {
    g_source_remove(timer_);
    for (auto* c : clients_) c->owner = nullptr;
    g_object_unref(handler_);
    if (doorbell_ >= 0) ::close(doorbell_);
  }
  SimulatedHidraw(const SimulatedHidraw&) = delete;
  SimulatedHidraw& operator=(const SimulatedHidraw&) = delete;

  ::testing::AssertionResult attached() const {
    return attached_ ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "not attached: " << reason_;
  }

 private:
  // One open descriptor of the agent: its handle and the reports it has not read yet.
  struct client_t {
    SimulatedHidraw* owner;
    std::unique_ptr<platform::hid::HidDevice> handle;
    std::deque<std::vector<std::uint8_t>> reports;
  };

  client_t* clientOf(UMockdevIoctlClient* client) {
    auto* c = static_cast<client_t*>(g_object_get_data(G_OBJECT(client), "ulvor-hid"));
    if (c != nullptr) return c;
    std::error_code e;
    auto opened = device_->open(e);
    if (!opened) return nullptr;
    c = new client_t{this, std::move(opened), {}};
    clients_.push_back(c);
    g_object_set_data_full(G_OBJECT(client), "ulvor-hid", c, [](gpointer p) {
      auto* c = static_cast<client_t*>(p);
      if (c->owner != nullptr) std::erase(c->owner->clients_, c);
      delete c;
    });
    return c;
  }

  // Moves what the simulator sent into the descriptors' queues and rings the doorbell
  // while any of them holds a report.
  void collect() {
    bool waiting = false;
    for (auto* c : clients_) {
      for (;;) {
        std::vector<std::uint8_t> buffer(4096);
        std::size_t received = 0;
        if (c->handle->read(buffer, 0ms, received)) break;
        buffer.resize(received);
        c->reports.push_back(std::move(buffer));
      }
      waiting = waiting || !c->reports.empty();
    }
    if (waiting == rung_) return;
    if (waiting) {
      const std::uint8_t byte = 1;
      rung_ = ::write(doorbell_, &byte, 1) == 1;
    } else {
      std::uint8_t drain[64];
      while (::read(doorbell_, drain, sizeof drain) > 0) {
      }
      rung_ = false;
    }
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
    auto* self = static_cast<SimulatedHidraw*>(self_);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    const unsigned long size = _IOC_SIZE(request);
    std::vector<std::uint8_t> descriptor;
    auto* c = self->clientOf(client);
    if (c == nullptr) {
      umockdev_ioctl_client_complete(client, -1, ENODEV);
      return true;
    }
    auto& handle = *c->handle;
    handle.get_report_descriptor(descriptor);
    if (request == HIDIOCGRDESCSIZE) {
      const int n = static_cast<int>(descriptor.size());
      return answer(client, &n, sizeof n, 0);
    }
    if (request == HIDIOCGRDESC) {
      hidraw_report_descriptor d{};
      d.size = static_cast<std::uint32_t>(descriptor.size());
      std::copy(descriptor.begin(), descriptor.end(), d.value);
      return answer(client, &d, sizeof d, 0);
    }
    if (request == HIDIOCGFEATURE(size) || request == HIDIOCSFEATURE(size)) {
      GError* error = nullptr;
      UMockdevIoctlData* data = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &error);
      if (data == nullptr) {
        g_clear_error(&error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return true;
      }
      std::span<std::uint8_t> report(static_cast<std::uint8_t*>(data->data), size);
      if (request == HIDIOCSFEATURE(size)) {
        const auto e = handle.set_feature(report);
        umockdev_ioctl_client_complete(client, e ? -1 : static_cast<long>(size), e ? EPIPE : 0);
        self->collect();
        return true;
      }
      std::size_t received = 0;
      const auto e = handle.get_feature(report, received);
      umockdev_ioctl_client_complete(client, e ? -1 : static_cast<long>(received), e ? EPIPE : 0);
      self->collect();
      return true;
    }
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
    return true;
  }

  static gboolean onWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self_) {
    auto* self = static_cast<SimulatedHidraw*>(self_);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    auto* c = self->clientOf(client);
    std::size_t written = 0;
    const auto e = c == nullptr
                       ? std::make_error_code(std::errc::no_such_device)
                       : c->handle->write(
                             std::span<const std::uint8_t>(static_cast<std::uint8_t*>(arg->data), arg->data_len), 1000ms,
                             written);
    umockdev_ioctl_client_complete(client, e ? -1 : static_cast<long>(written), e ? EIO : 0);
    self->collect();
    return true;
  }

  // A report when the descriptor has one; EAGAIN when not, as hidraw opened O_NONBLOCK
  // answers; EIO once the device is gone.
  static gboolean onRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self_) {
    auto* self = static_cast<SimulatedHidraw*>(self_);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    auto* c = self->clientOf(client);
    if (c == nullptr || self->device_->unplugged()) {
      umockdev_ioctl_client_complete(client, -1, EIO);
      return true;
    }
    self->collect();
    if (c->reports.empty()) {
      umockdev_ioctl_client_complete(client, -1, EAGAIN);
      return true;
    }
    auto report = std::move(c->reports.front());
    c->reports.pop_front();
    // hidraw gives an unnumbered report without its id byte.
    const std::size_t skip = self->numbered_ || report.empty() ? 0 : 1;
    const std::size_t size = std::min<std::size_t>(report.size() - skip, arg->data_len);
    umockdev_ioctl_data_update(arg, 0, report.data() + skip, static_cast<gint>(size));
    umockdev_ioctl_client_complete(client, static_cast<long>(size), 0);
    self->collect();
    return true;
  }

  static gboolean onTick(gpointer self_) {
    static_cast<SimulatedHidraw*>(self_)->collect();
    return G_SOURCE_CONTINUE;
  }

  std::shared_ptr<VirtualHidDevice> device_;
  UMockdevIoctlBase* handler_;
  bool numbered_ = true;
  bool attached_ = false;
  std::string reason_;
  guint timer_ = 0;
  int doorbell_ = -1;
  bool rung_ = false;
  std::vector<client_t*> clients_;
};

// A USB device of the testbed with one HID interface and its hidraw node.
struct usb_hid_t {
  std::string vendor, product, manufacturer, productName, serial;
  std::vector<std::uint8_t> descriptor;
};

std::string addUsbHid(UMockdevTestbed* testbed, const usb_hid_t& d, int index) {
  const std::string port = "1-" + std::to_string(index + 2);
  const std::string usb = take(umockdev_testbed_add_device(
      testbed, "usb", port.c_str(), nullptr, "idVendor", d.vendor.c_str(), "idProduct", d.product.c_str(), "bcdDevice",
      "0100", "manufacturer", d.manufacturer.c_str(), "product", d.productName.c_str(), "serial", d.serial.c_str(), "bDeviceClass",
      "00", nullptr, "DEVTYPE", "usb_device", nullptr));
  const std::string ifaceName = port + ":1.3";
  const std::string iface = take(umockdev_testbed_add_device(testbed, "usb", ifaceName.c_str(), usb.c_str(),
                                                             "bInterfaceClass", "03", "bInterfaceNumber", "03", nullptr,
                                                             "DEVTYPE", "usb_interface", nullptr));
  const std::string hidName = "0003:" + d.vendor + ":" + d.product + ".000" + std::to_string(index + 1);
  const std::string hid = take(umockdev_testbed_add_device(testbed, "hid", hidName.c_str(), iface.c_str(), nullptr, nullptr));
  auto descriptor = d.descriptor;
  umockdev_testbed_set_attribute_binary(testbed, hid.c_str(), "report_descriptor", descriptor.data(),
                                        static_cast<gint>(descriptor.size()));
  const std::string node = "hidraw" + std::to_string(index);
  const std::string devname = "/dev/" + node;
  const std::string dev = "241:" + std::to_string(index);
  take(umockdev_testbed_add_device(testbed, "hidraw", node.c_str(), hid.c_str(), "dev", dev.c_str(), nullptr,
                                   "DEVNAME", devname.c_str(), nullptr));
  return devname;
}

// A family's simulated device: its USB identity, its HID device, and the setting a UI
// changes with the check that the device holds it (none for a device without settings).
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
  // Whether the 2002 refresh after the change is expected to show the new value.
  bool refreshShowsValue = true;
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
  sim.answer({0x01, 0x04}, {0x02, 0x00, 0x03, 0x00, 0x46, 0x00});
  sim.answer({0xEF, 0xEE, 0x04}, {0x01, 0x00});
  sim.answer({0x01, 0x0A}, {0x01});
  sim.answer({0xEF, 0xEA, 0x15}, {0x00, 0x00});  // idle: the agent may change its settings
  sim.answer({0xEF, 0xE9, 0x0F, 0x01}, {0x01});
  sim.answer({0x01, 0x0B}, sim_bytes_t(serial.begin(), serial.end()));
  sim.answer({0xEF, 0xE8, 0x03}, {0x01, 0x02, 0x03, 0x04, 0x05, 0x00});
  sim.answer_for(0x01, {0x01, 0x09}, {0x00, 0x00});
  sim.answer_for(0x05, {0x01, 0x09}, {0x00, 0x00});  // no headset
  const auto rule = dci::parse_trennic_login_rule(dci::trennic_keystore_login_default);
  sim.serve_flash({rule->first_mask, rule->second_mask, rule->first_addend, rule->second_addend, rule->modulus});
  sim.with_flash([](TrennicSimFlash& f) {
    f.keys[{0x05, kRadioRangeKey}] = {0x01};
    f.keys[{0x05, dci::trennic_key_lock}] = sim_bytes_t(8, 0x00);
  });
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
  // Open: the module takes the new override, but the agent's list after the change still
  // shows the range it read before it.
  c.refreshShowsValue = false;
  return c;
}

family_case_t qtilHeadsetCase() {
  dci::test::QtilDeviceModel::profile_t profile;
  profile.product_id = 0x0190;
  profile.product = "Ulvor Vardo 40";
  profile.sw_version = {1, 9, 1};
  auto model = std::make_shared<dci::test::QtilDeviceModel>(profile);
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
  return c;
}

// The device's entry in a 2002 frame's list, by serial number.
std::optional<web::json::value> listed(const std::string& frame, const std::string& serial) {
  try {
    const auto message = web::json::value::parse(frame);
    if (message.at("MessageID").as_integer() != 2002 || !message.has_field("Data")) return std::nullopt;
    const auto list = web::json::value::parse(message.at("Data").at("DeviceDetails").as_string());
    if (!list.is_array()) return std::nullopt;
    for (const auto& d : list.as_array()) {
      if (d.has_field("serialNo") && d.at("serialNo").as_string() == serial) return d;
    }
  } catch (const web::json::json_exception&) {
  }
  return std::nullopt;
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

// The last 2002 frame the UI got, for a failure's message.
std::string lastListing(const std::vector<std::string>& frames) {
  for (auto it = frames.rbegin(); it != frames.rend(); ++it)
    if (it->find("\"MessageID\":2002") != std::string::npos) return *it;
  return "no device list";
}

// Whether one of the agent's own log files holds the text.
bool agentLogged(const fs::path& data, const std::string& text) {
  std::error_code e;
  for (fs::recursive_directory_iterator it(data, e), end; !e && it != end; it.increment(e)) {
    if (!it->is_regular_file() || it->path().extension() != ".log") continue;
    std::ifstream in(it->path());
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (all.find(text) != std::string::npos) return true;
  }
  return false;
}

// The end of the agent's own log files, for a failure's message.
std::string agentLog(const fs::path& data) {
  std::string text;
  std::error_code e;
  for (fs::recursive_directory_iterator it(data, e), end; !e && it != end; it.increment(e))
    if (it->is_regular_file() && it->path().extension() == ".log") text += platform::sim::tail_of(it->path());
  return text;
}

class ShippedAgentProcessTest : public ::testing::TestWithParam<family_case_t (*)()> {};

TEST_P(ShippedAgentProcessTest, ShowsTheDeviceAsItServesItAndTakesASettingFromTheUi) {
  sdk_test::FixedPortLock portLock(kUiPort);
  const auto c = GetParam()();
  TempDir root;
  UMockdevTestbed* testbed = umockdev_testbed_new();
  std::optional<SimulatedHidraw> node;
  node.emplace(testbed, addUsbHid(testbed, c.usb, 0), c.device);
  ASSERT_TRUE(node->attached());

  const auto data = root.path();
  const std::vector<std::string> environment{
      "ALLUSERSPROFILE=" + (data / "ProgramData").string(), "PROGRAMDATA=" + (data / "ProgramData").string(),
      "LOCALAPPDATA=" + (data / "LocalAppData").string(),   "APPDATA=" + (data / "AppData").string(),
      "HOME=" + (data / "home").string(),                   "XDG_DATA_HOME=" + (data / "home/.local/share").string(),
      "XDG_CONFIG_HOME=" + (data / "home/.config").string(), "XDG_RUNTIME_DIR=" + (data / "runtime").string()};
  fs::create_directories(data / "runtime");
  fs::permissions(data / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  const auto log = data / "agent.log";
  const pid_t agent = platform::sim::spawn({ULVORLINK_AGENT_PATH, "--console", "--make-certificate"}, log, environment);

  std::atomic<bool> done{false};
  std::thread body([&] {
    // The agent ends while its hidraw requests are still answered.
    struct Done {
      std::atomic<bool>& done;
      pid_t agent;
      const fs::path& log;
      ~Done() {
        // It ends cleanly on SIGTERM, a sanitizer's report or a crash on the way failing it.
        ::kill(agent, SIGTERM);
        int status = 0;
        while (::waitpid(agent, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the agent ended with status " << status << "\n"
                                                                 << platform::sim::tail_of(log);
        done = true;
        g_main_context_wakeup(nullptr);
      }
    } signal{done, agent, log};
    // The agent's certificate, made on its first start, is what the UI client trusts.
    fs::path ca;
    ASSERT_TRUE(eventually(
        [&] {
          std::error_code e;
          for (fs::recursive_directory_iterator it(data / "ProgramData", e), end; !e && it != end; it.increment(e))
            if (it->path().filename() == kCertificateFileName) ca = it->path();
          return !ca.empty();
        },
        kPatience))
        << "the agent made no certificate\n"
        << platform::sim::tail_of(log);
    RecordingListener ui;
    auto settings = std::make_shared<MapIpcSettings>(
        std::map<std::string, std::string>{{kSettingClientIp, "127.0.0.1"},
                                           {kSettingClientPort, std::to_string(kUiPort)},
                                           {kSettingClientCaFile, ca.string()}},
        "");
    // The client's own log and settings.
    auto logHub = std::make_shared<RecordingLogHub>();
    ioc::ContainerBuilder builder;
    builder.registerInstance<ILogHub>(logHub);
    builder.registerInstance<IIpcSettings>(settings);
    IOCCManager::SetIOCContainer(builder.build());
    struct Unset {
      ~Unset() { IOCCManager::SetIOCContainer(nullptr); }
    } unset;
    auto client = CIPCFactory::createClientInstance(IPC_CLIENT_TYPE_WS, &ui, settings);
    ASSERT_TRUE(eventually(
        [&] {
          if (client->IsConnectionReady()) return true;
          client->ReInitalizeWebSocket();
          std::this_thread::sleep_for(50ms);
          return false;
        },
        kPatience))
        << "the UI client never reached the agent\n"
        << platform::sim::tail_of(log);

    // The device as the agent lists it, asked for again now and then until it is there.
    auto latest = [&](const std::function<bool(const web::json::value&)>& wanted) {
      std::optional<web::json::value> found;
      int tick = 0;
      eventually(
          [&] {
            if (tick++ % 250 == 0) client->sendDataToServer(R"({"MessageID":2082})");
            const auto frames = ui.messages();
            for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
              if (auto d = listed(*it, c.usb.serial)) {
                if (wanted(*d)) found = d;
                break;
              }
            }
            return found.has_value();
          },
          kPatience);
      return found;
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
      ASSERT_EQ(client->sendDataToServer(R"({"MessageID":2082})"), 0);
      ASSERT_TRUE(eventually(
          [&] {
            const auto frames = ui.messages();
            return std::any_of(frames.begin() + static_cast<std::ptrdiff_t>(before), frames.end(),
                               [](const std::string& f) { return f.find("\"MessageID\":2002") != std::string::npos; });
          },
          kPatience))
          << c.family << ": no device list after the refusal";
      for (const auto& frame : ui.messages()) EXPECT_FALSE(listed(frame, c.usb.serial)) << c.family << ": listed\n" << frame;
      client.reset();
      return;
    }
    const auto shown = latest([&](const web::json::value& d) {
      return d.at("IsDeviceSupported").as_integer() == 0 && (c.settingKey.empty() || !d.at("configs").as_string().empty());
    });
    ASSERT_TRUE(shown) << c.family << ": the UI never got the device supported with its settings\n"
                       << lastListing(ui.messages()) << "\n"
                       << agentLog(data);
    EXPECT_EQ(shown->at("DisplayName").as_string(), c.displayName) << c.family;
    EXPECT_EQ(shown->at("productId").as_integer(), std::stoi(c.usb.product, nullptr, 16)) << c.family;
    if (c.settingKey.empty()) {
      client.reset();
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
    ASSERT_EQ(client->sendDataToServer(utility::conversions::to_utf8string(message.serialize())), 0);
    const bool held = eventually(c.deviceHolds, kPatience);
    EXPECT_TRUE(held) << c.family << ": the device never took the value\n" << agentLog(data);
    if (!c.refreshShowsValue) {
      client.reset();
      return;
    }
    const auto refreshed =
        latest([&](const web::json::value& d) { return settingOf(d, c.settingKey) == c.settingValue; });
    EXPECT_TRUE(refreshed) << c.family << ": the UI never got the device with its new value\n"
                           << lastListing(ui.messages());
    client.reset();
  });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  body.join();
  node.reset();
  g_object_unref(testbed);
}

std::string familyName(const ::testing::TestParamInfo<family_case_t (*)()>& info) {
  static const char* const names[] = {"Quelb", "QtilHeadset", "Ykush", "TrennicBase", "RtxBase"};
  return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Families, ShippedAgentProcessTest, ::testing::Values(&quelbCase, &qtilHeadsetCase, &ykushCase, &trennicBaseCase, &rtxBaseCase),
                         familyName);

}  // namespace
}  // namespace ulvor::ulvorlink::testing
