#pragma once
// The plug-and-play source of the dongle driver on a real system: it follows the USB
// devices udev announces and, for each listed dongle, opens its usbfs node as the bus
// below the driver, adds the driver's device and starts it; a dongle that leaves gets a
// surprise removal and then its removal. Dongles already present when it starts are
// taken as if they had just arrived. A dongle whose node cannot be opened or whose start
// fails is logged and dropped (a failed start is removed again, so its names are free).
// Changes are handled one at a time on the monitor's thread (the present ones on the
// thread calling start()); start and stop from any one thread, never from a callback.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/udev/device_tree.h"
#include "platform/udev/monitor.h"
#include "platform/wdm/device.h"
#include "usbdfu/dongle_list.h"

namespace ulvor::usbdfu {

class UsbDfuDriver;
class DongleDevice;

class DonglePnpSource {
 public:
  // Opens the bus below the driver for a usbfs node; null with the error when it cannot.
  using Opener = std::function<std::shared_ptr<platform::wdm::Device>(const std::string& usbfs_path, std::error_code&)>;
  using Log = std::function<void(const std::string& line)>;

  enum class Outcome { Ignored, Started, OpenFailed, StartFailed, Removed };
  struct Change {
    std::string action;  // "add" (also for a dongle present at start) or "remove"
    std::string syspath;
    UsbId id;
    Outcome outcome = Outcome::Ignored;
  };
  using Observer = std::function<void(const Change&)>;

  struct Options {
    // The libusb bus (platform::usb::open_libusb_bus) when empty.
    Opener open;
    // Standard error when empty. Called while a change is handled: it must not call the
    // source.
    Log log;
    // Told after each USB device change has been handled, on the handling thread.
    Observer on_change;
  };

  // `driver` has had its driver entry and outlives the source.
  DonglePnpSource(UsbDfuDriver& driver, DongleList list, Options options = {});
  ~DonglePnpSource();
  DonglePnpSource(const DonglePnpSource&) = delete;
  DonglePnpSource& operator=(const DonglePnpSource&) = delete;

  // Listens for changes, then takes the listed dongles present now. False when udev
  // cannot be listened to.
  bool start();
  // Stops listening and removes every dongle it started.
  void stop();

  // The devices started and not removed, in arrival order.
  std::vector<std::shared_ptr<DongleDevice>> devices() const;

  // Whether the list names the dongle.
  bool lists(const UsbId& id) const { return m_list.contains(id); }
  // The link ("CSRDFU0", without "\DosDevices\") of the dongle started for the USB
  // device at `syspath`, waiting up to `limit` for it to be started (udev tells the source
  // and the device library apart); empty when none is, at once once stop() has begun. Not
  // from a callback.
  std::string link_of(const std::string& syspath, std::chrono::milliseconds limit) const;

  // The instance name the driver gets for a dongle: "USB\VID_vvvv&PID_pppp\<port>", the
  // port's characters other than letters, digits, '-' and '.' as '_'.
  static std::string instance_name(const UsbId& id, const std::string& port_path);

 private:
  struct Held {
    std::string syspath;
    UsbId id;
    std::shared_ptr<DongleDevice> device;
    std::shared_ptr<platform::wdm::Device> bus;
  };
  void handle(const platform::udev::uevent_t& event);
  Change arrive(const platform::udev::node_t& node);
  Change leave(const std::string& syspath);
  void log(const std::string& line) const;

  UsbDfuDriver& m_driver;
  const DongleList m_list;
  Options m_options;
  std::unique_ptr<platform::udev::Monitor> m_monitor;
  std::unique_ptr<platform::udev::DeviceTree> m_tree;
  mutable std::mutex m_mutex;  // held while a change is handled
  mutable std::condition_variable m_handled;
  bool m_stopping = false;
  std::vector<Held> m_held;
};

}  // namespace ulvor::usbdfu
