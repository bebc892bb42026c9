#pragma once
// Makes the IPC transport's UI server and client. Both take their settings from the
// given IIpcSettings or, without one, from the current container: its IIpcSettings when
// it has one, else its application settings and configuration store. They log through
// the current container's log hub. Failures are logged and give an
// empty result; nothing is thrown to the caller.
#include <memory>

#include "IpcHub/IIPCClientInterface.h"
#include "IpcHub/IIPCServerInterface.h"
#include "IpcHub/IIpcSettings.h"

namespace ulvor::ulvorlink {

class CIPCFactory {
 public:
  CIPCFactory() = delete;

  static std::shared_ptr<IIPCServerInterface> createServerInstance(eIPCServerType type);
  static std::shared_ptr<IIPCServerInterface> createServerInstance(eIPCServerType type,
                                                                   std::shared_ptr<IIpcSettings> settings);
  // The listener is not owned and must outlive the client.
  static std::unique_ptr<IIPCClientInterface> createClientInstance(eIPCClientType type,
                                                                   IIPCClientListener* listener);
  static std::unique_ptr<IIPCClientInterface> createClientInstance(eIPCClientType type,
                                                                   IIPCClientListener* listener,
                                                                   std::shared_ptr<IIpcSettings> settings);
};

}  // namespace ulvor::ulvorlink
