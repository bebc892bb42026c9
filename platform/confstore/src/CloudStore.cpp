// The configuration store's cloud data: the machine and agent records, the token, the
// request bodies' details, the data files and update stores, and the package queries.
#include <sys/stat.h>

#include <mutex>
#include <system_error>

#include "StoreFiles.h"
#include "platform/confstore/FileConfigStore.h"

namespace ulvor::ulvorlink {
namespace {

constexpr const char* kFirmwareFolderName = "LocalFirmwareServer";
constexpr const char* kTokenFileName = "Token.dat";
// The bound of an encrypted record file (the tenant settings, the machine data, the
// token), which holds a few kilobytes.
constexpr std::size_t kRecordFileLimit = 1024 * 1024;
constexpr const char* kMachineSection = "machine";
constexpr const char* kAgentIdSection = "agentId";
constexpr const char* kFwProductsSection = "fwSupportedProducts";
constexpr const char* kAgentUpdateStatusKey = "AgentUpdateStatus";
constexpr const char* kDeviceInfoUrlKey = "DeviceInfoUrl";
constexpr const char* kSoftwareDownloadKey = "AllowSoftwareDownload";

constexpr const char* kMachineFields[] = {"agentVersion", "machineName", "uniqueMachineID", "osName",
                                          "osVersion",    "osArchitecture", "manufacturer", "model",
                                          "ipAddress",    "macAddress",  "installPath"};

utility::string_t* machineField(MachineRecord& r, std::size_t i) {
  utility::string_t* fields[] = {&r.agentVersion, &r.machineName, &r.uniqueMachineID, &r.osName,
                                 &r.osVersion,    &r.osArchitecture, &r.manufacturer, &r.model,
                                 &r.ipAddress,    &r.macAddress,  &r.installPath};
  return fields[i];
}

std::mutex& cipherSourceMutex() {
  static std::mutex mutex;
  return mutex;
}

FileConfigStore::CipherSource& namedCipherSource() {
  static FileConfigStore::CipherSource source;
  return source;
}

std::shared_ptr<IStoredTextCipher> cipher() {
  FileConfigStore::CipherSource source;
  {
    std::lock_guard lock(cipherSourceMutex());
    source = namedCipherSource();
  }
  return source ? source() : nullptr;
}

web::json::value jtext(const utility::string_t& s) { return web::json::value::string(s); }

std::mutex& defaultFwProductsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<utility::string_t>& defaultFwProducts() {
  static std::vector<utility::string_t> products;
  return products;
}

}  // namespace

void FileConfigStore::setDefaultFWSupportedProducts(std::vector<utility::string_t> products) {
  std::lock_guard lock(defaultFwProductsMutex());
  defaultFwProducts() = std::move(products);
}

void FileConfigStore::setCipherSource(CipherSource source) {
  std::lock_guard lock(cipherSourceMutex());
  namedCipherSource() = std::move(source);
}

std::filesystem::path FileConfigStore::dataFile(const std::string& fileName) const {
  if (!storefiles::isPlainFileName(fileName)) throw AgentException("not a data file name: " + fileName);
  return folder_ / storefiles::kConfigFolderName / fileName;
}

std::string FileConfigStore::readDataFile(const std::string& fileName) const {
  return storefiles::readOrSetAside(dataFile(fileName), storefiles::kDataFileLimit, storefiles::kReadAsMissing)
      .value_or(std::string());
}

std::string FileConfigStore::readRecord(const std::filesystem::path& path) const {
  return storefiles::readOrSetAside(path, kRecordFileLimit, storefiles::kReadAsMissing).value_or(std::string());
}

web::json::value FileConfigStore::decryptRecord(const std::string& record) const {
  if (record.empty()) return web::json::value::null();
  const auto c = cipher();
  if (!c) return web::json::value::null();
  const auto plain = c->decrypt(record);
  if (plain.empty()) return web::json::value::null();
  try {
    return web::json::value::parse(plain);
  } catch (const web::json::json_exception&) {
    return web::json::value::null();
  }
}

void FileConfigStore::applyMachineRecord(const MachineRecord& record, int) {
  std::lock_guard lock(mutex_);
  MachineRecord copy = record;
  bool allEmpty = true;
  for (std::size_t i = 0; i < std::size(kMachineFields); ++i) allEmpty = allEmpty && machineField(copy, i)->empty();
  if (allEmpty) return;  // nothing to apply: the stored record stays
  auto& machine = section(kMachineSection);
  for (std::size_t i = 0; i < std::size(kMachineFields); ++i) machine[kMachineFields[i]] = jtext(*machineField(copy, i));
  save();
}

MachineRecord FileConfigStore::getMachineRecord() {
  std::lock_guard lock(mutex_);
  MachineRecord r;
  for (std::size_t i = 0; i < std::size(kMachineFields); ++i) *machineField(r, i) = this->text(kMachineSection, kMachineFields[i]);
  return r;
}

AgentIdRecord FileConfigStore::getAgentIdRecord() {
  std::lock_guard lock(mutex_);
  return {this->text(kAgentIdSection, "AgentID"), this->text(kAgentIdSection, "InstalledVersion"),
          this->text(kAgentIdSection, "ReportedVersion")};
}

void FileConfigStore::noteInstalledVersionLocked(const utility::string_t& version) {
  section(kAgentIdSection)["InstalledVersion"] = jtext(version);
}

void FileConfigStore::setAgentRecord(const AgentIdRecord& record) {
  std::lock_guard lock(mutex_);
  auto& s = section(kAgentIdSection);
  s["AgentID"] = jtext(record.agentId);
  s["InstalledVersion"] = jtext(record.installedVersion);
  s["ReportedVersion"] = jtext(record.reportedVersion);
  save();
}

utility::string_t FileConfigStore::getToken() {
  std::lock_guard lock(mutex_);
  const auto record = readRecord(folder_ / storefiles::kConfigFolderName / kTokenFileName);
  if (record.empty()) return {};
  const auto c = cipher();
  return c ? c->decrypt(record) : utility::string_t();
}

void FileConfigStore::setToken(const utility::string_t& token) {
  std::lock_guard lock(mutex_);
  const auto path = folder_ / storefiles::kConfigFolderName / kTokenFileName;
  if (token.empty()) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return;
  }
  // The token is never written in the clear: without the cipher it is not stored at all.
  const auto c = cipher();
  const auto record = c ? c->encrypt(token) : std::string();
  if (record.empty()) throw AgentException("the token cannot be encrypted, so it is not stored");
  storefiles::writeOwnerOnly(path, record);
}

