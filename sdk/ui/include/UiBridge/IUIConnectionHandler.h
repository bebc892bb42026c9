#pragma once
// The UI service's connection side as NativeUI sees it: start and stop the listener,
// and fan one notification out to the UI clients. Safe from any thread.
#include <string>

namespace talv_sdk::uibridge {

class IUIConnectionHandler {
 public:
  virtual ~IUIConnectionHandler() = default;
  virtual bool StartUIServices(std::string& errorText) = 0;
  virtual void StopUIServices() = 0;
  virtual void SendULNotifications(const std::string& json) = 0;
};

}  // namespace talv_sdk::uibridge
