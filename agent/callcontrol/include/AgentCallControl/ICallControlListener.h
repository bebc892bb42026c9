#pragma once
// Receives call-control events (a JSON text with its "EventType"). Called on the
// call-control module's thread.
#include <string>

namespace ulvor::ulvorlink {

class ICallControlListener {
 public:
  virtual ~ICallControlListener() = default;
  virtual void onCallControlEvent(int kind, const std::string& eventJson) = 0;
};

}  // namespace ulvor::ulvorlink
