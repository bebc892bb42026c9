#pragma once
// What the device hub tells the agent about running device updates. Called on the
// hub's own threads; an implementation only hands the news on.
#include <string>

namespace ulvor::ulvorlink {

class IAppUpdateListener {
 public:
  virtual ~IAppUpdateListener() = default;
  virtual void fwEventCallback(unsigned int event, const std::string& text, int value, const std::string& deviceId) = 0;
  virtual void componentAvailableCallback(const std::string& deviceId) = 0;
  virtual void applyUpdateCallback(const std::string& deviceId) = 0;
};

}  // namespace ulvor::ulvorlink
