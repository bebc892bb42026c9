#pragma once
// The router's process-wide state, shared by the inbound handlers and the UI callback.
#include <atomic>
#include <functional>
#include <string>

#include "IpcHub/IIPCServerCommIntf.h"

namespace ulvor::ulvorlink::uimsg {

// Where frames go; null until the service sets it and after the shutdown-done callback.
std::atomic<IIPCServerCommIntf*>& sender();

// Logs through the current container's log hub; dropped when there is none.
void logLine(int level, const std::string& context, const std::string& text);

class RefreshCoalescer;
// The device-list refreshes (frame 2002) the agent's callbacks ask for, one per window.
RefreshCoalescer& deviceListRefreshes();

// The program's hook for the shutdown-done callback.
void setShutdownHook(std::function<void()> hook);
void runShutdownHook();

}  // namespace ulvor::ulvorlink::uimsg
