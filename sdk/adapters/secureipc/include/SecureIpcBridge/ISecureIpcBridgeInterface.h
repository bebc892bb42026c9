#pragma once
// What a secure IPC adapter offers its call-control listener. Called on the core's
// threads.
#include <string>

#include "SecureIpc/CIPCMessage.h"

namespace talv_sdk::secureipc_bridge {

class ISecureIpcBridgeInterface {
 public:
  virtual ~ISecureIpcBridgeInterface() = default;
  virtual std::string GetActiveDeviceInstanceId() = 0;
  virtual bool GetPreferredSPStatus() = 0;
  // True when the message was queued for the adapter's own client.
  virtual bool SendIPCMessage(const internal::secure_ipc::CIPCMessage& message) = 0;
};

}  // namespace talv_sdk::secureipc_bridge
