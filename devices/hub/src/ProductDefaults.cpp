#include "DeviceHub/ProductDefaults.h"

#include <algorithm>
#include <set>
#include <span>

#include "dci/agent/feature_key_tables.h"
#include "dci/camera/camera_features.h"
#include "dci/common/product_ids.h"
#include "dci/conexant/cxnt_feature_tables.h"
#include "dci/qtil/qtil_capability_table.h"
#include "dci/rtx/rtx_product_support.h"
#include "dci/trennic/trennic_base_tables.h"
#include "dci/trennic/trennic_dongle_features.h"

namespace ulvor::ulvorlink {
namespace {

using web::json::value;

std::vector<std::span<const std::uint16_t>> familyLists(product_family_e family) {
  switch (family) {
    case product_family_e::Qtil: return {dci::qtil_product_ids};
    case product_family_e::Rtx: return {dci::rtx_product_ids};
    case product_family_e::Trennic: return {dci::trennic_base_product_ids};
    case product_family_e::Conexant:
      return {dci::cxnt_product_ids, std::span<const std::uint16_t>(&dci::conexant_recovery_product_id, 1)};
    case product_family_e::Zoltrik:
      return {dci::zoltrik_product_ids_1, dci::zoltrik_product_ids_2, dci::zoltrik_product_ids_3};
    case product_family_e::Quelb: return {dci::quelb_product_ids};
    case product_family_e::Xandrel: return {dci::xandrel_product_ids};
    case product_family_e::Ykush: return {dci::ykush_product_ids};
  }
  return {};
}

const family_key_dialect_t& dialectOf(product_family_e family) {
  for (const auto& d : FamilyKeyDialects) {
    if (d.family == family) return d;
  }
  return FamilyKeyDialects.front();
}

bool endsWith(std::string_view text, std::string_view ending) {
  return !ending.empty() && text.size() > ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// The ending of a key among every family's endings (the longest that fits); empty for a
// generic key.
std::string_view endingOf(std::string_view key) {
  std::string_view best;
  for (const auto& d : FamilyKeyDialects) {
    for (const auto ending : d.endings) {
      if (endsWith(key, ending) && ending.size() > best.size()) best = ending;
    }
  }
  return best;
}

// The first key of the code in the table whose ending is the one asked for.
template <std::size_t N>
std::string_view keyOfCode(const std::array<key_row_t, N>& table, std::int32_t code, std::string_view ending) {
  for (const auto& row : table) {
    if (row.code == code && endingOf(row.key) == ending) return row.key;
  }
  return {};
}

// Feature ids whose settings are not kept as a user's preference: actions on the device or
// its pairing list (pairing mode, clearing the list, the resets), the locks of the buttons
// that do them, the device's Bluetooth name and the charging boost, which a saved set never
// carries.
constexpr std::int32_t kNotPreferenceFeatures[] = {0x0120, 0x0130, 0x0380, 0x0390, 0x0590, 0x08A0, 0x30C0, 0x8160};

bool isPreferenceFeature(const std::string& key) {
  const auto code = feature_code_of_key(key);
  return std::find(std::begin(kNotPreferenceFeatures), std::end(kNotPreferenceFeatures), code) ==
         std::end(kNotPreferenceFeatures);
}

// The ending of the call-control settings' keys, as a description shows it.
constexpr std::string_view kCallControlEnding = " PLMX";

// "Audio_Limiter_Lomvast" reads "Audio Limiter".
std::string describe(std::string_view key) {
  std::string text(key.substr(0, key.size() - endingOf(key).size()));
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

}  // namespace

std::uint16_t familyVendorId(product_family_e family) {
  return family == product_family_e::Ykush ? dci::ykush_vendor_id : dci::ulvor_vendor_id;
}

bool familyServesProductId(product_family_e family, std::uint16_t productId) {
  for (const auto list : familyLists(family)) {
    if (dci::contains_product_id(list, productId)) return true;
  }
  return false;
}

std::vector<std::uint16_t> servedProductIds(const catalogue_row_t& row) {
  std::vector<std::uint16_t> ids;
  for (const auto id : row.product_ids) {
    if (id == 0) break;
    ids.push_back(id);
  }
  if (familyVendorId(row.family) != dci::ulvor_vendor_id) return ids;
  const auto own = ids.size();
  for (std::size_t i = 0; i < own; ++i) {
    const auto twin = static_cast<std::uint16_t>(ids[i] | dci::recovery_product_id_bit);
    if (twin != ids[i] && familyServesProductId(row.family, twin)) ids.push_back(twin);
  }
  return ids;
}

std::vector<std::string> familySettingKeys(product_family_e family) {
  const auto& dialect = dialectOf(family);
  std::vector<std::string> keys;
  std::set<std::int32_t> codes;
  for (const auto& row : FeatureKeyTable) codes.insert(row.code);
  for (const auto code : codes) {
    std::string_view chosen;
    for (const auto ending : dialect.endings) {
      if (ending.empty()) continue;
      chosen = keyOfCode(FeatureKeyTable, code, ending);
      if (!chosen.empty()) break;
    }
    if (chosen.empty() && code >= dialect.generic_from && code <= dialect.generic_to) {
      chosen = keyOfCode(FeatureKeyTable, code, {});
    }
    if (!chosen.empty()) keys.emplace_back(chosen);
  }
  return keys;
}

namespace {
template <class R>
std::vector<dci::feature_description_t> descriptionsOf(const std::vector<R>& records) {
  std::vector<dci::feature_description_t> out;
  for (const auto& r : records) out.push_back(dci::description_of(r));
  return out;
}

// Whether a device of the family reports the value for the feature.
bool familyReports(const family_key_dialect_t& family, std::int32_t featureCode, std::int32_t valueCode) {
  for (const auto& record : familyFeatureRecords(family.family)) {
    if (static_cast<std::int32_t>(record.feature) != featureCode) continue;
    for (const auto v : record.values)
      if (static_cast<std::int32_t>(v) == valueCode) return true;
  }
  return false;
}
}  // namespace

std::vector<dci::feature_description_t> familyFeatureRecords(product_family_e family) {
  switch (family) {
    case product_family_e::Qtil: return descriptionsOf(dci::qtil_feature_records());
    case product_family_e::Rtx: return descriptionsOf(dci::rtx_feature_records());
    case product_family_e::Trennic: {
      auto records = dci::trennic_base_feature_records();
      for (const auto& row : dci::trennic_dongle_feature_table())
        for (const auto& r : row.features) records.push_back(r.description);
      return records;
    }
    case product_family_e::Conexant: return dci::cxnt_feature_records();
    case product_family_e::Zoltrik: return descriptionsOf(dci::zoltrik_feature_records());
    case product_family_e::Xandrel: return {dci::reset_all_settings_feature()};
    case product_family_e::Quelb:
    case product_family_e::Ykush: return {};
  }
  return {};
}

// A value of a setting is named by its key of the setting's own ending. A value the table
// has no such key for, but which the setting's family reports, is named by a key of one of
// the family's other endings, else by its generic key (a value such as "WideBand" or
// "SOFTPHONE_AVAILABLE" has no other name). A generic setting takes generic value keys only.
std::vector<std::string> settingValueKeys(const std::string& settingKey) {
  const auto code = feature_code_of_key(settingKey);
  std::vector<std::string> values;
  if (code == 0) return values;
  const auto ending = endingOf(settingKey);
  const family_key_dialect_t* family = nullptr;
  for (const auto& d : FamilyKeyDialects) {
    if (!ending.empty() && std::find(d.endings.begin(), d.endings.end(), ending) != d.endings.end()) family = &d;
  }
  std::set<std::int32_t> valueCodes;
  for (const auto& row : FeatureValueKeyTable) {
    if (row.code > code && row.code < code + 0x10) valueCodes.insert(row.code);
  }
  for (const auto valueCode : valueCodes) {
    auto key = keyOfCode(FeatureValueKeyTable, valueCode, ending);
    if (key.empty() && family && familyReports(*family, code, valueCode)) {
      for (const auto other : family->endings) {
        if (other.empty() || other == ending) continue;
        key = keyOfCode(FeatureValueKeyTable, valueCode, other);
        if (!key.empty()) break;
      }
      if (key.empty()) key = keyOfCode(FeatureValueKeyTable, valueCode, {});
    }
    if (!key.empty()) values.emplace_back(key);
  }
  return values;
}

value defaultProductRows() {
  auto rows = value::array();
  std::size_t n = 0;
  for (const auto& product : ProductCatalogue) {
    const auto keys = familySettingKeys(product.family);
    auto features = value::array(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) features[i] = value::string(keys[i]);
    for (const auto id : servedProductIds(product)) {
      auto row = value::object();
      row["productId"] = value::number(static_cast<int>(id));
      row["productName"] = value::string(std::string(product.model));
      row["displayName"] = value::string(std::string(product.display_name));
      row["productKey"] = value::string(std::string(product.product_key));
      row["features"] = features;
      // A product with settings keeps the user's own choices of them.
      row["userPreferences"] = value::boolean(!keys.empty());
      rows[n++] = std::move(row);
    }
  }
  const auto& own = CallControlSettingsRow;
  auto features = value::array(own.settings.size());
  for (std::size_t i = 0; i < own.settings.size(); ++i) features[i] = value::string(std::string(own.settings[i].key));
  auto row = value::object();
  row["productName"] = value::string(std::string(own.model));
  row["displayName"] = value::string(std::string(own.display_name));
  row["productKey"] = value::string(std::string(own.product_key));
  row["features"] = features;
  rows[n++] = std::move(row);
  return rows;
}

value defaultFeatureSections() {
  auto options = value::object();
  auto defaults = value::object();
  auto details = value::object();
  auto preferences = value::array();
  std::size_t preferred = 0;
  std::set<std::string> seen;
  for (const auto& dialect : FamilyKeyDialects) {
    int order = 0;
    for (const auto& key : familySettingKeys(dialect.family)) {
      ++order;
      if (!seen.insert(key).second) continue;
      if (isPreferenceFeature(key)) preferences[preferred++] = value::string(key);
      const auto values = settingValueKeys(key);
      if (!values.empty()) {
        auto list = value::array(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) list[i] = value::string(values[i]);
        options[key] = list;
        defaults[key] = value::string(values.front());
      }
      auto detail = value::object();
      detail["FeatureDescription"] = value::string(describe(key));
      detail["FeatureOrder"] = value::string(std::to_string(order));
      details[key] = detail;
    }
  }
  int order = 0;
  for (const auto& setting : CallControlSettingsRow.settings) {
    const std::string key(setting.key);
    ++order;
    auto list = value::array();
    std::size_t n = 0;
    for (const auto option : setting.options) {
      if (!option.empty()) list[n++] = value::string(std::string(option));
    }
    if (n > 0) options[key] = list;
    defaults[key] = value::string(std::string(setting.default_value));
    auto detail = value::object();
    auto description = describe(setting.key);
    if (description.ends_with(kCallControlEnding)) description.resize(description.size() - kCallControlEnding.size());
    detail["FeatureDescription"] = value::string(description);
    detail["FeatureOrder"] = value::string(std::to_string(order));
    details[key] = detail;
  }
  auto sections = value::object();
  sections["featureOptions"] = options;
  sections["featureDefaults"] = defaults;
  sections["featureDetails"] = details;
  sections["userPreferenceFeatures"] = preferences;
  return sections;
}

std::vector<std::string> defaultFirmwareProducts() {
  std::vector<std::string> products;
  for (const auto& product : ProductCatalogue) {
    if (product.firmware_update) products.emplace_back(product.product_key);
  }
  return products;
}

}  // namespace ulvor::ulvorlink
