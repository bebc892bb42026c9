// The plug-and-play source on umockdev testbeds: udev's arrivals and removals of USB
// devices reach the driver for the listed dongles only. The bus below each taken dongle
// is a simulated one (or, for the failed open, the real libusb opener on a node that
// does not exist).
#include <umockdev.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/registry/scoped_root.h"
#include "platform/sim/simulated_usb_bus.h"
#include "platform/sim/temp_folder.h"
#include "platform/wdm/front.h"
#include "platform/wdm/names.h"
#include "usbdfu/codes.h"
#include "usbdfu/dongle_device.h"
#include "usbdfu/driver.h"
#include "usbdfu/pnp/dongle_pnp_source.h"

namespace {

using namespace ulvor;
using namespace ulvor::platform;
using namespace ulvor::platform::wdm;
using ulvor::platform::sim::SimulatedDongle;
using ulvor::usbdfu::DonglePnpSource;
using Outcome = DonglePnpSource::Outcome;

constexpr char kRegistryPath[] = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\UsbDfu64";

// The bus below one dongle: the simulated dongle, with the plug-and-play requests that
// reached it.
class RecordingBus : public Device {
 public:
  explicit RecordingBus(std::shared_ptr<SimulatedDongle> dongle) : m_dongle(std::move(dongle)) {}
  NTSTATUS call(const RequestPtr& request) override {
    if (request->major() == Major::Pnp) {
      std::lock_guard lock(m_mutex);
      m_minors.push_back(request->minor());
    }
    return m_dongle->call(request);
  }
  // The start and the removals, in the order they came.
  std::vector<std::uint8_t> starts_and_removals() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::uint8_t> out;
    for (auto m : m_minors)
      if (m == pnp::START_DEVICE || m == pnp::SURPRISE_REMOVAL || m == pnp::REMOVE_DEVICE) out.push_back(m);
    return out;
  }
  SimulatedDongle& dongle() { return *m_dongle; }

 private:
  std::shared_ptr<SimulatedDongle> m_dongle;
  mutable std::mutex m_mutex;
  std::vector<std::uint8_t> m_minors;
};

