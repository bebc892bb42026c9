#pragma once
// The port features of each YKUSH switchable USB hub product.

#include <cstdint>
#include <utility>
#include <vector>

#include "dci/common/feature_description.h"

namespace ulvor::dci {

const std::vector<std::pair<std::uint16_t, std::vector<feature_description_t>>>& ykush_product_features();

// The port records of a hub product; an empty list for a product the table lacks.
const std::vector<feature_description_t>& ykush_features_of(std::uint16_t product_id);

}  // namespace ulvor::dci
