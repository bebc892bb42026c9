#include "dci/rtx/rtx_device.h"

#include "dci/common/logger.h"
#include "dci/common/text.h"
#include "dci/io/device_io_broker.h"
#include "dci/rtx/rtx_versions.h"

namespace ulvor::dci {

RtxDeviceCommon::RtxDeviceCommon(std::weak_ptr<EnumerationDeviceInterface> enumerator,
                                 const internal_device_details_t& details)
    : CDevice(std::move(enumerator), details, device_family_e::Rtx, 0, device_connection_e::USB) {}

RtxDeviceCommon::RtxDeviceCommon(std::weak_ptr<EnumerationDeviceInterface> enumerator, std::weak_ptr<CDevice> parent,
                                 const internal_device_details_t& details, device_connection_e connection)
    : CDevice(std::move(enumerator), std::move(parent), details, device_family_e::Rtx, connection) {}

bool RtxDeviceCommon::is_fw_version_above_or_equal(const FirmwareVersion& version) {
    const FirmwareVersion own = details().firmware_version();
    if (!own.is_valid()) {
        GlobalLogger::warning("RtxDevice::is_fw_version_above_or_equal: invalid base firmware version");
        return false;
    }
    return version <= own;
}

RtxDevice::RtxDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, const internal_device_details_t& details,
                     std::shared_ptr<const RtxTiming> timing, std::chrono::milliseconds confirm_timeout)
    : RtxDeviceCommon(std::move(enumerator), details),
      timing_(timing ? std::move(timing) : RtxTiming::system()),
      datagram_io_(std::make_shared<RtxDatagramIo>(get_io_broker(), confirm_timeout)),
      protocol_(std::make_shared<RtxProtocol<protocol::Rtx>>(datagram_io_, timing_)) {}

std::shared_ptr<IRtxProtocol<protocol::Rtx>> RtxDevice::get_rtx_protocol() {
    std::lock_guard lock(io_mutex_);
    const auto broker = get_io_broker();
    if (!broker->has_io()) {
        broker->add_io(create_protocol_io());
    }
    return protocol_;
}

std::unique_ptr<RawDeviceIO> RtxDevice::create_protocol_io() { return create_raw_interface_by_usage(rtx_protocol_usage); }

FirmwareVersion RtxDevice::min_settings_version() { return rtx_device_version; }

bool RtxDevice::is_rtx_headset_above_or_equal(const FirmwareVersion& version) {
    FirmwareVersion headset;
    const result_e r = get_rtx_protocol()->get_rtx_master_headset_firmware_version(headset);
    if (r != result_e::Success) {
        GlobalLogger::debug("RtxDevice::is_rtx_headset_above_or_equal: couldn't retrieve headset fw version, {}", r);
        return false;
    }
    return version <= headset;
}

bool RtxDevice::is_feature_supported(rtx_device_feature_e feature, result_e& reason) {
    reason = result_e::Success;
    const auto refuse = [&reason](fmt::string_view text, const FirmwareVersion& minimum) {
        GlobalLogger::info("RtxDevice::is_feature_supported: {}", fmt::format(fmt::runtime(text), minimum.to_string()));
        reason = result_e::CommandNotSupported;
        return false;
    };
    const auto base_reaches = [this](const FirmwareVersion& minimum) { return is_fw_version_above_or_equal(minimum); };
    switch (feature) {
    case rtx_device_feature_e::DipSwitchValue:
        return base_reaches(rtx_dip_switch_base_version) ||
               refuse("get dip switch value NOT supported. Min base version {}", rtx_dip_switch_base_version);
    case rtx_device_feature_e::HeadsetEnumeration:
        return base_reaches(rtx_headset_enumeration_base_version) ||
               refuse("headset enumeration NOT supported. Min base version {}", rtx_headset_enumeration_base_version);
    case rtx_device_feature_e::CradleStatus:
    case rtx_device_feature_e::OldCallStatus:
        return base_reaches(rtx_call_status_base_version) ||
               refuse("old call status NOT supported. Min base version {}", rtx_call_status_base_version);
    case rtx_device_feature_e::BaseStationId:
        return base_reaches(rtx_base_station_id_base_version) ||
               refuse("base station id NOT supported. Min base version {}", rtx_base_station_id_base_version);
    case rtx_device_feature_e::HeadsetId:
        if (!base_reaches(rtx_headset_id_base_version)) {
            return refuse("headset id NOT supported. Min base version {}", rtx_headset_id_base_version);
        }
        return is_rtx_headset_above_or_equal(rtx_headset_id_headset_version) ||
               refuse("headset id NOT supported. Min headset version {}", rtx_headset_id_headset_version);
    case rtx_device_feature_e::NewCallStatus: {
        if (!base_reaches(rtx_new_call_status_version)) {
            return refuse("new call status NOT supported. Min base version {}", rtx_new_call_status_version);
        }
        bool connected = false;
        const result_e r = get_rtx_protocol()->get_master_headset_connect_status(connected);
        if (r == result_e::Success && !connected) {
            return true;
        }
        return is_rtx_headset_above_or_equal(rtx_new_call_status_version) ||
               refuse("new call status NOT supported. Min headset version {}", rtx_new_call_status_version);
    }
    case rtx_device_feature_e::HeadsetModel:
        return false;
    }
    GlobalLogger::critical("RtxDevice::is_feature_supported: unknown rtx device feature {}", static_cast<int>(feature));
    reason = result_e::CommandNotSupported;
    return false;
}

