#pragma once
// The agent's start-up settings as key and value texts: built-in defaults, then
// config.txt, then an override map (from the service program or -D command-line keys).
// readConfigFile runs at start-up; get may then be called from any thread.
#include <map>
#include <string>

namespace ulvor::ulvorlink {

using ConfigValues = std::map<std::string, std::string>;

class IConfigFileData {
 public:
  virtual ~IConfigFileData() = default;
  // The overrides named by -D<key>=<value> arguments (argv[0] is skipped);
  // --config_filepath=<path> sets the file the next readConfigFile reads. Raises
  // std::invalid_argument for any other argument.
  virtual ConfigValues parseCmdLine(int argc, const char* const* argv) = 0;
  // Reads config.txt into the values (bad values keep the earlier ones, with a message),
  // then applies the overrides; raises std::invalid_argument for a bad override value.
  virtual void readConfigFile(const ConfigValues& overrides) = 0;
  // A copy of the key's value; std::invalid_argument for a key that does not exist.
  virtual std::string get(const std::string& key) const = 0;
};

}  // namespace ulvor::ulvorlink
