/*
 * Tests DriverUSBIO against the real driver code, with a virtual DFU device on a simulated bus in
 * place of hardware. The fixture loads the driver, plug() adds and starts one dongle, and io()
 * opens its link, so plug() has to come before an io() that should succeed. Requests then run from
 * DriverUSBIO through the driver to the simulated dongle, which records its transfers. The tests
 * compare what the caller got with what the dongle saw: whole updates at different speeds, single
 * requests, descriptors, refused opens and an unplugged dongle.
 */
#include "usbdfu/port/driver_usb_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "../update_fakes.h"
#include "dci/common/errors.h"
#include "dci/io/io_errors.h"
#include "dci/qtil/legacy_dfu_transport.h"
#include "dci/update/dfu_updater.h"
#include "platform/registry/registry.h"
#include "platform/registry/scoped_root.h"
#include "platform/sim/simulated_usb_bus.h"
#include "platform/sim/temp_folder.h"
#include "platform/sim/virtual_dfu_device.h"
#include "platform/wdm/names.h"
#include "platform/wdm/pool.h"
#include "recording_logger.h"
#include "usb_dfu_transport.h"
#include "usbdfu/dongle_device.h"
#include "usbdfu/driver.h"

namespace {

using namespace ulvor;
using namespace ulvor::platform::wdm;
using ulvor::dci::result_e;
using ulvor::platform::sim::SimulatedDongle;
using ulvor::platform::sim::VirtualDfuDevice;
using ulvor::usbdfu::port::DriverUSBIO;

constexpr char kRegistryPath[] = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\UsbDfu64";
// The image and the updater are both given these two ids, and the instance name in plug() spells
// out the same numbers, 1395 and 0074.
constexpr std::uint16_t kVendor = 0x1395;
constexpr std::uint16_t kProduct = 0x0074;

// Checks both steps together, from status to errno value and from there to result_e:
// STATUS_UNSUCCESSFUL becomes EPIPE and then IoPipeStalled. A change to either table shows up
// here.
TEST(DriverStatus, ReadsAsTheDeviceLibraryReadsThePlatformLayersErrors) {
  const struct {
    NTSTATUS status;
    result_e result;
  } cases[] = {
      {STATUS_SUCCESS, result_e::Success},
      {STATUS_UNSUCCESSFUL, result_e::IoPipeStalled},
      {STATUS_DELETE_PENDING, result_e::DeviceRemoved},
      {STATUS_NO_SUCH_DEVICE, result_e::DeviceRemoved},
      {STATUS_DEVICE_NOT_CONNECTED, result_e::DeviceRemoved},
      {STATUS_CANCELLED, result_e::IoAborted},
      {STATUS_INVALID_PARAMETER, result_e::InvalidParameter},
      {STATUS_BUFFER_TOO_SMALL, result_e::InvalidParameter},
      {STATUS_DEVICE_BUSY, result_e::IoBusy},
      {STATUS_NOT_SUPPORTED, result_e::NotImplemented},
  };
  for (const auto& c : cases) {
    const auto error = usbdfu::port::error_of(c.status);
    // Takes the same path as DriverUSBIO::result_of, which hands over an empty error code for
    // success.
    EXPECT_EQ(dci::os::io_result(c.status == STATUS_SUCCESS ? std::error_code{} : error), c.result)
        << std::hex << static_cast<std::uint32_t>(c.status);
  }
  EXPECT_EQ(usbdfu::port::errno_of(STATUS_SUCCESS), 0);
  EXPECT_EQ(usbdfu::port::dfu_link_name("CSR", 3), "CSRDFU3");
}

// The driver with one dongle in firmware-update mode on the simulated bus, reached
// through its link as user mode reaches it.
class DriverUSBIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_driver.driver_entry(kRegistryPath), STATUS_SUCCESS);
  }
  // m_device is empty when a test never plugged a dongle or has already removed it. The
  // DriverUSBIO objects are locals of the test bodies, so their links are closed by the time this
  // runs.
  void TearDown() override {
    if (m_device) call_and_wait(*m_device, Request::create(Major::Pnp, pnp::REMOVE_DEVICE));
  }

  // The virtual DFU device sits inside the simulated dongle, which is the bus below the driver's
  // device. add_device fills m_device, and the start request follows it. A second call replaces
  // m_device, so the earlier dongle has to be removed first.
  void plug(VirtualDfuDevice::config_t config) {
    m_dfu = VirtualDfuDevice::create(config);
    m_dongle = SimulatedDongle::create_dfu(m_dfu);
    ASSERT_EQ(m_driver.add_device(m_dongle, "USB\\VID_1395&PID_0074\\1", m_device), STATUS_SUCCESS);
    ASSERT_EQ(call_and_wait(*m_device, Request::create(Major::Pnp, pnp::START_DEVICE)), STATUS_SUCCESS);
  }

  // Number 0 is enough because the tests have at most one dongle plugged at a time. Each call
  // opens the link anew, and it throws when there is none.
  std::unique_ptr<DriverUSBIO> io() {
    return std::make_unique<DriverUSBIO>(usbdfu::port::dfu_link_name(m_driver.fd_name(), 0), dci::kDfuInterfaceClass,
                                         dci::kDfuInterfaceSubclass);
  }

  // Leaves out other traffic, such as descriptor reads, so that only the requests meant for the
  // DFU interface are compared.
  std::vector<SimulatedDongle::Transfer> classRequests() const {
    std::vector<SimulatedDongle::Transfer> out;
    for (auto& t : m_dongle->transfers()) {
      if (t.function == platform::usb::UrbFunction::ClassInterface) out.push_back(t);
    }
    return out;
  }

  dci::testing::RecordingLogger m_log;
  platform::sim::TempFolder m_temp{"usbdfu-port"};
  // Built from m_temp's path, so it must stay declared after m_temp and before the driver that
  // uses the registry. Destruction then runs the other way round.
  platform::registry::ScopedRegistryRoot m_registryRoot{m_temp.path()};
  usbdfu::UsbDfuDriver m_driver;
  std::shared_ptr<VirtualDfuDevice> m_dfu;
  std::shared_ptr<SimulatedDongle> m_dongle;
  std::shared_ptr<usbdfu::DongleDevice> m_device;
};

