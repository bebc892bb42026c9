#pragma once
// Test helpers for the string, file, zip and encryption services: a log hub that keeps
// its lines, a container holding it (and the file services) made current for one test,
// and a scratch folder removed afterwards.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CoreUtil/FileManager.h"
#include "CoreUtil/FileSystemImpl.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IOCCManager.h"
#include "CoreUtil/StringUtil.h"
#include "RecordingLogHub.h"

namespace ulvor::ulvorlink::testsupport {

class LineKeeper : public testing::RecordingLogHub {
 public:
  int count(const std::string& text) const {
    const auto all = lines();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const Line& l) { return l.text == text; }));
  }
  bool has(int level, const std::string& context, const std::string& text) const {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const Line& l) {
      return l.level == level && l.context == context && l.text == text;
    });
  }
  bool hasPrefix(const std::string& prefix) const {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const Line& l) { return l.text.rfind(prefix, 0) == 0; });
  }
};

// Makes a container with the keeper and the file services current, and hands the keeper
// to StringUtil, for the life of the object.
class CurrentLog {
 public:
  CurrentLog() : keeper(std::make_shared<LineKeeper>()) {
    ioc::ContainerBuilder builder;
    builder.registerInstance(std::shared_ptr<ILogHub>(keeper));
    builder.registerType<FileManager>().as<IFileManager>();
    builder.registerType<FileSystemImpl>().as<IFileSystem>();
    IOCCManager::SetIOCContainer(builder.build());
    StringUtil::SetLogHubPtr(keeper);
  }
  ~CurrentLog() {
    StringUtil::SetLogHubPtr(nullptr);
    IOCCManager::SetIOCContainer(nullptr);
  }
  CurrentLog(const CurrentLog&) = delete;
  CurrentLog& operator=(const CurrentLog&) = delete;

  std::shared_ptr<LineKeeper> keeper;
};

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ulvor-util-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    // Folders a test made read-only must be writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str(const std::string& name = "") const { return name.empty() ? path_.string() : (path_ / name).string(); }

  std::string write(const std::string& name, const std::string& content) const {
    const auto file = path_ / name;
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

inline std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ulvor::ulvorlink::testsupport