class DonglePnp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_driver.driver_entry(kRegistryPath), STATUS_SUCCESS);
    m_testbed = umockdev_testbed_new();
  }
  void TearDown() override {
    m_source.reset();
    g_object_unref(m_testbed);
  }

  // A USB device at `port` ("1-2") with its usbfs node /dev/bus/usb/001/<devnum>; the
  // testbed announces it. Returns its syspath.
  std::string add_usb(const std::string& port, const char* vendor, const char* product, int devnum) {
    const std::string number = std::to_string(devnum);
    const std::string devname = "/dev/bus/usb/001/" + std::string(3 - number.size(), '0') + number;
    gchar* path = umockdev_testbed_add_device(m_testbed, "usb", port.c_str(), nullptr, "idVendor", vendor, "idProduct",
                                              product, "bcdDevice", "8891", "busnum", "1", "devnum", number.c_str(),
                                              "bDeviceClass", "e0", nullptr, "DEVTYPE", "usb_device", "DEVNAME",
                                              devname.c_str(), nullptr);
    std::string syspath = path;
    g_free(path);
    return syspath;
  }
  std::string add_interface(const std::string& usb_syspath, const std::string& name) {
    gchar* path = umockdev_testbed_add_device(m_testbed, "usb", name.c_str(), usb_syspath.c_str(), "bInterfaceClass",
                                              "e0", nullptr, "DEVTYPE", "usb_interface", nullptr);
    std::string syspath = path;
    g_free(path);
    return syspath;
  }
  void unplug(const std::string& syspath) { umockdev_testbed_uevent(m_testbed, syspath.c_str(), "remove"); }

  // A source for `list` whose buses are simulated BlueCore dongles (or the real opener
  // when `simulated` is off).
  void make_source(std::vector<usbdfu::UsbId> ids, bool simulated = true, std::vector<std::string> rejected = {}) {
    DonglePnpSource::Options options;
    if (simulated)
      options.open = [this](const std::string& path, std::error_code&) -> std::shared_ptr<Device> {
        auto script = SimulatedDongle::bluecore_script();
        auto bus = std::make_shared<RecordingBus>(SimulatedDongle::create(script));
        if (m_failing_starts > 0) {
          --m_failing_starts;
          bus->dongle().fail_next(usb::UrbFunction::GetDescriptorFromDevice, USBD_STATUS_DEV_NOT_RESPONDING,
                                  STATUS_DEVICE_NOT_CONNECTED);
        }
        std::lock_guard lock(m_mutex);
        m_opened.push_back(path);
        m_buses.push_back(bus);
        return bus;
      };
    options.log = [this](const std::string& line) {
      std::lock_guard lock(m_mutex);
      m_log.push_back(line);
    };
    options.on_change = [this](const DonglePnpSource::Change& change) {
      std::lock_guard lock(m_mutex);
      m_changes.push_back(change);
      m_changed.notify_all();
    };
    m_source = std::make_unique<DonglePnpSource>(m_driver, usbdfu::DongleList{std::move(ids), std::move(rejected)}, options);
  }

  // Waits until `count` changes have been handled (the limit only keeps a broken run
  // from hanging).
  std::vector<DonglePnpSource::Change> changes(std::size_t count) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_changes.size() >= count; });
    return m_changes;
  }
  // Waits until each of `syspaths` has arrived; returns their arrivals in that order. The
  // removals of an earlier case's devices may still be reaching the source: they do not count.
  std::vector<DonglePnpSource::Change> arrivals_of(const std::vector<std::string>& syspaths) {
    std::vector<DonglePnpSource::Change> found;
    const auto collect = [&] {
      found.clear();
      for (const auto& syspath : syspaths)
        for (const auto& c : m_changes)
          if (c.action == "add" && c.syspath == syspath) {
            found.push_back(c);
            break;
          }
      return found.size() == syspaths.size();
    };
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(20), collect);
    return found;
  }
  std::vector<std::string> log() {
    std::lock_guard lock(m_mutex);
    return m_log;
  }

  static std::vector<std::string> started(const std::vector<DonglePnpSource::Change>& changes) {
    std::vector<std::string> out;
    for (const auto& c : changes)
      if (c.outcome == Outcome::Started) out.push_back(c.syspath);
    return out;
  }

  sim::TempFolder m_temp{"usbdfu-pnp"};
  registry::ScopedRegistryRoot m_registryRoot{m_temp.path()};
  usbdfu::UsbDfuDriver m_driver;
  UMockdevTestbed* m_testbed = nullptr;
  std::unique_ptr<DonglePnpSource> m_source;
  int m_failing_starts = 0;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_opened;
  std::vector<std::shared_ptr<RecordingBus>> m_buses;
  std::vector<std::string> m_log;
  std::vector<DonglePnpSource::Change> m_changes;
};

constexpr usbdfu::UsbId kDongle{0x0A12, 0x0001};

