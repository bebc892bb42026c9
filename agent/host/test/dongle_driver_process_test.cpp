// The agent program as its own process on a fresh data root, with the maker's dongle in
// its firmware-update mode on a umockdev testbed: udev announces the USB device with its
// DFU interface, the agent's dongle driver opens its usbfs node (served here by a
// simulated DFU device) and starts on it as "CSRDFU0"; a local firmware update ordered by
// a UI client on the agent's UI port reaches the simulated device through the driver's
// link, and the dongle's removal in the middle of one ends it as failed, the link gone.
// The agent's stop leaves nothing running. Runs under umockdev-wrapper.
#include <linux/usbdevice_fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <umockdev.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CoreUtil/IOCCManager.h"
#include "CoreUtil/MinizipHelper.h"
#include "IpcHub/CIPCFactory.h"
#include "IpcHub/IIpcSettings.h"
#include "IpcTestSupport.h"
#include "RecordingLogHub.h"
#include "SdkTestSupport/FixedPortLock.h"
#include "TempDir.h"
#include "usb_dfu_transport.h"
#include "platform/sim/private_dbus.h"
#include "platform/sim/umockdev_node.h"
#include "platform/sim/umockdev_usbfs.h"
#include "platform/sim/virtual_dfu_device.h"
#include "platform/usb/usb_device.h"
#include "spawn.h"

namespace ulvor::ulvorlink::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::sim::VirtualDfuDevice;

// A patient bound on what the agent does on its own, generous for the sanitizer builds.
constexpr auto kPatience = std::chrono::milliseconds(90000);
constexpr char kNode[] = "/dev/bus/usb/001/002";
// The agent's UI port when nothing configures another.
constexpr std::uint16_t kUiPort = 58009;

// The dongle in legacy DFU mode: the maker's vendor id, product id 0xFFFF, its class
// taken from the interface.
const std::vector<std::uint8_t> kDeviceDescriptor = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x95, 0x13,
                                                     0xFF, 0xFF, 0x91, 0x88, 1, 2, 3, 1};

// The usbfs node of the dongle, answered by the simulated DFU device: descriptors read from
// the node, standard requests, the DFU class requests and the driver's claims, as usbfs
// gives them. Served on the thread that iterates the default main context.
class SimulatedUsbfs {
 public:
  SimulatedUsbfs(UMockdevTestbed* testbed, std::shared_ptr<VirtualDfuDevice> dfu)
      : dfu_(std::move(dfu)),
        io_(dfu_->open()),
        handler_(umockdev_ioctl_base_new()),
        node_(std::in_place, handler_, [this] { return descriptors(); },
              [this](const platform::sim::usbfs_setup_t& s, const std::uint8_t* out, std::uint16_t length,
                     std::vector<std::uint8_t>& in) { return control(s, out, length, in); }) {
    GError* error = nullptr;
    attached_ = umockdev_testbed_attach_ioctl(testbed, kNode, handler_, &error);
    if (!attached_) {
      reason_ = error ? error->message : "";
      g_clear_error(&error);
    }
    gchar* root = umockdev_testbed_get_root_dir(testbed);
    const fs::path file = std::string(root) + kNode;
    g_free(root);
    fs::create_directories(file.parent_path());
    TempDir::write(file, "");
  }
  ~SimulatedUsbfs() {
    node_.reset();
    g_object_unref(handler_);
  }
  SimulatedUsbfs(const SimulatedUsbfs&) = delete;
  SimulatedUsbfs& operator=(const SimulatedUsbfs&) = delete;

  ::testing::AssertionResult attached() const {
    return attached_ ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "not attached: " << reason_;
  }
  int configurations_set() const { return node_->configurations_set(); }
  // The kernel asked to let the device suspend when idle, and to wake it and keep it awake.
  int suspends_allowed() const { return node_->suspends_allowed(); }
  int suspends_forbidden() const { return node_->suspends_forbidden(); }
  int claims() const { return node_->claims(); }
  int releases() const { return node_->releases(); }

