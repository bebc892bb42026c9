/*
 * Keeps each device's feature settings in a JSON file of its own, in a private folder, and one set
 * of newly chosen settings in memory. That pending set is laid over what getUserConfig reads from
 * the file, and it reaches the disk only if it is passed to a save method. The methods that use
 * the files or the pending set take mutex_ first and then call readLocked and writeLocked, which
 * rely on it being held. A file that cannot be read or parsed counts as no settings.
 */
#include "AgentCore/FileUserConfig.h"

#include <algorithm>
#include <system_error>

#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IocContainer.h"
#include "platform/folders/known_folders.h"
#include "platform/savefile/read_file.h"
#include "platform/savefile/save_file.h"

namespace ulvor::ulvorlink {
namespace {

namespace sf = platform::savefile;

constexpr const char* kContext = "FileUserConfig";
// The bound of a device's saved settings: a few dozen features of a few lines each.
constexpr std::size_t kUserConfigFileLimit = 1024 * 1024;

void logError(const std::string& text) {
  try {
    if (const auto hub = ICoreUtils::getLogHub()) hub->log(kLogError, kContext, text);
  } catch (const ioc::ResolutionException&) {
    // No log in the container: nothing to say it to.
  }
}

// A damaged file would stand in the way of the next save: it goes aside, nothing lost.
void setAside(const std::filesystem::path& file, const std::string& reason) {
  logError(sf::setAsideSaying(file, reason) + "; the device's saved settings read as none");
}

// Ignores case but does not trim: "Yes", "TRUE" and "1" ask for a reboot, while "on", " true" and
// an empty flag do not. The lambda takes unsigned char because tolower is undefined for negative
// values.
bool asksReboot(const utility::string_t& flag) {
  std::string f = flag;
  std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return f == "true" || f == "yes" || f == "1";
}

}  // namespace

FileUserConfig::FileUserConfig(DefaultValueOf defaultOf)
    : FileUserConfig(platform::folders::agentDataFolder() / "UserConfig", std::move(defaultOf)) {}

FileUserConfig::FileUserConfig(std::filesystem::path folder, DefaultValueOf defaultOf)
    : folder_(std::move(folder)), defaultOf_(std::move(defaultOf)) {
  // What an earlier run left: an interrupted save's temporaries, modes wider than the user's.
  namespace sf = platform::savefile;
  std::error_code ec;
  // With no folder yet there is nothing to tidy. It is not created here; writeLocked does that at
  // the first save.
  if (!std::filesystem::is_directory(folder_, ec)) return;
  sf::makePrivateFolder(folder_);
  sf::removeStaleTemporariesIn(folder_);
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    const auto name = entry.path().filename().string();
    // For example 610a62.json.tmp is deleted, while 610a62.json is kept and only has its mode
    // narrowed. This loop leaves other names alone.
    if (name.ends_with(".json.tmp")) std::filesystem::remove(entry.path(), ec);
    else if (name.ends_with(".json")) sf::tightenPrivateFile(entry.path());
  }
}

// Names the file by the hex of id, newline and address: "a" and "b" give 610a62.json. The newline
// keeps the pair "ab", "c" apart from "a", "bc". Hex also means that a slash or dots in an id
// cannot lead out of the folder. Changing this scheme would orphan the files already stored.
std::filesystem::path FileUserConfig::fileOf(const std::string& deviceId, const std::string& deviceAddress) const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  // The bytes must be unsigned: as a signed char, one above 0x7F would give a negative index into
  // kHex.
  for (unsigned char c : deviceId + '\n' + deviceAddress) {
    name += kHex[c >> 4];
    name += kHex[c & 0xF];
  }
  return folder_ / (name + ".json");
}

// The caller must hold mutex_. A missing file is the normal case of a device without saved
// settings and is not logged.
std::vector<DeviceConfiguration> FileUserConfig::readLocked(const std::string& deviceId,
                                                            const std::string& deviceAddress) const {
  const auto path = fileOf(deviceId, deviceAddress);
  const auto file = sf::readKeptFile(path, kUserConfigFileLimit);
  switch (file.outcome) {
    case sf::KeptFile::Outcome::Missing:
      return {};
    // A file that could not be read stays where it is, unlike a damaged one, since nothing shows
    // that its content is bad.
    case sf::KeptFile::Outcome::Unreadable:
      logError(sf::whyNotRead(path, file) + "; the device's saved settings read as none");
      return {};
    case sf::KeptFile::Outcome::Damaged:
      setAside(path, file.reason);
      return {};
    case sf::KeptFile::Outcome::Read:
      break;
  }
  try {
    return DeviceConfiguration::ConvertJsonInConfiguration(web::json::value::parse(file.content));
  } catch (const web::json::json_exception& e) {
    // The file was read in full but is not JSON, so it is treated like a damaged one.
    setAside(path, std::string("not valid JSON: ") + e.what());
    return {};
  }
}

void FileUserConfig::writeLocked(const std::string& deviceId, const std::string& deviceAddress,
                                 std::vector<DeviceConfiguration> configs) {
  std::error_code ec;
  const auto path = fileOf(deviceId, deviceAddress);
  // No settings means no file, so that hasUserConfig does not report an empty set as saved.
  // Removing a file that is not there is no error.
  if (configs.empty()) {
    std::filesystem::remove(path, ec);
    return;
  }
  platform::savefile::makePrivateFolder(folder_);
  try {
    platform::savefile::saveAtomically(path, DeviceConfiguration::ConvertConfigVectorToJsonString(configs),
                                       platform::savefile::kPrivateFileMode);
  } catch (const std::system_error&) {
    // A failed save leaves the stored settings whole, as they were.
  }
}

