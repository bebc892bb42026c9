#include "dci/common/dect_devices.h"

#include <array>

#include "dci/common/logger.h"

namespace ulvor::dci {

namespace {

// The current brand's names first, then the older brand's.
constexpr std::array<std::string_view, 7> base_families{
    "Ulvor Skarn 9400 T", "Ulvor Skarn 9400", "Ulvor Skarn 9300 T", "Ulvor Skarn 9300",
    "Drovane Skarn 9400", "Drovane Skarn 9300", "Drovane Skarn",
};

}  // namespace

std::span<const std::string_view> dect_base_families() {
    return base_families;
}

std::string make_headset_name(std::string_view base_product_name) {
    for (const auto family : base_families) {
        if (base_product_name.find(family) != std::string_view::npos) {
            return std::string(family) + " Headset";
        }
    }
    return "Unknown headset";
}

const std::vector<dect_device_t>& dect_device_table() {
    static const std::vector<dect_device_t> table{
        // The headsets and the first bases under the older brand word; the second product
        // ids of the bases add " T" to the model name, the third repeat it.
        {1, 0x00CE, "Skarn HS 10", "Drovane Skarn HS 10", component_type_e::Headset3in1Firmware},
        {2, 0x00CF, "Skarn HS 20", "Drovane Skarn HS 20", component_type_e::HeadsetKrevaFirmware},
        {3, 0x00D0, "Skarn HS 30", "Drovane Skarn HS 30", component_type_e::HeadsetKrevaFirmware},
        {0, 0x0054, "Skarn 9400", "Drovane Skarn 9400", component_type_e::BaseStationFirmware},
        {0, 0x0052, "Skarn 9300", "Drovane Skarn 9300", component_type_e::BaseStationFirmware},
        {0, 0x00B7, "Skarn 9400 T", "Ulvor Skarn 9400 T", component_type_e::BaseStationFirmware},
        {0, 0x00B8, "Skarn 9300 T", "Ulvor Skarn 9300 T", component_type_e::BaseStationFirmware},
        {0, 0x00BB, "Skarn 9400", "Ulvor Skarn 9400", component_type_e::BaseStationFirmware},
        {0, 0x00BC, "Skarn 9300", "Ulvor Skarn 9300", component_type_e::BaseStationFirmware},
    };
    return table;
}

component_type_e modic_to_component_type(std::uint8_t model_code) {
    switch (model_code) {
    case 1:
        return component_type_e::Headset3in1Firmware;
    case 2:
    case 3:
        return component_type_e::HeadsetKrevaFirmware;
    default:
        GlobalLogger::error("RtxDevice::modic_to_component_type: unknown modic code ({}), continue with rtx default "
                            "headset component",
                            model_code);
        return component_type_e::HeadsetFirmware;
    }
}

std::uint16_t modic_to_pid(std::uint8_t model_code) {
    for (const auto& row : dect_device_table()) {
        if (row.model_code == model_code) {
            return row.product_id;
        }
    }
    GlobalLogger::critical("RtxDevice::modic_to_pid: unknown modic code ({})", model_code);
    return 0;
}

std::string modic_to_product_name(std::uint8_t model_code) {
    for (const auto& row : dect_device_table()) {
        if (row.model_code == model_code) {
            return row.product_name;
        }
    }
    GlobalLogger::error("RtxDevice::modic_to_product_name: unknown modic code ({}), continue with empty headset "
                        "friendly name",
                        model_code);
    return {};
}

std::uint16_t partial_name_to_pid(std::string_view name) {
    for (const auto& row : dect_device_table()) {
        if (name.size() < row.short_name.size()) {
            continue;
        }
        if (row.short_name.empty() || name.find(row.short_name) != std::string_view::npos) {
            return row.product_id;
        }
    }
    GlobalLogger::error("partial_name_to_pid: unknown name {}", name);
    return 0;
}

component_type_e pid_to_component_type(std::uint16_t product_id) {
    for (const auto& row : dect_device_table()) {
        if (row.product_id == product_id) {
            return row.component_type;
        }
    }
    GlobalLogger::error("pid_to_component_type: unknown pid ({})", product_id);
    return component_type_e::Unknown;
}

}  // namespace ulvor::dci