 private:
  std::vector<std::uint8_t> descriptors() const {
    auto all = kDeviceDescriptor;
    const auto configuration = dfu_->configuration_descriptor();
    all.insert(all.end(), configuration.begin(), configuration.end());
    return all;
  }

  // One control request on the default pipe: standard requests answered from the
  // descriptors, the rest handed to the DFU device. False for a stall.
  bool control(const platform::sim::usbfs_setup_t& s, const std::uint8_t* out, std::uint16_t length,
               std::vector<std::uint8_t>& in) {
    if ((s.type & 0x60) == 0) {
      if (s.type == 0x80 && s.request == 6 && s.value >> 8 == 1) {
        in = kDeviceDescriptor;
      } else if (s.type == 0x80 && s.request == 6 && s.value >> 8 == 2) {
        in = dfu_->configuration_descriptor();
      } else if (s.type == 0x80 && s.request == 8) {
        in = {1};
      } else {
        return (s.type & 0x80) == 0;  // SET_CONFIGURATION, SET_INTERFACE and the like
      }
      return true;
    }
    std::vector<std::uint8_t> data(length);
    if (out != nullptr && (s.type & 0x80) == 0) std::copy_n(out, length, data.begin());
    std::size_t transferred = 0;
    if (io_->control_transfer({s.type, s.request, s.value, s.index}, data, 2000ms, transferred)) return false;
    if (s.type & 0x80) in.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(transferred));
    return true;
  }

  std::shared_ptr<VirtualDfuDevice> dfu_;
  std::unique_ptr<platform::usb::UsbDevice> io_;
  UMockdevIoctlBase* handler_;
  std::optional<platform::sim::UsbfsNode> node_;
  bool attached_ = false;
  std::string reason_;
};

// The agent's log files below the data root, joined.
std::string agentLog(const fs::path& data) {
  std::string text;
  std::error_code e;
  for (fs::recursive_directory_iterator it(data, e), end; !e && it != end; it.increment(e)) {
    if (!it->is_regular_file() || it->path().extension() != ".log") continue;
    std::ifstream in(it->path());
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

// The agent's lines about the dongle, its driver and its update, for a failure's message.
std::string driverLines(const fs::path& data) {
  std::string out;
  std::istringstream in(agentLog(data));
  for (std::string line; std::getline(in, line);)
    if (line.find("ongle") != std::string::npos || line.find("DFU") != std::string::npos ||
        line.find("pdate") != std::string::npos)
      out += line + "\n";
  return out.size() > 20000 ? out.substr(out.size() - 20000) : out;
}

// The sanitizer reports in the agent's console output, for a failure's message.
std::string sanitizerReports(const fs::path& console) {
  std::ifstream in(console);
  std::string out;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find("WARNING: ThreadSanitizer") != std::string::npos || line.find("ERROR: AddressSanitizer") != std::string::npos ||
        line.find("runtime error") != std::string::npos)
      inside = true;
    if (inside) out += line + "\n";
    if (line.find("SUMMARY:") != std::string::npos) inside = false;
  }
  return out.size() > 30000 ? out.substr(0, 30000) : out;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

bool logged(const fs::path& data, const std::string& text) { return agentLog(data).find(text) != std::string::npos; }

// The dongle's entry in a 2002 frame's list: the legacy DFU product.
std::optional<web::json::value> listedDongle(const std::string& frame) {
  try {
    const auto message = web::json::value::parse(frame);
    if (message.at("MessageID").as_integer() != 2002 || !message.has_field("Data")) return std::nullopt;
    const auto list = web::json::value::parse(message.at("Data").at("DeviceDetails").as_string());
    if (!list.is_array()) return std::nullopt;
    for (const auto& d : list.as_array())
      if (d.has_field("productId") && d.at("productId").as_integer() == 0xFFFF) return d;
  } catch (const web::json::json_exception&) {
  }
  return std::nullopt;
}

std::string framesText(const std::vector<std::string>& frames) {
  std::string out;
  for (const auto& f : frames) out += f.substr(0, 600) + "\n";
  return out.size() > 20000 ? out.substr(out.size() - 20000) : out;
}

// The firmware of the dongle as its maker packs it: the description naming the model and
// the version, and the DFU file of `payload`.
fs::path writePackage(const fs::path& folder, const std::vector<std::uint8_t>& payload) {
  const auto content = folder / "content";
  TempDir::write(content / "PackageInfo.xml",
                 "<Package><Info><ModelTag>Link 390</ModelTag><FirmwareVersion>2.0.0</FirmwareVersion></Info>"
                 "<FWFiles><FWFile>dongle.dfu</FWFile></FWFiles></Package>");
  const auto image = dci::testing::make_dfu_image(payload, 0x1395, 0xFFFF);
  TempDir::write(content / "dongle.dfu", std::string(image.begin(), image.end()));
  const auto zip = folder / "Link_390_2.0.0.zip";
  MinizipHelper zipper;
  EXPECT_EQ(zipper.zipAdd(zip.c_str(), (content / "PackageInfo.xml").c_str(), "PackageInfo.xml"), 0);
  EXPECT_EQ(zipper.zipAdd(zip.c_str(), (content / "dongle.dfu").c_str(), "dongle.dfu"), 0);
  return zip;
}

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return out;
}

