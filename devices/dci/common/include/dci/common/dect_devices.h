#pragma once
// The maker's DECT base stations and headsets: the base families whose names a dongle or
// base carries, and the headset and base models by DECT model code and product id.
// Constant data built once; read from any thread without a lock.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dci/common/device_enums.h"

namespace ulvor::dci {

// The base-station family names; where one name begins another, the longer stands first.
std::span<const std::string_view> dect_base_families();

// The name of a DECT headset whose base cannot report its model code: the first family
// name in the base's product name followed by " Headset"; "Unknown headset" when none.
std::string dect_headset_name_from_base(std::string_view base_product_name);

struct dect_device_t {
    // The DECT model identification code a headset reports; 0 for base stations.
    std::uint8_t model_code;
    std::uint16_t product_id;
    std::string short_name;
    std::string product_name;
    component_type_e component_type;
};

const std::vector<dect_device_t>& dect_device_table();

// The product id of a headset model code; 0 with a warning when the table lacks it.
std::uint16_t dect_product_id_of_model(std::uint8_t model_code);
// The product name of a headset model code; empty with a warning when the table lacks it.
std::string dect_product_name_of_model(std::uint8_t model_code);
// The product id of the first row whose short name occurs in the name; 0 with a log line
// when none does.
std::uint16_t partial_name_to_pid(std::string_view name);
// The firmware component type of a product id; Unknown with a log line when none.
component_type_e pid_to_component_type(std::uint16_t product_id);

}  // namespace ulvor::dci
