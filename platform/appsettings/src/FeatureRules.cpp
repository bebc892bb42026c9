// The feature rules the agent's configuration pipeline asks about: user preferences,
// always-written features, dependent settings, the product filter of a headset's
// settings and the tenant configuration's feature records.
#include "ProductIndex.h"
#include "platform/appsettings/FileAppSettings.h"

namespace ulvor::ulvorlink {
namespace {

using web::json::value;

// Copies the strings out in list order, so the result outlives the JSON it came from. A value that
// is no array gives an empty list, and entries that are not text are dropped.
std::vector<std::string> texts(const value& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& v : list.as_array()) {
    if (v.is_string()) out.push_back(v.as_string());
  }
  return out;
}

// Every key a feature record is read with, and its value when a record lacks it.
struct FeatureKey {
  const char* name;
  const char* fallback;
};
// convertTenantConfig fills records from this table, so a key added here appears in each record it
// returns. The fallbacks are written as JSON strings.
constexpr FeatureKey kFeatureKeys[] = {
    {"FeatureName", ""},        {"FeatureValue", ""},        {"LockState", "NotLockable"},
    {"MMIlockState", "NotLockable"}, {"Preference", "Tenant"}, {"ControlType", ""},
    {"FeatureDescription", ""}, {"FeatureGroupName", ""},     {"FeatureGroupOrder", ""},
    {"FeatureOrder", ""},       {"MenuType", ""},             {"IsWarningRequired", ""},
    {"IsRebootRequired", ""},   {"SubFeatureGroupName", ""},  {"SubFeatureOrder", ""},
    {"SubFeatureControlType", ""}, {"SubFeatureDescription", ""},
};

}  // namespace

// The caller holds mutex_. The comparison is exact, case included, and a section found nowhere
// reads as an empty list.
bool FileAppSettings::listed(const char* listKey, const std::string& name) const {
  for (const auto& entry : texts(*featureSection(listKey, true))) {
    if (entry == name) return true;
  }
  return false;
}

bool FileAppSettings::isUserPreferenceFeature(const std::string& featureName) {
  std::lock_guard lock(mutex_);
  return listed("userPreferenceFeatures", featureName);
}

bool FileAppSettings::isUserPreferenceProduct(const std::string& productKey) {
  std::lock_guard lock(mutex_);
  const auto& p = findProductByKey(productKey);
  // The flag must be a JSON boolean: an unknown product, a missing flag or the text "true" all
  // count as no.
  return p.is_object() && p.has_field("userPreferences") && p.at("userPreferences").is_boolean() &&
         p.at("userPreferences").as_bool();
}

bool FileAppSettings::isAlwaysAppliedFeature(const std::string& featureName, const std::string&) {
  std::lock_guard lock(mutex_);
  return listed("alwaysAppliedFeatures", featureName);
}

std::string FileAppSettings::getDependentSetting(const std::string& featureName, const std::string&) {
  std::lock_guard lock(mutex_);
  // Keep this pointer in a local: it may be what holds the default sections alive while map refers
  // into them.
  const auto section = featureSection("dependentSettings");
  const auto& map = *section;
  if (!map.is_object() || !map.has_field(featureName) || !map.at(featureName).is_string()) return {};
  return map.at(featureName).as_string();
}

std::string FileAppSettings::filterConfigText(const value& settings, const utility::string_t& productKey) {
  if (!settings.is_array()) return {};
  std::vector<std::string> offered;
  {
    // The names are copied under the lock because the product row is valid only while it is held;
    // the filtering below then runs without blocking other callers.
    std::lock_guard lock(mutex_);
    const auto& p = findProductByKey(productKey);
    if (p.is_object() && p.has_field("features")) offered = texts(p.at("features"));
  }
  // An unknown product ends here too, and the settings pass through whole, malformed records
  // included. Otherwise, with A and B offered, the settings B, C, A come out as B, A.
  if (offered.empty()) return settings.serialize();
  auto out = value::array();
  std::size_t n = 0;
  for (const auto& feature : settings.as_array()) {
    if (!feature.is_object() || !feature.has_field("FeatureName") || !feature.at("FeatureName").is_string()) continue;
    const auto name = feature.at("FeatureName").as_string();
    for (const auto& o : offered) {
      if (o == name) {
        out[n++] = feature;
        // Stops at the first match, so a name the product lists twice does not duplicate the
        // record.
        break;
      }
    }
  }
  return out.serialize();
}

bool FileAppSettings::isManagedFeature(const std::string& featureName) {
  std::lock_guard lock(mutex_);
  return productIndex().offers(featureName);
}

value FileAppSettings::convertTenantConfig(const value& tenantConfig) {
  // Points at the caller's JSON instead of copying it. An object without "Features" stays selected
  // and fails the array test below, which gives the empty array.
  const value* list = &tenantConfig;
  if (tenantConfig.is_object() && tenantConfig.has_field("Features")) list = &tenantConfig.at("Features");
  auto out = value::array();
  if (!list->is_array()) return out;
  std::size_t n = 0;
  for (const auto& feature : list->as_array()) {
    if (!feature.is_object() || !feature.has_field("FeatureName") || !feature.at("FeatureName").is_string()) continue;
    auto full = feature;
    for (const auto& key : kFeatureKeys) {
      // Null counts as missing, but a value of another type stays as it is. A record with only a
      // name and a null "LockState" gets "NotLockable" there and "Tenant" as its "Preference";
      // keys outside the table are kept.
      if (!full.has_field(key.name) || full.at(key.name).is_null()) full[key.name] = value::string(key.fallback);
    }
    out[n++] = full;
  }
  return out;
}

}  // namespace ulvor::ulvorlink
