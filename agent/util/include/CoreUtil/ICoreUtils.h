#pragma once
// CoreUtil's loader and getters. ILoadCoreUtils registers the library's seven services
// on the shared builder and stores a freshly built container; it runs on the main
// thread at start-up, before any other loader. The getters resolve from the current
// container at every call (nothing is cached) and may be called from any thread; they
// raise ioc::ResolutionException when no container is current or the interface is
// not registered in it.
#include <memory>

namespace ulvor::ulvorlink {

class ILogHub;
class IConfigFileData;
class IFileManager;
class IDataLogger;
class IEncryptDecrypt;
class IMinizipHelper;

class ICoreUtils {
 public:
  ICoreUtils() = delete;

  static void ILoadCoreUtils();

  // The current container's single instances.
  static std::shared_ptr<ILogHub> getLogHub();
  static std::shared_ptr<IConfigFileData> getConfigFileData();
  static std::shared_ptr<IDataLogger> getDataLogger();
  static std::shared_ptr<IEncryptDecrypt> getEncryptDecrypt();
  static std::shared_ptr<IMinizipHelper> getMinizipHelper();
  // A new file manager, around a new file system, at every call.
  static std::shared_ptr<IFileManager> getFileManager();
};

}  // namespace ulvor::ulvorlink
