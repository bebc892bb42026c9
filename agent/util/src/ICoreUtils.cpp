#include "CoreUtil/ICoreUtils.h"

#include "CoreUtil/CDataLogger.h"
#include "CoreUtil/CEncryptDecryptData.h"
#include "CoreUtil/CLogHub.h"
#include "CoreUtil/ConfigFileData.h"
#include "CoreUtil/FileManager.h"
#include "CoreUtil/FileSystemImpl.h"
#include "CoreUtil/IOCCManager.h"
#include "CoreUtil/MinizipHelper.h"
#include "CoreUtil/StringUtil.h"

namespace ulvor::ulvorlink {

void ICoreUtils::ILoadCoreUtils() {
  const auto builder = IOCCManager::GetIOCBuilder();
  builder->registerType<CLogHub>().as<ILogHub>().singleInstance();
  builder->registerType<ConfigFileData>().as<IConfigFileData>().singleInstance();
  builder->registerType<FileManager>().as<IFileManager>();
  builder->registerType<FileSystemImpl>().as<IFileSystem>();
  builder->registerType<MinizipHelper>().as<IMinizipHelper>().singleInstance();
  builder->registerType<CDataLogger>().as<IDataLogger>().singleInstance();
  builder->registerType<CEncryptDecryptData>().as<IEncryptDecrypt>().singleInstance();
  IOCCManager::SetIOCContainer(builder->build());

  // Creates this container's log hub and configuration data (the hub's constructor
  // takes both of the others itself).
  auto logHub = IOCCManager::Resolve<ILogHub>();
  IOCCManager::Resolve<IConfigFileData>();
  IOCCManager::Resolve<IFileManager>();
  StringUtil::SetLogHubPtr(std::move(logHub));
}

std::shared_ptr<ILogHub> ICoreUtils::getLogHub() { return IOCCManager::Resolve<ILogHub>(); }

std::shared_ptr<IConfigFileData> ICoreUtils::getConfigFileData() {
  return IOCCManager::Resolve<IConfigFileData>();
}

std::shared_ptr<IFileManager> ICoreUtils::getFileManager() { return IOCCManager::Resolve<IFileManager>(); }

std::shared_ptr<IDataLogger> ICoreUtils::getDataLogger() { return IOCCManager::Resolve<IDataLogger>(); }

std::shared_ptr<IEncryptDecrypt> ICoreUtils::getEncryptDecrypt() {
  return IOCCManager::Resolve<IEncryptDecrypt>();
}

std::shared_ptr<IMinizipHelper> ICoreUtils::getMinizipHelper() {
  return IOCCManager::Resolve<IMinizipHelper>();
}

}  // namespace ulvor::ulvorlink
