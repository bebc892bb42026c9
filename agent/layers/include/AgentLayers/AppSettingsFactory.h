#pragma once
// The application settings' loader and getters. The loader registers the file-backed
// settings (one object behind both interfaces) on the shared builder and builds the
// container, on the main thread at start-up; the getters resolve from the current
// container at every call, from any thread, and raise ioc::ResolutionException when
// nothing is registered.
#include <memory>

#include "platform/appsettings/IDataHelper.h"
#include "platform/appsettings/IManageAgentConfig.h"

namespace ulvor::ulvorlink {

class AppSettingsFactory {
 public:
  AppSettingsFactory() = delete;

  static void ILoadIoCContainerAppSettings();
  static std::shared_ptr<IDataHelper> getDataHelper();
  static std::shared_ptr<IManageAgentConfig> getAgentConfig();
};

}  // namespace ulvor::ulvorlink