web::json::value FileConfigStore::getMachineDetails() {
  const auto r = getMachineRecord();
  const auto a = getAgentRecord();
  const auto pick = [](const utility::string_t& m, const utility::string_t& b) { return m.empty() ? b : m; };
  auto o = web::json::value::object();
  o["MachineName"] = jtext(pick(r.machineName, a.machineName));
  o["UniqueMachineID"] = jtext(pick(r.uniqueMachineID, a.uniqueMachineID));
  o["OSName"] = jtext(pick(r.osName, a.osName));
  o["OSVersion"] = jtext(pick(r.osVersion, a.osVersion));
  o["OSArchitecture"] = jtext(pick(r.osArchitecture, a.osArchitecture));
  o["Manufacturer"] = jtext(pick(r.manufacturer, a.manufacturer));
  o["Model"] = jtext(pick(r.model, a.model));
  o["IPAddress"] = jtext(pick(r.ipAddress, a.ipAddress));
  o["MACAddress"] = jtext(pick(r.macAddress, a.macAddress));
  return o;
}

web::json::value FileConfigStore::getAgentDetails() {
  const auto a = getAgentRecord();
  const auto id = getAgentIdRecord();
  auto o = web::json::value::object();
  o["AgentID"] = jtext(id.agentId);
  o["AgentVersion"] = jtext(a.agentVersion);
  o["MachineName"] = jtext(a.machineName);
  o["UniqueMachineID"] = jtext(a.uniqueMachineID);
  return o;
}

web::json::value FileConfigStore::getRegistrationAgentDetails() {
  const auto a = getAgentRecord();
  auto o = web::json::value::object();
  o["AgentVersion"] = jtext(a.agentVersion);
  o["InstallPath"] = jtext(a.installPath);
  o["UniqueMachineID"] = jtext(a.uniqueMachineID);
  return o;
}

std::string FileConfigStore::getLocalFirmwareServerPath() {
  const auto path = folder_ / kFirmwareFolderName;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return path.string();
}

void FileConfigStore::writeDataFile(const std::string& data, const std::string& path,
                                    const std::shared_ptr<IFileManager>&) {
  // Only files of the store's own folders are written.
  const auto target = std::filesystem::weakly_canonical(std::filesystem::path(path));
  const auto root = std::filesystem::weakly_canonical(folder_);
  const auto rel = target.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") throw AgentException("not a file of the configuration store: " + path);
  std::lock_guard lock(mutex_);
  storefiles::writeOwnerOnly(target, data);
  tenantFileLoaded_ = false;
}

std::string FileConfigStore::getConfigFolder() { return (folder_ / storefiles::kConfigFolderName).string() + "/"; }

std::vector<utility::string_t> FileConfigStore::getFWSupportedProducts() {
  std::lock_guard lock(mutex_);
  std::vector<utility::string_t> out;
  if (!data_.has_field(kFwProductsSection) || !data_.at(kFwProductsSection).is_array()) {
    std::lock_guard defaults(defaultFwProductsMutex());
    return defaultFwProducts();
  }
  for (const auto& v : data_.at(kFwProductsSection).as_array())
    if (v.is_string()) out.push_back(v.as_string());
  return out;
}

