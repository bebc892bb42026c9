// Arbitrary config.txt contents and -D command lines. The input's first line is split
// at blanks into command-line arguments; the rest is the config file. Bad options and
// override values may raise std::invalid_argument; nothing else may escape, and every
// key keeps a value from its allowed set.
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CoreUtil/ConfigFileData.h"

namespace {

std::string gFolder;

void removeFolder() {
  std::error_code ec;
  std::filesystem::remove_all(gFolder, ec);
}

const std::string& configPath() {
  static const std::string path = [] {
    gFolder = (std::filesystem::temp_directory_path() / "coreutil-fuzz-XXXXXX").string();
    if (!mkdtemp(gFolder.data())) abort();
    std::atexit(removeFolder);
    spdlog::set_level(spdlog::level::off);  // the messages about bad lines would flood the run
    return gFolder + "/config.txt";
  }();
  return path;
}

bool oneOf(const std::string& v, std::initializer_list<const char*> list) {
  for (const char* s : list)
    if (v == s) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto lineEnd = input.find('\n');
  const std::string commandLine = input.substr(0, lineEnd);
  const std::string fileText = lineEnd == std::string::npos ? std::string() : input.substr(lineEnd + 1);

  std::vector<std::string> args{"agent"};
  std::istringstream words(commandLine);
  for (std::string w; words >> w;) args.push_back(w);
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());

  std::ofstream(configPath(), std::ios::binary | std::ios::trunc) << fileText;
  ulvor::ulvorlink::ConfigFileData config;
  const std::string pathArg = "--config_filepath=" + configPath();
  const char* pathArgv[] = {"agent", pathArg.c_str()};
  config.parseCmdLine(2, pathArgv);

  ulvor::ulvorlink::ConfigValues overrides;
  try {
    overrides = config.parseCmdLine(static_cast<int>(argv.size()), argv.data());
  } catch (const std::invalid_argument&) {
  }
  try {
    config.readConfigFile(overrides);
  } catch (const std::invalid_argument&) {
  }
  if (!oneOf(config.get("log_output"), {"FILE", "CONSOLE"})) abort();
  if (!oneOf(config.get("log_level"), {"TRACE", "DEBUG", "INFO", "ERROR", "WARN", "EXCEPTION", "OFF"})) abort();
  if (!oneOf(config.get("max_fw_allowed"), {"CLOUD", "ANY"})) abort();
  const int age = std::atoi(config.get("data_logger_age").c_str());
  if (age < 1 || age > 180) abort();
  const int maxSize = std::atoi(config.get("data_logger_max_size").c_str());
  if (maxSize < 1 || maxSize > 100) abort();
  return 0;
}
