#include "CoreUtil/FileManager.h"

#include <sys/stat.h>

#include <utility>

#include "platform/savefile/read_file.h"

namespace ulvor::ulvorlink {

FileManager::FileManager(std::shared_ptr<IFileSystem> fileSystem) : fileSystem_(std::move(fileSystem)) {}

FileManager::~FileManager() = default;

void FileManager::OpenFile(const std::string& path, int mode) {
  // Only a regular file (or none yet) is opened: a stream would wait on a FIFO without a
  // peer, read a device without end or write into it.
  if (file_.is_open() || !platform::savefile::notRegularFile(path).empty()) {
    file_.setstate(std::ios_base::failbit);
    return;
  }
  file_.open(path, static_cast<std::ios_base::openmode>(mode));
  if (file_.is_open()) file_.clear();
}

void FileManager::WriteFile(const std::string& text) {
  if (!file_.is_open()) return;
  file_ << text << std::endl;
}

void FileManager::CloseFile() { file_.close(); }

void FileManager::ReadFile(std::string& line) {
  line.clear();
  std::getline(file_, line);
}

bool FileManager::IsOpen() const { return file_.is_open(); }

bool FileManager::IsFileExit() const { return !file_.fail(); }

bool FileManager::IsFailed() {
  if (!file_.fail()) return false;
  file_.clear();
  return true;
}

bool FileManager::IsPathExist(const std::string& path) const {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool FileManager::createDirectory(const std::string& path) const { return fileSystem_->createDirectory(path); }

bool FileManager::DeleteDirectory(std::string& path, bool flag) const {
  return fileSystem_->DeleteDirectory(path, flag);
}

std::vector<std::string> FileManager::getAllFileNamesInDirectory(const std::string& folder) {
  return fileSystem_->getAllFileNamesInDirectory(folder);
}

bool FileManager::createNestedDirectory(const std::string& path) const {
  return fileSystem_->createNestedDirectory(path);
}

bool FileManager::isExtensionMatched(const std::string& path, const std::string& extension) const {
  return fileSystem_->isExtensionMatched(path, extension);
}

std::string FileManager::replaceExtension(const std::string& path, const std::string& extension) const {
  return fileSystem_->replaceExtension(path, extension);
}

std::vector<std::string> FileManager::getAllFilePathsInDirectory(const std::string& folder) {
  return fileSystem_->getAllFilePathsInDirectory(folder);
}

std::string FileManager::getCurWorkingDir() { return fileSystem_->getCurWorkingDir(); }

std::vector<std::string> FileManager::getFilesSortedOnModifiedTime(const std::string& folder) const {
  return fileSystem_->getFilesSortedOnModifiedTime(folder);
}

std::uint32_t FileManager::getAvailableSpace(const std::string& path) const {
  return fileSystem_->getAvailableSpace(path);
}

bool FileManager::checkOthersrwPermission(const std::string& path) const {
  return fileSystem_->checkOthersrwPermission(path);
}

bool FileManager::replaceFileContent(const std::string& path, const std::string& content) const {
  return fileSystem_->replaceFileContent(path, content);
}

}  // namespace ulvor::ulvorlink