// One dongle present at start, one arriving with an interface; the one that leaves is
// surprise-removed and then removed, its parked request ends and its link goes; stopping
// removes the one left.
TEST_F(DonglePnp, ArrivalStartsAListedDongleAndRemovalRemovesIt) {
  const auto present = add_usb("1-1", "0a12", "0001", 2);
  make_source({kDongle});
  ASSERT_TRUE(m_source->start());
  ASSERT_EQ(started(changes(1)), std::vector<std::string>{present});

  const auto arriving = add_usb("1-2", "0a12", "0001", 3);
  add_interface(arriving, "1-2:1.0");
  auto seen = changes(3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(started(seen), (std::vector<std::string>{present, arriving}));
  EXPECT_EQ(seen[2].outcome, Outcome::Ignored);  // the interface
  EXPECT_EQ(m_opened, (std::vector<std::string>{"/dev/bus/usb/001/002", "/dev/bus/usb/001/003"}));
  EXPECT_EQ(front::links(), (std::vector<std::string>{"CSR0", "CSR1"}));
  ASSERT_EQ(m_source->devices().size(), 2u);
  EXPECT_TRUE(m_buses[1]->dongle().configured());

  std::unique_ptr<front::File> file;
  ASSERT_EQ(front::File::open("CSR1", file), STATUS_SUCCESS);
  auto parked = file->device_control(usbdfu::IOCTL_READ_HCI_EVENT, {}, 128);
  EXPECT_FALSE(parked->done());

  unplug(arriving);
  seen = changes(4);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].outcome, Outcome::Removed);
  EXPECT_EQ(seen[3].id, kDongle);
  EXPECT_NE(parked->wait(std::chrono::seconds(20)), STATUS_SUCCESS);
  EXPECT_FALSE(parked->timed_out());
  EXPECT_EQ(m_buses[1]->starts_and_removals(),
            (std::vector<std::uint8_t>{pnp::START_DEVICE, pnp::SURPRISE_REMOVAL, pnp::REMOVE_DEVICE}));
  EXPECT_EQ(front::links(), std::vector<std::string>{"CSR0"});
  std::unique_ptr<front::File> gone;
  EXPECT_EQ(front::File::open("CSR1", gone), STATUS_OBJECT_NAME_NOT_FOUND);
  file.reset();

  m_source->stop();
  EXPECT_EQ(m_buses[0]->starts_and_removals(), (std::vector<std::uint8_t>{pnp::START_DEVICE, pnp::REMOVE_DEVICE}));
  EXPECT_TRUE(front::links().empty());
  EXPECT_TRUE(m_source->devices().empty());
}

// Which arrivals are taken: listed ids only; an empty list takes nothing.
TEST_F(DonglePnp, OnlyListedDongleIdsAreTaken) {
  struct Case {
    const char* what;
    std::vector<usbdfu::UsbId> list;
    std::vector<int> taken;  // indexes into the devices below
    std::vector<std::string> rejected = {};
  } cases[] = {
      {"one id", {kDongle}, {0}},
      {"two ids", {kDongle, {0x0A12, 0x0002}}, {0, 1}},
      {"the vendor alone does not match", {{0x0A12, 0x0003}}, {}},
      {"empty list", {}, {}},
      {"nothing but a rejected entry", {}, {}, {"0a12"}},
  };
  const struct {
    const char* vendor;
    const char* product;
  } devices[] = {{"0a12", "0001"}, {"0a12", "0002"}, {"1395", "0001"}};
  int port = 10;
  for (const auto& c : cases) {
    m_changes.clear();
    m_opened.clear();
    m_log.clear();
    make_source(c.list, true, c.rejected);
    ASSERT_TRUE(m_source->start());
    // One at a time, each plugged once the last is handled: umockdev's preload library
    // maps the test's own file calls and the source's udev reads through one buffer.
    std::vector<std::string> syspaths;
    for (const auto& d : devices) {
      syspaths.push_back(add_usb("1-" + std::to_string(port), d.vendor, d.product, port));
      ++port;
      arrivals_of({syspaths.back()});
    }
    const auto seen = arrivals_of(syspaths);
    EXPECT_EQ(seen.size(), std::size(devices)) << c.what;
    std::vector<std::string> expected;
    for (int i : c.taken) expected.push_back(syspaths[static_cast<std::size_t>(i)]);
    EXPECT_EQ(started(seen), expected) << c.what;
    EXPECT_EQ(m_opened.size(), c.taken.size()) << c.what;
    EXPECT_EQ(front::links().size(), c.taken.size()) << c.what;
    // The log names the entries it could not read and each dongle it started.
    const auto lines = log();
    ASSERT_EQ(lines.size(), c.rejected.size() + c.taken.size()) << c.what;
    for (std::size_t i = 0; i < c.rejected.size(); ++i)
      EXPECT_EQ(lines[i], "dongle list: \"" + c.rejected[i] + "\" is not a vendor:product pair; skipped");
    m_source.reset();
    EXPECT_TRUE(front::links().empty()) << c.what;
    for (const auto& s : syspaths) umockdev_testbed_remove_device(m_testbed, s.c_str());
  }
}

