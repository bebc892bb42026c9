#pragma once
// The user's saved feature settings, one JSON file per device under
// <ALLUSERSPROFILE>/Ulvor/Ulvorlink/UserConfig/. A file's name is the hex form of the device
// id and address, so no id can name a path of its own. Thread-safe.
#include <filesystem>
#include <mutex>

#include "AgentCore/IUserConfig.h"

namespace ulvor::ulvorlink {

class FileUserConfig : public IUserConfig {
 public:
  FileUserConfig();
  explicit FileUserConfig(std::filesystem::path folder);

  std::vector<DeviceConfiguration> getUserConfig(const std::string& deviceId, const std::string& deviceAddress) override;
  bool hasUserConfig(const std::string& deviceId, const std::string& deviceAddress) override;
  void saveUserConfig(const std::string& deviceId, const std::string& deviceAddress,
                      std::vector<DeviceConfiguration> configs) override;

 private:
  std::filesystem::path fileOf(const std::string& deviceId, const std::string& deviceAddress) const;

  std::mutex mutex_;
  std::filesystem::path folder_;
};

}  // namespace ulvor::ulvorlink
