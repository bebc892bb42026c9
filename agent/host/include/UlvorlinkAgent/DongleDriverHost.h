#pragma once
// The agent's plug-and-play manager for the USB dongle driver: it runs the driver's
// plug-and-play source on the dongles the "Dongles" setting lists (by default the maker's
// dongles that the device library updates through the driver), logs what it starts and
// removes, hands the device library the driver's "CSRDFU<n>" link of such a dongle for its
// firmware update, and tells the started dongles when the system sleeps and wakes.
// The program makes one, starts it before the agent and stops it after the agent's devices
// are gone; start() and stop() from that thread. Owns the driver and the source.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "usbdfu/dongle_list.h"

namespace ulvor::dci {
class USBIO;
struct usb_dfu_device_t;
}  // namespace ulvor::dci

namespace ulvor::usbdfu {
class UsbDfuDriver;
class DonglePnpSource;
}  // namespace ulvor::usbdfu

namespace ulvor::platform::power {
class SleepWatcher;
}

namespace ulvor::ulvorlink {

class ILogHub;

// The driver's service key, as the driver's entry is given it.
inline constexpr const char* kDongleDriverRegistryPath =
    "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\UsbDfu64";
// How long the firmware update waits for the driver to take a listed dongle that udev
// has announced to the device library already: both hear of it at the same time.
inline constexpr std::chrono::milliseconds kDongleLinkWait{10000};

// The default "Dongles" list: the device library's dongles updated through the driver.
std::vector<usbdfu::UsbId> defaultDongles();

class DongleDriverHost {
 public:
  explicit DongleDriverHost(std::shared_ptr<ILogHub> logHub);
  ~DongleDriverHost();
  DongleDriverHost(const DongleDriverHost&) = delete;
  DongleDriverHost& operator=(const DongleDriverHost&) = delete;

  // Runs the driver's entry, reads the list and starts the source (the dongles present
  // are started before it returns); false, logged, when udev cannot be followed.
  bool start();
  // Removes every dongle the source started; after it, no link of the driver is left.
  void stop();

  // The device library's way to a listed dongle in firmware-update mode: the driver's link
  // (DriverUSBIO); null for a device the driver does not serve.
  std::unique_ptr<dci::USBIO> openDfuIo(const dci::usb_dfu_device_t& device);
  // Names the host as the device bridge's way to such dongles (null: none), held weakly.
  static void useForFirmwareUpdates(const std::shared_ptr<DongleDriverHost>& host);

 private:
  void log(int level, const std::string& text);
  void systemSleeps(bool sleeping);

  std::shared_ptr<ILogHub> m_logHub;
  std::unique_ptr<usbdfu::UsbDfuDriver> m_driver;
  std::shared_ptr<usbdfu::DonglePnpSource> m_source;
  std::unique_ptr<platform::power::SleepWatcher> m_sleep;
  std::mutex m_mutex;  // guards the pointers; no call into the source is made under it
};

}  // namespace ulvor::ulvorlink
