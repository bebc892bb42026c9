#pragma once
// The IPC server's sending side: one JSON value becomes one text frame to the UI.
// Any thread may send at any time, several at once.
#include <cpprest/json.h>

namespace ulvor::ulvorlink {

class IIPCServerCommIntf {
 public:
  virtual ~IIPCServerCommIntf() = default;
  // 0 when the frame was handed to the UI's connection; 1 when no UI is connected or
  // the connection refused it.
  virtual int SendCallbackfunction(web::json::value frame) = 0;
};

}  // namespace ulvor::ulvorlink
