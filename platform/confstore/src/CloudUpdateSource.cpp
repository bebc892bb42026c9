#include "platform/confstore/CloudUpdateSource.h"

#include <cctype>
#include <filesystem>

#include "StoreFiles.h"

namespace ulvor::ulvorlink {
namespace {

namespace fs = std::filesystem;

constexpr const char* kScheduledFile = "Update.dat";
constexpr const char* kAgentProduct = "AmbrithWindows";
constexpr const char* kVoicePromptMark = "_VP_";
// Members of a package's description naming its files.
constexpr const char* kInstallerKey = "InstallerFile";
constexpr const char* kReleaseNotesKey = "ReleaseNotes";
// The description node naming a voice-prompt package's file under the language code.
constexpr const char* kVoicePromptNode = "VoicePrompts";

std::string text(const web::json::value& o, const char* key) {
  if (!o.is_object() || !o.has_field(key)) return {};
  const auto& v = o.at(key);
  if (v.is_string()) return v.as_string();
  if (v.is_number() || v.is_boolean()) return v.serialize();
  return {};
}

int number(const web::json::value& o, const char* key) {
  if (!o.is_object() || !o.has_field(key)) return 0;
  const auto& v = o.at(key);
  if (v.is_integer()) return v.as_integer();
  if (v.is_string()) {
    try {
      return std::stoi(v.as_string());
    } catch (const std::exception&) {
      return 0;
    }
  }
  return 0;
}

bool flag(const web::json::value& o, const char* key) {
  if (!o.is_object() || !o.has_field(key)) return false;
  const auto& v = o.at(key);
  if (v.is_boolean()) return v.as_bool();
  if (v.is_string()) return v.as_string() == "true" || v.as_string() == "True" || v.as_string() == "1";
  return v.is_integer() && v.as_integer() != 0;
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A voice-prompt entry's version: its "Version", else its "VPVersion".
std::string voicePromptVersion(const web::json::value& entry) {
  auto version = text(entry, "Version");
  return version.empty() ? text(entry, "VPVersion") : version;
}

// The last path segment of a URL, without query or fragment.
std::string urlFileName(const std::string& url) {
  auto end = url.find_first_of("?#");
  const auto path = url.substr(0, end);
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CloudUpdateSource::CloudUpdateSource(std::shared_ptr<IConfigurationManager> store, Kind kind)
    : store_(std::move(store)), kind_(kind) {}

std::vector<web::json::value> CloudUpdateSource::storedOffers() const {
  web::json::value list;
  try {
    if (kind_ == Kind::Scheduled) store_->readJsonDataFile(list, kScheduledFile);
    else store_->readUpdateStore(list, kUpdateStoreSilentOffers);
  } catch (const std::exception&) {
    // A store that cannot be read offers nothing.
    return {};
  }
  std::vector<web::json::value> out;
  if (!list.is_array()) return out;
  const auto wanted = kind_ == Kind::Scheduled ? "ScheduleUpdate" : "Silent";
  for (const auto& o : list.as_array()) {
    if (!o.is_object() || text(o, "IProduct").empty()) continue;
    const auto action = text(o, "Action");
    if (!action.empty() && action != wanted) continue;
    out.push_back(o);
  }
  return out;
}

std::optional<CloudUpdateSource::Offer> CloudUpdateSource::find(const std::string& productKey) const {
  if (productKey.empty()) return std::nullopt;
  const auto mark = productKey.find(kVoicePromptMark);
  const auto product = mark == std::string::npos ? productKey : productKey.substr(0, mark);
  const auto language = mark == std::string::npos ? std::string() : productKey.substr(mark + 4);
  for (const auto& o : storedOffers()) {
    if (text(o, "IProduct") != product) continue;
    if (mark == std::string::npos) return Offer{o, text(o, "Version"), flag(o, "downloadStatus")};
    const auto urls = o.has_field("UpdatesURLs") ? o.at("UpdatesURLs") : web::json::value::null();
    for (const auto& vp : store_->getVoicePromptEntries(urls)) {
      if (text(vp, "Language") != language) continue;
      auto merged = o;
      for (const auto& [k, v] : vp.as_object()) merged[k] = v;
      merged["UpdatesURLs"] = vp;
      return Offer{merged, voicePromptVersion(vp), flag(o, "downloadStatus")};
    }
  }
  return std::nullopt;
}

bool CloudUpdateSource::registerListener(ICloudUpdateListener* listener) {
  std::lock_guard lock(mutex_);
  listener_ = listener;
  return listener != nullptr;
}

int CloudUpdateSource::getUpdateStatus() {
  const auto offers = storedOffers();
  std::vector<std::pair<std::string, int>> news;
  ICloudUpdateListener* listener = nullptr;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
    for (const auto& o : offers) {
      // Only a downloaded offer can be acted on; it is told once until it changes.
      if (!flag(o, "downloadStatus")) continue;
      const auto product = text(o, "IProduct");
      const auto signature = text(o, "Version") + "#" + std::to_string(number(o, "UpdateSchedulerId"));
      auto& last = reported_[product];
      if (last == signature) continue;
      last = signature;
      // The update target: 0 the agent software, 1 a device's firmware.
      news.emplace_back(product, product == kAgentProduct ? 0 : 1);
    }
  }
  if (listener) {
    for (const auto& [product, target] : news)
      listener->onCloudUpdate(target, product, kind_ == Kind::Scheduled ? 2 : 1);
  }
  return static_cast<int>(offers.size());
}

std::string CloudUpdateSource::getNewVersion(const utility::string_t& product) {
  const auto offer = find(product);
  return offer ? offer->version : std::string();
}

bool CloudUpdateSource::checkProduct(const utility::string_t& product) { return find(product).has_value(); }

bool CloudUpdateSource::CheckUpdateAvailable(const utility::string_t& product, std::string& offer,
                                             int downloadedOnly) {
  const auto found = find(product);
  if (!found || (downloadedOnly != 0 && !found->downloaded)) return false;
  offer = found->object.serialize();
  return true;
}

bool CloudUpdateSource::checkComponent(const utility::string_t& product) {
  return kind_ == Kind::Silent && find(product).has_value();
}

bool CloudUpdateSource::checkSecondary(const utility::string_t& product, std::string& version,
                                       std::string& scheduledTime) {
  const auto found = find(product);
  if (!found || !flag(found->object, "ForceUpdate")) return false;
  version = found->version;
  scheduledTime = text(found->object, "wstrScheduledTime");
  if (scheduledTime.empty()) scheduledTime = text(found->object, "ScheduledTime");
  return true;
}

std::string CloudUpdateSource::getTextByNumber(int updateSchedulerId) {
  for (const auto& o : storedOffers())
    if (number(o, "UpdateSchedulerId") == updateSchedulerId) return text(o, "IProduct");
  return {};
}

int CloudUpdateSource::getUploadId(const utility::string_t& product) {
  const auto found = find(product);
  return found ? number(found->object, "UploadID") : 0;
}

int CloudUpdateSource::getUpdateSchedulerId(const utility::string_t& product) {
  const auto found = find(product);
  return found ? number(found->object, "UpdateSchedulerId") : 0;
}

web::json::value CloudUpdateSource::getUpdateDetails(const utility::string_t& product) {
  const auto found = find(product);
  return found ? found->object : web::json::value::null();
}

std::string CloudUpdateSource::getUpdateMessage(const utility::string_t& product) {
  const auto found = find(product);
  return found ? text(found->object, "UpdateMessage") : std::string();
}

std::string CloudUpdateSource::getTextByKey(const utility::string_t& product) {
  const auto found = find(product);
  return found ? text(found->object, "Action") : std::string();
}

utility::string_t CloudUpdateSource::getRecoveryFirmwareVersion(const utility::string_t& product) {
  const auto found = find(product);
  return found ? text(found->object, "RecoveryVersion") : utility::string_t();
}

void CloudUpdateSource::notifyProduct(const std::string& product) {
  const auto found = find(product);
  if (!found) return;
  std::lock_guard lock(mutex_);
  reported_[text(found->object, "IProduct")] =
      text(found->object, "Version") + "#" + std::to_string(number(found->object, "UpdateSchedulerId"));
}

std::string CloudUpdateSource::getNewAgentVersion() { return getNewVersion(kAgentProduct); }

std::string CloudUpdateSource::getAgentReleaseNotesPath() { return packageFile(kAgentProduct, {}, kReleaseNotesKey); }

std::string CloudUpdateSource::getAgentInstallerPath() { return packageFile(kAgentProduct, {}, kInstallerKey); }

bool CloudUpdateSource::getDesktopShortcutFlag() {
  const auto found = find(kAgentProduct);
  if (!found || !found->object.has_field("CreateDesktopShortcut")) return true;
  return flag(found->object, "CreateDesktopShortcut");
}

std::string CloudUpdateSource::getVoicePromptText(const std::string& product, const std::string& version) {
  return packageFile(product, version, kReleaseNotesKey);
}

std::string CloudUpdateSource::getVoicePromptVersion(const std::string& product, const std::string& language,
                                                     const std::string& version, bool forFirmware) {
  if (product.empty() || language.empty() || version.empty()) return {};
  const auto code = upper(language);
  for (const auto& o : storedOffers()) {
    // Voice prompts are fetched after their offer's own package and only then.
    if (text(o, "IProduct") != product || !flag(o, "downloadStatus")) continue;
    if (forFirmware && text(o, "Version") != version) continue;
    const auto urls = o.has_field("UpdatesURLs") ? o.at("UpdatesURLs") : web::json::value::null();
    for (const auto& vp : store_->getVoicePromptEntries(urls)) {
      if (upper(text(vp, "Language")) != code) continue;
      if (!forFirmware && voicePromptVersion(vp) != version) continue;
      const auto file = voicePromptFile(vp, code);
      if (!file.empty()) return file;
    }
  }
  return {};
}

std::string CloudUpdateSource::voicePromptFile(const web::json::value& entry, const std::string& code) {
  // The package was unpacked beside its download, into a folder named like the file.
  const auto name = fs::path(urlFileName(text(entry, "UpdatesURL"))).stem().string();
  if (!storefiles::isPlainFileName(name)) return {};
  const fs::path folder = fs::path(store_->GetUpdatePackageFolder()) / name;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return {};
  const auto description = store_->getPackageXmlPath(kVoicePromptNode, code, folder.string());
  if (description.empty()) return {};
  std::string file;
  store_->ReadXmlValue(file, code, {}, description, {});
  if (!storefiles::isPlainFileName(file)) return {};
  const auto path = folder / file;
  return fs::is_regular_file(path, ec) ? path.string() : std::string();
}

std::string CloudUpdateSource::getPackageName(const std::string& product, const std::string& version) {
  const auto found = find(product);
  if (!found || !found->downloaded || (!version.empty() && found->version != version)) return {};
  const auto base = product.substr(0, product.find(kVoicePromptMark));
  const auto url = store_->getProductDownloadURL(
      found->object.has_field("UpdatesURLs") ? found->object.at("UpdatesURLs") : web::json::value::null(), base, {});
  const auto name = fs::path(urlFileName(url)).stem().string();
  // The name becomes a folder below the download folder: only a plain name is taken.
  return storefiles::isPlainFileName(name) ? name : std::string();
}

std::string CloudUpdateSource::packageFolder(const std::string& productKey, const std::string& version) {
  const auto name = getPackageName(productKey, version);
  if (name.empty()) return {};
  const fs::path folder = fs::path(store_->GetUpdatePackageFolder()) / name;
  std::error_code ec;
  return fs::is_directory(folder, ec) ? folder.string() : std::string();
}

std::string CloudUpdateSource::packageFile(const std::string& productKey, const std::string& version,
                                           const char* key) {
  const auto folder = packageFolder(productKey, version);
  if (folder.empty()) return {};
  const auto described = store_->findFileInFolder(folder, 0);
  if (described.empty()) return {};
  std::string name;
  store_->ReadXmlValue(name, key, {}, (fs::path(folder) / described).string(), {});
  if (!storefiles::isPlainFileName(name)) return {};
  const auto file = fs::path(folder) / name;
  std::error_code ec;
  return fs::is_regular_file(file, ec) ? file.string() : std::string();
}

void CloudUpdateSource::releaseSecondary() {
  std::lock_guard lock(mutex_);
  listener_ = nullptr;
  reported_.clear();
}

}  // namespace ulvor::ulvorlink
