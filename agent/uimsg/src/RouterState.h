#pragma once
// The router's process-wide state, shared by the inbound handlers and the UI callback.
#include <atomic>
#include <functional>
#include <string>

#include <cpprest/json.h>

#include "IpcHub/IIPCServerCommIntf.h"

namespace ulvor::ulvorlink::uimsg {

// Where frames go; null until the service sets it and after the shutdown-done callback.
std::atomic<IIPCServerCommIntf*>& sender();

// Logs through the current container's log hub; dropped when there is none.
void logLine(int level, const std::string& context, const std::string& text);

class RefreshCoalescer;
// The device-list refreshes (frame 2002) the agent's callbacks ask for, one per window.
RefreshCoalescer& deviceListRefreshes();

// Send a frame, or a frame's text, through the sending interface in its place behind the
// device-list refreshes asked for before it (`RefreshCoalescer::inOrder`): every frame the
// router sends but those refreshes goes this way. Dropped when there is no sending
// interface by the time it goes.
void send(web::json::value frame);
void sendText(std::string text);

// The device-list frame (2002) as text, with the list and the call-control settings as they
// are now.
std::string deviceListFrame();

// The program's hook for the shutdown-done callback.
void setShutdownHook(std::function<void()> hook);
void runShutdownHook();

}  // namespace ulvor::ulvorlink::uimsg
