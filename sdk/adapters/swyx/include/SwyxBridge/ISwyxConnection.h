#pragma once
// The process's link to the running SwyxIt! client, as the adapter object reaches it.
#include <memory>

#include "SwyxBridge/SwyxWrappers.h"

namespace talv_sdk::swyxbridge::internal {

class ISwyxConnection {
 public:
  virtual ~ISwyxConnection() = default;
  // Whether "SwyxIt!.exe" or "NetPhone Client.exe" runs (names as they are, case counts).
  virtual bool IfSwyxRunning() = 0;
  // Keeps the state and posts the adapter's login or logout task.
  virtual void InformSwyxLogInStatusChanged(bool loggedIn) = 0;
  // The whole teardown: message target, window thread, COM side, the process's instance.
  virtual void DestroySwyxItSPResources() = 0;
  // Lets go of the COM side; the window lives on. Safe more than once.
  virtual void ReleaseResources() = 0;
  virtual std::shared_ptr<ISwyxClientLineMgrPub> GetClientLineMgrPub() = 0;
  virtual std::shared_ptr<ISwyxGlobalInterfaceTable> GetGlobalInterfaceTable() = 0;
  // Tells the SwyxIt! plug-in of the headset's mute state.
  virtual void InformSwyxHeadsetMute(bool mute) = 0;
  virtual std::shared_ptr<ISwyxClientLinePub> GetClientLinePub() = 0;
  virtual bool IsSwyxLoggedIn() = 0;
  // Writes the headset file and tells the plug-in: 1 created, 2 updated, 0 released.
  virtual void InformSwyxPLI(int status) = 0;
  virtual std::shared_ptr<ISwyxClientLinePub> GetSelectedLinePub() = 0;
  virtual void InformSwyxHeadsetOffhook() = 0;
};

}  // namespace talv_sdk::swyxbridge::internal
