#pragma once
// Follows nodes of the watched subsystems as they arrive and leave, on a thread of its
// own, and hands each change to the callback on that thread. start and stop may be called
// from any thread; stop joins the thread, so the callback must not call it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/udev/device_tree.h"

namespace ulvor::platform::udev {

struct uevent_t {
    // "add", "remove", "change"...
    std::string action;
    node_t node;
};

class Monitor {
public:
    using callback_t = std::function<void(const uevent_t&)>;

    virtual ~Monitor() = default;
    // True once the monitor listens; the callback then sees every later change.
    virtual bool start(callback_t callback) = 0;
    virtual void stop() = 0;
};

// The libudev netlink monitor ("udev" events, after the rules ran).
std::unique_ptr<Monitor> make_udev_monitor(std::vector<std::string> subsystems);

}  // namespace ulvor::platform::udev
