/*
 * Runs the driver against a simulated dongle, a registry kept in a temporary folder and a
 * simulated device namespace and pool. A test calls driver_entry, plugs a dongle in (add_device,
 * then the start request), usually opens the device, and then sends requests from above while the
 * dongle's side holds, releases or supplies transfers from below. Requests either finish inside
 * the call or are parked and finish on arrival of data, on cancellation or at removal, so tests
 * wait for a transfer to be pending before they act on it. The namespace, the pool and the count
 * of double completions are shared beyond one device, which is why tests remove what they plug in
 * and compare those against a baseline.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "platform/registry/registry.h"
#include "platform/registry/scoped_root.h"
#include "platform/sim/simulated_usb_bus.h"
#include "platform/wdm/names.h"
#include "platform/wdm/pool_hog.h"
#include "usbdfu/codes.h"
#include "usbdfu/configuration.h"
#include "usbdfu/driver.h"
#include "usbdfu/dongle_device.h"
#include "platform/sim/temp_folder.h"

using namespace ulvor;
using namespace ulvor::platform;
using namespace ulvor::platform::wdm;
using namespace ulvor::usbdfu;
using sim::SimulatedDongle;

namespace {

// The last component names the service, so the driver's settings are looked up under
// Services\UsbDfu64\Parameters.
constexpr char kRegistryPath[] = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\UsbDfu64";

// Gives each test its own driver and registry folder, and the helpers that send requests and wait
// for them. Member order matters: m_registryRoot is built from m_temp.path(), so m_temp has to be
// declared before it.
class DongleDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = m_temp.path();
  }
  void TearDown() override {
    // Picks up only devices that are not started yet still hold a link number, such as one whose
    // start failed. A device the test removed has link number -1 and is not removed twice. A
    // started device is the test's own to remove; its link would fail the check below.
    for (auto& d : m_devices)
      if (d.second && !d.second->started() && d.second->link_number() >= 0) remove(d.second);
    // Every test leaves the namespace as it found it: each removal takes its link away.
    EXPECT_TRUE(names::links().empty());
  }

  // Both ends of one plugged dongle. start keeps STATUS_UNSUCCESSFUL when add_device gave no
  // device, so a check of start also catches that case.
  struct Plugged {
    std::shared_ptr<SimulatedDongle> dongle;
    std::shared_ptr<DongleDevice> device;
    NTSTATUS start = STATUS_UNSUCCESSFUL;
  };

  // Does what the system does on arrival: add_device, then START_DEVICE. The start status is
  // handed back rather than checked, because some tests want the start to fail. Without a given
  // instance a fresh number is used, so that two dongles do not share an Enum key.
  Plugged plug(std::shared_ptr<SimulatedDongle> dongle, std::string instance = {}) {
    if (instance.empty()) instance = "USB\\VID_0A12&PID_0001\\" + std::to_string(m_next++);
    Plugged p{dongle, nullptr};
    EXPECT_EQ(m_driver.add_device(dongle, instance, p.device), STATUS_SUCCESS);
    if (!p.device) return p;
    p.start = call_and_wait(*p.device, Request::create(Major::Pnp, pnp::START_DEVICE));
    m_devices.emplace_back(dongle, p.device);
    return p;
  }
  Plugged plug() { return plug(SimulatedDongle::create(SimulatedDongle::bluecore_script())); }

  // Waits for the request to complete, so when this returns the device has finished the state
  // change and can be examined at once.
  static NTSTATUS pnp_request(DongleDevice& d, std::uint8_t minor) {
    return call_and_wait(d, Request::create(Major::Pnp, minor));
  }
  static void remove(const std::shared_ptr<DongleDevice>& d) { pnp_request(*d, pnp::REMOVE_DEVICE); }
  static NTSTATUS open(DongleDevice& d) { return call_and_wait(d, Request::create(Major::Create)); }

  // Builds a buffered request: one system buffer carries the input in and the output back, so it
  // is as long as the larger of the two. The two lengths are kept apart for the driver's size
  // checks; 4 bytes in and 0 out gives a 4-byte buffer with an output length of 0.
  static RequestPtr ioctl(std::uint32_t code, std::vector<std::uint8_t> in, std::uint32_t out) {
    auto r = Request::create(Major::DeviceControl);
    r->control_code = code;
    // Taken before the move below, which leaves the vector without its contents.
    r->input_length = static_cast<std::uint32_t>(in.size());
    r->output_length = out;
    r->system_buffer = std::move(in);
    r->system_buffer.resize(std::max<std::size_t>(r->system_buffer.size(), out));
    return r;
  }

  UsbDfuDriver m_driver;
  ulvor::platform::sim::TempFolder m_temp{"usbdfu"};
  registry::ScopedRegistryRoot m_registryRoot{m_temp.path()};
  std::filesystem::path m_root;
  int m_next = 0;
  std::vector<std::pair<std::shared_ptr<SimulatedDongle>, std::shared_ptr<DongleDevice>>> m_devices;

 public:
  // Has to come before the first plug, as driver_entry settles the name prefix the devices get. A
  // failed ASSERT here leaves only this helper; the test body goes on.
  void SetUpDriver() { ASSERT_EQ(m_driver.driver_entry(kRegistryPath), STATUS_SUCCESS); }
};

// Reads a little-endian 32-bit value. A missing key, a missing value and data under 4 bytes all
// give nullopt, which differs from a stored 0, so a test can tell "written as 0" from "not
// written".
std::optional<std::uint32_t> dword(std::string_view path, std::string_view name) {
  auto key = registry::Key::open(registry::Hive::LocalMachine, path, registry::View::Bits64);
  if (!key) return std::nullopt;
  auto v = key->value(name);
  if (!v || v->data.size() < 4) return std::nullopt;
  return static_cast<std::uint32_t>(v->data[0] | v->data[1] << 8 | v->data[2] << 16 | v->data[3] << 24);
}

}  // namespace

TEST_F(DongleDriver, EntryReadsThePrefixAndRefusesAnOverlongServiceName) {
  EXPECT_EQ(m_driver.driver_entry(kRegistryPath), STATUS_SUCCESS);
  // The registry folder is still empty here, so this is the prefix used when no FDName is set.
  EXPECT_EQ(m_driver.fd_name(), "CSR");
  registry::Key::create(registry::Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\UsbDfu64\\Parameters",
                        registry::View::Bits64)
      .setString("FDName", "BTX");
  // A second entry reads the registry again, so the new value replaces the default.
  EXPECT_EQ(m_driver.driver_entry(kRegistryPath), STATUS_SUCCESS);
  EXPECT_EQ(m_driver.fd_name(), "BTX");
  // Forty characters is past the 32 that parameters_path accepts for a service name.
  EXPECT_EQ(m_driver.driver_entry(std::string("\\Services\\") + std::string(40, 'x')), STATUS_INVALID_PARAMETER);
}

TEST_F(DongleDriver, NumbersNamesAndReusesTheFreedLinkNumber) {
  SetUpDriver();
  auto a = plug();
  auto b = plug();
  ASSERT_EQ(a.start, STATUS_SUCCESS);
  ASSERT_EQ(b.start, STATUS_SUCCESS);
  EXPECT_EQ(a.device->device_number(), 0);
  EXPECT_EQ(a.device->link_number(), 0);
  EXPECT_EQ(b.device->device_number(), 1);
  EXPECT_EQ(b.device->link_number(), 1);
  EXPECT_EQ(names::link_target("\\DosDevices\\CSR0"), "\\Device\\CSR0");
  EXPECT_EQ(names::link_target("\\DosDevices\\CSR1"), "\\Device\\CSR1");
  EXPECT_EQ(names::interfaces(kDongleInterfaceGuid).size(), 2u);
  // The test still holds the device, so its state can be read after the removal. Number 0 is free
  // again while 1 stays in use, and the next dongle gets 0 rather than 2.
  remove(a.device);
  EXPECT_EQ(a.device->link_number(), -1);
  EXPECT_FALSE(names::link_target("\\DosDevices\\CSR0"));
  auto c = plug();
  EXPECT_EQ(c.device->link_number(), 0);
  EXPECT_EQ(c.device->device_number(), 0);
  remove(b.device);
  remove(c.device);
  EXPECT_EQ(Request::double_completions(), 0u);
}

TEST_F(DongleDriver, DfuModeGetsTheDfuLinkName) {
  SetUpDriver();
  auto dfu = plug(SimulatedDongle::create_dfu(sim::VirtualDfuDevice::create({})));
  ASSERT_EQ(dfu.start, STATUS_SUCCESS);
  EXPECT_TRUE(dfu.device->dfu_mode());
  // Only the link name shows the mode; the device name keeps the plain prefix. Numbers are shared
  // by both modes, so the normal dongle below gets 1.
  EXPECT_EQ(names::link_target("\\DosDevices\\CSRDFU0"), "\\Device\\CSR0");
  auto script = SimulatedDongle::bluecore_script();
  // Class 0xFE and subclass 0x01 with protocol 1 mark a device that can do DFU but is running
  // normally; protocol 2 would be DFU mode.
  script.device_descriptor = sim::device_descriptor(0x0A12, 1, 1, 0xFE, 0x01, 0x01);
  auto normal = plug(SimulatedDongle::create(script));
  EXPECT_FALSE(normal.device->dfu_mode());
  EXPECT_EQ(names::link_target("\\DosDevices\\CSR1"), "\\Device\\CSR1");
  remove(dfu.device);
  remove(normal.device);
}

TEST_F(DongleDriver, IdleTimeIsRaisedOrWrittenBack) {
  SetUpDriver();
  const std::string enumKey = "SYSTEM\\CurrentControlSet\\Enum\\";
  // Written before the dongle is plugged in, because the device reads its idle time while it is
  // being added and started. 10 seconds is under the minimum, so 30 seconds, or 30000 ms, is used.
  registry::Key::create(registry::Hive::LocalMachine, enumKey + "USB\\ten\\Device Parameters", registry::View::Bits64)
      .setDword("IdleTime", 10);
  auto ten = plug(SimulatedDongle::create(SimulatedDongle::bluecore_script()), "USB\\ten");
  EXPECT_EQ(ten.device->idle_period_ms(), 30000u);
  auto absent = plug(SimulatedDongle::create(SimulatedDongle::bluecore_script()), "USB\\absent");
  EXPECT_EQ(absent.device->idle_period_ms(), 0u);
  // With no value present, 0 is used and also stored, so the key then holds an explicit setting.
  EXPECT_EQ(dword(enumKey + "USB\\absent\\Device Parameters", "IdleTime"), 0u);
  remove(ten.device);
  remove(absent.device);
}

TEST_F(DongleDriver, SoftRemoveSettingIsWrittenOnceAndNeverChanged) {
  SetUpDriver();
  // The key name is made of vendor 0A12, product 0001 and revision 8891, so dongles that agree in
  // these share the setting.
  const std::string key = "SYSTEM\\CurrentControlSet\\Control\\UsbFlags\\0A1200018891";
  auto first = plug();
  EXPECT_EQ(dword(key, "DisableOnSoftRemove"), 1u);
  remove(first.device);
  // Stands for a setting changed by hand. The second dongle finds a value present and must leave
  // it at 0; writing 1 again would undo the user's choice.
  registry::Key::create(registry::Hive::LocalMachine, key, registry::View::Bits64).setDword("DisableOnSoftRemove", 0);
  auto second = plug();
  EXPECT_EQ(dword(key, "DisableOnSoftRemove"), 0u);
  remove(second.device);
}

TEST_F(DongleDriver, ALinkThatCannotBeMadeFailsTheStart) {
  SetUpDriver();
  // A link of that name left behind for another device.
  ASSERT_EQ(names::create_link("\\DosDevices\\CSR0", "\\Device\\Elsewhere"), STATUS_SUCCESS);
  auto p = plug();
  // The error from making the link becomes the status of the start. The device object exists all
  // the same, refuses to be opened, and still has to be removed.
  EXPECT_EQ(p.start, STATUS_OBJECT_NAME_COLLISION);
  EXPECT_FALSE(p.device->started());
  EXPECT_EQ(open(*p.device), STATUS_DELETE_PENDING);
  remove(p.device);
  // The other device's link outlives this one's removal.
  EXPECT_EQ(names::link_target("\\DosDevices\\CSR0"), "\\Device\\Elsewhere");
  // Deleted by the test itself, since the driver rightly leaves it and TearDown wants no links
  // left.
  EXPECT_EQ(names::delete_link("\\DosDevices\\CSR0"), STATUS_SUCCESS);
}

TEST_F(DongleDriver, KeepsThreeInterfacesOfFour) {
  SetUpDriver();
  // This script offers four interfaces. The surplus one is left out and the start still succeeds.
  auto p = plug(SimulatedDongle::create(SimulatedDongle::bluecore_script(2)));
  ASSERT_EQ(p.start, STATUS_SUCCESS);
  EXPECT_EQ(p.device->kept_interfaces(), 3u);
  remove(p.device);
}

// With the pool too full for what add_device takes, at whichever of its allocations that
// shows, the device is undone whole: no name, no link number, nothing of the pool.
TEST_F(DongleDriver, FailedAllocationsAtAddDeviceUndoEverything) {
  SetUpDriver();
  std::size_t needed = 0;
  {
    // A successful run measures how much pool one add_device takes. The dongle is created before
    // the reading of pool::used, so that anything it might take is not counted.
    auto dongle = SimulatedDongle::create(SimulatedDongle::bluecore_script());
    const auto before = pool::used();
    std::shared_ptr<DongleDevice> d;
    ASSERT_EQ(m_driver.add_device(dongle, "USB\\x", d), STATUS_SUCCESS);
    needed = pool::used() - before;
    remove(d);
  }
  ASSERT_GT(needed, 0u);
  // The level that every failed attempt below has to come back to; it is compared once after the
  // loop, so even a small leak per pass adds up and shows.
  const auto before = pool::used();
  // Each allocation add_device makes is of a structure of at least 8 bytes: a step of 8
  // in what the pool leaves reaches every one of them as the first that does not fit.
  constexpr std::size_t kStep = 8;
  std::size_t failed = 0;
  for (std::size_t leave = 0; leave < needed; leave += kStep) {
    SCOPED_TRACE(leave);
    auto dongle = SimulatedDongle::create(SimulatedDongle::bluecore_script());
    // Takes the pool except for the given number of bytes and gives it back at the end of the
    // pass. It comes after the dongle, so that only add_device meets the shortage.
    PoolHog others(leave);
    std::shared_ptr<DongleDevice> d;
    ASSERT_EQ(m_driver.add_device(dongle, "USB\\x", d), STATUS_INSUFFICIENT_RESOURCES);
    ++failed;
    // Number 0 comes out only if the failed attempt gave its number back. It is returned right
    // away, or the next pass would be offered 1.
    EXPECT_EQ(m_driver.take_link_number(), 0);
    m_driver.free_link_number(0);
    EXPECT_FALSE(names::find_device("\\Device\\CSR0"));
    EXPECT_EQ(pool::live(kTagReadContext), 0u);
    EXPECT_EQ(pool::live(kTagReadUrb), 0u);
    EXPECT_EQ(pool::live(kTagClassUrb), 0u);
  }
  // One failure for each step, rounded up: with 100 bytes needed, the values 0, 8, up to 96 make
  // 13 passes, and (100 + 7) / 8 is 13.
  EXPECT_EQ(failed, (needed + kStep - 1) / kStep);
  EXPECT_EQ(pool::used(), before);
}

TEST_F(DongleDriver, QueryStopIsRefusedWhileAWriteIsInFlight) {
  SetUpDriver();
  auto p = plug();
  ASSERT_EQ(open(*p.device), STATUS_SUCCESS);
  // Keeps outgoing transfers pending in the dongle, so the write stays in flight for as long as
  // the test needs.
  p.dongle->hold_out(true);
  std::vector<std::uint8_t> acl{0x01, 0x20, 0x02, 0x00, 0xAA, 0xBB};
  auto write = Request::create(Major::Write);
  write->data = acl;
  EXPECT_EQ(p.device->call(write), STATUS_PENDING);
  // The query must meet a write that has already reached the dongle; without this wait the test
  // would depend on timing.
  p.dongle->wait_pending(0x02, 1);
  EXPECT_EQ(pnp_request(*p.device, pnp::QUERY_STOP_DEVICE), STATUS_UNSUCCESSFUL);
  p.dongle->release_out(0x02);
  // The second query may succeed only once the write has ended, so its completion is awaited
  // first.
  write->wait();
  EXPECT_EQ(write->information(), acl.size());
  EXPECT_EQ(pnp_request(*p.device, pnp::QUERY_STOP_DEVICE), STATUS_SUCCESS);
  // A granted query already closes the device to new requests, before any stop arrives. The cancel
  // has to open it again.
  EXPECT_FALSE(p.device->accepts_requests());
  EXPECT_EQ(pnp_request(*p.device, pnp::CANCEL_STOP_DEVICE), STATUS_SUCCESS);
  EXPECT_TRUE(p.device->accepts_requests());
  remove(p.device);
}

TEST_F(DongleDriver, AWriteMadeAsSoonAsThePreviousOneCompletesIsTaken) {
  SetUpDriver();
  auto p = plug();
  ASSERT_EQ(open(*p.device), STATUS_SUCCESS);
  std::vector<std::uint8_t> acl{0x01, 0x20, 0x02, 0x00, 0xAA, 0xBB};
  // wait() returns as soon as the write completes, and the next one follows at once. A driver that
  // completed the request before clearing its own note of a write in flight would refuse some of
  // these; many rounds give that short gap a chance to show.
  for (int i = 0; i < 300; ++i) {
    auto write = Request::create(Major::Write);
    write->data = acl;
    p.device->call(write);
    write->wait();
    ASSERT_EQ(write->status(), STATUS_SUCCESS) << "write " << i;
  }
  remove(p.device);
}

TEST_F(DongleDriver, DeviceControlCodesByModeAndBufferSize) {
  SetUpDriver();
  auto normal = plug();
  auto dfu = plug(SimulatedDongle::create_dfu(sim::VirtualDfuDevice::create({})));
  // Taken from a fresh script as the expected bytes for the descriptor requests below.
  const auto config = SimulatedDongle::bluecore_script().configuration_descriptor;
  // in and out are buffer lengths, and bytes is the information expected on success. Sizes come in
  // pairs around the limit, such as 17 and 18 for the device descriptor. The data and command
  // codes are refused in DFU mode, but the wait for data succeeds there at once, while a normal
  // dongle parks it.
  struct Case {
    std::uint32_t code;
    std::size_t in;
    std::uint32_t out;
    NTSTATUS normal, dfu;
    std::uint64_t bytes;
  } cases[] = {
      {IOCTL_GET_DEVICE_SPEED, 0, 3, STATUS_BUFFER_TOO_SMALL, STATUS_BUFFER_TOO_SMALL, 0},
      {IOCTL_GET_DEVICE_SPEED, 0, 4, STATUS_SUCCESS, STATUS_SUCCESS, 4},
      {IOCTL_GET_DRIVER_IDENTITY, 0, 37, STATUS_BUFFER_TOO_SMALL, STATUS_BUFFER_TOO_SMALL, 0},
      {IOCTL_GET_DRIVER_IDENTITY, 0, 38, STATUS_SUCCESS, STATUS_SUCCESS, 38},
      {IOCTL_GET_DEVICE_DESCRIPTOR, 0, 17, STATUS_BUFFER_TOO_SMALL, STATUS_BUFFER_TOO_SMALL, 0},
      {IOCTL_GET_DEVICE_DESCRIPTOR, 0, 18, STATUS_SUCCESS, STATUS_SUCCESS, 18},
      {IOCTL_NOTHING_19, 0, 0, STATUS_SUCCESS, STATUS_SUCCESS, 0},
      {IOCTL_NOTHING_21, 0, 0, STATUS_SUCCESS, STATUS_SUCCESS, 0},
      {IOCTL_SET_COMMAND_VALUE, 3, 0, STATUS_BUFFER_TOO_SMALL, STATUS_BUFFER_TOO_SMALL, 0},
      {IOCTL_SET_COMMAND_VALUE, 4, 0, STATUS_SUCCESS, STATUS_SUCCESS, 0},
      {IOCTL_INTERFACE_CLASS_REQUEST, 5, 0, STATUS_BUFFER_TOO_SMALL, STATUS_BUFFER_TOO_SMALL, 0},
      {IOCTL_READ_ACL_DATA, 0, 64, STATUS_SUCCESS, STATUS_INVALID_PARAMETER, 0},
      {IOCTL_WRITE_ACL_DATA_SYNC, 4, 0, STATUS_SUCCESS, STATUS_INVALID_PARAMETER, 0},
      {IOCTL_SEND_HCI_COMMAND, 4, 0, STATUS_SUCCESS, STATUS_INVALID_PARAMETER, 0},
      {IOCTL_WAIT_FOR_ACL_DATA, 0, 0, STATUS_PENDING, STATUS_SUCCESS, 0},
      {0x220020, 0, 0, STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER, 0},
      {0x12345678, 0, 0, STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER, 0},
  };
  for (const auto& c : cases) {
    for (auto* p : {&normal, &dfu}) {
      auto r = ioctl(c.code, std::vector<std::uint8_t>(c.in, 0x01), c.out);
      const NTSTATUS got = p->device->call(r);
      const NTSTATUS want = p == &normal ? c.normal : c.dfu;
      EXPECT_EQ(got, want) << std::hex << c.code << (p == &dfu ? " dfu" : " normal");
      // A parked request is ended here, so that it is not left with the device while the next rows
      // run. What it returns is checked in other tests.
      if (got == STATUS_PENDING) {
        r->cancel();
        r->wait();
        continue;
      }
      // A refused request must report 0 bytes, even where the same code returns data on success.
      EXPECT_EQ(r->information(), want == STATUS_SUCCESS ? c.bytes : 0) << std::hex << c.code;
    }
  }
  // The text is 37 characters and its terminator makes 38, which is why 37 is too small in the
  // table. The terminator is also what lets the string be built from a bare pointer here.
  auto identity = ioctl(IOCTL_GET_DRIVER_IDENTITY, {}, 64);
  normal.device->call(identity);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(identity->system_buffer.data())),
            "CSR BlueCore USB Kernel Device Driver");
  auto cfg = ioctl(IOCTL_GET_CONFIGURATION_DESCRIPTOR, {}, static_cast<std::uint32_t>(config.size()));
  EXPECT_EQ(normal.device->call(cfg), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<std::uint8_t>(cfg->system_buffer.begin(), cfg->system_buffer.begin() + config.size()), config);
  // One byte short is refused outright; the descriptor is not cut to fit.
  auto small = ioctl(IOCTL_GET_CONFIGURATION_DESCRIPTOR, {}, static_cast<std::uint32_t>(config.size() - 1));
  EXPECT_EQ(normal.device->call(small), STATUS_BUFFER_TOO_SMALL);
  auto reset = ioctl(IOCTL_RESET_USB_PORT, {}, 0);
  EXPECT_EQ(dfu.device->call(reset), STATUS_SUCCESS);
  EXPECT_EQ(dfu.dongle->port_resets(), 1);
  remove(normal.device);
  remove(dfu.device);
}

TEST_F(DongleDriver, ClassRequestsReachTheDfuDongleWithTheHeaderFields) {
  SetUpDriver();
  auto vdfu = sim::VirtualDfuDevice::create({});
  auto dfu = plug(SimulatedDongle::create_dfu(vdfu));
  ASSERT_EQ(open(*dfu.device), STATUS_SUCCESS);
  // DNLOAD block 0 with 4 bytes, then GETSTATUS (device to host, 6 bytes).
  auto dnload = ioctl(IOCTL_INTERFACE_CLASS_REQUEST, {0x21, 0x01, 0x00, 0x00, 0x00, 0x00, 1, 2, 3, 4}, 0);
  // The first 6 bytes of input are the request header and the rest is data: 10 - 6 = 4, which is
  // also the count reported back.
  EXPECT_EQ(dfu.device->call(dnload), STATUS_SUCCESS);
  EXPECT_EQ(dnload->information(), 4u);
  auto status = ioctl(IOCTL_INTERFACE_CLASS_REQUEST, {0xA1, 0x03, 0x00, 0x00, 0x00, 0x00}, 6);
  EXPECT_EQ(dfu.device->call(status), STATUS_SUCCESS);
  EXPECT_EQ(status->information(), 6u);
  // The record also holds the transfers made while the device started, so only the class requests
  // are picked out.
  auto t = dfu.dongle->transfers();
  std::vector<SimulatedDongle::Transfer> control;
  for (auto& x : t)
    if (x.function == usb::UrbFunction::ClassInterface) control.push_back(x);
  ASSERT_EQ(control.size(), 2u);
  // The last two setup bytes, the length, are not in the caller's header but are worked out: 4
  // from the data after the header here, and 6 from the size of the output buffer for the status
  // request below.
  EXPECT_EQ(control[0].setup, (std::array<std::uint8_t, 8>{0x21, 0x01, 0, 0, 0, 0, 4, 0}));
  EXPECT_EQ(control[0].data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(control[1].setup, (std::array<std::uint8_t, 8>{0xA1, 0x03, 0, 0, 0, 0, 6, 0}));
  EXPECT_EQ(vdfu->block_numbers(), (std::vector<std::uint16_t>{0}));
  remove(dfu.device);
}

TEST_F(DongleDriver, SecondOpenIsBusyAndOpenSetsTheReadingFlags) {
  SetUpDriver();
  auto p = plug();
  EXPECT_EQ(open(*p.device), STATUS_SUCCESS);
  // One handle at a time: a second open is refused until the first is closed, and the refusal
  // leaves the reading flags set by the first open alone.
  EXPECT_EQ(open(*p.device), STATUS_DEVICE_BUSY);
  EXPECT_TRUE(p.device->reading_hci());
  EXPECT_EQ(call_and_wait(*p.device, Request::create(Major::Close)), STATUS_SUCCESS);
  EXPECT_FALSE(p.device->reading_acl());
  remove(p.device);
}

TEST_F(DongleDriver, EventsReachParkedReadersAndTheReadsRampToThree) {
  SetUpDriver();
  auto p = plug();
  ASSERT_EQ(open(*p.device), STATUS_SUCCESS);
  auto first = ioctl(IOCTL_READ_HCI_EVENT, {}, 4);
  auto rest = ioctl(IOCTL_READ_HCI_EVENT, {}, 16);
  // The reader reads again as soon as its read completes: from the completion itself.
  std::atomic<NTSTATUS> again{STATUS_UNSUCCESSFUL};
  // The callback enters the device again while the first read is still being completed. Its result
  // is atomic because the completion may run on another thread. It is attached before the call, or
  // an early completion could miss it.
  first->push_completion([&](Request&) {
    again = p.device->call(rest);
    return CompletionResult::Continue;
  });
  EXPECT_EQ(p.device->call(first), STATUS_PENDING);
  // Makes sure a transfer is waiting on the event endpoint before the dongle sends.
  p.dongle->wait_pending(0x81, 1);
  // A 6-byte event: 4 bytes to the parked read, the rest queued before it completes.
  p.dongle->send_in(0x81, {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00});
  first->wait();
  EXPECT_EQ(first->information(), 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(first->system_buffer.begin(), first->system_buffer.begin() + 4),
            (std::vector<std::uint8_t>{0x0E, 0x04, 0x01, 0x03}));
  // Immediate success shows that the 2 bytes left over were queued before the first read
  // completed; queued later, this read would have been parked.
  EXPECT_EQ(again.load(), STATUS_SUCCESS);
  rest->wait();
  EXPECT_EQ(rest->information(), 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(rest->system_buffer.begin(), rest->system_buffer.begin() + 2),
            (std::vector<std::uint8_t>{0x0C, 0x00}));
  // Each of these requests also tries to post transfers of both kinds. Four calls are more than
  // the limit of three in flight, so the counts below show the limit as well as the growth. What
  // the requests themselves return does not matter.
  for (int i = 0; i < 4; ++i) {
    auto w = ioctl(IOCTL_READ_ACL_DATA, {}, 16);
    p.device->call(w);
  }
  p.dongle->wait_pending(0x81, 3);
  p.dongle->wait_pending(0x82, 3);
  EXPECT_EQ(p.device->hci_reads_in_flight(), 3);
  EXPECT_EQ(p.device->acl_reads_in_flight(), 3);
  remove(p.device);
}

TEST_F(DongleDriver, AclDataIsSplitOverParkedReads) {
  SetUpDriver();
  auto p = plug();
  ASSERT_EQ(open(*p.device), STATUS_SUCCESS);
  // A request's data refers to these vectors and does not copy them: the received bytes are
  // checked here directly. They must outlive the requests.
  std::vector<std::uint8_t> a(3), b(3);
  auto ra = Request::create(Major::Read);
  ra->data = a;
  auto rb = Request::create(Major::Read);
  rb->data = b;
  EXPECT_EQ(p.device->call(ra), STATUS_PENDING);
  EXPECT_EQ(p.device->call(rb), STATUS_PENDING);
  p.device->call(ioctl(IOCTL_READ_ACL_DATA, {}, 0));  // posts the reads
  p.dongle->wait_pending(0x82, 1);
  // Five bytes meet two parked reads of 3. The older read takes 3 and the next takes the remaining
  // 2 and completes short, without waiting to be filled.
  p.dongle->send_in(0x82, {1, 2, 3, 4, 5});
  ra->wait();
  rb->wait();
  EXPECT_EQ(a, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(rb->information(), 2u);
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(b[1], 5);
  remove(p.device);
}

TEST_F(DongleDriver, DataWithNoEntryIsDroppedAndCounted) {
  SetUpDriver();
  auto p = plug();
  ASSERT_EQ(open(*p.device), STATUS_SUCCESS);
  // The transfer is posted before the pool is filled, so that the shortage hits the storing of the
  // data and not the read itself.
  p.device->call(ioctl(IOCTL_READ_ACL_DATA, {}, 0));
  p.dongle->wait_pending(0x82, 1);
  {
    // Leaves no room for a queue entry. The flush has to happen inside this scope, or the data
    // could arrive after the pool is free again.
    PoolHog others;
    p.dongle->send_in(0x82, std::vector<std::uint8_t>(27, 7));
    p.dongle->flush();
  }
  auto waited = ioctl(IOCTL_READ_ACL_DATA, {}, 64);
  // Nothing was queued, so this read returns at once with 0 bytes, and the loss shows only in the
  // dropped count.
  EXPECT_EQ(p.device->call(waited), STATUS_SUCCESS);
  EXPECT_EQ(waited->information(), 0u);
  EXPECT_EQ(p.device->dropped_bytes(), 27u);
  remove(p.device);
}

TEST_F(DongleDriver, WaitersCompleteWhenDataArrivesAndACancelledDataWaiterSucceeds) {
  SetUpDriver();
  auto p = plug();
  ASSERT_EQ(open(*p.device), STATUS_SUCCESS);
  auto event_waiter = ioctl(IOCTL_WAIT_FOR_HCI_EVENT, {}, 0);
  EXPECT_EQ(p.device->call(event_waiter), STATUS_PENDING);
  p.dongle->wait_pending(0x81, 1);
  p.dongle->send_in(0x81, {0x0F, 0x04, 0x00, 0x01, 0x01, 0x04});
  event_waiter->wait();
  EXPECT_EQ(event_waiter->status(), STATUS_SUCCESS);
  // Queued already: at once.
  auto again = ioctl(IOCTL_WAIT_FOR_HCI_EVENT, {}, 0);
  // Waiting takes nothing from the queue: the event that ended the first waiter is still there for
  // this one.
  EXPECT_EQ(p.device->call(again), STATUS_SUCCESS);
  auto data_waiter = ioctl(IOCTL_WAIT_FOR_ACL_DATA, {}, 0);
  EXPECT_EQ(p.device->call(data_waiter), STATUS_PENDING);
  // A cancelled waiter for data ends with success, so its caller cannot tell a cancellation from
  // an arrival by the status. Surprise removal ends the same kind of request with
  // STATUS_CANCELLED.
  data_waiter->cancel();
  EXPECT_EQ(data_waiter->status(), STATUS_SUCCESS);
  remove(p.device);
}

TEST_F(DongleDriver, RemovalCompletesParkedRequestsAndWaitsForThem) {
  SetUpDriver();
  auto p = plug();
  ASSERT_EQ(open(*p.device), STATUS_SUCCESS);
  // Declared before the request that refers to it, and kept until the removal has ended that
  // request.
  std::vector<std::uint8_t> area(16);
  auto read = Request::create(Major::Read);
  read->data = area;
  auto event_read = ioctl(IOCTL_READ_HCI_EVENT, {}, 16);
  auto waiter = ioctl(IOCTL_WAIT_FOR_ACL_DATA, {}, 0);
  EXPECT_EQ(p.device->call(read), STATUS_PENDING);
  EXPECT_EQ(p.device->call(event_read), STATUS_PENDING);
  EXPECT_EQ(p.device->call(waiter), STATUS_PENDING);
  // All three kinds of parked request must have ended by the time this returns; their statuses are
  // read below without waiting.
  EXPECT_EQ(pnp_request(*p.device, pnp::SURPRISE_REMOVAL), STATUS_SUCCESS);
  EXPECT_EQ(read->status(), STATUS_CANCELLED);
  EXPECT_EQ(event_read->status(), STATUS_CANCELLED);
  EXPECT_EQ(waiter->status(), STATUS_CANCELLED);
  EXPECT_EQ(p.device->link_number(), -1);
  EXPECT_EQ(p.device->call(ioctl(IOCTL_GET_DEVICE_SPEED, {}, 4)), STATUS_DELETE_PENDING);
  // Surprise removal already took the link and closed the device to requests. The device name and
  // the device's own bookkeeping go only with this final removal.
  remove(p.device);
  EXPECT_EQ(p.device->outstanding(), 0);
  EXPECT_FALSE(names::find_device("\\Device\\CSR0"));
  EXPECT_EQ(Request::double_completions(), 0u);
}

TEST_F(DongleDriver, SystemPowerMapsToTheDeviceStateAndBack) {
  SetUpDriver();
  auto script = SimulatedDongle::bluecore_script();
  // The table is indexed by system state, where 1 is working and 4 is S3, the same numbers as in
  // the power requests below.
  script.capabilities.device_state[4] = power::D2;  // S3 -> D2
  auto p = plug(SimulatedDongle::create(script));
  auto sleep = Request::create(Major::Power, power::SET_POWER);
  sleep->context = std::make_shared<power::Request>(power::Request{power::Type::System, 4});
  EXPECT_EQ(call_and_wait(*p.device, sleep), STATUS_SUCCESS);
  EXPECT_EQ(p.device->power_state(), power::D2);
  auto wake = Request::create(Major::Power, power::SET_POWER);
  wake->context = std::make_shared<power::Request>(power::Request{power::Type::System, 1});
  EXPECT_EQ(call_and_wait(*p.device, wake), STATUS_SUCCESS);
  // The system request completes as soon as the device request for D0 arrives.
  for (int i = 0; i < 3; ++i) {
    p.device->flush_power_work();
    p.dongle->flush();
  }
  EXPECT_EQ(p.device->power_state(), power::D0);
  // Reading has to resume by itself after the wake, without a new open.
  EXPECT_TRUE(p.device->reading_hci());
  remove(p.device);
}

TEST_F(DongleDriver, IdlePowersDownOnlyWithoutAHandle) {
  SetUpDriver();
  auto script = SimulatedDongle::bluecore_script();
  script.capabilities.device_state[2] = power::D2;  // S1 -> D2: idle state D2
  auto p = plug(SimulatedDongle::create(script));
  ASSERT_EQ(p.device->idle_state(), power::D2);
  ASSERT_EQ(open(*p.device), STATUS_SUCCESS);
  // Stands in for the idle timer, so the test need not wait out a real period. With a handle open
  // it must change nothing.
  p.device->idle_tick();
  p.device->flush_power_work();
  EXPECT_EQ(p.device->power_state(), power::D0);
  call_and_wait(*p.device, Request::create(Major::Close));
  p.device->idle_tick();
  // Flushed twice, so that work queued while the first batch runs is finished too.
  p.device->flush_power_work();
  p.device->flush_power_work();
  EXPECT_EQ(p.device->power_state(), power::D2);
  // Opening wakes it.
  ASSERT_EQ(open(*p.device), STATUS_SUCCESS);
  // Lets the transfers caused by the wake finish before the state is read.
  p.dongle->flush();
  EXPECT_EQ(p.device->power_state(), power::D0);
  remove(p.device);
}

// Arrival of data, cancellation and removal race; every request ends exactly once.
TEST_F(DongleDriver, ExactlyOnceUnderConcurrentArrivalCancelAndRemoval) {
  SetUpDriver();
  // Each round uses a new device and new requests, so one bad interleaving cannot hide behind the
  // state of an earlier round.
  for (int round = 0; round < 30; ++round) {
    auto p = plug();
    ASSERT_EQ(open(*p.device), STATUS_SUCCESS);
    std::vector<RequestPtr> parked;
    // Eight reads of 8 bytes against six packets of 5: a packet fits into one read, so data can
    // complete at most six of them and at least two are left to cancellation or removal.
    std::vector<std::vector<std::uint8_t>> areas(8, std::vector<std::uint8_t>(8));
    for (auto& a : areas) {
      auto r = Request::create(Major::Read);
      r->data = a;
      p.device->call(r);
      parked.push_back(r);
    }
    p.device->call(ioctl(IOCTL_READ_ACL_DATA, {}, 0));
    std::jthread sender([&] {
      for (int i = 0; i < 6; ++i) p.dongle->send_in(0x82, std::vector<std::uint8_t>(5, static_cast<std::uint8_t>(i)));
    });
    std::jthread canceller([&] {
      for (auto& r : parked) r->cancel();
    });
    // Both threads use the device and the requests, so they are joined before the removal and not
    // left to the end of the scope.
    sender.join();
    canceller.join();
    remove(p.device);
    // No wait is needed: removal must not return before every parked read has ended.
    for (auto& r : parked) ASSERT_TRUE(r->completed());
    ASSERT_EQ(p.device->outstanding(), 0);
  }
  EXPECT_EQ(Request::double_completions(), 0u);
}

TEST(IsochronousPlan, CutsAndSplitsByPacketSize) {
  // Each sub-transfer is given as packets, bytes and rest, where bytes includes the rest. 40 bytes
  // in packets of 17 make 2 packets and a rest of 6. At full speed a sub-transfer holds 255
  // packets and a plan two of them, so 100000 bytes are cut to 2 * 255 * 49 = 24990. At high speed
  // it holds 1024: 50176 bytes go first, and the other 49824 are 1016 packets and a rest of 40.
  struct Case {
    std::uint32_t length, size;
    bool high;
    NTSTATUS status;
    std::uint32_t used;
    std::vector<std::array<std::uint32_t, 3>> subs;  // packets, bytes, rest
  } cases[] = {
      {100, 0, false, STATUS_INVALID_DEVICE_STATE, 0, {}},
      {16, 17, false, STATUS_INVALID_PARAMETER, 0, {}},
      {17, 17, false, STATUS_SUCCESS, 17, {{1, 17, 0}}},
      {40, 17, false, STATUS_SUCCESS, 40, {{2, 40, 6}}},
      {255 * 9 + 4, 9, false, STATUS_SUCCESS, 255 * 9 + 4, {{255, 255 * 9 + 4, 4}}},
      {256 * 9, 9, false, STATUS_SUCCESS, 256 * 9, {{255, 255 * 9, 0}, {1, 9, 0}}},
      {100000, 49, false, STATUS_SUCCESS, 2 * 255 * 49, {{255, 255 * 49, 0}, {255, 255 * 49, 0}}},
      {100000, 49, true, STATUS_SUCCESS, 100000, {{1024, 1024 * 49, 0}, {1016, 1016 * 49 + 40, 40}}},
  };
  for (const auto& c : cases) {
    const auto plan = plan_isochronous(c.length, c.size, c.high);
    EXPECT_EQ(plan.status, c.status) << c.length << "/" << c.size;
    // A refused plan has no sub-transfers worth comparing; a size of 0 or less than one whole
    // packet ends here.
    if (plan.status != STATUS_SUCCESS) continue;
    EXPECT_EQ(plan.length, c.used);
    ASSERT_EQ(plan.subs.size(), c.subs.size()) << c.length;
    for (std::size_t i = 0; i < c.subs.size(); ++i) {
      EXPECT_EQ(plan.subs[i].packets, c.subs[i][0]);
      EXPECT_EQ(plan.subs[i].bytes, c.subs[i][1]);
      EXPECT_EQ(plan.subs[i].rest, c.subs[i][2]);
    }
  }
}

TEST_F(DongleDriver, ScoAltSettingAndIsochronousWriteWithItsRestDescriptor) {
  SetUpDriver();
  auto p = plug();
  ASSERT_EQ(open(*p.device), STATUS_SUCCESS);
  // The setting is a 4-byte little-endian number. 6 is out of range, and 2 bytes are too few
  // whatever they hold.
  EXPECT_EQ(p.device->call(ioctl(IOCTL_SELECT_SCO_ALT_SETTING, {6, 0, 0, 0}, 0)), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(p.device->call(ioctl(IOCTL_SELECT_SCO_ALT_SETTING, {2, 0}, 0)), STATUS_BUFFER_TOO_SMALL);
  // Alternate setting 0 has packets of 0 bytes.
  auto none = ioctl(IOCTL_ISOCH_WRITE, std::vector<std::uint8_t>(40, 1), 0);
  EXPECT_EQ(p.device->call(none), STATUS_INVALID_DEVICE_STATE);
  EXPECT_EQ(p.device->call(ioctl(IOCTL_SELECT_SCO_ALT_SETTING, {2, 0, 0, 0}, 0)), STATUS_SUCCESS);
  // Indexed by interface number: the alternate setting is made on interface 1.
  EXPECT_EQ(p.dongle->selected_alternates()[1], 2);
  auto write = ioctl(IOCTL_ISOCH_WRITE, std::vector<std::uint8_t>(40, 1), 0);
  EXPECT_EQ(p.device->call(write), STATUS_PENDING);
  write->wait();
  EXPECT_EQ(write->status(), STATUS_SUCCESS);
  EXPECT_EQ(write->information(), 40u);
  const auto t = p.dongle->transfers();
  // Selecting the setting and starting the device left transfers in the record too, so the
  // isochronous one is searched for.
  auto iso = std::find_if(t.begin(), t.end(), [](const auto& x) { return x.function == usb::UrbFunction::IsochTransfer; });
  ASSERT_NE(iso, t.end());
  EXPECT_EQ(iso->endpoint, 0x03);
  ASSERT_EQ(iso->packets.size(), 2u);
  // Setting 2 has packets of 17 bytes, so 40 bytes go out as packets at 0 and 17, and the 6 bytes
  // from offset 34 travel in the separate rest descriptor.
  EXPECT_EQ(iso->packets[1].offset, 17u);
  EXPECT_EQ(iso->packets[1].length, 17u);
  ASSERT_TRUE(iso->rest);
  EXPECT_EQ(iso->rest->offset, 34u);
  EXPECT_EQ(iso->rest->length, 6u);
  remove(p.device);
}

TEST_F(DongleDriver, IsochronousReadsCompleteOrCancelAndReportTheirLength) {
  SetUpDriver();
  auto p = plug();
  ASSERT_EQ(open(*p.device), STATUS_SUCCESS);
  ASSERT_EQ(p.device->call(ioctl(IOCTL_SELECT_SCO_ALT_SETTING, {1, 0, 0, 0}, 0)), STATUS_SUCCESS);
  p.device->call(ioctl(IOCTL_ISOCH_WRITE, std::vector<std::uint8_t>(9, 0), 0));
  auto read = ioctl(IOCTL_ISOCH_READ, {}, 18);
  EXPECT_EQ(p.device->call(read), STATUS_PENDING);
  p.dongle->wait_pending(0x83, 1);
  // Only 11 bytes arrive for an 18-byte read, yet it completes and reports all 18.
  p.dongle->send_in(0x83, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  read->wait();
  EXPECT_EQ(read->status(), STATUS_SUCCESS);
  EXPECT_EQ(read->information(), 18u);  // buffered: the request's length once anything came
  // Setting 1 has packets of 9 bytes. 300 of them exceed the 255 of one sub-transfer, so the read
  // becomes two transfers, of 255 and 45 packets, and two must be pending before it is cancelled.
  auto cancelled = ioctl(IOCTL_ISOCH_READ, {}, 9 * 300);
  EXPECT_EQ(p.device->call(cancelled), STATUS_PENDING);
  p.dongle->wait_pending(0x83, 2);
  cancelled->cancel();
  cancelled->wait();
  // A cancelled isochronous read also ends with success and its full length, so neither value
  // shows that data came.
  EXPECT_EQ(cancelled->status(), STATUS_SUCCESS);
  EXPECT_EQ(cancelled->information(), 9u * 300);
  remove(p.device);
  EXPECT_EQ(p.device->outstanding(), 0);
}

TEST_F(DongleDriver, ConfigurationRetriesWhileMemoryIsShortAreBounded) {
  SetUpDriver();
  // The dongle reports a shortage the given number of times before it answers. Two shortages are
  // survived by the third attempt; with three the attempts run out.
  const std::pair<int, NTSTATUS> cases[] = {{2, STATUS_SUCCESS}, {3, STATUS_INSUFFICIENT_RESOURCES}, {50, STATUS_INSUFFICIENT_RESOURCES}};
  for (auto [shortages, expected] : cases) {
    auto script = SimulatedDongle::bluecore_script();
    script.configuration_shortages = shortages;
    auto p = plug(SimulatedDongle::create(script));
    EXPECT_EQ(p.start, expected) << shortages;
    // Counts reads of the configuration descriptor only: byte 3 of the setup packet is the
    // descriptor type, and 2 means configuration. For 2, 3 and 50 shortages the count is 3 each
    // time.
    int reads = 0;
    for (const auto& t : p.dongle->transfers())
      if (t.function == usb::UrbFunction::GetDescriptorFromDevice && t.setup[3] == 2) ++reads;
    EXPECT_EQ(reads, std::min(shortages + 1, kConfigurationAttempts)) << shortages;
    // Also needed after a failed start, so that the next dongle meets a clean namespace.
    remove(p.device);
  }
}

// The end of either kind's read completion posts one event read, then one data read.
TEST_F(DongleDriver, EitherCompletionPostsAnEventReadThenADataRead) {
  SetUpDriver();
  // Starting from one read of each kind, the completed one drops to 0 and then one of each is
  // posted: an event completion leaves 1 event read and 2 data reads, a data completion the
  // reverse.
  struct Case {
    std::uint8_t endpoint;
    int events_in_flight, data_in_flight;
  } cases[] = {{0x81, 1, 2}, {0x82, 2, 1}};
  for (const auto& c : cases) {
    auto p = plug();
    ASSERT_EQ(open(*p.device), STATUS_SUCCESS);
    p.device->call(ioctl(IOCTL_READ_ACL_DATA, {}, 0));  // posts one read of each kind
    p.dongle->wait_pending(0x81, 1);
    p.dongle->wait_pending(0x82, 1);
    p.dongle->send_in(c.endpoint, {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00});
    // Completion and the posts that follow it have to be over before the counts are read.
    p.dongle->flush();
    EXPECT_EQ(p.device->hci_reads_in_flight(), c.events_in_flight) << int(c.endpoint);
    EXPECT_EQ(p.device->acl_reads_in_flight(), c.data_in_flight) << int(c.endpoint);
    const auto t = p.dongle->transfers();
    ASSERT_GE(t.size(), 2u);
    // The two newest transfers show the order of posting, event before data, whichever endpoint
    // completed.
    EXPECT_EQ(t[t.size() - 2].endpoint, 0x81) << int(c.endpoint);
    EXPECT_EQ(t[t.size() - 1].endpoint, 0x82) << int(c.endpoint);
    remove(p.device);
  }
}

// Readers take a stream the dongle sends while completions keep arriving between a
// reader's look at the queue and its parking: no read may park while data waits, so a
// single reader gets the bytes in the order sent, and no read ends with nothing.
TEST_F(DongleDriver, ReadsRacingCompletionsKeepTheOrderAndNeverEndEmpty) {
  SetUpDriver();
  // Buffers are smaller than packets on purpose. A 6-byte packet against 4-byte reads leaves 2
  // bytes queued, so readers keep meeting leftovers as well as fresh arrivals.
  struct Case {
    const char* what;
    bool events;  // ReadHciEvent on the interrupt pipe, else reads of ACL data
    int readers;
    std::size_t packet, buffer;
  } cases[] = {
      {"event reads", true, 1, 6, 4},
      {"data reads", false, 1, 5, 3},
      {"two event readers", true, 2, 6, 4},
      {"two data readers", false, 2, 5, 3},
  };
  constexpr std::size_t kPackets = 40000;
  constexpr std::uint8_t kFiller = 0xFF;  // never a value of the stream itself
  for (const auto& c : cases) {
    auto p = plug();
    ASSERT_EQ(open(*p.device), STATUS_SUCCESS);
    const std::uint8_t endpoint = c.events ? 0x81 : 0x82;
    const std::size_t total = kPackets * c.packet;
    std::vector<std::uint8_t> sent(total);
    // Values run from 0 to 250, so 0xFF stays free for the filler. A period of 251 does not line
    // up with the packet sizes, so a lost or swapped packet shows in the comparison.
    for (std::size_t i = 0; i < total; ++i) sent[i] = static_cast<std::uint8_t>(i % 251);

    std::atomic<std::size_t> real{0};
    std::atomic<int> empty_reads{0};
    // One vector for each reader, all made before the threads start, so the readers can append
    // without a lock.
    std::vector<std::vector<std::uint8_t>> got(c.readers);
    auto reader = [&](int index) {
      std::vector<std::uint8_t> area(c.buffer);
      while (real.load() < total) {
        RequestPtr r;
        if (c.events) {
          r = ioctl(IOCTL_READ_HCI_EVENT, {}, static_cast<std::uint32_t>(c.buffer));
        } else {
          r = Request::create(Major::Read);
          r->data = area;
        }
        // The read may finish inside the call or be parked; waiting covers both, so the return
        // value is not used.
        p.device->call(r);
        r->wait();
        if (r->status() != STATUS_SUCCESS) return;  // cancelled at the removal
        const std::size_t n = r->information();
        if (n == 0) ++empty_reads;
        const std::uint8_t* bytes = c.events ? r->system_buffer.data() : area.data();
        for (std::size_t i = 0; i < n; ++i) {
          got[index].push_back(bytes[i]);
          // Counts stream bytes over all readers together, so the loops end when the whole stream
          // has been taken, no matter who took it.
          if (bytes[i] != kFiller) ++real;
        }
      }
    };
    // The first posted reads go down before the stream starts.
    p.device->call(ioctl(IOCTL_READ_ACL_DATA, {}, 0));
    std::vector<std::jthread> readers;
    for (int i = 0; i < c.readers; ++i) readers.emplace_back(reader, i);
    for (std::size_t k = 0; k < kPackets; ++k)
      p.dongle->send_in(endpoint, std::vector<std::uint8_t>(sent.begin() + k * c.packet, sent.begin() + (k + 1) * c.packet));
    p.dongle->flush();
    // A read parked behind queued data would wait for ever: later bytes free it.
    while (real.load() < total) {
      // Turns a stuck read into a visible failure: the filler frees it, and the order check then
      // finds the bytes out of place, where the test would otherwise hang.
      p.dongle->send_in(endpoint, std::vector<std::uint8_t>(c.packet, kFiller));
      p.dongle->flush();
    }
    remove(p.device);  // ends the reads still parked
    // Joins the threads. It must follow the removal, since a reader still parked would not return
    // before that, and it must precede the checks, which read what the threads wrote.
    readers.clear();
    EXPECT_EQ(empty_reads.load(), 0) << c.what;
    // With two readers the stream is shared out between them, so neither vector holds it whole. A
    // single reader may also have filler after the stream, hence at least total and a comparison
    // of the beginning only.
    if (c.readers == 1) {
      ASSERT_GE(got[0].size(), total) << c.what;
      EXPECT_TRUE(std::equal(sent.begin(), sent.end(), got[0].begin())) << c.what;
    }
    EXPECT_EQ(p.device->outstanding(), 0) << c.what;
  }
  EXPECT_EQ(Request::double_completions(), 0u);
}