// A node that cannot be opened (umockdev has no usbfs node behind the name) and a start
// that fails are logged and dropped; the failed start is removed, so the next dongle
// gets the first names.
TEST_F(DonglePnp, AFailedOpenOrStartIsLoggedAndDropped) {
  make_source({kDongle}, false);
  ASSERT_TRUE(m_source->start());
  add_usb("1-5", "0a12", "0001", 5);
  auto seen = changes(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].outcome, Outcome::OpenFailed);
  ASSERT_EQ(log().size(), 1u);
  EXPECT_NE(log()[0].find("cannot open /dev/bus/usb/001/005"), std::string::npos) << log()[0];
  EXPECT_TRUE(m_source->devices().empty());
  m_source.reset();

  m_changes.clear();
  m_failing_starts = 1;
  make_source({kDongle});
  ASSERT_TRUE(m_source->start());  // takes 1-5, whose start fails
  const auto next = add_usb("1-6", "0a12", "0001", 6);
  seen = changes(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].outcome, Outcome::StartFailed);
  EXPECT_EQ(m_buses[0]->starts_and_removals(), (std::vector<std::uint8_t>{pnp::START_DEVICE, pnp::REMOVE_DEVICE}));
  EXPECT_NE(log().at(1).find("start failed"), std::string::npos) << log().at(1);
  EXPECT_EQ(seen[1].outcome, Outcome::Started);
  EXPECT_EQ(seen[1].syspath, next);
  EXPECT_EQ(front::links(), std::vector<std::string>{"CSR0"});
}

// The link of a started dongle by its USB device: waited for while the dongle is not yet
// started, empty for a device the source did not take, and empty at once once stopping.
TEST_F(DonglePnp, TheLinkOfAStartedDongleIsFoundByItsUsbDevice) {
  make_source({kDongle});
  ASSERT_TRUE(m_source->start());
  EXPECT_TRUE(m_source->lists(kDongle));
  EXPECT_FALSE(m_source->lists({0x0A12, 0x0002}));
  const auto other = add_usb("1-7", "0a12", "0002", 7);
  std::string link;
  std::thread asking([&] {
    // Asked for before udev has told the source of the dongle.
    link = m_source->link_of("/sys/devices/1-8", std::chrono::seconds(20));
  });
  const auto dongle = add_usb("1-8", "0a12", "0001", 8);
  asking.join();
  EXPECT_EQ(dongle, "/sys/devices/1-8");
  EXPECT_EQ(link, "CSR0");
  changes(2);
  EXPECT_EQ(m_source->link_of(other, std::chrono::milliseconds(1)), "");

  std::string after_stop = "unset";
  std::thread waiting([&] { after_stop = m_source->link_of("/sys/devices/1-9", std::chrono::seconds(60)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto stopping = std::chrono::steady_clock::now();
  m_source->stop();
  waiting.join();
  EXPECT_EQ(after_stop, "");
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(30));
}

TEST(DonglePnpNames, InstanceNamesKeepOnlyPortCharacters) {
  EXPECT_EQ(DonglePnpSource::instance_name({0x0A12, 0x0001}, "1-2.3"), "USB\\VID_0A12&PID_0001\\1-2.3");
  EXPECT_EQ(DonglePnpSource::instance_name({0x0A12, 0x0001}, "..\\x/y"), "USB\\VID_0A12&PID_0001\\.._x_y");
  EXPECT_EQ(DonglePnpSource::instance_name({0x0A12, 0x0001}, ".."), "USB\\VID_0A12&PID_0001\\_..");
}

}  // namespace
