#pragma once
// The file manager handed out by the container: a text stream for one file at a time,
// and the folder operations forwarded unchanged to the file system it was built with.
// Owned by the caller that resolved it; destroying it closes any open file.
#include <fstream>
#include <memory>

#include "CoreUtil/IFileManager.h"
#include "CoreUtil/IFileSystem.h"

namespace ulvor::ulvorlink {

class FileManager : public IFileManager {
 public:
  // The container passes a fresh file system (autowired).
  explicit FileManager(std::shared_ptr<IFileSystem> fileSystem);
  ~FileManager() override;

  void OpenFile(const std::string& path, int mode) override;
  void WriteFile(const std::string& text) override;
  void CloseFile() override;
  void ReadFile(std::string& line) override;
  bool IsOpen() const override;
  bool IsFileExit() const override;
  bool IsPathExist(const std::string& path) const override;
  bool createDirectory(const std::string& path) const override;
  bool DeleteDirectory(std::string& path, bool flag) const override;
  std::vector<std::string> getAllFileNamesInDirectory(const std::string& folder) override;
  bool createNestedDirectory(const std::string& path) const override;
  bool isExtensionMatched(const std::string& path, const std::string& extension) const override;
  std::string replaceExtension(const std::string& path, const std::string& extension) const override;
  std::vector<std::string> getAllFilePathsInDirectory(const std::string& folder) override;
  bool IsFailed() override;
  std::string getCurWorkingDir() override;
  std::vector<std::string> getFilesSortedOnModifiedTime(const std::string& folder) const override;
  std::uint32_t getAvailableSpace(const std::string& path) const override;
  bool checkOthersrwPermission(const std::string& path) const override;
  bool replaceFileContent(const std::string& path, const std::string& content) const override;

 private:
  std::shared_ptr<IFileSystem> fileSystem_;
  std::fstream file_;
};

}  // namespace ulvor::ulvorlink
