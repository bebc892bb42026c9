#include "CoreUtil/FileManager.h"

namespace ulvor::ulvorlink {
FileManager::FileManager(std::shared_ptr<IFileSystem> fs) : fileSystem_(std::move(fs)) {}
FileManager::~FileManager() = default;
void FileManager::OpenFile(const std::string&, int) {}
void FileManager::WriteFile(const utility::string_t&) {}
void FileManager::CloseFile() {}
void FileManager::ReadFile(utility::string_t&) {}
bool FileManager::IsOpen() const { return false; }
bool FileManager::IsFileExit() const { return false; }
bool FileManager::IsPathExist(const std::string&) const { return false; }
bool FileManager::createDirectory(const std::string&) const { return false; }
bool FileManager::DeleteDirectory(std::string&, bool) const { return false; }
std::vector<std::string> FileManager::getAllFileNamesInDirectory(const std::string&) { return {}; }
bool FileManager::createNestedDirectory(const std::string&) const { return false; }
bool FileManager::isExtensionMatched(const std::string&, const std::string&) const { return false; }
std::string FileManager::replaceExtension(const std::string&, const std::string&) const { return {}; }
std::vector<std::string> FileManager::getAllFilePathsInDirectory(const std::string&) { return {}; }
bool FileManager::IsFailed() { return false; }
std::string FileManager::getCurWorkingDir() { return {}; }
std::vector<std::string> FileManager::getFilesSortedOnModifiedTime(const std::string&) const { return {}; }
std::uint32_t FileManager::getAvailableSpace(const std::string&) const { return 0; }
bool FileManager::checkOthersrwPermission(const std::string&) const { return false; }
bool FileManager::replaceFileContent(const std::string&, const std::string&) const { return false; }
}  // namespace ulvor::ulvorlink