TEST_F(DriverUSBIOTest, AFirmwareUpdateRunsThroughTheDriversClassRequests) {
  plug({.transfer_size = 64});
  // Counted after plug(), so that a reset made while the dongle starts would not disturb the
  // comparison at the end.
  const int resetsAtStart = m_dongle->port_resets();
  // 150 bytes in blocks of 64 give 64, 64 and 22, so the last block is a short one.
  std::vector<std::uint8_t> payload(150);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 5 + 3);
  const auto image = dci::testing::make_dfu_image(payload, kVendor, kProduct);

  dci::retry_counters_t counters{dci::fwu_state_e::InProgress};
  auto listener = std::make_shared<dci::testing::RecordingUpdateListener>();
  dci::UpdateProgress progress{std::make_shared<dci::testing::FakeDevice>(), listener};
  // The clock's wait function does nothing, so the updater's waits pass at once.
  dci::DfuUpdater updater(counters, progress, image, dci::dfu_device_ids_t{kVendor, kProduct},
                          dci::dfu_clock_t{{}, [](std::chrono::milliseconds) {}});
  updater.set_transport(std::make_unique<dci::testing::UsbDfuTransport>(io()));
  int steps = 0;
  // The step limit ends the loop if the updater never finishes; the state check below then fails
  // instead of the test hanging.
  while (steps++ < 10000) {
    const int r = updater.run();
    if (r == dci::DfuUpdater::kFinished) break;
    // The updater needs a fresh transport to go on, and io() opens the link again for it.
    if (r == dci::DfuUpdater::kWaitForReenumeration) {
      updater.set_transport(std::make_unique<dci::testing::UsbDfuTransport>(io()));
    }
  }
  EXPECT_EQ(counters.state, dci::fwu_state_e::Succeeded);
  EXPECT_EQ(m_dfu->image(), payload);
  // The device lists only the three blocks with data; the empty fourth download, block 3, appears
  // in the class requests below.
  EXPECT_EQ(m_dfu->block_numbers(), (std::vector<std::uint16_t>{0, 1, 2}));
  EXPECT_TRUE(m_dfu->manifested());
  EXPECT_EQ(m_dongle->port_resets(), resetsAtStart + 1);

  // Every download went out as a class request to the interface with its block number,
  // and the last one, empty, ended the download.
  std::vector<std::pair<std::uint16_t, std::size_t>> downloads;
  for (const auto& t : classRequests()) {
    // 0x21 is a class request to an interface, host to device, and request 1 is DFU_DNLOAD. Its
    // wValue, low byte first, is the block number.
    if (t.setup[0] == 0x21 && t.setup[1] == 0x01) {
      downloads.emplace_back(static_cast<std::uint16_t>(t.setup[2] | t.setup[3] << 8), t.data.size());
    }
  }
  EXPECT_EQ(downloads, (std::vector<std::pair<std::uint16_t, std::size_t>>{{0, 64}, {1, 64}, {2, 22}, {3, 0}}));
}

