/*
 * Loads the settings file into one JSON object and answers lookups from it, falling back to
 * program-wide defaults section by section. A reload replaces the object only after a successful
 * parse or when the file is missing, and drops the product index, which the next product lookup
 * builds again. Device lookups go through that index, by GUID, id or name, and hand out references
 * into its rows, so the instance's mutex must be held until the value is copied out. The defaults
 * are shared by all instances under a second mutex, taken after the instance's own and never
 * before it.
 */
#include "platform/appsettings/FileAppSettings.h"

#include <deque>

#include "ProductIndex.h"
#include "platform/folders/known_folders.h"
#include "platform/savefile/kept_notices.h"
#include "platform/savefile/read_file.h"

namespace ulvor::ulvorlink {
namespace {

struct DefaultValue {
  const char* key;
  const char* value;
};
// Consulted by getValue only after the file's "values" gave no text for the key.
constexpr DefaultValue kDefaults[] = {
    {"SRV_AGENTCORESERVICE_IP", kDefaultAgentServiceIp},
    {"SRV_AGENTCORESERVICE_PORT", kDefaultAgentServicePort},
    {"TALV_IP", kDefaultTalvIp},
    {"TALV_PORT", kDefaultTalvPort},
};

// A missing key, a value that is not text and an object that is no object all give the empty
// string, so callers cannot tell them from an empty text.
std::string member(const web::json::value& object, const char* key) {
  if (!object.is_object() || !object.has_field(key) || !object.at(key).is_string()) return {};
  return object.at(key).as_string();
}

// Guards the default rows, their generation counter and the default feature sections alike.
std::mutex& defaultProductsMutex() {
  static std::mutex mutex;
  return mutex;
}

// Shared with the index built from them, so the rows are held once.
std::shared_ptr<const web::json::value>& defaultProducts() {
  static std::shared_ptr<const web::json::value> products =
      std::make_shared<const web::json::value>(web::json::value::null());
  return products;
}

// Counts the changes of the default products, so an index of them knows when it is stale.
std::uint64_t& defaultProductsGeneration() {
  static std::uint64_t generation = 0;
  return generation;
}

// One static null, so lookups that return a reference have something lasting to refer to when
// nothing matches.
const web::json::value& noValue() {
  static const web::json::value none = web::json::value::null();
  return none;
}

// Held by pointer so a reader keeps the sections it found while the program names new ones.
std::shared_ptr<const web::json::value>& defaultFeatureData() {
  static std::shared_ptr<const web::json::value> sections =
      std::make_shared<const web::json::value>(web::json::value::object());
  return sections;
}

}  // namespace

void FileAppSettings::ignoreFile(const std::string& cause) {
  // A file that stays damaged in the same way is told once, however often it is reloaded. A good
  // or missing file clears lastError_, so the same damage afterwards is told again.
  if (cause == lastError_) return;
  lastError_ = cause;
  platform::savefile::tellKeptFileNotice(cause + "; " +
                                         (data_.size() == 0 ? "the shipped settings hold" : "the settings read before hold"));
}

void FileAppSettings::setDefaultFeatureData(web::json::value sections) {
  // Anything but an object becomes an empty one, so featureSection finds no section in it and
  // answers null.
  auto replacement =
      std::make_shared<const web::json::value>(sections.is_object() ? std::move(sections) : web::json::value::object());
  std::lock_guard lock(defaultProductsMutex());
  defaultFeatureData() = std::move(replacement);
}

// The result is an aliasing pointer with one of three lifetimes: into data_ without owning it,
// into the defaults while sharing their ownership, or to the static null. A section of the wrong
// kind in the file, such as a list where an object is wanted, counts as absent and lets the
// default through.
std::shared_ptr<const web::json::value> FileAppSettings::featureSection(const char* key, bool list) const {
  using Section = std::shared_ptr<const web::json::value>;
  // The file's own section lives as long as the lock is held.
  const auto wanted = [key, list](const web::json::value& v) {
    return v.has_field(key) && (list ? v.at(key).is_array() : v.at(key).is_object());
  };
  if (wanted(data_)) return Section(Section(), &data_.at(key));
  Section defaults;
  {
    std::lock_guard lock(defaultProductsMutex());
    // Only the pointer is copied under the lock. The sections themselves are const, so they can be
    // searched after it is released.
    defaults = defaultFeatureData();
  }
  if (wanted(*defaults)) {
    const auto* section = &defaults->at(key);
    // Shares ownership of the whole defaults object while pointing at one member, so
    // setDefaultFeatureData may replace the defaults without invalidating this section.
    return Section(std::move(defaults), section);
  }
  return Section(Section(), &noValue());
}

void FileAppSettings::setDefaultProducts(web::json::value products) {
  std::lock_guard lock(defaultProductsMutex());
  defaultProducts() =
      std::make_shared<const web::json::value>(products.is_array() ? std::move(products) : web::json::value::null());
  // Raised under the same lock as the swap, so productIndex always pairs rows with their own
  // generation.
  ++defaultProductsGeneration();
}

// Maps each lookup value to a row number. try_emplace keeps the first entry, so of two rows with
// the same GUID, id, name or key the earlier one answers. Rows that are no array, such as the null
// default, leave the lookups empty.
FileAppSettings::ProductIndex::ProductIndex(std::shared_ptr<const web::json::value> productRows, bool fileRows,
                                           std::uint64_t defaultsGeneration)
    : fromFile(fileRows), generation(defaultsGeneration), rows(std::move(productRows)) {
  if (!rows->is_array()) return;
  const auto& list = rows->as_array();
  std::size_t i = 0;
  for (auto p = list.begin(); p != list.end(); ++p, ++i) {
    const auto guid = member(*p, "productGuid");
    if (!guid.empty()) guids.try_emplace(guid, i);
    if (p->is_object() && p->has_field("productId") && p->at("productId").is_integer()) {
      ids.try_emplace(p->at("productId").as_integer(), i);
    }
    const auto name = member(*p, "productName");
    names.try_emplace(name, i);
    const auto key = member(*p, "productKey");
    // A row without a key is listed under its name: if row 0 is named "H1" with no key and row 1
    // has the key "H1", "H1" finds row 0.
    keys.try_emplace(key.empty() ? name : key, i);
    if (p->is_object() && p->has_field("features") && p->at("features").is_array()) {
      for (const auto& f : p->at("features").as_array()) {
        // The features of all rows go into one set, which tells whether some product has a feature
        // but not which.
        if (f.is_string()) features.insert(f.as_string());
      }
    }
  }
}

const web::json::value& FileAppSettings::ProductIndex::row(const std::unordered_map<std::string, std::size_t>& map,
                                                          const std::string& key) const {
  const auto found = map.find(key);
  return found == map.end() ? noValue() : rows->as_array().at(found->second);
}

const web::json::value& FileAppSettings::ProductIndex::byId(int productId) const {
  const auto found = ids.find(productId);
  return found == ids.end() ? noValue() : rows->as_array().at(found->second);
}

// The caller holds mutex_, which also protects the cached index; the returned reference lasts
// until a reload or rebuild replaces it. An empty "products" list in the file still counts as the
// file's and hides the default rows.
const FileAppSettings::ProductIndex& FileAppSettings::productIndex() const {
  if (data_.has_field("products") && data_.at("products").is_array()) {
    // A reload drops the index, so one built from the file's rows is current.
    if (!productIndex_ || !productIndex_->fromFile) {
      productIndex_ = std::make_shared<const ProductIndex>(
          std::make_shared<const web::json::value>(data_.at("products")), true, 0);
    }
    return *productIndex_;
  }
  std::lock_guard lock(defaultProductsMutex());
  const auto generation = defaultProductsGeneration();
  // An index built at generation 1 is replaced at the first lookup after setDefaultProducts raises
  // the counter to 2. The default rows are shared with the index, while the file's rows above are
  // copied.
  if (!productIndex_ || productIndex_->fromFile || productIndex_->generation != generation) {
    productIndex_ = std::make_shared<const ProductIndex>(defaultProducts(), false, generation);
  }
  return *productIndex_;
}

FileAppSettings::FileAppSettings()
    : FileAppSettings(platform::folders::agentDataFolder()) {}

FileAppSettings::FileAppSettings(std::filesystem::path folder) : file_(std::move(folder) / "appsettings.json") {
  // Locks mutex_ itself, so the constructor may take the lock only after this call: std::mutex is
  // not recursive.
  reloadSettingsData();
  // The product index is built with the settings, not on the first device's way to the list.
  std::lock_guard lock(mutex_);
  productIndex();
}

void FileAppSettings::reloadSettingsData() {
  namespace sf = platform::savefile;
  std::lock_guard lock(mutex_);
  const auto file = sf::readKeptFile(file_, kAppSettingsFileLimit);
  if (file.outcome == sf::KeptFile::Outcome::Missing) {
    // A missing file is a valid state, unlike an unreadable one: earlier contents are dropped and
    // the defaults take over.
    data_ = web::json::value::object();
    productIndex_.reset();
    lastError_.clear();
    return;
  }
  if (!file.read()) return ignoreFile(sf::whyNotRead(file_, file));
  try {
    // Parsed into a local first, so a parse error or a non-object leaves data_ and its index
    // untouched. A file overwritten with [1] keeps the earlier settings in force.
    auto value = web::json::value::parse(file.content);
    if (!value.is_object()) return ignoreFile(file_.string() + " is damaged (no JSON object)");
    data_ = std::move(value);
    // Required after replacing data_: productIndex does not compare an index built from file rows
    // with the current ones and would keep serving the old products.
    productIndex_.reset();
    lastError_.clear();
  } catch (const web::json::json_exception& e) {
    ignoreFile(file_.string() + " is damaged (not valid JSON: " + e.what() + ")");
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
    // Only text counts: "TALV_PORT" given as a JSON number falls through to the built-in "41090".
    // An empty text in the file is returned as it is and suppresses the default.
    if (values.is_object() && values.has_field(key) && values.at(key).is_string()) return values.at(key).as_string();
  }
  for (const auto& d : kDefaults) {
    if (key == d.key) return d.value;
  }
  return {};
}

// An identifier that matches nothing does not end the search: with an unknown GUID, an id on row 2
// and a name on row 0, row 2 is returned. An empty GUID, id 0 and an empty name are skipped as not
// given.
const web::json::value& FileAppSettings::findProduct(const std::string& deviceName, int productId,
                                                     const std::string& productGuid) const {
  // First by GUID, then by product id, then by name: the first row that answers wins.
  const auto& index = productIndex();
  if (!productGuid.empty()) {
    const auto& p = index.byGuid(productGuid);
    if (!p.is_null()) return p;
  }
  if (productId != 0) {
    const auto& p = index.byId(productId);
    if (!p.is_null()) return p;
  }
  if (!deviceName.empty()) return index.byName(deviceName);
  return noValue();
}

const web::json::value& FileAppSettings::findProductByName(const std::string& productName) const {
  return productIndex().byName(productName);
}

std::string FileAppSettings::getDisplayName(const std::string& deviceName, int productId,
                                            const std::string& displayText, const std::string& productGuid) {
  std::lock_guard lock(mutex_);
  const auto name = member(findProduct(deviceName, productId, productGuid), "displayName");
  if (!name.empty()) return name;
  // With no catalogue name, the display text is used, and the device name only when that is empty
  // too.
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
  const auto& p = findProductByName(productName);
  // Restore counts as supported unless the row says false: an unknown product or a flag that is
  // not a boolean gives true.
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

// Works on its argument alone and so takes no lock.
std::string FileAppSettings::toCloudConfig(const web::json::value& settings, const utility::string_t&) {
  auto out = web::json::value::array();
  if (!settings.is_array()) return out.serialize();
  std::size_t n = 0;
  for (const auto& feature : settings.as_array()) {
    if (!feature.is_object()) continue;
    auto reduced = web::json::value::object();
    for (const char* key : {"FeatureName", "FeatureValue", "LockState"}) {
      // Absent keys are left out, not filled in: a record with just a name and a "ControlType" is
      // reduced to the name. Values keep their JSON type.
      if (feature.has_field(key)) reduced[key] = feature.at(key);
    }
    out[n++] = reduced;
  }
  return out.serialize();
}

}  // namespace ulvor::ulvorlink
