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
std::string make_headset_name(std::string_view base_product_name);

struct dect_device_t {
    // The DECT model identification code a headset reports; 0 for base stations.
    std::uint8_t model_code;
    std::uint16_t product_id;
    std::string short_name;
    std::string product_name;
    component_type_e component_type;
};

const std::vector<dect_device_t>& dect_device_table();

// The firmware component of a headset model code (not read from the table): the plain
// headset component, with a log line, for a code of no headset model.
component_type_e modic_to_component_type(std::uint8_t model_code);
// The product id of the first row with the model code (0 finds the first base); 0 with a
// log line when none has it.
std::uint16_t modic_to_pid(std::uint8_t model_code);
// The product name of the first row with the model code; empty with a log line when none.
std::string modic_to_product_name(std::uint8_t model_code);
// The product id of the first row whose short name occurs in the name (a row whose short
// name is longer than the name is passed over); 0 with a log line when none does.
std::uint16_t partial_name_to_pid(std::string_view name);
// The firmware component type of a product id; Unknown with a log line when none.
component_type_e pid_to_component_type(std::uint16_t product_id);

}  // namespace ulvor::dci
