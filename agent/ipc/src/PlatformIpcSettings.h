#pragma once
// The IPC settings of a running agent: the application settings' values and the
// configuration store's base folder, both resolved from the current container at each
// call (so a rebuilt container's services are the ones used).
#include "IpcHub/IIpcSettings.h"

namespace ulvor::ulvorlink::ipc {

class PlatformIpcSettings : public IIpcSettings {
 public:
  void reloadSettingsData() override;
  std::string getValue(const std::string& key) override;
  std::string getBaseFolder() override;
};

}  // namespace ulvor::ulvorlink::ipc
