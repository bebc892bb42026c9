// The product table's device and feature data, as the device bridge reads it.
#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "ProductIndex.h"
#include "platform/appsettings/FileAppSettings.h"

namespace ulvor::ulvorlink {
namespace {

// Answers questions about devices and features from JSON product rows and feature sections,
// reading a missing or wrongly typed member as empty instead of letting the JSON library throw.
// The public lookups take mutex_, find a row with findProduct or findProductByKey, or a section
// with featureSection, and read it through text and texts before the lock is released. When
// nothing usable is found, the naming methods keep the name the caller gave. findProductByKey
// takes no lock itself, so its callers here already hold mutex_.
std::string text(const web::json::value& object, const char* key) {
  if (!object.is_object() || !object.has_field(key) || !object.at(key).is_string()) return {};
  return object.at(key).as_string();
}

// Entries that are not strings are skipped, so the result can be shorter than the list:
// ["A",3,"B"] gives A and B.
std::vector<std::string> texts(const web::json::value& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& v : list.as_array()) {
    if (v.is_string()) out.push_back(v.as_string());
  }
  return out;
}

// A dotted version's numbers; none when a part is not a number.
std::optional<std::vector<long>> versionNumbers(const std::string& version) {
  std::vector<long> numbers;
  std::size_t start = 0;
  while (true) {
    const auto dot = version.find('.', start);
    const auto end = dot == std::string::npos ? version.size() : dot;
    long n = 0;
    const auto [at, ec] = std::from_chars(version.data() + start, version.data() + end, n);
    // Both tests are needed. from_chars reports an error for an empty part, as in "2." or "", and
    // for a number too large for long, but for "10b" it succeeds and merely stops before the b.
    if (ec != std::errc() || at != version.data() + end) return std::nullopt;
    numbers.push_back(n);
    if (dot == std::string::npos) return numbers;
    start = dot + 1;
  }
}

// Whether the firmware is the minimum version or later, part by part (a missing part
// counts as 0); a firmware that does not read as a version is not.
bool atLeast(const std::string& firmware, const std::string& minimum) {
  const auto have = versionNumbers(firmware);
  const auto need = versionNumbers(minimum);
  // An unreadable minimum also answers no, since there is nothing to compare with.
  if (!have || !need) return false;
  for (std::size_t i = 0; i < std::max(have->size(), need->size()); ++i) {
    const long a = i < have->size() ? (*have)[i] : 0;
    const long b = i < need->size() ? (*need)[i] : 0;
    // The first part that differs decides, as a number: 2.10.0 against 2.1.0 ends at 10 > 1.
    if (a != b) return a > b;
  }
  return true;
}

}  // namespace

// The reference comes from the index, so a caller must hold mutex_ until it has finished reading
// the row.
const web::json::value& FileAppSettings::findProductByKey(const std::string& productKey) const {
  return productIndex().byKey(productKey);
}

// name is both a search key and the result. It is replaced only when the row has a package name,
// so an unknown product leaves it as it was.
void FileAppSettings::resolveProductName(int productId, std::string& name, const std::string&,
                                         const std::string& productGuid) {
  std::lock_guard lock(mutex_);
  const auto& p = findProduct(name, productId, productGuid);
  const auto packageName = text(p, "packageProductName");
  if (!packageName.empty()) name = packageName;
}

std::string FileAppSettings::getVoicePromptFilePrefix(const std::string& productName, int productId,
                                                      const std::string& productGuid) {
  std::lock_guard lock(mutex_);
  const auto prefix = text(findProduct(productName, productId, productGuid), "vpFilePrefix");
  // The fallback is the name passed in, not the row's own productName.
  return prefix.empty() ? productName : prefix;
}

std::string FileAppSettings::GetFeatureDefaultValue(const std::string& featureName) {
  std::lock_guard lock(mutex_);
  return text(*featureSection("featureDefaults"), featureName.c_str());
}

void FileAppSettings::GetDeviceName(int productId, std::string& name, const std::string&,
                                    const std::string& productGuid) {
  std::lock_guard lock(mutex_);
  const auto found = text(findProduct(name, productId, productGuid), "productName");
  if (!found.empty()) name = found;
}

