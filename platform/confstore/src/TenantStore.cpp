// The configuration store's tenant side: the encrypted tenant settings file read back
// into the settings, the machine data file, the checks of single tenant values and the
// configurations the cloud sent.
#include <cctype>
#include <cstdint>

#include <cpprest/base_uri.h>

#include "StoreFiles.h"
#include "platform/confstore/FileConfigStore.h"

namespace ulvor::ulvorlink {
namespace {

constexpr const char* kTenantFileName = "TenantConfiguration.dat";
constexpr const char* kTenantBackupFileName = "TenantConfiguration.dat.bak";

// A tenant file worth keeping: it names the tenant and the service.
bool soundTenant(const web::json::value& content) {
  const auto member = [&](const char* key) {
    return content.has_field(key) && content.at(key).is_string() ? content.at(key).as_string() : std::string();
  };
  const auto id = member("TenantID");
  const auto url = member("URL");
  return !id.empty() && !url.empty() && id != "null" && url != "null";
}
constexpr const char* kMachineFileName = "AgentMachineConfig.dat";
constexpr const char* kAppliedConfigFileName = "Config.dat";

// Tenant IDs are GUID-like identifiers: 1 to 64 characters of ASCII letters, digits, '-' and '_'.
constexpr std::size_t kMaxTenantIdLength = 64;
// Tenant names are display texts: 1 to 256 bytes without control characters.
constexpr std::size_t kMaxTenantNameLength = 256;
// Tenant URLs: at most 2048 bytes.
constexpr std::size_t kMaxTenantUrlLength = 2048;
// Heartbeat intervals: whole seconds, 1 to 86400 (one day), digits only.
constexpr long kMaxTimeIntervalSeconds = 86400;

// A value of the tenant settings file as the settings map keeps it: texts as they are,
// booleans "True"/"False", numbers in decimal, null empty, arrays and objects as JSON.
std::string asSettingText(const web::json::value& v) {
  if (v.is_string()) return v.as_string();
  if (v.is_boolean()) return v.as_bool() ? "True" : "False";
  if (v.is_null()) return {};
  return v.serialize();
}

}  // namespace

void FileConfigStore::loadTenantFile() {
  if (tenantFileLoaded_) return;
  tenantFileValues_ = web::json::value::object();
  const auto record = readRecord(folder_ / storefiles::kConfigFolderName / kTenantFileName);
  const auto content = decryptRecord(record);
  if (content.is_object())
    for (const auto& [key, value] : content.as_object()) tenantFileValues_[key] = web::json::value::string(asSettingText(value));
  tenantFileLoaded_ = true;
  // The backup is the record just read, never the file read a second time.
  if (content.is_object() && soundTenant(content)) {
    try {
      storefiles::writeOwnerOnly(folder_ / storefiles::kConfigFolderName / kTenantBackupFileName, record);
    } catch (const AgentException&) {
      // The earlier backup stays; the next sound read tries again.
    }
  }
}

bool FileConfigStore::restoreTenantBackup() {
  std::lock_guard lock(mutex_);
  const auto record = readRecord(folder_ / storefiles::kConfigFolderName / kTenantBackupFileName);
  if (record.empty()) return false;
  try {
    storefiles::writeOwnerOnly(folder_ / storefiles::kConfigFolderName / kTenantFileName, record);
  } catch (const AgentException&) {
    return false;
  }
  tenantFileLoaded_ = false;
  return true;
}

std::map<std::string, std::string> FileConfigStore::getTenantSettings() {
  const auto values = readTenantValues();
  return {values.begin(), values.end()};
}

void FileConfigStore::refreshTenantSettings() {
  std::lock_guard lock(mutex_);
  tenantFileLoaded_ = false;
  loadTenantFile();
}

utility::string_t FileConfigStore::getMachineValue(const utility::string_t& key) {
  {
    std::lock_guard lock(mutex_);
    const auto machine = decryptRecord(readRecord(folder_ / storefiles::kConfigFolderName / kMachineFileName));
    if (machine.is_object() && machine.has_field(key)) return asSettingText(machine.at(key));
  }
  return getValue(key);
}

bool FileConfigStore::isValidTenantId(const std::string& value) {
  if (value.empty() || value.size() > kMaxTenantIdLength) return false;
  for (const unsigned char c : value)
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

bool FileConfigStore::isValidTenantURL(const std::string& value) {
  if (value.empty() || value.size() > kMaxTenantUrlLength) return false;
  for (const unsigned char c : value)
    if (c <= ' ' || c == 0x7F) return false;  // no blanks or control characters
  if (!web::uri::validate(value)) return false;
  const web::uri uri(value);
  std::string scheme = uri.scheme();
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // https with a host, and no user name or password in the address.
  return scheme == "https" && !uri.host().empty() && uri.user_info().empty();
}

bool FileConfigStore::isValidTimeInterval(const std::string& value) {
  if (value.empty() || value.size() > 5) return false;
  for (const unsigned char c : value)
    if (!std::isdigit(c)) return false;
  const long n = std::stol(value);
  return n >= 1 && n <= kMaxTimeIntervalSeconds;
}

bool FileConfigStore::isValidTenantName(const std::string& value) {
  if (value.empty() || value.size() > kMaxTenantNameLength) return false;
  for (const unsigned char c : value)
    if (c < ' ' || c == 0x7F) return false;
  return true;
}

// A configuration is taken for a named product when its settings are an object.
bool FileConfigStore::acceptConfiguration(web::json::value& settings, const utility::string_t& product) {
  return !product.empty() && settings.is_object();
}

void FileConfigStore::loadAppliedConfigs() {
  if (appliedConfigsLoaded_) return;
  appliedConfigs_ = web::json::value::object();
  web::json::value list;
  try {
    const auto content = readDataFile(kAppliedConfigFileName);
    if (!content.empty()) list = web::json::value::parse(content);
  } catch (const web::json::json_exception&) {
    list = web::json::value::null();
  }
  if (list.is_array()) {
    for (const auto& entry : list.as_array()) {
      if (!entry.is_object() || !entry.has_field("IProduct") || !entry.at("IProduct").is_string() ||
          !entry.has_field("configSettings"))
        continue;
      appliedConfigs_[entry.at("IProduct").as_string()] = entry.at("configSettings");
    }
  }
  appliedConfigsLoaded_ = true;
}

void FileConfigStore::refresh() {
  std::lock_guard lock(mutex_);
  appliedConfigsLoaded_ = false;
  loadAppliedConfigs();
}

}  // namespace ulvor::ulvorlink
