#pragma once
// The IPC server's sending side: one JSON value becomes one text frame to the UI.
// Any thread may send at any time, several at once.
#include <string>
#include <system_error>

#include <cpprest/json.h>

namespace ulvor::ulvorlink {

class IIPCServerCommIntf {
 public:
  virtual ~IIPCServerCommIntf() = default;
  // 0 when the frame was handed to the UI's connection; 1 when no UI is connected or
  // the connection refused it.
  virtual int SendCallbackfunction(web::json::value frame) = 0;
  // The same for a frame already written as compact JSON text, which goes out as it is:
  // a frame of tens of KiB is then not built as a value only to be serialised again.
  // A sender that only knows values reads the text into one.
  virtual int SendCallbackText(std::string text) {
    std::error_code ec;
    auto frame = web::json::value::parse(text, ec);
    return ec ? 1 : SendCallbackfunction(std::move(frame));
  }
};

}  // namespace ulvor::ulvorlink
