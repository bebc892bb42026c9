#pragma once
// The agent's log hub: lines go to a rotating log file (5 MiB x 3) or to the console,
// through the spdlog logger registered under the project name. Configured once per
// process, on the main thread at start-up; until then every line is dropped. log may be
// called from any thread; the spdlog loggers it uses are thread-safe.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "CoreUtil/ILogHub.h"

namespace spdlog {
class logger;
}

namespace ulvor::ulvorlink {

class IConfigFileData;
class IFileManager;

class CLogHub : public ILogHub {
 public:
  // Takes the configuration data and a file manager from the current container.
  CLogHub();
  ~CLogHub() override;

  void log(int level, const std::string& context, const std::string& text) override;
  bool isLogged(int level) const override;
  // Raises spdlog's error when a logger of the project name exists already. A log file
  // that cannot be opened (its folder cannot be made, no regular file stands in its place,
  // or it may not be written) is said in one line on standard error, naming the file and
  // the cause, and the lines go to standard error instead. A file or folder removed later is
  // made anew at the next line; one that later cannot be written (a FIFO in its place) is said
  // once and made again at a later line, and the lines lost meanwhile are counted and said.
  void configure() override;

  // Makes the hub ready for file output to <folder><fileName>.log; an empty folder means
  // <ALLUSERSPROFILE>/Ulvor/Ulvorlink/Logs/Logs/. False for an empty file name.
  bool Initalize(std::string_view logFolder, const std::string& logFileName);

  // A logged cloud response ("Rest->Response...") keeps its first line and its JSON
  // body; the HTTP headers in between are dropped. Other texts come back unchanged.
  static std::string formatResponse(const std::string& text);

  // The log file's full path once Initalize has succeeded; empty otherwise, and once
  // configure found that the file cannot be opened.
  std::string logFileName() const;

 private:
  // The project's logger once configured and for a level in range; empty otherwise.
  std::shared_ptr<spdlog::logger> loggerFor(int level) const;

  std::atomic<bool> ready_{false};
  std::string logFileName_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<IConfigFileData> configFileData_;
  std::shared_ptr<IFileManager> fileManager_;
};

}  // namespace ulvor::ulvorlink
