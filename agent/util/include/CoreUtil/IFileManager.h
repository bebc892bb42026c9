#pragma once
// The file and folder service of the agent libraries: one text file at a time through a
// stream, plus the folder operations of IFileSystem. Each resolution gives a new
// manager; it is used by the thread that resolved it and never shared.
// The stream operations report failure only through the stream state (IsFailed,
// IsFileExit). Text is UTF-8.
#include <cstdint>
#include <string>
#include <vector>

namespace ulvor::ulvorlink {

class IFileManager {
 public:
  virtual ~IFileManager() = default;
  // Opens the file with std::ios_base::openmode bits (in, out, app, trunc, ate, binary).
  // With a file already open, or anything but a regular file at the path (a FIFO, a
  // device, a folder), it only sets the fail state.
  virtual void OpenFile(const std::string& path, int mode) = 0;
  // Writes the text and a line end and flushes; nothing when no file is open.
  virtual void WriteFile(const std::string& text) = 0;
  virtual void CloseFile() = 0;
  // Reads up to the next line end (not stored); at the end sets the end and fail states.
  virtual void ReadFile(std::string& line) = 0;
  virtual bool IsOpen() const = 0;
  // True while the stream is not in the fail state: the test of a read loop.
  virtual bool IsFileExit() const = 0;
  // True when the path (file or folder) exists.
  virtual bool IsPathExist(const std::string& path) const = 0;
  virtual bool createDirectory(const std::string& path) const = 0;
  virtual bool DeleteDirectory(std::string& path, bool flag) const = 0;
  virtual std::vector<std::string> getAllFileNamesInDirectory(const std::string& folder) = 0;
  virtual bool createNestedDirectory(const std::string& path) const = 0;
  virtual bool isExtensionMatched(const std::string& path, const std::string& extension) const = 0;
  virtual std::string replaceExtension(const std::string& path, const std::string& extension) const = 0;
  virtual std::vector<std::string> getAllFilePathsInDirectory(const std::string& folder) = 0;
  // When the stream is in the fail state: clears every state flag and returns true.
  virtual bool IsFailed() = 0;
  virtual std::string getCurWorkingDir() = 0;
  virtual std::vector<std::string> getFilesSortedOnModifiedTime(const std::string& folder) const = 0;
  virtual std::uint32_t getAvailableSpace(const std::string& path) const = 0;
  virtual bool checkOthersrwPermission(const std::string& path) const = 0;
  // See IFileSystem::replaceFileContent: the way to rewrite a stored file.
  virtual bool replaceFileContent(const std::string& path, const std::string& content) const = 0;
};

}  // namespace ulvor::ulvorlink
