#include "dci/common/dect_devices.h"

#include <array>

#include "dci/common/logger.h"

namespace ulvor::dci {

namespace {

constexpr std::array<std::string_view, 7> base_families{
    "Skarn Pro 9400", "Skarn Pro", "Skarn 9300", "Velde 40", "Velde", "Tindra 6", "Tindra",
};

}  // namespace

std::span<const std::string_view> dect_base_families() {
    return base_families;
}

std::string dect_headset_name_from_base(std::string_view base_product_name) {
    for (const auto family : base_families) {
        if (base_product_name.find(family) != std::string_view::npos) {
            return std::string(family) + " Headset";
        }
    }
    return "Unknown headset";
}

const std::vector<dect_device_t>& dect_device_table() {
    static const std::vector<dect_device_t> table{
        {1, 0x00CE, "Skarn HS 10", "Ulvor Skarn HS 10", component_type_e::Headset3in1Firmware},
        {2, 0x00CF, "Skarn HS 20", "Ulvor Skarn HS 20", component_type_e::HeadsetKrevaFirmware},
        {3, 0x00D0, "Skarn HS 30", "Ulvor Skarn HS 30", component_type_e::HeadsetKrevaFirmware},
        {0, 0x0054, "Skarn Pro 9400", "Ulvor Skarn Pro 9400 Base", component_type_e::BaseStationFirmware},
        {0, 0x0052, "Skarn 9300", "Ulvor Skarn 9300 Base", component_type_e::BaseStationFirmware},
        {0, 0x00B7, "Velde 40 Mono", "Ulvor Velde 40 Mono Base", component_type_e::BaseStationFirmware},
        {0, 0x00B8, "Velde 40 Duo", "Ulvor Velde 40 Duo Base", component_type_e::BaseStationFirmware},
        {0, 0x00BB, "Tindra 6 Mono", "Ulvor Tindra 6 Mono Base", component_type_e::BaseStationFirmware},
        {0, 0x00BC, "Tindra 6 Duo", "Ulvor Tindra 6 Duo Base", component_type_e::BaseStationFirmware},
    };
    return table;
}

std::uint16_t dect_product_id_of_model(std::uint8_t model_code) {
    for (const auto& row : dect_device_table()) {
        if (row.model_code == model_code) {
            return row.product_id;
        }
    }
    GlobalLogger::warning("dect_product_id_of_model: unknown DECT model code {}", model_code);
    return 0;
}

std::string dect_product_name_of_model(std::uint8_t model_code) {
    for (const auto& row : dect_device_table()) {
        if (row.model_code == model_code) {
            return row.product_name;
        }
    }
    GlobalLogger::warning("dect_product_name_of_model: unknown DECT model code {}, the headset continues with an "
                          "empty friendly name",
                          model_code);
    return {};
}

std::uint16_t partial_name_to_pid(std::string_view name) {
    for (const auto& row : dect_device_table()) {
        if (name.find(row.short_name) != std::string_view::npos) {
            return row.product_id;
        }
    }
    GlobalLogger::info("partial_name_to_pid: unknown name {}", name);
    return 0;
}

component_type_e pid_to_component_type(std::uint16_t product_id) {
    for (const auto& row : dect_device_table()) {
        if (row.product_id == product_id) {
            return row.component_type;
        }
    }
    GlobalLogger::info("pid_to_component_type: unknown pid ({})", product_id);
    return component_type_e::Unknown;
}

}  // namespace ulvor::dci
