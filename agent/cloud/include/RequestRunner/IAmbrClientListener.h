#pragma once
// Receives the results of the cloud client's requests. Called on the cloud client's
// request thread; the implementation must not block it for long.
#include <string>

namespace ulvor::ulvorlink {

class IAmbrClientListener {
 public:
  virtual ~IAmbrClientListener() = default;
  // code: what happened to a request (registration pending/done, heartbeat state, ...);
  // the two texts carry the data that comes with the code.
  virtual void HandleRequestRunnerCallBack(int code, const std::string& data, const std::string& extra) = 0;
};

}  // namespace ulvor::ulvorlink
