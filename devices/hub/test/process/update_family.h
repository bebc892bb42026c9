#pragma once
// A family's device in the agent's cloud firmware-update process test: a row of its table
// of families. Each family's factory lives in a header of its own beside this one.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/umockdev_hidraw.h"

namespace ulvor::ulvorlink::testing {

// A family's simulated device and its update: its USB identity, the product name the cloud
// offers for, the version it runs and the one the image brings, the image with the package
// description's node that names it; the device has asked to restart once it took the image,
// `restart` brings it back with the new version, `holdsImage` checks what it was loaded
// with and `untouched` that nothing of a package reached it. With `leavesOnCue`, the device
// leaves the bus only once the frames the UI got show that the agent waits for its return.
struct family_t {
  platform::sim::usb_hid_t usb;
  std::string product, fromVersion, toVersion;
  std::string imageFile, imageNode;
  std::vector<std::uint8_t> image;
  std::shared_ptr<platform::sim::VirtualHidDevice> device;
  std::function<bool()> restarting, holdsImage, untouched;
  std::function<void()> restart = [] {};
  std::shared_ptr<void> keep = {};  // the simulator behind the device
  std::function<bool(const std::vector<std::string>&)> leavesOnCue = {};
};

}  // namespace ulvor::ulvorlink::testing
