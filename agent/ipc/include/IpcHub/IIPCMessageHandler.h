#pragma once
// Receives the UI's JSON messages from the IPC server. ResolveMessage runs on the IPC
// server's thread, one message at a time, in arrival order.
#include <cpprest/json.h>

namespace ulvor::ulvorlink {

class IIPCServerCommIntf;

class IIPCMessageHandler {
 public:
  // True when the message number is one the handler serves.
  virtual bool ResolveMessage(web::json::value message) = 0;
  // Stores where replies and agent frames go; null stops all sending. Not owned.
  virtual bool setCallbackInterface(IIPCServerCommIntf* sender) const = 0;
  virtual ~IIPCMessageHandler() = default;
};

}  // namespace ulvor::ulvorlink