// Falls back from productKey to productName, the same order by which ProductIndex keys its rows,
// so the result can be handed to GetProductFeatures or IsFeatureSupported.
std::string FileAppSettings::GetProductKey(const std::string& deviceName, int productId,
                                           const std::string& productGuid) {
  std::lock_guard lock(mutex_);
  const auto& p = findProduct(deviceName, productId, productGuid);
  auto key = text(p, "productKey");
  if (key.empty()) key = text(p, "productName");
  return key.empty() ? deviceName : key;
}

std::vector<std::string> FileAppSettings::GetFeatureOptions(const std::string& featureName) {
  std::lock_guard lock(mutex_);
  const auto options = featureSection("featureOptions");
  if (!options->is_object() || !options->has_field(featureName)) return {};
  return texts(options->at(featureName));
}

namespace {
// The members of a feature record that say how the UI shows the feature.
constexpr const char* kPresentationKeys[] = {
    "FeatureGroupName",    "FeatureGroupOrder", "FeatureOrder",          "ControlType",
    "FeatureDescription",  "MenuType",          "IsWarningRequired",     "IsRebootRequired",
    "WarningCustomMessage", "SubFeatureGroupName", "SubFeatureOrder",    "SubFeatureControlType",
    "SubFeatureDescription",
};

// Null, "" and [] count as lacking just like an absent member, while false and 0 count as present.
bool lacks(const web::json::value& record, const char* key) {
  if (!record.has_field(key)) return true;
  const auto& v = record.at(key);
  return v.is_null() || (v.is_string() && v.as_string().empty()) || (v.is_array() && v.size() == 0);
}
}  // namespace

// Fills gaps only, so what the device reported wins. FeatureName and FeatureValue are not among
// the presentation keys, so the details can never replace them.
void FileAppSettings::CompleteConfiguration(web::json::value& configuration) {
  const auto name = text(configuration, "FeatureName");
  // A value that is not an object also ends here, since text gives "" for it; the assignments
  // below therefore only meet an object.
  if (name.empty()) return;
  std::lock_guard lock(mutex_);
  const auto allDetails = featureSection("featureDetails");
  if (allDetails->is_object() && allDetails->has_field(name)) {
    const auto& details = allDetails->at(name);
    for (const auto* key : kPresentationKeys) {
      if (lacks(configuration, key) && details.has_field(key) && details.at(key).is_string()) {
        configuration[key] = details.at(key);
      }
    }
  }
  const auto allOptions = featureSection("featureOptions");
  if (lacks(configuration, "Options") && allOptions->is_object() && allOptions->has_field(name)) {
    const auto options = texts(allOptions->at(name));
    // With no usable option the record stays without "Options" instead of gaining an empty list.
    if (!options.empty()) {
      auto list = web::json::value::array(options.size());
      for (std::size_t i = 0; i < options.size(); ++i) list[i] = web::json::value::string(options[i]);
      configuration["Options"] = list;
    }
  }
}

std::vector<std::string> FileAppSettings::GetProductFeatures(const std::string& productKey) {
  std::lock_guard lock(mutex_);
  const auto& p = findProductByKey(productKey);
  if (!p.is_object() || !p.has_field("features")) return {};
  return texts(p.at("features"));
}

// The product must list the feature first; only then does a minimum matter. Without a minimum even
// an empty firmware version is accepted.
bool FileAppSettings::IsFeatureSupported(const std::string& productKey, const std::string& featureName,
                                         const std::string& firmwareVersion) {
  std::lock_guard lock(mutex_);
  const auto& p = findProductByKey(productKey);
  if (!p.is_object() || !p.has_field("features")) return false;
  bool listed = false;
  for (const auto& f : texts(p.at("features"))) listed = listed || f == featureName;
  if (!listed) return false;
  if (!p.has_field("featureMinFirmware")) return true;
  const auto minimum = text(p.at("featureMinFirmware"), featureName.c_str());
  if (minimum.empty()) return true;
  // With a minimum set, an unknown firmware is refused. The plain equality below comes before the
  // numeric comparison, so a minimum that is not numeric still matches the identical text.
  if (firmwareVersion.empty()) return false;
  // Supported from the minimum on: the firmware is the minimum or greater.
  return firmwareVersion == minimum || atLeast(firmwareVersion, minimum);
}

}  // namespace ulvor::ulvorlink
