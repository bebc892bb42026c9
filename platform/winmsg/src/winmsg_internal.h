#pragma once
// What the process's window table and the session-bus link offer each other.
#include <optional>
#include <string>
#include <sys/types.h>

#include "platform/winmsg/winmsg.h"

namespace ulvor::platform::winmsg::internal {

// The process a handle names.
inline pid_t ProcessOf(HWND window) { return static_cast<pid_t>(window >> 32); }

// Local side, called by the bus thread: queue a message that came from another process
// (window kNoWindow: a broadcast), registering the message by its name when it has one.
bool DeliverFromBus(HWND window, const std::string& name, UINT message, WPARAM wParam, LPARAM lParam);
HWND FindLocalWindow(const std::optional<std::string>& className, const std::optional<std::string>& title);
bool IsLocalWindow(HWND window);

// Bus side. Each returns false / kNoWindow without a bus.
bool BusBroadcast(const std::string& name, UINT message, WPARAM wParam, LPARAM lParam);
bool BusPost(HWND window, const std::string& name, UINT message, WPARAM wParam, LPARAM lParam);
bool BusIsWindow(HWND window);
HWND BusFindWindow(const std::optional<std::string>& className, const std::optional<std::string>& title);
// Joins the bus now when it can (so that broadcasts of other processes reach this one).
bool BusConnect();

}  // namespace ulvor::platform::winmsg::internal
