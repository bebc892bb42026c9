#pragma once
// IDownloadFile over the file system, the agent's zip service and rapidxml. The
// firmware map holds, per package name, its files by name; each file entry maps the
// content length to the content. A successful unzip of an archive that holds an XML
// description stores its files under the archive's own name (without extension). One
// mutex guards the map: the cloud request thread and the device library reach it at once.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "CoreUtil/ILogHub.h"
#include "HttpGate/IDownloadFile.h"

namespace ulvor::ulvorlink {

class CDownloadFile : public IDownloadFile {
 public:
  using FileEntry = std::map<int, std::string>;
  using Package = std::map<std::string, FileEntry>;

  CDownloadFile();

  bool downloadFile(web::http::http_response response, const std::string& path) override;
  bool unzipFile(const std::string& archive) override;
  std::string GetFileName(const std::string& path) override;
  std::string GetfileBuffer(const std::string& node, const std::string& child, const std::string& package,
                            int& length) override;
  std::string GetfileBufferFromFileName(const std::string& package, int& length) override;
  bool CheckXMLNodeExist(std::string_view node, const std::string& child, const std::string& package) override;
  std::string GetVersionNumber(const std::string& node, const std::string& vpSuffix,
                               const std::string& package) override;
  void deleteFWMemory() override;
  std::string GetFWUpdateFileName(const std::string& node, const std::string& child,
                                  const std::string& package) override;

  // Puts a package's files into the store, replacing one of the same name.
  void storePackage(const std::string& name, const std::map<std::string, std::string>& files);

 private:
  Package GetMapDataFromPackageName(const std::string& package);
  std::string GetFWUpdateFilePath(const std::string& node, const std::string& child, const Package& files);

  std::mutex mutex_;
  std::map<std::string, Package> firmwareMap_;
  std::shared_ptr<ILogHub> logger_;
};

}  // namespace ulvor::ulvorlink