std::vector<DeviceConfiguration> FileUserConfig::getUserConfig(const std::string& deviceId,
                                                               const std::string& deviceAddress) {
  std::lock_guard lock(mutex_);
  auto stored = readLocked(deviceId, deviceAddress);
  // The pending set is matched by device id alone; its address is not recorded.
  if (deviceId != pendingDevice_) return stored;
  // Pending values win by FeatureName. Stored A=1, B=2 with pending B=3, C=4 gives A=1, B=3, C=4.
  // Only the returned copy changes, not the file.
  for (const auto& p : pendingSet_) {
    const auto same = std::find_if(stored.begin(), stored.end(),
                                   [&](const DeviceConfiguration& s) { return s.FeatureName == p.FeatureName; });
    if (same != stored.end()) *same = p;
    else stored.push_back(p);
  }
  return stored;
}

bool FileUserConfig::hasUserConfig(const std::string& deviceId, const std::string& deviceAddress) {
  std::lock_guard lock(mutex_);
  // A pending set counts before any file exists. Below, only the file's existence is tested, not
  // whether it can be read.
  if (deviceId == pendingDevice_ && !pendingSet_.empty()) return true;
  std::error_code ec;
  return std::filesystem::exists(fileOf(deviceId, deviceAddress), ec);
}

// Replaces the whole stored set: a feature missing from configs is gone afterwards.
// saveUserPreferences merges instead.
void FileUserConfig::saveUserConfig(const std::string& deviceId, const std::string& deviceAddress,
                                    std::vector<DeviceConfiguration> configs) {
  std::lock_guard lock(mutex_);
  writeLocked(deviceId, deviceAddress, std::move(configs));
}

void FileUserConfig::saveUserPreferences(const std::string& deviceId, const std::string& deviceAddress,
                                         const std::string&, std::vector<DeviceConfiguration> configs) {
  // Held across reading, merging and writing, or another thread's save in between would be
  // overwritten.
  std::lock_guard lock(mutex_);
  auto stored = readLocked(deviceId, deviceAddress);
  for (auto& c : configs) {
    c.preference = Preference::User;
    // Entries appended in this loop are searched too, so if configs names a feature twice, the
    // last one is kept.
    const auto same = std::find_if(stored.begin(), stored.end(),
                                   [&](const DeviceConfiguration& s) { return s.FeatureName == c.FeatureName; });
    if (same != stored.end()) *same = std::move(c);
    else stored.push_back(std::move(c));
  }
  writeLocked(deviceId, deviceAddress, std::move(stored));
}

void FileUserConfig::resetUserPreferences(const std::string& deviceId, const std::string& deviceAddress,
                                          const std::string&, const std::string& featureName) {
  std::lock_guard lock(mutex_);
  auto stored = readLocked(deviceId, deviceAddress);
  // A stored featureName limits the reset to that feature; an empty name, or one not stored,
  // resets them all. With A and B stored, "B" leaves A as it is, while "" resets both.
  const bool one = !featureName.empty() && std::any_of(stored.begin(), stored.end(), [&](const DeviceConfiguration& s) {
    return s.FeatureName == featureName;
  });
  std::vector<DeviceConfiguration> kept;
  for (auto& s : stored) {
    if (one && s.FeatureName != featureName) {
      kept.push_back(std::move(s));
      continue;
    }
    // The reset feature takes its shipped value and counts as a hardware setting again. Without a
    // default, or without a defaultOf_ function, it is dropped; if nothing is kept, writeLocked
    // deletes the file.
    const auto shipped = defaultOf_ ? defaultOf_(s.FeatureName) : std::string();
    if (shipped.empty()) continue;
    s.FeatureValue = shipped;
    s.preference = Preference::Hardware;
    kept.push_back(std::move(s));
  }
  writeLocked(deviceId, deviceAddress, std::move(kept));
}

// Uses no member data and so takes no lock. A change is withheld when a feature in both sets gets
// a different value and its current entry asks for a reboot. Going from "on" to "off" with the
// flag "yes" gives true; an equal value or a feature absent from current does not.
bool FileUserConfig::isConfigChangeWithheld(const web::json::value& current, const web::json::value& changed) {
  const auto now = DeviceConfiguration::ConvertJsonInConfiguration(current);
  for (const auto& c : DeviceConfiguration::ConvertJsonInConfiguration(changed)) {
    for (const auto& n : now) {
      if (n.FeatureName == c.FeatureName && n.FeatureValue != c.FeatureValue && asksReboot(n.IsRebootRequired)) {
        return true;
      }
    }
  }
  return false;
}

void FileUserConfig::saveUserConfigSet(std::vector<DeviceConfiguration> configs, const std::string& deviceId) {
  // What the user chose is the user's own preference, whatever the UI sent along.
  for (auto& c : configs) c.preference = Preference::User;
  std::lock_guard lock(mutex_);
  // There is room for one pending set only: a new one replaces the former, even if that belonged
  // to another device.
  pendingSet_ = std::move(configs);
  pendingDevice_ = deviceId;
}

// Only forgets the pending set and writes nothing. What has to last must go through a save method
// before this call.
void FileUserConfig::commitUserConfig() {
  std::lock_guard lock(mutex_);
  pendingSet_.clear();
  pendingDevice_.clear();
}

// Id and settings are copied under one lock, so they belong together even if another thread
// replaces the set right after.
std::vector<DeviceConfiguration> FileUserConfig::pendingSet(std::string& deviceId) {
  std::lock_guard lock(mutex_);
  deviceId = pendingDevice_;
  return pendingSet_;
}

}  // namespace ulvor::ulvorlink
