#pragma once
// A family's device in the agent's cloud firmware-update process test: a row of its table
// of families. Each family's factory lives in a header of its own beside this one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
  // A device that leaves the bus and comes back by itself while it is updated is handed,
  // before the agent starts, what takes it off the bus and back with the USB product id it
  // then shows (four hex digits); it calls that from a thread of its own, and the test
  // leaves the restarts to it.
  std::function<void(std::function<void(const std::string& productId)> replug)> restarts = {};
  // A device that comes back from its restart as a new USB device, on the testbed's main
  // loop: takes the old node (its sysfs path) out of the testbed and puts the new one in
  // `node`. Empty: the old node leaves and comes back (or `restarts` takes it).
  std::function<void(UMockdevTestbed*, const std::string&, std::optional<platform::sim::SimulatedHidraw>&)> replug = {};
  // Takes the device that came back through `replug` off the bus for good, on the testbed's
  // main loop. Empty: the device has no unplugging of its own after such a return.
  std::function<void(UMockdevTestbed*)> unplugReplugged = {};
  // The device's further nodes in the testbed beside its hidraw node (whose sysfs path it
  // gets), answered while what it gives back is kept.
  std::function<std::shared_ptr<void>(UMockdevTestbed*, const std::string&)> moreNodes = {};
  // Those nodes leave the bus (false) and come back (true) with the hidraw node when the
  // device restarts; called on the thread that serves the testbed.
  std::function<void(bool)> plugMoreNodes = [](bool) {};
  // A device that must stay on the bus until the agent waits for its return leaves once this
  // finds the cue in the UI's frames so far. Empty: it leaves as soon as it restarts.
  std::function<bool(const std::vector<std::string>&)> leavesOnCue = {};
  // How long the device's own rule lets its components stay incomplete (a base whose units
  // are still being looked for): the agent offers it an update only once they are definite.
  std::chrono::milliseconds settles{0};
  // A device that leaves the bus the moment it has given an answer after which it restarts,
  // as a real one does: `leavesAtAnswers` hands it, before the agent starts, what it calls at
  // each such answer (numbered from 0 as they come), on the thread of the request and before
  // that answer reaches the host; it leaves once that has returned, the handles open until
  // then losing it. Its update has `answersBeforeRestarts` of them; after the one numbered n
  // it comes back, `restart` run first, under the USB product id `returnsAs(n)` (its own
  // when empty; called as it comes back). Empty: it restarts only as the rows above say.
  std::function<void(std::function<void(int)> atAnswer)> leavesAtAnswers = {};
  int answersBeforeRestarts = 1;
  // The device, leaving at its answers as above, is back from its restart before its answer
  // reaches the host's update, whose thread is held up meanwhile (in the write of the
  // request being answered): it comes back as it gives that answer, once the agent has seen
  // it go, and gives it once the agent has taken it as back.
  bool backBeforeItsAnswer = false;
  // Called before the agent starts: the device, leaving at its answers as above, loses the
  // last answer before its restart instead of giving it. Empty: it always answers.
  std::function<void()> losesItsLastAnswer = {};
  std::function<std::string(int)> returnsAs = {};
  // A device pulled out in the middle of its update: `pulledMidTransfer` hands it, before the
  // agent starts, what it calls as it takes the exchange its factory chose (a chunk of its
  // image, or a step before or after the transfer, ahead of its restart), on the thread that
  // serves the testbed and before it answers; it leaves once that has returned, that
  // exchange's answer lost (or, where its factory says so, given just before it left) and
  // the handles open until then losing it, so that its update fails. Its further nodes
  // (`moreNodes`) go with it and come back, made anew, with its new node. Empty: it is
  // never pulled so.
  std::function<void(std::function<void()> atChunk)> pulledMidTransfer = {};
};

}  // namespace ulvor::ulvorlink::testing
