#include "platform/confstore/FileConfigStore.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#include "StoreFiles.h"
#include "platform/folders/known_folders.h"
#include "platform/machineinfo/machine_facts.h"
#include "platform/savefile/read_file.h"
#include "platform/savefile/kept_notices.h"
#include "platform/savefile/save_file.h"
#include "platform/savefile/walk_folder.h"

namespace ulvor::ulvorlink {
namespace {

constexpr const char* kStoreFileName = "confstore.json";
// The bounds of the store's file and of a stored JSON list: far beyond what the agent
// keeps there (a few kilobytes; the tenant's configurations at most a few hundred).
constexpr std::size_t kStoreFileLimit = 16 * 1024 * 1024;
constexpr std::size_t kStoredJsonLimit = 4 * 1024 * 1024;
constexpr const char* kLogFolderName = "Logs";
constexpr const char* kSendLogFolderName = "SendLogs";
// The version of the agent build that runs (the project's version).
constexpr const char* kRunningAgentVersion = ULVOR_AGENT_VERSION;

// The tenant keys the agent reads; each is present in readTenantValues' answer.
constexpr const char* kTenantKeys[] = {"TenantID",     "TenantName",     "URL",           "TimeInterval",
                                       "CollectData",  "UpdateFromFile", "AllowDownGrade", "SupportEmail"};

// Field names of the agent record in the "agent" section, in record order.
constexpr const char* kAgentFields[] = {"agentVersion", "machineName", "uniqueMachineID", "osName",
                                        "osVersion",    "osArchitecture", "manufacturer", "model",
                                        "ipAddress",    "macAddress",  "installPath"};

// The store's files hold the user's details: they are the user's alone.
void writeFileAtomically(const std::filesystem::path& path, const std::string& content) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  try {
    platform::savefile::saveAtomically(path, content, platform::savefile::kPrivateFileMode);
  } catch (const std::system_error& e) {
    throw ConfigException(e.what());
  }
}

bool isStoredJsonName(const std::string& name) {
  constexpr std::string_view kPrefix = "stored-";
  constexpr std::string_view kSuffix = ".json";
  return name.size() > kPrefix.size() + kSuffix.size() && name.compare(0, kPrefix.size(), kPrefix) == 0 &&
         name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// What an earlier run left: temporaries of an interrupted save, and files or folders
// with wider modes than the user's alone.
void tidyFolder(const std::filesystem::path& folder, const std::filesystem::path& store) {
  namespace sf = platform::savefile;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return;
  sf::removeStaleTemporariesIn(folder);
  sf::removeStaleTemporaries(store);
  sf::tightenPrivateFile(store);
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const auto name = entry.path().filename().string();
    if (isStoredJsonName(name)) sf::tightenPrivateFile(entry.path());
  }
  for (const char* privateFolder : {storefiles::kConfigFolderName, kLogFolderName, kSendLogFolderName}) {
    const auto sub = folder / privateFolder;
    if (!std::filesystem::is_directory(sub, ec)) continue;
    sf::makePrivateFolder(sub);
    sf::removeStaleTemporariesIn(sub);
    for (const auto& entry : std::filesystem::directory_iterator(sub, ec)) {
      if (entry.is_regular_file(ec)) sf::tightenPrivateFile(entry.path());
    }
  }
}

// Whether path is a link that leads round to itself, never reaching a file.
bool isLinkLoop(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  return ::stat(path.c_str(), &st) != 0 && errno == ELOOP;
}

// Why what stands at path is no store: anything but a regular file (a link to one followed);
// empty for a regular file or nothing.
std::string notAStore(const std::filesystem::path& path) {
  if (const auto kind = platform::savefile::notRegularFile(path); !kind.empty()) return kind + ", not a regular file";
  return isLinkLoop(path) ? std::strerror(ELOOP) : std::string();
}

// The JSON a file of the store holds (an object when `object`); nothing when it holds
// something else, with why in `problem`.
std::optional<web::json::value> parseStored(const std::string& content, bool object, std::string& problem) {
  try {
    auto value = web::json::value::parse(content);
    if (!object || value.is_object()) return value;
    problem = "no JSON object";
  } catch (const web::json::json_exception& e) {
    problem = std::string("not valid JSON: ") + e.what();
  }
  return std::nullopt;
}

}  // namespace

FileConfigStore::FileConfigStore()
    : FileConfigStore(platform::folders::agentDataFolder()) {}