// The dongle takes a while to program each block and answers 'download busy' with the time
// left as its poll timeout: the legacy transport gives that to the updater through the
// driver's link, the updater asks again only once it has passed, and the whole image
// arrives however long each block takes.
TEST_F(DriverUSBIOTest, ADongleBusyWithEachBlockIsUpdatedAtItsOwnPace) {
  using namespace std::chrono_literals;
  for (const auto block_time : {20ms, 200ms}) {
    SCOPED_TRACE(block_time.count());
    plug({.transfer_size = 64, .block_time = block_time});
    std::vector<std::uint8_t> payload(64 * 3 + 10);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 3 + 1);
    const auto image = dci::testing::make_dfu_image(payload, kVendor, kProduct);

    dci::retry_counters_t counters{dci::fwu_state_e::InProgress};
    auto listener = std::make_shared<dci::testing::RecordingUpdateListener>();
    dci::UpdateProgress progress{std::make_shared<dci::testing::FakeDevice>(), listener};
    dci::DfuUpdater updater(counters, progress, image, dci::dfu_device_ids_t{kVendor, kProduct},
                            dci::dfu_clock_t{{}, [](std::chrono::milliseconds d) {
                                               // Really sleeps, so that the dongle's block time
                                               // passes before the next status request. Only the
                                               // wait at the finish is skipped, to keep the test
                                               // short.
                                               if (d != dci::DfuUpdater::kFinishWait) std::this_thread::sleep_for(d);
                                             }});
    updater.set_transport(std::make_unique<dci::LegacyDfuTransport>(io()));
    for (int steps = 0; steps < 10000; ++steps) {
      const int r = updater.run();
      if (r == dci::DfuUpdater::kFinished) break;
      if (r == dci::DfuUpdater::kWaitForReenumeration) updater.set_transport(std::make_unique<dci::LegacyDfuTransport>(io()));
    }
    EXPECT_EQ(counters.state, dci::fwu_state_e::Succeeded);
    EXPECT_EQ(m_dfu->image(), payload);
    EXPECT_TRUE(m_dfu->manifested());
    // Asked again only once the time a block had left had passed, the dongle was found
    // busy at most once per block.
    const auto polls = m_dfu->poll_timeouts_given();
    // The payload is 64 * 3 + 10 = 202 bytes, which makes four blocks: 64, 64, 64 and 10.
    EXPECT_LE(polls.size(), 4u);
    for (const auto p : polls) EXPECT_LE(p, block_time);
    // Removed before the next pass plugs its own dongle, which io() again expects at number 0.
    // Clearing m_device keeps TearDown from removing the same device twice.
    call_and_wait(*m_device, Request::create(Major::Pnp, pnp::REMOVE_DEVICE));
    m_device.reset();
  }
}

