// The whole path to a real dongle: the plug-and-play source finds it among the USB
// devices present, opens its usbfs node with libusb and starts the driver on it; user
// mode then reaches it through its link. Runs when ULVOR_TEST_DONGLE names the dongle as
// vendor:product ("0a12:0001"); the user needs write access to its usbfs node, and the
// kernel's Bluetooth driver is detached from it while the test holds it.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/registry/scoped_root.h"
#include "platform/sim/temp_folder.h"
#include "platform/wdm/front.h"
#include "usbdfu/codes.h"
#include "usbdfu/dongle_device.h"
#include "usbdfu/driver.h"
#include "usbdfu/pnp/dongle_pnp_source.h"

namespace {

using namespace ulvor;
using namespace ulvor::platform;
using namespace ulvor::platform::wdm;

constexpr char kDongleVariable[] = "ULVOR_TEST_DONGLE";
constexpr auto kLimit = std::chrono::milliseconds(5000);

TEST(RealDongle, StartsAndAnswersThroughItsLink) {
  const char* named = std::getenv(kDongleVariable);
  if (named == nullptr || *named == '\0')
    GTEST_SKIP() << "no dongle attached: set " << kDongleVariable << "=vendor:product to run against a real one";
  const auto id = usbdfu::parse_usb_id(named);
  ASSERT_TRUE(id) << kDongleVariable << "=\"" << named << "\" is not vendor:product";

  sim::TempFolder temp{"usbdfu-dongle"};
  registry::ScopedRegistryRoot registry_root{temp.path()};
  usbdfu::UsbDfuDriver driver;
  ASSERT_EQ(driver.driver_entry("\\Registry\\Machine\\System\\CurrentControlSet\\Services\\UsbDfu64"), STATUS_SUCCESS);
  std::vector<std::string> log;
  usbdfu::DonglePnpSource::Options options;
  options.log = [&](const std::string& line) { log.push_back(line); };
  {
    usbdfu::DonglePnpSource source(driver, usbdfu::DongleList{{*id}, {}}, options);
    // The dongles present are taken before start returns.
    ASSERT_TRUE(source.start());
    const auto devices = source.devices();
    std::string lines;
    for (const auto& l : log) lines += l + "\n";
    ASSERT_FALSE(devices.empty()) << "no dongle " << usbdfu::to_string(*id) << " was started:\n" << lines;
    const auto& device = devices.front();
    std::string link = device->link_name();
    link.erase(0, link.rfind('\\') + 1);

    std::unique_ptr<front::File> file;
    ASSERT_EQ(front::File::open(link, file), STATUS_SUCCESS) << link;
    std::vector<std::uint8_t> out;
    ASSERT_EQ(file->control(usbdfu::IOCTL_GET_DEVICE_DESCRIPTOR, {}, 18, out, kLimit), STATUS_SUCCESS);
    ASSERT_EQ(out.size(), 18u);
    EXPECT_EQ(out[8] | out[9] << 8, id->vendor);
    EXPECT_EQ(out[10] | out[11] << 8, id->product);
    ASSERT_EQ(file->control(usbdfu::IOCTL_GET_DEVICE_SPEED, {}, 4, out, kLimit), STATUS_SUCCESS);
    EXPECT_TRUE(out[0] == usbdfu::kSpeedFull || out[0] == usbdfu::kSpeedHigh);

    if (device->dfu_mode()) {
      // DFU_GETSTATUS (class request 3, device to host, 6 bytes) to the DFU interface.
      const std::vector<std::uint8_t> get_status = {0xA1, 0x03, 0x00, 0x00, 0x00, 0x00};
      EXPECT_EQ(file->control(usbdfu::IOCTL_INTERFACE_CLASS_REQUEST, get_status, 6, out, kLimit), STATUS_SUCCESS);
      EXPECT_EQ(out.size(), 6u);
    } else {
      // HCI Read Local Version Information; its Command Complete event comes back.
      const std::vector<std::uint8_t> command = {0x01, 0x10, 0x00};
      ASSERT_EQ(file->control(usbdfu::IOCTL_SEND_HCI_COMMAND, command, 0, out, kLimit), STATUS_SUCCESS);
      bool completed = false;
      for (int i = 0; i < 8 && !completed; ++i) {
        if (file->control(usbdfu::IOCTL_READ_HCI_EVENT, {}, usbdfu::kEventArea, out, kLimit) != STATUS_SUCCESS) break;
        completed = out.size() >= 6 && out[0] == 0x0E && out[3] == 0x01 && out[4] == 0x10;
      }
      EXPECT_TRUE(completed) << "no Command Complete for Read Local Version Information";
    }
    file.reset();
  }
}

}  // namespace
