#pragma once
// What the device hub tells the agent about running device updates. Called on the
// hub's own threads; an implementation only hands the news on.
#include <string>

namespace ulvor::ulvorlink {

class IAppUpdateListener {
 public:
  virtual ~IAppUpdateListener() = default;
  // A firmware-update event: its code, text and percent (32768 when none is known).
  virtual void handleFwEventsCallback(unsigned int event, const std::string& text, int percent,
                                      const std::string& deviceId) = 0;
  virtual void handleComponentAvailableCallback(const std::string& deviceId) = 0;
  virtual void applyUpdateCallback(const std::string& deviceId) = 0;
};

}  // namespace ulvor::ulvorlink
