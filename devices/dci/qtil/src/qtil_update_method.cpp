#include "dci/qtil/qtil_update_method.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "dci/common/errors.h"
#include "dci/common/logger.h"

namespace ulvor::dci {

bool is_voice_prompt_type(component_type_e type) {
    return std::find(std::begin(voice_prompt_types), std::end(voice_prompt_types), type) != std::end(voice_prompt_types);
}

std::uint16_t compatibility_method_code(update_method_e method) {
    switch (method) {
    case update_method_e::HIDDFU:
        return 3;
    case update_method_e::Application:
        return 2;
    case update_method_e::LegacyDFU:
        return 1;
    case update_method_e::OTAU:
        return 4;
    default:
        return 0;
    }
}

update_method_e choose_update_method(const update_support_t& support, bool usb, bool need_vp,
                                     fw_update_value_e background) {
    if (background == fw_update_value_e::Undefined) {
        background = fw_update_value_e::AutomaticBackgroundUpdate;
    }
    const bool need_otau = background == fw_update_value_e::PerformBackgroundUpdate || !usb || need_vp;
    if (support.hid_dfu == supported && !need_otau) {
        GlobalLogger::info("QtilFirmwareUpdate::choose_upgrade_method: HIDDFU is supported, and OTA not needed, using it");
        return update_method_e::HIDDFU;
    }
    if (support.application == supported && !need_otau) {
        GlobalLogger::info("QtilFirmwareUpdate::choose_upgrade_method: Application update is supported, and OTA update "
                           "not requested, using it");
        return update_method_e::Application;
    }
    if (support.legacy_dfu == supported && !need_otau) {
        GlobalLogger::info("QtilFirmwareUpdate::choose_upgrade_method: LegacyDFU is supported");
        return update_method_e::LegacyDFU;
    }
    if (support.otau == supported && background != fw_update_value_e::PerformRegularUpdate) {
        GlobalLogger::info("QtilFirmwareUpdate::choose_upgrade_method: OTAU is supported, and regular update not "
                           "requested, using OTAU");
        return update_method_e::OTAU;
    }
    GlobalLogger::error("QtilFirmwareUpdate::choose_upgrade_method: Selected update method not supported by device right "
                        "now: need_otau: {}, need_vp: {}, background: {}",
                        need_otau, need_vp, static_cast<std::int32_t>(background));
    throw dci_exception(result_e::InvalidFirmwareUpdateMethod,
                        "Selected firmware update method is not supported by device right now");
}

update_method_e adjust_update_method(const update_support_t& support, bool usb, std::uint16_t required) {
    if (required == 3 && (support.application == supported || support.application_reported == supported)) {
        if (usb) {
            return update_method_e::Application;
        }
        GlobalLogger::error("QtilFirmwareUpdate::adjust_update_method: firmware requires HID_BIN but device is not "
                            "connected over USB");
        throw dci_exception(result_e::FirmwareUpdateRequiresPlugIn, "Firmware update requires USB connection");
    }
    if (required == 4 && support.otau == supported) {
        return update_method_e::OTAU;
    }
    const auto text = fmt::format("QtilFirmwareUpdate::adjust_update_method: firmware requires {} but it is not supported",
                                  required);
    GlobalLogger::error("{}", text);
    throw dci_exception(result_e::InvalidFirmwareUpdateMethod, text);
}

bool image_is_encrypted(std::span<const std::uint8_t> image) {
    static constexpr char mark[] = "Imag";
    return image.size() < encryption_check_size ||
           std::memcmp(image.data() + encryption_mark_offset, mark, 4) != 0;
}

}  // namespace ulvor::dci