result_e RtxDevice::get_headset_model(std::optional<std::uint8_t>& modic) {
    modic.reset();
    return result_e::NotImplemented;
}

result_e RtxDevice::get_call_status(std::uint32_t& status) {
    result_e reason = result_e::Success;
    if (!is_feature_supported(rtx_device_feature_e::OldCallStatus, reason)) {
        GlobalLogger::info("Base firmware too old to get call status, will proceed as if Idle");
        status = 0;
        return result_e::Success;
    }
    if (is_feature_supported(rtx_device_feature_e::NewCallStatus, reason)) {
        int value = 0;
        const result_e r = get_rtx_protocol()->get_call_status_new(value);
        if (r == result_e::Success) {
            status = static_cast<std::uint32_t>(value);
        }
        return r;
    }
    bool active = false;
    const result_e r = get_rtx_protocol()->get_master_headset_active_call_status(active);
    if (r == result_e::Success) {
        status = active ? 1 : 0;
    }
    return r;
}

device_status_e RtxDevice::get_device_status() {
    std::uint32_t status = 0;
    const result_e r = get_call_status(status);
    if (r != result_e::Success && r != result_e::FeatureUnsupported) {
        GlobalLogger::error("RtxDevice::get_device_status: couldn't retrieve call status value, continue as device "
                            "status unknown, result {}",
                            r);
        return device_status_e::Unknown;
    }
    switch (status) {
    case 0:
        return device_status_e::Idle;
    case 1:
    case 2:
        return device_status_e::InACall;
    case 3:
        return device_status_e::PlayingMusic;
    default:
        GlobalLogger::critical("RtxDevice::get_device_status: rtx_call_status_e value unsuported {:#04x}", status);
        return device_status_e::Unknown;
    }
}

component_t RtxDevice::get_firmware_component() {
    return make_component(is_dongle() ? component_type_e::Firmware : component_type_e::BaseStationFirmware);
}

void RtxDevice::query_details() {
    const auto protocol = get_rtx_protocol();
    FirmwareVersion version;
    if (const result_e r = protocol->get_device_firmware_version(version); r != result_e::Success) {
        GlobalLogger::error("RtxDevice::query_details: failed to query base station firmware version, result: {}", r);
    } else {
        details().set_firmware_version(version);
    }
    rtx_address_t address{};
    if (const result_e r = protocol->get_device_wireless_address(address); r != result_e::Success) {
        GlobalLogger::error("RtxDevice::query_details: failed to query base station wireless address, result: {}", r);
    } else {
        details().set_dect_address(address);
    }
    result_e reason = result_e::Success;
    if (is_feature_supported(rtx_device_feature_e::BaseStationId, reason)) {
        std::string id;
        if (const result_e r = protocol->get_base_device_id(id); r != result_e::Success) {
            GlobalLogger::warning("RtxDevice::query_details: failed to query base station id, result: {}", r);
        } else {
            details().set_protocol_serial(id, [this](const std::string& serial) {
                if (validate_serial_number(serial)) {
                    return true;
                }
                GlobalLogger::warning("RtxDevice::query_details: base station serial '{}' via protocol does not pass "
                                      "validation",
                                      mask_serial_number(serial));
                return false;
            });
        }
    } else {
        GlobalLogger::info("RtxDevice::query_details: unable to query base station id, not supported");
    }
}

