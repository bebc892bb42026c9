#include "AgentCore/FileUserConfig.h"

#include <fstream>
#include <sstream>

#include "platform/folders/known_folders.h"

namespace ulvor::ulvorlink {

FileUserConfig::FileUserConfig()
    : FileUserConfig(platform::folders::agentDataFolder() / "UserConfig") {}

FileUserConfig::FileUserConfig(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path FileUserConfig::fileOf(const std::string& deviceId, const std::string& deviceAddress) const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  for (unsigned char c : deviceId + '\n' + deviceAddress) {
    name += kHex[c >> 4];
    name += kHex[c & 0xF];
  }
  return folder_ / (name + ".json");
}

std::vector<DeviceConfiguration> FileUserConfig::getUserConfig(const std::string& deviceId,
                                                               const std::string& deviceAddress) {
  std::lock_guard lock(mutex_);
  std::ifstream in(fileOf(deviceId, deviceAddress), std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return DeviceConfiguration::ConvertJsonInConfiguration(web::json::value::parse(text.str()));
  } catch (const web::json::json_exception&) {
    return {};
  }
}

bool FileUserConfig::hasUserConfig(const std::string& deviceId, const std::string& deviceAddress) {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  return std::filesystem::exists(fileOf(deviceId, deviceAddress), ec);
}

void FileUserConfig::saveUserConfig(const std::string& deviceId, const std::string& deviceAddress,
                                    std::vector<DeviceConfiguration> configs) {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  const auto path = fileOf(deviceId, deviceAddress);
  const auto temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << DeviceConfiguration::ConvertConfigVectorToJsonString(configs);
  }
  std::filesystem::rename(temp, path, ec);
}

}  // namespace ulvor::ulvorlink