// The agent as a process on a fresh data root, the dongle on the testbed, and the test's
// body on a thread of its own while this one answers the dongle's node.
class DongleDriverProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    testbed_ = umockdev_testbed_new();
    gchar* path = umockdev_testbed_add_device(testbed_, "usb", "1-2", nullptr, "idVendor", "1395", "idProduct", "ffff",
                                              "bcdDevice", "8891", "busnum", "1", "devnum", "2", "bDeviceClass", "00",
                                              "dev", "189:1", "manufacturer", "Ulvor", "product",
                                              "Drovane device upgrade mode", "serial", "DFU0001", nullptr, "DEVTYPE",
                                              "usb_device", "DEVNAME", kNode, nullptr);
    usb_ = path;
    g_free(path);
    g_free(umockdev_testbed_add_device(testbed_, "usb", "1-2:1.0", usb_.c_str(), "bInterfaceNumber", "00",
                                       "bInterfaceClass", "fe", "bInterfaceSubClass", "01", "bInterfaceProtocol",
                                       "02", nullptr, "DEVTYPE", "usb_interface", nullptr));
  }
  void TearDown() override {
    node_.reset();
    g_object_unref(testbed_);
  }

  // Runs the agent with the dongle `dfu` behind the node and `body` meanwhile; the agent is
  // stopped after the body and must end cleanly.
  void run(std::shared_ptr<VirtualDfuDevice> dfu, const std::function<void()>& body,
           const std::string& systemBus = {}) {
    dfu_ = std::move(dfu);
    node_ = std::make_unique<SimulatedUsbfs>(testbed_, dfu_);
    ASSERT_TRUE(node_->attached());
    const std::vector<std::string> environment{
        "ALLUSERSPROFILE=" + (data() / "ProgramData").string(), "PROGRAMDATA=" + (data() / "ProgramData").string(),
        "LOCALAPPDATA=" + (data() / "LocalAppData").string(),   "HOME=" + (data() / "home").string(),
        "XDG_DATA_HOME=" + (data() / "home/.local/share").string(),
        "XDG_RUNTIME_DIR=" + (data() / "runtime").string(),
        // Without a bus of the test's the dongles hear of no sleep.
        "DBUS_SYSTEM_BUS_ADDRESS=" +
            (systemBus.empty() ? "unix:path=" + (data() / "no-bus").string() : systemBus)};
    fs::create_directories(data() / "runtime");
    fs::permissions(data() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const pid_t agent = platform::sim::spawn({ULVORLINK_AGENT_PATH, "--console", "--make-certificate"}, console(),
                                             environment);
    std::atomic<bool> done{false};
    int status = -1;
    std::thread thread([&] {
      struct Done {
        std::atomic<bool>& done;
        pid_t agent;
        int& status;
        ~Done() {
          ::kill(agent, SIGTERM);
          while (::waitpid(agent, &status, 0) < 0 && errno == EINTR) {
          }
          done = true;
          g_main_context_wakeup(nullptr);
        }
      } end{done, agent, status};
      body();
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    thread.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the agent ended with status " << status << "\n"
        << sanitizerReports(console());
    EXPECT_TRUE(logged(data(), "the dongle driver stopped")) << driverLines(data());
  }

  // The UI client on the agent's port, trusting the certificate the agent made.
  ::testing::AssertionResult connect() {
    fs::path ca;
    const bool made = eventually(
        [&] {
          std::error_code e;
          for (fs::recursive_directory_iterator it(data() / "ProgramData", e), end; !e && it != end; it.increment(e))
            if (it->path().filename() == kCertificateFileName) ca = it->path();
          return !ca.empty();
        },
        kPatience);
    if (!made) return ::testing::AssertionFailure() << "the agent made no certificate";
    settings_ = std::make_shared<MapIpcSettings>(
        std::map<std::string, std::string>{{kSettingClientIp, "127.0.0.1"},
                                           {kSettingClientPort, std::to_string(kUiPort)},
                                           {kSettingClientCaFile, ca.string()}},
        "");
    ioc::ContainerBuilder builder;
    const auto logs = std::make_shared<RecordingLogHub>();
    builder.registerInstance<ILogHub>(logs);
    builder.registerInstance<IIpcSettings>(settings_);
    IOCCManager::SetIOCContainer(builder.build());
    client_ = CIPCFactory::createClientInstance(IPC_CLIENT_TYPE_WS, &ui_, settings_);
    // A new attempt only once the last one failed or closed: one still in its handshake is
    // never replaced, or the agent would see the UI it accepted go away at once.
    const auto ended = [](const std::string& line) {
      return line.starts_with("could not connect because") || line.starts_with("could not create connection") ||
             line == "Websocket Client Connection Closed";
    };
    client_->ReInitalizeWebSocket();
    auto looked = logs->lines().size();
    const bool ready = eventually(
        [&] {
          if (client_->IsConnectionReady()) return true;
          const auto lines = logs->lines();
          const bool retry = std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(looked), lines.end(),
                                         [&](const RecordingLogHub::Line& l) { return ended(l.text); });
          looked = lines.size();
          if (retry) {
            client_->ReInitalizeWebSocket();
            looked = logs->lines().size();
          }
          return false;
        },
        kPatience);
    return ready ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the UI client never connected";
  }
  void disconnect() {
    client_.reset();
    IOCCManager::SetIOCContainer(nullptr);
  }

  // The dongle as the agent lists it to the UI, asked for now and then until it is there.
  std::optional<web::json::value> listed() {
    std::optional<web::json::value> found;
    int tick = 0;
    eventually(
        [&] {
          if (tick++ % 100 == 0) client_->sendDataToServer(R"({"MessageID":2082})");
          const auto frames = ui_.messages();
          for (auto it = frames.rbegin(); it != frames.rend() && !found; ++it) found = listedDongle(*it);
          return found.has_value();
        },
        kPatience);
    return found;
  }

  // Orders the local update of the listed dongle from the package at `zip`.
  void orderLocalUpdate(const web::json::value& dongle, const fs::path& zip) {
    auto entry = web::json::value::object();
    entry["deviceId"] = dongle.at("deviceId");
    entry["deviceAddress"] = dongle.at("deviceAddress");
    entry["productName"] = dongle.at("deviceName");
    entry["filePath"] = web::json::value::string(zip.string());
    auto list = web::json::value::array();
    list[0] = entry;
    auto payload = web::json::value::object();
    payload["updateMode"] = web::json::value::string("Local");
    payload["autoUpdate"] = web::json::value::boolean(false);
    payload["updateDetails"] = web::json::value::string(list.serialize());
    auto message = web::json::value::object();
    message["MessageID"] = web::json::value::number(2046);
    message["MessageType"] = web::json::value::number(7);
    message["Data"] = payload;
    ASSERT_EQ(client_->sendDataToServer(message.serialize()), 0);
  }

  // Connects the UI client, and orders the local update from `zip` of the dongle once the
  // agent lists it.
  void orderUpdateFromTheUi(const fs::path& zip) {
    ASSERT_TRUE(connect()) << platform::sim::tail_of(console());
    const auto dongle = listed();
    ASSERT_TRUE(dongle) << "the UI never got the dongle listed\n" << framesText(ui_.messages());
    orderLocalUpdate(*dongle, zip);
  }

  // That the whole of `payload` reached the dongle and was manifested there.
  void expectImageReached(const std::vector<std::uint8_t>& payload) {
    EXPECT_TRUE(eventually([&] { return dfu_->manifested(); }, kPatience))
        << "the image never reached the dongle\n"
        << driverLines(data()) << framesText(ui_.messages());
    EXPECT_EQ(dfu_->image(), payload);
  }

  // Whether the UI got a frame of `id`.
  bool uiGot(int id) {
    const std::string mark = "\"MessageID\":" + std::to_string(id);
    for (const auto& f : ui_.messages())
      if (f.find(mark) != std::string::npos) return true;
    return false;
  }

  fs::path data() const { return root_.path(); }
  fs::path console() const { return root_.path() / "agent.log"; }

  sdk_test::FixedPortLock portLock_{kUiPort};
  TempDir root_;
  UMockdevTestbed* testbed_ = nullptr;
  std::string usb_;
  std::shared_ptr<VirtualDfuDevice> dfu_;
  std::unique_ptr<SimulatedUsbfs> node_;
  RecordingListener ui_;
  std::shared_ptr<MapIpcSettings> settings_;
  std::unique_ptr<IIPCClientInterface> client_;
};

// The UI's frames of a successful update, failed update and progress.
constexpr int kUpdateSuccess = 2043;
constexpr int kUpdateFailure = 2045;

TEST_F(DongleDriverProcess, AnnouncedDongleGetsTheDriverAndItsUpdateFromTheUiGoesThroughTheLink) {
  const auto payload = pattern(3000);
  const auto zip = writePackage(data() / "package", payload);
  run(VirtualDfuDevice::create({.transfer_size = 64}), [&] {
    ASSERT_TRUE(eventually([&] { return logged(data(), ": started as \\DosDevices\\CSRDFU0"); }, kPatience))
        << "the driver was not started on the dongle\n"
        << driverLines(data()) << platform::sim::tail_of(console());
    EXPECT_TRUE(logged(data(), "the dongle driver takes 1395:ffff (prefix \"CSR\")")) << driverLines(data());
    EXPECT_GE(node_->configurations_set() + node_->claims(), 1) << "the driver's start never reached the node";

    ASSERT_NO_FATAL_FAILURE(orderUpdateFromTheUi(zip));
    expectImageReached(payload);
    EXPECT_TRUE(logged(data(), "through CSRDFU0")) << driverLines(data());
    disconnect();
  });
}

// A dongle that takes a while to program each block answers 'download busy' with the time
// left as its poll timeout: the update through the driver's link asks again only once that
// has passed, and the whole image arrives however long each block takes.
class BusyDongleProcess : public DongleDriverProcess, public ::testing::WithParamInterface<std::chrono::milliseconds> {};

TEST_P(BusyDongleProcess, IsUpdatedThroughTheLinkAtItsOwnPace) {
  const auto payload = pattern(64 * 6 + 10);
  const auto zip = writePackage(data() / "package", payload);
  run(VirtualDfuDevice::create({.transfer_size = 64, .block_time = GetParam()}), [&] {
    ASSERT_TRUE(eventually([&] { return logged(data(), ": started as \\DosDevices\\CSRDFU0"); }, kPatience))
        << driverLines(data()) << platform::sim::tail_of(console());
    ASSERT_NO_FATAL_FAILURE(orderUpdateFromTheUi(zip));
    expectImageReached(payload);
    EXPECT_FALSE(uiGot(kUpdateFailure)) << framesText(ui_.messages()) << driverLines(data());
    // Asked again only once each block's time had passed: found busy at most once a block.
    EXPECT_LE(dfu_->poll_timeouts_given().size(), 7u) << driverLines(data());
    disconnect();
  });
}

INSTANTIATE_TEST_SUITE_P(DongleDriverProcess, BusyDongleProcess, ::testing::Values(20ms, 200ms),
                         [](const auto& info) { return std::to_string(info.param.count()) + "msPerBlock"; });

TEST_F(DongleDriverProcess, RemovalMidUpdateEndsItAsFailedAndTheLinkGoes) {
  const auto payload = pattern(64 * 400);
  const auto zip = writePackage(data() / "package", payload);
  // Each block takes a while, so that the dongle leaves in the middle of the download.
  run(VirtualDfuDevice::create({.transfer_size = 64, .block_time = 20ms}), [&] {
    ASSERT_TRUE(eventually([&] { return logged(data(), ": started as \\DosDevices\\CSRDFU0"); }, kPatience))
        << driverLines(data()) << platform::sim::tail_of(console());
    ASSERT_NO_FATAL_FAILURE(orderUpdateFromTheUi(zip));
    ASSERT_TRUE(eventually([&] { return dfu_->block_numbers().size() >= 5; }, kPatience))
        << "the download never started\n"
        << driverLines(data()) << framesText(ui_.messages());
    dfu_->unplug();
    umockdev_testbed_uevent(testbed_, (usb_ + "/1-2:1.0").c_str(), "remove");
    umockdev_testbed_uevent(testbed_, usb_.c_str(), "remove");
    EXPECT_TRUE(eventually([&] { return logged(data(), "dongle 1395:ffff at " + usb_ + ": removed"); }, kPatience))
        << "the dongle's removal did not remove the driver's device\n"
        << driverLines(data());
    EXPECT_TRUE(eventually([&] { return uiGot(kUpdateFailure); }, kPatience))
        << "the UI was not told the update failed\n"
        << framesText(ui_.messages()) << driverLines(data());
    EXPECT_FALSE(uiGot(kUpdateSuccess));
    EXPECT_LT(dfu_->image().size(), payload.size());
    disconnect();
  });
}

// The UI orders the dongle's update before the user's session has started, and the session
// starts while the dongle is still busy with it (a big image, each block a while to program):
// the UI hears the device list, and then which device is being updated and to which
// version. The dongle then leaves, which ends the update.
TEST_F(DongleDriverProcess, ASessionStartedMidUpdateHearsTheListThenTheDeviceAndItsNewVersion) {
  const auto payload = pattern(64 * 400);
  const auto zip = writePackage(data() / "package", payload);
  run(VirtualDfuDevice::create({.transfer_size = 64, .block_time = 20ms}), [&] {
    ASSERT_TRUE(eventually([&] { return logged(data(), ": started as \\DosDevices\\CSRDFU0"); }, kPatience))
        << driverLines(data()) << platform::sim::tail_of(console());
    ASSERT_TRUE(connect()) << platform::sim::tail_of(console());
    const auto dongle = listed();
    ASSERT_TRUE(dongle) << "the UI never got the dongle listed\n" << framesText(ui_.messages());
    ASSERT_NO_FATAL_FAILURE(orderLocalUpdate(*dongle, zip));
    ASSERT_TRUE(eventually([&] { return dfu_->block_numbers().size() >= 5; }, kPatience))
        << "the download never started\n"
        << driverLines(data()) << framesText(ui_.messages());

    const auto from = ui_.messages().size();
    ASSERT_EQ(client_->sendDataToServer(R"({"MessageID":2092,"MessageType":7,"Data":{"UserName":"alice"}})"), 0);
    std::optional<std::size_t> at;
    ASSERT_TRUE(eventually(
        [&] {
          const auto frames = ui_.messages();
          for (auto i = from; i < frames.size() && !at; ++i)
            if (frames[i].find(R"("MessageID":2091,)") != std::string::npos) at = i;
          return at.has_value();
        },
        kPatience))
        << "the UI was never told of the update that runs\n"
        << framesText(ui_.messages()) << driverLines(data());
    const auto frames = ui_.messages();
    const auto current = web::json::value::parse(frames[*at]).at("Data");
    EXPECT_EQ(current.at("DeviceID").as_string(), dongle->at("deviceId").as_string()) << frames[*at];
    EXPECT_EQ(current.at("NewVersion").as_string(), "2.0.0") << frames[*at];
    EXPECT_TRUE(std::any_of(frames.begin() + static_cast<std::ptrdiff_t>(from),
                            frames.begin() + static_cast<std::ptrdiff_t>(*at),
                            [](const std::string& f) { return listedDongle(f).has_value(); }))
        << "the device list did not come before the update it refers to\n"
        << framesText(std::vector<std::string>(frames.begin() + static_cast<std::ptrdiff_t>(from), frames.end()));
    EXPECT_FALSE(dfu_->manifested()) << "the update had ended before the session started";

    dfu_->unplug();
    umockdev_testbed_uevent(testbed_, (usb_ + "/1-2:1.0").c_str(), "remove");
    umockdev_testbed_uevent(testbed_, usb_.c_str(), "remove");
    EXPECT_TRUE(eventually([&] { return uiGot(kUpdateFailure); }, kPatience))
        << "the UI was not told the update ended\n"
        << framesText(ui_.messages()) << driverLines(data());
    disconnect();
  });
}

// logind announces a sleep or a wake (dbusmock's EmitSignal sends it from logind's name).
void prepareForSleep(const platform::sim::PrivateDbus& bus, bool sleeping) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int r = sd_bus_call_method(bus.bus(), "org.freedesktop.login1", "/org/freedesktop/login1",
                                   "org.freedesktop.DBus.Mock", "EmitSignal", &error, nullptr, "sssav",
                                   "org.freedesktop.login1.Manager", "PrepareForSleep", "b", 1, "b", sleeping ? 1 : 0);
  EXPECT_GE(r, 0) << (error.message ? error.message : "EmitSignal failed");
  sd_bus_error_free(&error);
}