FileConfigStore::FileConfigStore(std::filesystem::path folder) : folder_(std::move(folder)) {
  std::lock_guard lock(mutex_);
  tidyFolder(folder_, file());
  load(true);
}

std::filesystem::path FileConfigStore::file() const { return folder_ / kStoreFileName; }

std::filesystem::path FileConfigStore::eventLogFile() const {
  std::lock_guard lock(mutex_);
  return eventLog_;
}

void FileConfigStore::load(bool starting) {
  namespace sf = platform::savefile;
  const auto path = file();
  auto kept = sf::readKeptFile(path, kStoreFileLimit);
  // A link loop in the file's place is no store anyone wrote, nor one the agent is kept
  // from reading: damaged, as a FIFO there is. The loop's links are left as they are.
  if (kept.outcome == sf::KeptFile::Outcome::Unreadable && isLinkLoop(path))
    kept.outcome = sf::KeptFile::Outcome::Damaged;
  std::optional<web::json::value> value;
  std::string damage;
  switch (kept.outcome) {
    case sf::KeptFile::Outcome::Missing:
      // A store gone while the agent runs is no store emptied: what was loaded holds and
      // goes back in its place, so that the enrolment and the user's settings outlive it.
      if (!starting && data_.is_object() && data_.size() > 0) {
        keepGone();
        return;
      }
      value = web::json::value::object();
      break;
    case sf::KeptFile::Outcome::Unreadable:
      // Not damaged, so not to be set aside; starting empty would overwrite it at the next
      // change.
      if (starting)
        throw ConfigException("cannot read the configuration store " + path.string() + " (" + kept.reason + ")");
      sf::tellKeptFileNotice(sf::whyNotRead(path, kept) + "; the loaded settings hold");
      return;
    case sf::KeptFile::Outcome::Damaged:
      damage = kept.reason;
      break;
    case sf::KeptFile::Outcome::Read:
      value = parseStored(kept.content, true, damage);
      break;
  }
  if (value || starting) {
    if (!value) sf::tellKeptFileNotice(sf::setAsideSaying(path, damage) + "; the store starts empty");
    data_ = value ? std::move(*value) : web::json::value::object();
    tenantFileLoaded_ = false;
    appliedConfigsLoaded_ = false;
    return;
  }
  // What was loaded goes back in the file's place at once, so that a stop before the next
  // change leaves the store and not the damage, or nothing.
  (void)replaceDamaged(damage);
}

void FileConfigStore::keepGone() {
  auto line = "The configuration store " + file().string() + " is gone; the loaded settings hold";
  try {
    write();
    line += " and are written in its place";
  } catch (const ConfigException& e) {
    line += std::string(", and they cannot be written in its place (") + e.what() + ")";
  }
  platform::savefile::tellKeptFileNotice(line);
}

// A folder in the file's place would refuse every save, and a FIFO or a socket would be
// replaced unsaid: each is set aside first, as a reload finding it sets it aside.
void FileConfigStore::save() {
  if (const auto damage = notAStore(file()); !damage.empty()) {
    if (auto failure = replaceDamaged(damage)) throw ConfigException(*failure);
    return;
  }
  write();
}

void FileConfigStore::write() { writeFileAtomically(file(), storefiles::readableJson(data_, file())); }

std::optional<std::string> FileConfigStore::replaceDamaged(const std::string& damage) {
  namespace sf = platform::savefile;
  auto line = sf::setAsideSaying(file(), damage) + "; the loaded settings hold";
  std::optional<std::string> failure;
  try {
    write();
    line += " and are written in its place";
  } catch (const ConfigException& e) {
    failure = e.what();
    line += std::string(", and they cannot be written in its place (") + e.what() + ")";
  }
  sf::tellKeptFileNotice(line);
  return failure;
}

web::json::value& FileConfigStore::section(const char* name) {
  auto& s = data_[name];
  if (!s.is_object()) s = web::json::value::object();
  return s;
}

std::string FileConfigStore::text(const char* sectionName, const std::string& key) {
  if (!data_.has_field(sectionName)) return {};
  const auto& s = data_.at(sectionName);
  if (!s.is_object() || !s.has_field(key)) return {};
  const auto& v = s.at(key);
  return v.is_string() ? v.as_string() : std::string();
}

