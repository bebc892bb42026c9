#pragma once
// The user's saved feature settings, one JSON file per device under
// <ALLUSERSPROFILE>/Ulvor/Ulvorlink/UserConfig/. A file's name is the hex form of the device
// id and address, so no id can name a path of its own. The set the user saved last is
// held in memory, over the stored features of its device, until it is committed (what
// of it the device took is stored as preferences by then). A reset stores the reset
// features at their shipped defaults (with Preference Hardware), so the next write brings
// the device back to them; a feature without a default is forgotten. Thread-safe.
#include <filesystem>
#include <functional>
#include <mutex>

#include "AgentCore/IUserConfig.h"

namespace ulvor::ulvorlink {

class FileUserConfig : public IUserConfig {
 public:
  // A feature's shipped default value key; empty when it has none.
  using DefaultValueOf = std::function<std::string(const std::string& featureName)>;

  explicit FileUserConfig(DefaultValueOf defaultOf = {});
  explicit FileUserConfig(std::filesystem::path folder, DefaultValueOf defaultOf = {});

  std::vector<DeviceConfiguration> getUserConfig(const std::string& deviceId, const std::string& deviceAddress) override;
  bool hasUserConfig(const std::string& deviceId, const std::string& deviceAddress) override;
  void saveUserConfig(const std::string& deviceId, const std::string& deviceAddress,
                      std::vector<DeviceConfiguration> configs) override;
  void saveUserPreferences(const std::string& deviceId, const std::string& deviceAddress,
                           const std::string& productKey, std::vector<DeviceConfiguration> configs) override;
  void resetUserPreferences(const std::string& deviceId, const std::string& deviceAddress,
                            const std::string& productKey, const std::string& featureName) override;
  bool isConfigChangeWithheld(const web::json::value& current, const web::json::value& changed) override;
  void saveUserConfigSet(std::vector<DeviceConfiguration> configs, const std::string& deviceId) override;
  void commitUserConfig() override;
  // The set saved and not yet committed, and its device id.
  std::vector<DeviceConfiguration> pendingSet(std::string& deviceId);

 private:
  std::filesystem::path fileOf(const std::string& deviceId, const std::string& deviceAddress) const;
  std::vector<DeviceConfiguration> readLocked(const std::string& deviceId, const std::string& deviceAddress) const;
  void writeLocked(const std::string& deviceId, const std::string& deviceAddress,
                   std::vector<DeviceConfiguration> configs);

  std::mutex mutex_;
  std::filesystem::path folder_;
  DefaultValueOf defaultOf_;
  std::vector<DeviceConfiguration> pendingSet_;
  std::string pendingDevice_;
};

}  // namespace ulvor::ulvorlink
