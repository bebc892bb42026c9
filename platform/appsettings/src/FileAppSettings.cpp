#include "platform/appsettings/FileAppSettings.h"

#include <fstream>
#include <sstream>

#include "platform/folders/known_folders.h"

namespace ulvor::ulvorlink {
namespace {

struct DefaultValue {
  const char* key;
  const char* value;
};
constexpr DefaultValue kDefaults[] = {
    {"SRV_AGENTCORESERVICE_IP", kDefaultAgentServiceIp},
    {"SRV_AGENTCORESERVICE_PORT", kDefaultAgentServicePort},
    {"TALV_IP", kDefaultTalvIp},
    {"TALV_PORT", kDefaultTalvPort},
};

std::string member(const web::json::value& object, const char* key) {
  if (!object.is_object() || !object.has_field(key) || !object.at(key).is_string()) return {};
  return object.at(key).as_string();
}

std::mutex& defaultProductsMutex() {
  static std::mutex mutex;
  return mutex;
}

web::json::value& defaultProducts() {
  static web::json::value products = web::json::value::null();
  return products;
}

web::json::value& defaultFeatureData() {
  static web::json::value sections = web::json::value::object();
  return sections;
}

}  // namespace

void FileAppSettings::setDefaultFeatureData(web::json::value sections) {
  std::lock_guard lock(defaultProductsMutex());
  defaultFeatureData() = sections.is_object() ? std::move(sections) : web::json::value::object();
}

web::json::value FileAppSettings::featureSection(const char* key) const {
  if (data_.has_field(key) && data_.at(key).is_object()) return data_.at(key);
  std::lock_guard lock(defaultProductsMutex());
  const auto& defaults = defaultFeatureData();
  if (defaults.has_field(key) && defaults.at(key).is_object()) return defaults.at(key);
  return web::json::value::null();
}

void FileAppSettings::setDefaultProducts(web::json::value products) {
  std::lock_guard lock(defaultProductsMutex());
  defaultProducts() = products.is_array() ? std::move(products) : web::json::value::null();
}

web::json::value FileAppSettings::productRows() const {
  if (data_.has_field("products") && data_.at("products").is_array()) return data_.at("products");
  std::lock_guard lock(defaultProductsMutex());
  return defaultProducts();
}

FileAppSettings::FileAppSettings()
    : FileAppSettings(platform::folders::agentDataFolder()) {}

FileAppSettings::FileAppSettings(std::filesystem::path folder) : file_(std::move(folder) / "appsettings.json") {
  reloadSettingsData();
}

void FileAppSettings::reloadSettingsData() {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) {
    data_ = web::json::value::object();
    return;
  }
  std::ifstream in(file_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  try {
    auto value = web::json::value::parse(text.str());
    if (!value.is_object()) {
      lastError_ = file_.string() + " does not hold an object";
      return;
    }
    data_ = std::move(value);
    lastError_.clear();
  } catch (const web::json::json_exception& e) {
    lastError_ = file_.string() + ": " + e.what();
  }
}

std::string FileAppSettings::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

std::string FileAppSettings::getValue(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (data_.has_field("values")) {
    const auto& values = data_.at("values");
    if (values.is_object() && values.has_field(key) && values.at(key).is_string()) return values.at(key).as_string();
  }
  for (const auto& d : kDefaults) {
    if (key == d.key) return d.value;
  }
  return {};
}

web::json::value FileAppSettings::findProduct(const std::string& deviceName, int productId,
                                              const std::string& productGuid) const {
  const auto rows = productRows();
  if (!rows.is_array()) return web::json::value::null();
  const auto& products = rows.as_array();
  if (!productGuid.empty()) {
    for (const auto& p : products) {
      if (member(p, "productGuid") == productGuid) return p;
    }
  }
  for (const auto& p : products) {
    if (p.is_object() && p.has_field("productId") && p.at("productId").is_integer() &&
        p.at("productId").as_integer() == productId && productId != 0) {
      return p;
    }
  }
  for (const auto& p : products) {
    if (!deviceName.empty() && member(p, "productName") == deviceName) return p;
  }
  return web::json::value::null();
}

web::json::value FileAppSettings::findProductByName(const std::string& productName) const {
  const auto rows = productRows();
  if (!rows.is_array()) return web::json::value::null();
  for (const auto& p : rows.as_array()) {
    if (member(p, "productName") == productName) return p;
  }
  return web::json::value::null();
}

std::string FileAppSettings::getDisplayName(const std::string& deviceName, int productId,
                                            const std::string& displayText, const std::string& productGuid) {
  std::lock_guard lock(mutex_);
  const auto name = member(findProduct(deviceName, productId, productGuid), "displayName");
  if (!name.empty()) return name;
  return displayText.empty() ? deviceName : displayText;
}

std::string FileAppSettings::getProductName(const std::string& deviceName, int productId,
                                            const std::string& productGuid) {
  std::lock_guard lock(mutex_);
  const auto name = member(findProduct(deviceName, productId, productGuid), "productName");
  return name.empty() ? deviceName : name;
}

bool FileAppSettings::checkRestoreSupport(const std::string& productName) {
  std::lock_guard lock(mutex_);
  const auto p = findProductByName(productName);
  if (!p.is_object() || !p.has_field("restoreSupported") || !p.at("restoreSupported").is_boolean()) return true;
  return p.at("restoreSupported").as_bool();
}

std::string FileAppSettings::getAdditionalCustomization(const std::string& productName) {
  std::lock_guard lock(mutex_);
  return member(findProductByName(productName), "additionalCustomization");
}

bool FileAppSettings::isInDeviceInfoConfig(const std::string& deviceName, int productId,
                                           const std::string& productGuid) {
  std::lock_guard lock(mutex_);
  return !findProduct(deviceName, productId, productGuid).is_null();
}

std::string FileAppSettings::toCloudConfig(const web::json::value& settings, const utility::string_t&) {
  auto out = web::json::value::array();
  if (!settings.is_array()) return out.serialize();
  std::size_t n = 0;
  for (const auto& feature : settings.as_array()) {
    if (!feature.is_object()) continue;
    auto reduced = web::json::value::object();
    for (const char* key : {"FeatureName", "FeatureValue", "LockState"}) {
      if (feature.has_field(key)) reduced[key] = feature.at(key);
    }
    out[n++] = reduced;
  }
  return out.serialize();
}

}  // namespace ulvor::ulvorlink