void FileConfigStore::setFWSupportedProducts(const std::vector<utility::string_t>& products) {
  std::lock_guard lock(mutex_);
  auto list = web::json::value::array();
  for (std::size_t i = 0; i < products.size(); ++i) list[i] = jtext(products[i]);
  data_[kFwProductsSection] = list;
  save();
}

utility::string_t FileConfigStore::getAgentUpdateStatus() { return getValue(kAgentUpdateStatusKey); }
void FileConfigStore::resetAgentUpdateStatus() { setValue(kAgentUpdateStatusKey, ""); }
void FileConfigStore::setDeviceInfoURL(const utility::string_t& url) { setValue(kDeviceInfoUrlKey, url); }
utility::string_t FileConfigStore::getDeviceInfoURL() { return getValue(kDeviceInfoUrlKey); }

void FileConfigStore::readJsonDataFile(web::json::value& out, const std::string& fileName) {
  std::lock_guard lock(mutex_);
  const auto path = dataFile(fileName);
  const auto content = readDataFile(fileName);
  if (content.empty()) {
    out = web::json::value::null();
    return;
  }
  try {
    out = web::json::value::parse(content);
  } catch (const web::json::json_exception& e) {
    throw AgentException(path.string() + " is not valid JSON: " + e.what());
  }
}

void FileConfigStore::writeJsonDataFile(const web::json::value& value, const std::string& fileName) {
  std::lock_guard lock(mutex_);
  const auto path = dataFile(fileName);
  auto written = value;
  storefiles::writeOwnerOnly(path, storefiles::readableJson(written, path));
  if (fileName == "Config.dat") appliedConfigsLoaded_ = false;
}

void FileConfigStore::readUpdateStore(web::json::value& out, int kind) {
  if (kind != kUpdateStoreSilentOffers && kind != kUpdateStoreSavedReports)
    throw AgentException("no update store of kind " + std::to_string(kind));
  readJsonDataFile(out, "UpdateStore-" + std::to_string(kind) + ".json");
}

void FileConfigStore::writeUpdateStore(const web::json::value& value, int kind) {
  if (kind != kUpdateStoreSilentOffers && kind != kUpdateStoreSavedReports)
    throw AgentException("no update store of kind " + std::to_string(kind));
  writeJsonDataFile(value, "UpdateStore-" + std::to_string(kind) + ".json");
}

bool FileConfigStore::isSoftwareDownloadAllowed() { return getValue(kSoftwareDownloadKey) == "True"; }

// "UpdatesURLs" comes as a URL text, as one package object {"UpdatesURL", "Hash",
// "IProduct", "VoicePrompts": [...]}, or as an array of package objects. The package of
// the product is the first object whose "IProduct" is the product, else the first
// object without "IProduct".
utility::string_t FileConfigStore::getProductDownloadURL(const web::json::value& updatesUrls, const std::string& product,
                                                         const std::string&) {
  const auto urlOf = [](const web::json::value& v) {
    return v.is_object() && v.has_field("UpdatesURL") && v.at("UpdatesURL").is_string() ? v.at("UpdatesURL").as_string()
                                                                                        : utility::string_t();
  };
  if (updatesUrls.is_string()) return updatesUrls.as_string();
  if (updatesUrls.is_object()) return urlOf(updatesUrls);
  if (!updatesUrls.is_array()) return {};
  for (const auto& v : updatesUrls.as_array())
    if (v.is_object() && v.has_field("IProduct") && v.at("IProduct").is_string() && v.at("IProduct").as_string() == product)
      return urlOf(v);
  for (const auto& v : updatesUrls.as_array())
    if (v.is_object() && !v.has_field("IProduct")) return urlOf(v);
  return {};
}

// The voice-prompt packages are the "VoicePrompts" members of the package objects.
std::vector<web::json::value> FileConfigStore::getVoicePromptEntries(const web::json::value& updatesUrls) {
  std::vector<web::json::value> out;
  const auto take = [&out](const web::json::value& package) {
    if (!package.is_object() || !package.has_field("VoicePrompts") || !package.at("VoicePrompts").is_array()) return;
    for (const auto& e : package.at("VoicePrompts").as_array())
      if (e.is_object() && e.has_field("UpdatesURL") && e.at("UpdatesURL").is_string()) out.push_back(e);
  };
  if (updatesUrls.is_object()) take(updatesUrls);
  if (updatesUrls.is_array())
    for (const auto& v : updatesUrls.as_array()) take(v);
  return out;
}

}  // namespace ulvor::ulvorlink
