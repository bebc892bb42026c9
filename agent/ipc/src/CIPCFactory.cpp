#include "IpcHub/CIPCFactory.h"

#include <system_error>

#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "platform/appsettings/IDataHelper.h"
#include "platform/confstore/IConfigurationManager.h"
#include "CWSClientImpl.h"
#include "CWSServerImpl.h"
#include "PlatformIpcSettings.h"

namespace ulvor::ulvorlink {
namespace {

// The container's own IPC settings when it has them, else the application settings and
// the configuration store, which must then be registered.
std::shared_ptr<IIpcSettings> containerSettings(ILogHub& logHub, const char* context) {
  try {
    return IOCCManager::Resolve<IIpcSettings>();
  } catch (const ioc::ResolutionException&) {
  }
  try {
    IOCCManager::Resolve<IDataHelper>();
    IOCCManager::Resolve<IConfigurationManager>();
    return std::make_shared<ipc::PlatformIpcSettings>();
  } catch (const ioc::ResolutionException& e) {
    logHub.log(kLogException, context, std::string("No IPC settings: ") + e.what());
    return nullptr;
  }
}

}  // namespace

std::shared_ptr<IIPCServerInterface> CIPCFactory::createServerInstance(eIPCServerType type) {
  const auto logHub = ICoreUtils::getLogHub();
  auto settings = containerSettings(*logHub, "CIPCFactory::createServerInstance");
  if (!settings) return nullptr;
  return createServerInstance(type, std::move(settings));
}

std::shared_ptr<IIPCServerInterface> CIPCFactory::createServerInstance(eIPCServerType type,
                                                                       std::shared_ptr<IIpcSettings> settings) {
  static constexpr const char* kContext = "CIPCFactory::createServerInstance";
  const auto logHub = ICoreUtils::getLogHub();
  logHub->log(kLogInfo, kContext, "Creating server instance for " + std::to_string(type));
  if (type != IPC_SERVER_TYPE_NONE && type != IPC_SERVER_TYPE_UI) {
    logHub->log(kLogInfo, kContext, "Unknown server type");
    return nullptr;
  }
  try {
    return std::make_shared<CWSServerImpl>(type, std::move(settings), logHub);
  } catch (const std::system_error& e) {
    logHub->log(kLogException, kContext, e.what());
  } catch (const std::bad_exception& e) {
    logHub->log(kLogException, kContext, e.what());
  } catch (const std::runtime_error& e) {
    logHub->log(kLogException, kContext, e.what());
  }
  return nullptr;
}

std::unique_ptr<IIPCClientInterface> CIPCFactory::createClientInstance(eIPCClientType type,
                                                                       IIPCClientListener* listener) {
  const auto logHub = ICoreUtils::getLogHub();
  auto settings = containerSettings(*logHub, "CIPCFactory::createClientInstance");
  if (!settings) return nullptr;
  return createClientInstance(type, listener, std::move(settings));
}

std::unique_ptr<IIPCClientInterface> CIPCFactory::createClientInstance(eIPCClientType type,
                                                                       IIPCClientListener* listener,
                                                                       std::shared_ptr<IIpcSettings> settings) {
  static constexpr const char* kContext = "CIPCFactory::createClientInstance";
  const auto logHub = ICoreUtils::getLogHub();
  logHub->log(kLogInfo, kContext, "Creating client instance for " + std::to_string(type));
  if (type != IPC_CLIENT_TYPE_WS) {
    logHub->log(kLogInfo, kContext, "Unknown client type");
    return nullptr;
  }
  try {
    return std::make_unique<CWSClientImpl>(listener, std::move(settings), logHub);
  } catch (const std::system_error& e) {
    logHub->log(kLogException, kContext, e.what());
  } catch (const std::bad_exception& e) {
    logHub->log(kLogException, kContext, e.what());
  }
  return nullptr;
}

}  // namespace ulvor::ulvorlink
