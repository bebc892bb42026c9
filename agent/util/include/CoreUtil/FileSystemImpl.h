#pragma once
// The Linux file system behind IFileSystem, on std::filesystem and POSIX calls.
// No state; any thread.
#include "CoreUtil/IFileSystem.h"

namespace ulvor::ulvorlink {

class FileSystemImpl : public IFileSystem {
 public:
  bool createDirectory(const std::string& path) const override;
  bool DeleteDirectory(std::string& path, bool flag) const override;
  std::vector<std::string> getAllFileNamesInDirectory(const std::string& folder) override;
  bool createNestedDirectory(const std::string& path) const override;
  std::uint32_t getAvailableSpace(const std::string& path) const override;
  bool checkOthersrwPermission(const std::string& path) const override;
  std::vector<std::string> getAllFilePathsInDirectory(const std::string& folder) override;
  bool isExtensionMatched(const std::string& path, const std::string& extension) const override;
  std::string replaceExtension(const std::string& path, const std::string& extension) const override;
  std::string getCurWorkingDir() override;
  std::vector<std::string> getFilesSortedOnModifiedTime(const std::string& folder) const override;
  bool replaceFileContent(const std::string& path, const std::string& content) const override;
};

}  // namespace ulvor::ulvorlink