TEST_F(DriverUSBIOTest, ControlRequestsCarryTheHeaderAndTheirDataOnly) {
  plug({.transfer_size = 64});
  auto usb = io();
  // GETSTATUS: an IN request of 6 bytes.
  std::uint8_t in[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  std::uint32_t n = 0;
  // Direction, type and recipient of 1 make bmRequestType 0x80 + 0x20 + 0x01 = 0xA1, the value
  // checked below. With direction 0 it is 0x21.
  ASSERT_EQ(usb->control_request({1, 1, 1, 3, 0, 0}, nullptr, 0, in, sizeof in, n), result_e::Success);
  EXPECT_EQ(n, 6u);
  // Byte 4 of the GETSTATUS answer is the state. dfuIDLE is 2, so neither the 0xEE filling nor the
  // zeros control_request writes first could pass for it.
  EXPECT_EQ(in[4], VirtualDfuDevice::dfuIDLE);
  // ABORT: an OUT request without data.
  ASSERT_EQ(usb->control_request({0, 1, 1, 6, 0, 0}, nullptr, 0, nullptr, 0, n), result_e::Success);
  // n still held 6 from the request before, so this also shows that an OUT request sets the count
  // back to 0.
  EXPECT_EQ(n, 0u);
  const auto requests = classRequests();
  ASSERT_GE(requests.size(), 2u);
  // Counted from the end, so class requests sent before these two would not matter.
  const auto& status = requests[requests.size() - 2];
  EXPECT_EQ(status.setup[0], 0xA1);
  EXPECT_EQ(status.setup[1], 0x03);
  EXPECT_EQ(status.length, 6u);
  const auto& clear = requests.back();
  EXPECT_EQ(clear.setup[0], 0x21);
  EXPECT_EQ(clear.setup[1], 0x06);
  EXPECT_TRUE(clear.data.empty());
}

TEST_F(DriverUSBIOTest, TheConfigurationDescriptorIsTheDonglesAndChecked) {
  plug({.transfer_size = 64});
  std::vector<std::uint8_t> descriptor;
  ASSERT_EQ(io()->get_configuration_descriptor(descriptor), result_e::Success);
  ASSERT_GT(descriptor.size(), 9u);
  EXPECT_EQ(descriptor[1], 2);
  // Bytes 2 and 3 are wTotalLength. Although the request allows for the largest descriptor, the
  // result must be cut to the length the dongle really has.
  EXPECT_EQ(static_cast<std::size_t>(descriptor[2] | descriptor[3] << 8), descriptor.size());
  // Starts as 0xFF so that the 0 expected below can only come from the search.
  std::uint8_t number = 0xFF;
  EXPECT_EQ(dci::USBIO::find_interface_number(descriptor, dci::kDfuInterfaceClass, dci::kDfuInterfaceSubclass,
                                              std::nullopt, number),
            result_e::Success);
  EXPECT_EQ(number, 0);
}

TEST_F(DriverUSBIOTest, OpeningRefusesAMissingLinkAndAnythingButTheDfuInterface) {
  // Nothing is plugged yet, so the link does not exist and the open itself fails.
  EXPECT_THROW(io(), dci::dci_system_error);
  plug({.transfer_size = 64});
  try {
    DriverUSBIO wrong(usbdfu::port::dfu_link_name(m_driver.fd_name(), 0), 0x03, 0x00);
    ADD_FAILURE() << "a HID interface was accepted";
  } catch (const dci::dci_exception& e) {
    EXPECT_EQ(e.code(), result_e::InvalidParameter);
    EXPECT_STREQ(e.what(), "PUSBIO on Windows only supports DFU interface");
  }
  // The refused object has closed its file, and the link still opens for the right interface.
  EXPECT_NO_THROW(io());
}

TEST_F(DriverUSBIOTest, AnUnpluggedDongleAnswersDeviceRemovedFromThenOn) {
  plug({.transfer_size = 64});
  auto usb = io();
  m_dongle->unplug();
  std::uint8_t in[6] = {};
  std::uint32_t n = 0;
  // The bus has lost the dongle but the driver has not yet been told of the removal, so only a
  // failure is required here, not a particular one.
  EXPECT_NE(usb->control_request({1, 1, 1, 3, 0, 0}, nullptr, 0, in, sizeof in, n), result_e::Success);
  call_and_wait(*m_device, Request::create(Major::Pnp, pnp::SURPRISE_REMOVAL));
  // Once the driver knows of the removal the answer must be DeviceRemoved. That sets removed_ if
  // it was not set already, and the two calls below are then answered from it without reaching the
  // driver.
  EXPECT_EQ(usb->control_request({1, 1, 1, 3, 0, 0}, nullptr, 0, in, sizeof in, n), result_e::DeviceRemoved);
  EXPECT_EQ(usb->reset_device(), result_e::DeviceRemoved);
  std::vector<std::uint8_t> descriptor;
  EXPECT_EQ(usb->get_configuration_descriptor(descriptor), result_e::DeviceRemoved);
}

}  // namespace