void RtxDevice::query_components() {
    GlobalLogger::debug("RtxDevice::query_components");
    std::vector<component_t> components;
    const component_t base = get_components_info();
    GlobalLogger::debug("RtxDevice::query_components: BS detected as {}, device_id: '{}', fw version: '{}'", base.type,
                        base.id, base.version);
    components.push_back(base);
    if (const auto headset = get_headset_device()) {
        const component_t hs = headset->get_components_info();
        GlobalLogger::debug("RtxDevice::query_components: hs detected as type '{}', device_id '{}', fw version '{}'",
                            hs.type, hs.id, hs.version);
        components.push_back(hs);
    }
    details().set_components(std::move(components));
}

void RtxDevice::invalidate_io_interfaces() {
    GlobalLogger::debug("RtxDevice::invalidate_io_interfaces called");
    {
        std::lock_guard lock(io_mutex_);
        CDevice::invalidate_io_interfaces();
    }
    if (const auto headset = get_headset_device()) {
        headset->invalidate_io_interfaces();
    }
}

std::shared_ptr<CDevice> RtxDevice::get_headset_device() {
    std::lock_guard lock(headset_mutex_);
    return headset_;
}

void RtxDevice::remove_headset() {
    if (const auto headset = get_headset_device()) {
        remove_nested_device(headset);
    }
    std::lock_guard lock(headset_mutex_);
    headset_.reset();
}

void RtxDevice::attach_headset() {
    auto headset = create_rtx_device_pp();
    if (!headset) {
        return;
    }
    {
        std::lock_guard lock(headset_mutex_);
        headset_ = headset;
    }
    add_nested_device(headset);
}

bool RtxDongle::is_feature_supported(rtx_device_feature_e feature, result_e& reason) {
    reason = result_e::Success;
    switch (feature) {
    case rtx_device_feature_e::DipSwitchValue:
    case rtx_device_feature_e::CradleStatus:
        return false;
    case rtx_device_feature_e::HeadsetEnumeration:
    case rtx_device_feature_e::BaseStationId:
    case rtx_device_feature_e::HeadsetId:
    case rtx_device_feature_e::NewCallStatus:
    case rtx_device_feature_e::OldCallStatus:
    case rtx_device_feature_e::HeadsetModel:
        return true;
    }
    GlobalLogger::critical("RtxDongle::is_feature_supported: unknown rtx device feature {}", static_cast<int>(feature));
    reason = result_e::FeatureUnsupported;
    return false;
}

result_e RtxDongle::get_headset_model(std::optional<std::uint8_t>& modic) {
    modic.reset();
    std::optional<rtx_headset_model_t> model;
    const result_e r = get_rtx_protocol()->get_master_headset_model(model);
    if (r != result_e::Success) {
        GlobalLogger::error("RtxDongle::get_headset_model: failed to get headset model continue with empty friendly "
                            "name (error code {})",
                            r);
        return r;
    }
    if (model) {
        GlobalLogger::debug("RtxDongle::get_headset_model:  modic: [{:#06x}], manic [{:#06x}]", model->modic,
                            model->manic);
        modic = model->modic;
    } else {
        GlobalLogger::info("RtxDongle::get_headset_model: No headset paired");
    }
    return result_e::Success;
}

FirmwareVersion RtxDongle::min_settings_version() { return rtx_dongle_version; }

void RtxDongle::post_audio_event(const enumerator_event_t& event) {
    if (const auto headset = get_headset_device()) {
        headset->post_audio_event(event);
        return;
    }
    GlobalLogger::debug("RtxDongle::post_audio_event: audio event received, but no headset present to process the event");
}

}  // namespace ulvor::dci