AgentRecord FileConfigStore::getAgentRecord() {
  std::lock_guard lock(mutex_);
  AgentRecord r;
  utility::string_t* fields[] = {&r.agentVersion, &r.machineName, &r.uniqueMachineID, &r.osName,
                                 &r.osVersion,    &r.osArchitecture, &r.manufacturer, &r.model,
                                 &r.ipAddress,    &r.macAddress,  &r.installPath};
  for (std::size_t i = 0; i < std::size(kAgentFields); ++i) *fields[i] = text("agent", kAgentFields[i]);
  return r;
}

std::string FileConfigStore::getBaseFolder() {
  auto s = folder_.string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

void FileConfigStore::reloadConfiguration() {
  std::lock_guard lock(mutex_);
  load(false);
}

utility::string_t FileConfigStore::getDeviceInfoUrl() { return getValue("DeviceInfoUrl"); }

void FileConfigStore::readStoredJson(web::json::value& out, int identifier) {
  std::lock_guard lock(mutex_);
  const auto path = folder_ / ("stored-" + std::to_string(identifier) + ".json");
  constexpr const char* kFallback = "read as empty";
  out = web::json::value::array();
  const auto content = storefiles::readOrSetAside(path, kStoredJsonLimit, kFallback);
  if (!content) return;
  std::string problem;
  if (auto stored = parseStored(*content, false, problem)) {
    out = std::move(*stored);
  } else {
    storefiles::setAsideDamaged(path, problem, kFallback);
  }
}

void FileConfigStore::writeStoredJson(const web::json::value& value, int identifier) {
  std::lock_guard lock(mutex_);
  const auto path = folder_ / ("stored-" + std::to_string(identifier) + ".json");
  auto stored = value;
  writeFileAtomically(path, storefiles::readableJson(stored, path));
}

TenantValues FileConfigStore::readTenantValues() {
  std::lock_guard lock(mutex_);
  TenantValues values;
  for (const char* key : kTenantKeys) values[key] = {};
  if (data_.has_field("tenant") && data_.at("tenant").is_object()) {
    for (const auto& [key, value] : data_.at("tenant").as_object()) {
      values[key] = value.is_string() ? value.as_string() : value.serialize();
    }
  }
  // What the cloud's tenant handling wrote last holds over the store's own values.
  loadTenantFile();
  for (const auto& [key, value] : tenantFileValues_.as_object()) values[key] = value.as_string();
  return values;
}

void FileConfigStore::openEventLog(const std::string& fileName) {
  std::lock_guard lock(mutex_);
  // Only the file's name is taken: the event log always lives in the store's folder.
  eventLog_ = folder_ / kLogFolderName / std::filesystem::path(fileName).filename();
}

void FileConfigStore::loadMachineSettings() { reloadConfiguration(); }

void FileConfigStore::publishAgentDetails() {
  namespace mi = platform::machineinfo;
  const auto facts = mi::readMachineFacts();
  std::lock_guard lock(mutex_);
  // A machine without a machine id keeps the random id it was given at its first start.
  auto uniqueId = facts.uniqueId;
  if (uniqueId.empty()) {
    const auto stored = text("agent", "uniqueMachineID");
    uniqueId = mi::isMachineIdText(stored) ? stored : mi::randomMachineId();
  }
  auto& agent = section("agent");
  const auto put = [&agent](const char* field, const std::string& value) {
    agent[field] = web::json::value::string(value);
  };
  put("installPath", getBaseFolder());
  put("agentVersion", kRunningAgentVersion);
  put("machineName", facts.hostName);
  put("uniqueMachineID", uniqueId);
  put("osName", facts.osName);
  put("osVersion", facts.osVersion);
  put("osArchitecture", facts.architecture);
  put("manufacturer", facts.manufacturer);
  put("model", facts.model);
  put("ipAddress", facts.ipAddress);
  put("macAddress", facts.macAddress);
  // The agent that runs is the one installed: its version is the installed version.
  noteInstalledVersionLocked(kRunningAgentVersion);
  save();
}

ConnectionRecord FileConfigStore::getConnectionRecord() {
  std::lock_guard lock(mutex_);
  return {text("settings", "ServiceUrl"), text("settings", "ServicePort"), text("settings", "WebProxy")};
}

utility::string_t FileConfigStore::getValue(const utility::string_t& name) {
  std::lock_guard lock(mutex_);
  return text("settings", name);
}

void FileConfigStore::setValue(const utility::string_t& name, const utility::string_t& value) {
  std::lock_guard lock(mutex_);
  section("settings")[name] = web::json::value::string(value);
  save();
}

void FileConfigStore::storeSoftphoneFeatures(const std::string& deviceName, const std::string& features) {
  if (deviceName.empty()) return;
  std::lock_guard lock(mutex_);
  auto& stored = section("softphoneFeatures");
  // Saved only when the list changed: every reconnect of a device tells it again.
  if (stored.has_field(deviceName) && stored.at(deviceName).is_string() && stored.at(deviceName).as_string() == features)
    return;
  stored[deviceName] = web::json::value::string(features);
  save();
}

std::string FileConfigStore::getSoftphoneFeatures(const std::string& deviceName) {
  std::lock_guard lock(mutex_);
  return text("softphoneFeatures", deviceName);
}

utility::string_t FileConfigStore::getAgentVersion() { return kRunningAgentVersion; }

utility::string_t FileConfigStore::getSupportEmail() { return getValue("SupportEmail"); }

utility::string_t FileConfigStore::getReleaseNotesPath() { return getValue("ReleaseNotesPath"); }

void FileConfigStore::deleteSendLogFolder() {
  std::error_code ec;
  std::filesystem::remove_all(folder_ / kSendLogFolderName, ec);
}

std::string FileConfigStore::exportAttachment() {
  std::error_code ec;
  const auto target = folder_ / kSendLogFolderName;
  // The copies are of the logs: the user's alone like them.
  platform::savefile::makePrivateFolder(target);
  if (!std::filesystem::is_directory(target, ec)) return {};
  const auto logs = folder_ / kLogFolderName;
  if (std::filesystem::is_directory(logs, ec)) {
    // What is no regular file there is no log to send: passed over, so that the others still go.
    bool copied = true;
    platform::savefile::walkRegularFiles(
        logs, {.onFile =
                   [&](const std::filesystem::path& log) {
                     if (!copied) return;
                     std::filesystem::copy_file(log, target / log.filename(),
                                                std::filesystem::copy_options::overwrite_existing, ec);
                     copied = !ec;
                   },
               .onPassedOver = platform::savefile::tellKeptFileNotice,
               .consequence = "it is not among the logs sent"});
    if (!copied) return {};
  }
  return target.string();
}

void FileConfigStore::setUserName(const utility::string_t& name) {
  std::lock_guard lock(mutex_);
  section("user")["UserName"] = web::json::value::string(name);
  save();
}

void FileConfigStore::setDomainName(const utility::string_t& domain) {
  std::lock_guard lock(mutex_);
  section("user")["DomainName"] = web::json::value::string(domain);
  save();
}

void FileConfigStore::setUserDetails(const web::json::value& details) {
  std::lock_guard lock(mutex_);
  section("user")["UserDetails"] = details;
  save();
}

utility::string_t FileConfigStore::getUserName() {
  std::lock_guard lock(mutex_);
  return text("user", "UserName");
}

utility::string_t FileConfigStore::getDomainName() {
  std::lock_guard lock(mutex_);
  return text("user", "DomainName");
}

web::json::value FileConfigStore::getUserDetails() {
  std::lock_guard lock(mutex_);
  if (!data_.has_field("user") || !data_.at("user").has_field("UserDetails")) return web::json::value::null();
  return data_.at("user").at("UserDetails");
}

bool FileConfigStore::hasTenantConfig(const utility::string_t& name) {
  std::lock_guard lock(mutex_);
  loadAppliedConfigs();
  if (appliedConfigs_.has_field(name)) return true;
  return data_.has_field("tenantConfigs") && data_.at("tenantConfigs").has_field(name);
}

web::json::value FileConfigStore::getTenantConfig(const utility::string_t& name) {
  std::lock_guard lock(mutex_);
  loadAppliedConfigs();
  if (appliedConfigs_.has_field(name)) return appliedConfigs_.at(name);
  if (!data_.has_field("tenantConfigs") || !data_.at("tenantConfigs").has_field(name)) {
    return web::json::value::null();
  }
  return data_.at("tenantConfigs").at(name);
}

void FileConfigStore::setTenantValue(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  section("tenant")[name] = web::json::value::string(value);
  save();
}

void FileConfigStore::setTenantConfig(const utility::string_t& product, const web::json::value& config) {
  std::lock_guard lock(mutex_);
  section("tenantConfigs")[product] = config;
  save();
}

}  // namespace ulvor::ulvorlink
