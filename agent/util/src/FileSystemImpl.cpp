#include "CoreUtil/FileSystemImpl.h"

namespace ulvor::ulvorlink {
bool FileSystemImpl::createDirectory(const std::string&) const { return false; }
bool FileSystemImpl::DeleteDirectory(std::string&, bool) const { return false; }
std::vector<std::string> FileSystemImpl::getAllFileNamesInDirectory(const std::string&) { return {}; }
bool FileSystemImpl::createNestedDirectory(const std::string&) const { return false; }
std::uint32_t FileSystemImpl::getAvailableSpace(const std::string&) const { return 0; }
bool FileSystemImpl::checkOthersrwPermission(const std::string&) const { return false; }
std::vector<std::string> FileSystemImpl::getAllFilePathsInDirectory(const std::string&) { return {}; }
bool FileSystemImpl::isExtensionMatched(const std::string&, const std::string&) const { return false; }
std::string FileSystemImpl::replaceExtension(const std::string&, const std::string&) const { return {}; }
std::string FileSystemImpl::getCurWorkingDir() { return {}; }
std::vector<std::string> FileSystemImpl::getFilesSortedOnModifiedTime(const std::string&) const { return {}; }
bool FileSystemImpl::replaceFileContent(const std::string&, const std::string&) const { return false; }
}  // namespace ulvor::ulvorlink
