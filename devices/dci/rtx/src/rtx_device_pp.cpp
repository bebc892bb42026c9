#include <fmt/chrono.h>

#include "dci/common/dect_devices.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/text.h"
#include "dci/rtx/rtx_device.h"
#include "dci/rtx/rtx_settings.h"
#include "dci/rtx/rtx_versions.h"

namespace ulvor::dci {

namespace {

// How long a headset's placeholder version is given to become its real one.
constexpr std::chrono::milliseconds placeholder_version_wait{100};

}  // namespace

std::unique_ptr<RawDeviceIO> RtxDevice::create_trennic_headset_io() {
    return create_raw_interface_by_usage(rtx_trennic_headset_usage);
}

std::shared_ptr<CDevice> RtxDevice::create_rtx_device_pp() {
    component_type_e component = component_type_e::HeadsetFirmware;
    FirmwareVersion headset_version;
    std::string name;
    std::uint16_t product_id = 0;
    std::uint16_t model_code = 0;
    bool trennic = false;
    const auto protocol = get_rtx_protocol();
    result_e reason = result_e::Success;
    if (is_feature_supported(rtx_device_feature_e::HeadsetModel, reason)) {
        std::optional<std::uint8_t> modic;
        const result_e r = get_headset_model(modic);
        if (r != result_e::Success) {
            if (r != result_e::DeviceRemoved) {
                GlobalLogger::error("RtxDevice::create_rtx_device_pp: expected to be able to retrieve headset modic. "
                                    "Result: {}",
                                    r);
            }
            return {};
        }
        if (!modic) {
            return {};
        }
        model_code = *modic;
        name = modic_to_product_name(*modic);
        component = modic_to_component_type(*modic);
        product_id = modic_to_pid(*modic);
        if (!is_dongle()) {
            GlobalLogger::critical("RtxDevice::create_rtx_device_pp: did not expect RTX base to support modic (modic {}, "
                                   "PID {:#06x})",
                                   *modic, product_id);
        }
        if (const result_e v = protocol->get_trennic_master_headset_firmware_version(headset_version);
            v != result_e::Success) {
            GlobalLogger::warning("RtxDevice::create_rtx_device_pp: failed to query trennic headset firmware version, "
                                  "result: {}",
                                  v);
        }
        trennic = is_dongle() && is_fw_version_above_or_equal(rtx_identity_base_version) &&
                  headset_version.is_valid() && rtx_identity_headset_fw <= headset_version;
    } else {
        name = make_headset_name(get_product_name());
        product_id = rtx_base_headset_product_id;
        if (is_dongle()) {
            GlobalLogger::critical("RtxDevice::create_rtx_device_pp: expected DECT dongle to support modic");
        }
    }
    if (product_id == 0 || name.empty()) {
        GlobalLogger::critical("RtxDevice::create_rtx_device_pp: unable to identify headset (PID {:#06x}, name \"{}\")",
                               product_id, name);
        return {};
    }
    std::string headset_id;
    if (is_feature_supported(rtx_device_feature_e::HeadsetId, reason)) {
        if (const result_e r = protocol->get_master_headset_id(headset_id); r != result_e::Success) {
            GlobalLogger::warning("RtxDevice::create_rtx_device_pp: failed to retrieve headset id, result: {}", r);
            headset_id.clear();
        }
    } else {
        GlobalLogger::info("RtxDevice::create_rtx_device_pp: headset id is not supported, result: {}", reason);
    }
    const hardware_id_t base_id = get_hardware_id();
    hardware_id_t id;
    id.vendor_id = base_id.vendor_id;
    id.product_id = product_id;
    id.version_number = 0;
    id.vendor_name = base_id.vendor_name;
    id.product_name = name;
    id.serial_number = headset_id;

    const std::weak_ptr<CDevice> self = shared_from_this();
    const std::weak_ptr<EnumerationDeviceInterface> factory = get_enumerator();
    if (trennic) {
        if (!via_dongle_maker_) {
            GlobalLogger::error("RtxDevice::create_rtx_device_pp: no maker of the Trennic headset behind the dongle");
            return nullptr;
        }
        const std::weak_ptr<RtxDevice> dongle = std::static_pointer_cast<RtxDevice>(shared_from_this());
        auto creator = [dongle]() -> std::unique_ptr<RawDeviceIO> {
            const auto d = dongle.lock();
            if (!d) {
                throw dci_exception(result_e::DeviceRemoved,
                                    "Cannot create TRENNIC I/O due to parent RTX device being removed");
            }
            return d->create_trennic_headset_io();
        };
        return via_dongle_maker_(factory, self, std::move(creator), id, headset_version);
    }
    return std::make_shared<RtxDevicePp>(factory, self, id, model_code, component);
}

RtxDevicePp::RtxDevicePp(std::weak_ptr<EnumerationDeviceInterface> enumerator, std::weak_ptr<CDevice> parent,
                         const hardware_id_t& id, std::uint16_t model_code, component_type_e component_type)
    : RtxDeviceCommon(std::move(enumerator), parent, internal_device_details_t(id), device_connection_e::DECT),
      base_(std::dynamic_pointer_cast<RtxDevice>(parent.lock())),
      model_code_(model_code),
      component_type_(component_type) {
    GlobalLogger::debug("RtxDevicePp ctor");
}

std::shared_ptr<RtxDevice> RtxDevicePp::base_station_device() {
    auto base = base_.lock();
    if (!base) {
        throw dci_exception(result_e::DeviceIsInaccessible,
                            "RtxDevicePp::base_station_device: associated RTX base station device no longer exists");
    }
    return base;
}

bool RtxDevicePp::supports_settings() { return RtxSettings::supports_settings(get_product_id()); }

std::unique_ptr<DeviceSettings> RtxDevicePp::create_settings_interface() {
    return std::make_unique<RtxSettings>(std::static_pointer_cast<RtxDeviceCommon>(shared_from_this()));
}

bool RtxDevicePp::is_fw_version_above_or_equal(const FirmwareVersion& version) {
    return RtxDeviceCommon::is_fw_version_above_or_equal(version) &&
           base_station_device()->is_fw_version_above_or_equal(version);
}

void RtxDevicePp::query_details() {
    const auto base = base_station_device();
    const auto protocol = base->get_rtx_protocol();
    result_e reason = result_e::Success;
    if (base->is_feature_supported(rtx_device_feature_e::HeadsetModel, reason)) {
        FirmwareVersion version;
        if (const result_e r = protocol->get_trennic_master_headset_firmware_version(version); r != result_e::Success) {
            GlobalLogger::warning("RtxDevicePp::query_details: failed to query trennic headset firmware version, result: {}",
                                  r);
        } else {
            details().set_firmware_version(version);
        }
    } else {
        FirmwareVersion version;
        if (const result_e r = protocol->get_rtx_master_headset_firmware_version(version); r != result_e::Success) {
            GlobalLogger::warning("RtxDevicePp::query_details: failed to query rtx headset firmware version, result: {}",
                                  r);
        } else {
            if (version == rtx_placeholder_headset_version) {
                GlobalLogger::warning("RtxDevicePp::query_details: Invalid headset firmware version retrieved [{}], "
                                      "waiting {} and trying again",
                                      version.to_string(), placeholder_version_wait);
                base->get_rtx_timing()->sleep(placeholder_version_wait);
                FirmwareVersion second;
                if (const result_e again = protocol->get_rtx_master_headset_firmware_version(second);
                    again != result_e::Success) {
                    GlobalLogger::warning("RtxDevicePp::query_details: Failed to re-query rtx headset firmware version, "
                                          "result: {}. Using original version [{}]",
                                          again, version.to_string());
                } else {
                    if (second == rtx_placeholder_headset_version) {
                        GlobalLogger::warning("RtxDevicePp::query_details: Still invalid headset firmware version [{}], "
                                              "just going with it",
                                              second.to_string());
                    }
                    version = second;
                }
            }
            details().set_firmware_version(version);
        }
    }
    rtx_address_t address{};
    if (const result_e r = protocol->get_master_headset_wireless_address(address); r != result_e::Success) {
        GlobalLogger::error("RtxDevicePp::query_details: failed to query wireless_address, result: {}", r);
    } else {
        details().set_dect_address(address);
    }
    if (base->is_feature_supported(rtx_device_feature_e::HeadsetId, reason)) {
        std::string id;
        if (protocol->get_master_headset_id(id) == result_e::Success) {
            details().set_protocol_serial(id, [this](const std::string& serial) {
                if (validate_serial_number(serial)) {
                    return true;
                }
                GlobalLogger::warning("RtxDevicePp::query_details: headset serial '{}' via protocol does not pass "
                                      "validation",
                                      mask_serial_number(serial));
                return false;
            });
        }
    } else {
        GlobalLogger::info("RtxDevicePp::query_details: headset id is not supported, result: {}", reason);
    }
}

}  // namespace ulvor::dci
