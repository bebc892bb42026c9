#pragma once
// Folder operations behind the file manager. Implementations are stateless; each
// resolution gives a new object owned by the file manager that receives it.
#include <cstdint>
#include <string>
#include <vector>

namespace ulvor::ulvorlink {

class IFileSystem {
 public:
  virtual ~IFileSystem() = default;
  // One folder; true when it was created or is already there.
  virtual bool createDirectory(const std::string& path) const = 0;
  // The folder and everything in it; true when the folder itself is gone. flag has no
  // effect. A symbolic link inside is removed, never followed.
  virtual bool DeleteDirectory(std::string& path, bool flag) const = 0;
  // Names (no folder part) of the entries that are not folders; empty when unlistable.
  virtual std::vector<std::string> getAllFileNamesInDirectory(const std::string& folder) = 0;
  // The folder and every missing folder above it; true when it exists afterwards.
  virtual bool createNestedDirectory(const std::string& path) const = 0;
  // MiB available to the caller on the volume of the path; 4294967295 when unknown.
  virtual std::uint32_t getAvailableSpace(const std::string& path) const = 0;
  // True when the path exists and is readable and writable by the caller.
  virtual bool checkOthersrwPermission(const std::string& path) const = 0;
  // Full paths of every entry below the folder, files and folders, in walk order.
  // Raises std::filesystem::filesystem_error when a folder cannot be opened.
  virtual std::vector<std::string> getAllFilePathsInDirectory(const std::string& folder) = 0;
  // Extension (".zip", with its dot; case matters) equals the argument.
  virtual bool isExtensionMatched(const std::string& path, const std::string& extension) const = 0;
  // The path with its extension replaced ("zip" and ".zip" both give .zip; "" removes it).
  virtual std::string replaceExtension(const std::string& path, const std::string& extension) const = 0;
  // The process's current folder; "" when it cannot be read.
  virtual std::string getCurWorkingDir() = 0;
  // Like getAllFileNamesInDirectory, newest last-write time first (ties keep their order).
  virtual std::vector<std::string> getFilesSortedOnModifiedTime(const std::string& folder) const = 0;
  // Replaces the file's whole content so that a crash leaves either the old or the new
  // content: writes a temporary file beside it, flushes it to disk and renames it over
  // the file. False (the old file untouched) when any step fails.
  virtual bool replaceFileContent(const std::string& path, const std::string& content) const = 0;
};

}  // namespace ulvor::ulvorlink
