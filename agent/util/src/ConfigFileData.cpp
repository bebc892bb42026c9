#include "CoreUtil/ConfigFileData.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "CoreUtil/StringUtil.h"
#include "platform/folders/known_folders.h"
#include "platform/savefile/kept_notices.h"
#include "platform/savefile/read_file.h"

namespace ulvor::ulvorlink {
namespace {

struct KeyDefault {
  const char* key;
  const char* value;
};

constexpr KeyDefault kDefaults[] = {
    {"log_filepath", ""},
    {"tenant_filepath", ""},
    {"log_output", "FILE"},
    {"log_level", "INFO"},
    {"proxy_setting", ""},
    {"tenant_id", ""},
    {"tenant_url", ""},
    {"max_fw_allowed", "ANY"},
    {"project_name", "Ulvorlink"},
    {"log_filename", "UlvorlinkAgent"},
    {"data_logger", "DISABLED"},
    {"data_logger_age", "30"},
    {"data_logger_max_size", "5"},
};

struct CmdLineOption {
  const char* option;
  const char* key;
};

// project_name, log_filename and the data_logger keys have no option on purpose.
constexpr CmdLineOption kCmdLineOptions[] = {
    {"-Dlog_filepath", "log_filepath"},
    {"-Dtenant_filepath", "tenant_filepath"},
    {"-Dlog_output", "log_output"},
    {"-Dlog_level", "log_level"},
    {"-Dproxy_setting", "proxy_setting"},
    {"-Dtenant_id", "tenant_id"},
    {"-Dtenant_url", "tenant_url"},
    {"-Dmax_fw_allowed", "max_fw_allowed"},
};

constexpr std::string_view kConfigFilePathOption = "--config_filepath";

// The bound of config.txt, which holds a dozen short lines.
constexpr std::size_t kConfigFileLimit = 64 * 1024;

struct IntRange {
  const char* key;
  int low;
  int high;
};

constexpr IntRange kIntRanges[] = {
    {"data_logger_age", 1, 180},       // days
    {"data_logger_max_size", 1, 100},  // units of 1,000,000 bytes
};

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

void tellConsole(spdlog::level::level_enum level, const std::string& text) {
  spdlog::default_logger_raw()->log(level, spdlog::string_view_t(text));
}

void keptValueMessage(const std::string& key, const std::string& kept) {
  tellConsole(spdlog::level::critical, "Invalid config.txt key value for " + key +
                                           ". Continuing with default value as " + kept);
}

}  // namespace

ConfigFileData::ConfigFileData()
    : configFilePath_(ulvor::platform::folders::agentDataFolder() / "Config" / "config.txt") {
  for (const auto& d : kDefaults) values_.emplace(d.key, d.value);
}

ConfigValues ConfigFileData::parseCmdLine(int argc, const char* const* argv) {
  ConfigValues result;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i] ? argv[i] : "";
    const auto eq = argument.find('=');
    const std::string_view name = eq == std::string_view::npos ? std::string_view() : argument.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : argument.substr(eq + 1);
    if (name == kConfigFilePathOption) {
      std::unique_lock lock(mutex_);
      configFilePath_ = std::filesystem::path(std::string(value));
      continue;
    }
    const auto option = std::find_if(std::begin(kCmdLineOptions), std::end(kCmdLineOptions),
                                      [&](const CmdLineOption& o) { return name == o.option; });
    if (option == std::end(kCmdLineOptions)) {
      // Only the option's name is shown: a value may hold a proxy password.
      tellConsole(spdlog::level::err,
                  "Invalid Command line argument. Unknown option \"" +
                      std::string(eq == std::string_view::npos ? argument : name) + "\"");
      throw std::invalid_argument("Invalid Command line argument. ");
    }
    result[option->key] = std::string(value);
  }
  return result;
}

void ConfigFileData::readConfigFile(const ConfigValues& overrides) {
  std::string problem;
  {
    std::unique_lock lock(mutex_);
    problem = readFileLocked();
    applyOverrides(overrides);
  }
  // A missing file leaves the defaults without a word; one that is there and not read is
  // told to the board, which the program says once its log is set up.
  if (!problem.empty()) platform::savefile::tellKeptFileNotice(problem + "; the built-in keys hold");
}

std::string ConfigFileData::readFileLocked() {
  namespace sf = platform::savefile;
  const auto kept = sf::readKeptFile(configFilePath_, kConfigFileLimit);
  const auto problem = sf::whyNotRead(configFilePath_, kept);
  if (!kept.read()) return problem;
  std::istringstream file(kept.content);
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line.front() == '#') continue;
    std::string key;
    std::string value;
    StringUtil::readConfigFileData(line, key, value);
    // A line without a key or a value (no "=", "=x", "key=") has no effect.
    if (key.empty() || value.empty()) continue;
    const auto current = values_.find(key);
    const std::string kept = current == values_.end() ? std::string() : current->second;
    const std::vector<std::string>* list = nullptr;
    if (key == "log_output") list = &validLogOutputs_;
    if (key == "log_level") list = &validLogLevels_;
    if (key == "max_fw_allowed") list = &validMaxFwAllowed_;
    if (list && !contains(*list, value)) {
      value = kept;
      keptValueMessage(key, kept);
    }
    for (const auto& range : kIntRanges) {
      if (key != range.key) continue;
      int number = 0;
      // The data logger's limits fall back to the value held without a word.
      if (!StringUtil::stringtToInteger(value, number) || number < range.low || number > range.high) value = kept;
    }
    values_[key] = value;
  }
  return {};
}

void ConfigFileData::applyOverrides(const ConfigValues& overrides) {
  for (const auto& [key, value] : overrides) {
    if (key == "log_output" && !contains(validLogOutputs_, value)) {
      tellConsole(spdlog::level::err, "Invalid Command line argument for " + key + ". \"" + value + "\"");
      throw std::invalid_argument("Invalid Command line argument for " + key + ". ");
    }
    if ((key == "log_level" && !contains(validLogLevels_, value)) ||
        (key == "max_fw_allowed" && !contains(validMaxFwAllowed_, value))) {
      tellConsole(spdlog::level::err, "Invalid Command line value for " + key + ". \"" + value + "\"");
      throw std::invalid_argument("Invalid Command line value for " + key + ". ");
    }
    // Overrides change settings; they never add keys.
    if (const auto it = values_.find(key); it != values_.end()) it->second = value;
  }
}

std::string ConfigFileData::get(const std::string& key) const {
  std::shared_lock lock(mutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) throw std::invalid_argument(key + " entry does not exist");
  return it->second;
}

std::filesystem::path ConfigFileData::configFilePath() const {
  std::shared_lock lock(mutex_);
  return configFilePath_;
}

}  // namespace ulvor::ulvorlink
