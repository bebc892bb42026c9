#pragma once
// The defaults the agent ships for the products its device library serves, made from the
// product catalogue: the application settings' product rows (each served product id, a
// family's recovery twins included, with its name, display name, product key, setting
// keys and whether it keeps the user's preferences) and feature sections (each setting's
// value keys, its default and what the UI shows of it; the settings kept as the user's
// preferences), and the products whose firmware the agent downloads. Pure functions of
// constant data; any thread may call them.
#include <cpprest/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dci/agent/product_catalogue.h"
#include "dci/common/feature_description.h"

namespace ulvor::ulvorlink {

// The product ids of a row: its own ids and those ids' recovery twins that its family serves.
std::vector<std::uint16_t> servedProductIds(const catalogue_row_t& row);

// The USB vendor id of a family's products.
std::uint16_t familyVendorId(product_family_e family);

// Whether the device library serves the product id under the family.
bool familyServesProductId(product_family_e family, std::uint16_t productId);

// The setting keys a family's devices offer, one for each feature id, in feature-id order.
std::vector<std::string> familySettingKeys(product_family_e family);

// The value keys a setting offers, in value order.
std::vector<std::string> settingValueKeys(const std::string& settingKey);

// The feature records a family's devices are described by: every setting a device of the
// family can report, with the values it can report.
std::vector<dci::feature_description_t> familyFeatureRecords(product_family_e family);

// "products": one row for each served product id, and the agent's call-control settings row.
web::json::value defaultProductRows();

// {"featureOptions", "featureDefaults", "featureDetails"} of every family's setting keys and
// of the call-control settings, and "userPreferenceFeatures": those of them kept as the
// user's preferences (every setting but the actions, the button locks of actions, the
// Bluetooth name and the charging boost).
web::json::value defaultFeatureSections();

// The product keys of the rows whose firmware the library updates.
std::vector<std::string> defaultFirmwareProducts();

}  // namespace ulvor::ulvorlink
