#pragma once
// The start-up settings of the agent. One instance per container; the service program
// reads it once at start-up, after which the values are only read, from any thread.
// Messages about config.txt's lines go to spdlog's default logger (standard output): they
// are written before the agent's own log exists. The file is read only when it is a
// regular file of a bounded size; one that is there and not read (damaged, or not the
// agent's to read) is told in one line to the kept files' board (platform/savefile's
// kept_notices.h), and the built-in keys hold.
#include <filesystem>
#include <shared_mutex>
#include <string>
#include <vector>

#include "CoreUtil/IConfigFileData.h"

namespace ulvor::ulvorlink {

class ConfigFileData : public IConfigFileData {
 public:
  // Fills the defaults; the file is <ALLUSERSPROFILE>/Ulvor/Ulvorlink/Config/config.txt.
  ConfigFileData();

  ConfigValues parseCmdLine(int argc, const char* const* argv) override;
  void readConfigFile(const ConfigValues& overrides) override;
  std::string get(const std::string& key) const override;

  std::filesystem::path configFilePath() const;

 private:
  // Caller holds the write lock.
  // Reads the file into the values; what it says of a file it did not read, for the caller
  // to tell once it has let go of the lock (the log that hears it reads these values).
  std::string readFileLocked();
  void applyOverrides(const ConfigValues& overrides);

  const std::vector<std::string> validLogLevels_{"TRACE", "DEBUG", "INFO", "ERROR",
                                                 "WARN",  "EXCEPTION", "OFF"};
  const std::vector<std::string> validLogOutputs_{"FILE", "CONSOLE"};
  const std::vector<std::string> validMaxFwAllowed_{"CLOUD", "ANY"};
  ConfigValues values_;
  std::filesystem::path configFilePath_;
  mutable std::shared_mutex mutex_;
};

}  // namespace ulvor::ulvorlink
