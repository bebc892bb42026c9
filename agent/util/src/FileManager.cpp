#include "CoreUtil/FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "platform/savefile/open_file.h"

namespace ulvor::ulvorlink {

FileManager::FileManager(std::shared_ptr<IFileSystem> fileSystem) : fileSystem_(std::move(fileSystem)) {}

FileManager::~FileManager() = default;

namespace {

// open(2)'s flags for a stream's open mode.
int openFlags(std::ios_base::openmode mode) {
  const bool in = (mode & std::ios_base::in) != 0;
  const bool out = (mode & (std::ios_base::out | std::ios_base::app)) != 0;
  int flags = in && out ? O_RDWR : out ? O_WRONLY : O_RDONLY;
  if (out) flags |= O_CREAT;
  if ((mode & std::ios_base::app) != 0) flags |= O_APPEND;
  if ((mode & std::ios_base::trunc) != 0 || (out && !in && (mode & std::ios_base::app) == 0)) flags |= O_TRUNC;
  return flags;
}

}  // namespace

void FileManager::OpenFile(const std::string& path, int mode) {
  // Only a regular file (or none yet) is opened: a stream would wait on a FIFO without a
  // peer, read a device without end or write into it. The file is opened without waiting
  // first, and the stream reaches the same file through that descriptor, so that nothing
  // put in its place in between is opened instead. A file made here gets the mode a stream
  // gives one (0666 under the umask).
  if (file_.is_open()) {
    file_.setstate(std::ios_base::failbit);
    return;
  }
  const auto openMode = static_cast<std::ios_base::openmode>(mode);
  const platform::savefile::OpenedRegularFile opened(path, openFlags(openMode), 0666);
  if (!opened.opened()) {
    file_.setstate(std::ios_base::failbit);
    return;
  }
  // The truncation, if any, was the first open's: the stream only reaches the file.
  file_.open("/proc/self/fd/" + std::to_string(opened.descriptor()), openMode & ~std::ios_base::trunc);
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