// The system's sleep reaches the dongle as the sleeping state's device state (USB suspend
// allowed), its wake as D0 (the device woken and kept awake).
TEST_F(DongleDriverProcess, SystemSleepAndWakeReachTheDongle) {
  platform::sim::PrivateDbus bus;
  bus.start_template("logind");
  const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  ASSERT_NE(address, nullptr);
  run(
      VirtualDfuDevice::create({.transfer_size = 64}),
      [&] {
        ASSERT_TRUE(eventually([&] { return logged(data(), ": started as \\DosDevices\\CSRDFU0"); }, kPatience))
            << driverLines(data()) << platform::sim::tail_of(console());
        const int forbidden = node_->suspends_forbidden();
        EXPECT_EQ(node_->suspends_allowed(), 0);
        // The watcher subscribes right after the driver has started its dongles.
        ASSERT_TRUE(eventually(
            [&] {
              prepareForSleep(bus, true);
              return eventually([&] { return node_->suspends_allowed() > 0; }, 500ms);
            },
            kPatience))
            << "the system's sleep never reached the dongle\n"
            << driverLines(data());
        // The line follows once the request has come back.
        EXPECT_TRUE(eventually([&] { return logged(data(), "system sleeps: \\DosDevices\\CSRDFU0 status 0"); },
                               kPatience))
            << driverLines(data());
        prepareForSleep(bus, false);
        EXPECT_TRUE(eventually([&] { return node_->suspends_forbidden() > forbidden; }, kPatience))
            << "the system's wake never reached the dongle\n"
            << driverLines(data());
        EXPECT_TRUE(eventually([&] { return logged(data(), "system woke: \\DosDevices\\CSRDFU0 status 0"); },
                               kPatience))
            << driverLines(data());
      },
      address);
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
