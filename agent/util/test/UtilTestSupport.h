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

#include "platform/sim/temp_folder.h"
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
  ScratchDir() : folder_("ulvor-util") {}

  const std::filesystem::path& path() const { return folder_.path(); }
  std::string str(const std::string& name = "") const {
    return name.empty() ? path().string() : (path() / name).string();
  }

  std::string write(const std::string& name, const std::string& content) const {
    const auto file = path() / name;
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }

 private:
  platform::sim::TempFolder folder_;
};

inline std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ulvor::ulvorlink::testsupport
