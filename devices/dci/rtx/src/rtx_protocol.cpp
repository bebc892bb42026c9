#include "dci/rtx/rtx_protocol.h"

#include <algorithm>
#include <cctype>

#include "dci/common/logger.h"
#include "dci/io/hex_string.h"

namespace ulvor::dci {

namespace {

constexpr int no_retries = 0;
constexpr int read_retries = 5;
constexpr int write_retries = 5;
// A hardware-test confirm carries function and length before its data.
constexpr std::size_t hw_test_answer_header = 4;
constexpr int device_id_pages = 4;
constexpr std::size_t dip_status_min_size = 7;
constexpr std::size_t headset_model_min_size = 5;
constexpr std::uint8_t bcd_serial_marker = 0x0A;
const FirmwareVersion rtx_min_headset_version = FirmwareVersion::make_rtx(0x100);

std::shared_ptr<IRtxRequest> subcommand_request(std::uint8_t subcommand, std::vector<std::uint8_t> data = {}) {
    return std::make_shared<HwTestRequest>(rtx_subcommand_test_id, subcommand, data);
}

std::shared_ptr<IRtxRequest> parameter_request(std::uint8_t code, std::uint8_t value) {
    return subcommand_request(rtx_subcommand::parameter, {code, value});
}

}  // namespace

template <typename P>
RtxProtocol<P>::RtxProtocol(std::shared_ptr<RtxDatagramIo> datagram_io, std::shared_ptr<const RtxTiming> timing)
    : datagram_io(std::move(datagram_io)), timing_(timing ? std::move(timing) : RtxTiming::system()) {
    GlobalLogger::debug("RtxProtocol ctor");
}

template <typename P>
std::vector<std::uint8_t> RtxProtocol<P>::send_hw_test_request(result_e& result,
                                                               const std::shared_ptr<IRtxRequest>& request,
                                                               int retries) {
    std::vector<std::uint8_t> response;
    result = datagram_io->send_request_receive_response(request, response, retries);
    if (result != result_e::Success) {
        GlobalLogger::error("RtxProtocol::send_hw_test_request failed (error {})", result);
        return {};
    }
    if (response.size() <= hw_test_answer_header) {
        GlobalLogger::error("RtxProtocol::send got too few bytes in hw test response buffer (got {} bytes)",
                            response.size());
        result = result_e::CommandUnexpectedPacket;
        return {};
    }
    return std::vector<std::uint8_t>(response.begin() + hw_test_answer_header, response.end());
}

template <typename P>
result_e RtxProtocol<P>::send_without_answer(const std::shared_ptr<IRtxRequest>& request) {
    return datagram_io->send_request_without_response(request);
}

template <typename P>
result_e RtxProtocol<P>::read_parameter(std::uint8_t code, int retries, std::vector<std::uint8_t>& data) {
    result_e r = result_e::Success;
    data = send_hw_test_request(r, parameter_request(code, 0x00), retries);
    return r;
}

template <typename P>
result_e RtxProtocol<P>::read_flag(std::uint8_t code, int retries, bool& value) {
    std::vector<std::uint8_t> data;
    const result_e r = read_parameter(code, retries, data);
    if (r == result_e::Success) {
        value = data[0] != 0;
    }
    return r;
}

template <typename P>
result_e RtxProtocol<P>::set_parameter(const std::vector<std::uint8_t>& data, int retries) {
    result_e r = result_e::Success;
    send_hw_test_request(r, subcommand_request(rtx_subcommand::parameter, data), retries);
    return r;
}

template <typename P>
result_e RtxProtocol<P>::decode_device_id(const std::vector<std::uint8_t>& bytes, std::string& id) {
    if (bytes.empty() || bytes[0] == 0xFF) {
        GlobalLogger::error("RtxProtocol::get_device_id: received an empty serial");
        return result_e::UnrecognizedResponse;
    }
    GlobalLogger::debug("RtxProtocol::get_device_id: device id in bytes '{}'", to_hex_string(bytes, " "));
    std::string text;
    text.reserve(bytes.size());
    if (bytes[0] == bcd_serial_marker) {
        for (const std::uint8_t b : bytes) {
            if (b > 10) {
                GlobalLogger::error(
                    "RtxProtocol::get_device_id: received invalid device id for BCD encoded serial [char: {:#x}] byte "
                    "response '{}'",
                    b, to_hex_string(bytes, " "));
                return result_e::UnrecognizedResponse;
            }
            text.push_back("0123456789A"[b]);
        }
    } else {
        for (const std::uint8_t b : bytes) {
            if (std::isalnum(b) != 0 && b < 0x80) {
                text.push_back(static_cast<char>(b));
            } else if (b == 0xFF) {
                text.push_back('F');
            } else {
                GlobalLogger::error(
                    "RtxProtocol::get_device_id: received invalid device id [char: {:#x}] byte response '{}'", b,
                    to_hex_string(bytes, " "));
                return result_e::UnrecognizedResponse;
            }
        }
    }
    id = std::move(text);
    return result_e::Success;
}

template <typename P>
result_e RtxProtocol<P>::get_device_id(std::uint8_t subcommand, std::uint8_t code, int offset, std::string& id) {
    std::vector<std::uint8_t> gathered;
    for (int page = 0; page < device_id_pages; ++page) {
        result_e r = result_e::Success;
        const auto data =
            send_hw_test_request(r, subcommand_request(subcommand, {code, static_cast<std::uint8_t>(page)}), no_retries);
        if (r != result_e::Success) {
            return r;
        }
        for (std::size_t i = 2 * static_cast<std::size_t>(offset) + 1; i < data.size(); i += 2) {
            gathered.push_back(data[i]);
        }
    }
    return decode_device_id(gathered, id);
}

template <typename P>
result_e RtxProtocol<P>::get_base_device_id(std::string& id) {
    GlobalLogger::debug("RtxProtocol::get_base_device_id");
    return get_device_id(rtx_subcommand::parameter, rtx_parameter::base_device_id, 0, id);
}

template <typename P>
result_e RtxProtocol<P>::get_master_headset_id(std::string& id) {
    GlobalLogger::debug("RtxProtocol::get_master_headset_id");
    return get_device_id(rtx_subcommand::headset_info, rtx_parameter::headset_id, 1, id);
}

template <typename P>
result_e RtxProtocol<P>::get_device_firmware_version(FirmwareVersion& version) {
    GlobalLogger::debug("RtxProtocol::get_device_firmware_version");
    const auto request = subcommand_request(rtx_subcommand::firmware_version);
    for (int attempt = 1; attempt <= rtx_version_attempts; ++attempt) {
        if (attempt > 1) {
            timing_->sleep(rtx_version_pause);
        }
        result_e r = result_e::Success;
        const auto data = send_hw_test_request(r, request, 1);
        if (r != result_e::Success) {
            return r;
        }
        const FirmwareVersion parsed = P::parse_version(data);
        if (!parsed.is_valid()) {
            GlobalLogger::warning("RtxProtocol::get_device_firmware_version: Unable to parse version, {} bytes received",
                                  data.size());
            continue;
        }
        version = parsed;
        GlobalLogger::debug("RtxProtocol::get_device_firmware_version: RtxFirmwareVersion {}", version.to_string());
        return result_e::Success;
    }
    timing_->sleep(rtx_version_pause);
    version = FirmwareVersion();
    GlobalLogger::error("RtxProtocol::get_device_firmware_version: Max retry count exceeded");
    return result_e::CommandUnexpectedPacket;
}

template <typename P>
result_e RtxProtocol<P>::get_wireless_address(const std::shared_ptr<IRtxRequest>& request, rtx_address_t& address) {
    for (int attempt = 1; attempt <= rtx_address_attempts; ++attempt) {
        if (attempt > 1) {
            timing_->sleep(rtx_address_pause);
        }
        result_e r = result_e::Success;
        const auto data = send_hw_test_request(r, request, no_retries);
        if (r != result_e::Success) {
            return r;
        }
        if (data.size() == address.size()) {
            std::copy(data.begin(), data.end(), address.begin());
            return result_e::Success;
        }
    }
    timing_->sleep(rtx_address_pause);
    GlobalLogger::error("RtxProtocol::get_device_wireless_address: Max retry count exceeded");
    return result_e::CommandUnexpectedPacket;
}

template <typename P>
result_e RtxProtocol<P>::get_device_wireless_address(rtx_address_t& address) {
    GlobalLogger::debug("RtxProtocol::get_device_wireless_address");
    return get_wireless_address(subcommand_request(rtx_subcommand::wireless_address), address);
}

template <typename P>
result_e RtxProtocol<P>::get_master_headset_wireless_address(rtx_address_t& address) {
    GlobalLogger::debug("RtxProtocol::get_master_headset_wireless_address");
    return get_wireless_address(std::make_shared<HwTestRequest>(rtx_headset_address_test_id, 0x00,
                                                                rtx_headset_address_data),
                                address);
}

template <typename P>
result_e RtxProtocol<P>::get_master_headset_firmware_version(std::vector<std::uint8_t>& data,
                                                             std::size_t expected_size) {
    GlobalLogger::debug("RtxProtocol::get_master_headset_firmware_version");
    for (int poll = 0; poll < rtx_headset_connection_polls; ++poll) {
        bool connected = false;
        if (get_master_headset_connect_status(connected) != result_e::Success || connected) {
            break;
        }
        timing_->sleep(rtx_headset_connection_pause);
    }
    result_e r = result_e::Success;
    auto answer = send_hw_test_request(r, subcommand_request(rtx_subcommand::headset_firmware_version), read_retries);
    if (r != result_e::Success) {
        return r;
    }
    if (answer.size() != expected_size) {
        return result_e::UnrecognizedResponse;
    }
    data = std::move(answer);
    return result_e::Success;
}

template <typename P>
result_e RtxProtocol<P>::get_trennic_master_headset_firmware_version(FirmwareVersion& version) {
    std::vector<std::uint8_t> data;
    const result_e r = get_master_headset_firmware_version(data, 4);
    if (r == result_e::Success) {
        version = FirmwareVersion::parse_rtx_fw(data[0], data[1], data[2]);
        GlobalLogger::debug("RtxProtocol::get_trennic_master_headset_firmware_version: {:#04x}, {:#04x}, {:#04x}",
                            data[0], data[1], data[2]);
    }
    GlobalLogger::debug("RtxProtocol::get_trennic_master_headset_firmware_version - result {}", r);
    return r;
}

template <typename P>
result_e RtxProtocol<P>::get_rtx_master_headset_firmware_version(FirmwareVersion& version) {
    std::vector<std::uint8_t> data;
    result_e r = get_master_headset_firmware_version(data, 2);
    if (r != result_e::Success) {
        return r;
    }
    const auto value = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
    const FirmwareVersion read = FirmwareVersion::make_rtx(value);
    if (rtx_min_headset_version <= read) {
        version = read;
        GlobalLogger::debug("RtxProtocol::get_rtx_master_headset_firmware_version: {:#04x}, {:#04x}", data[0], data[1]);
    } else {
        GlobalLogger::warning("RtxProtocol::get_rtx_master_headset_firmware_version: {:#06x} is invalid min fw version "
                              "is 0x100, assume no HS version available",
                              value);
        r = result_e::GenericFailure;
    }
    GlobalLogger::debug("RtxProtocol::get_rtx_master_headset_firmware_version - result {}", r);
    return r;
}

template <typename P>
bool RtxProtocol<P>::is_headset_version_above_or_equal(const FirmwareVersion& version) {
    GlobalLogger::debug("RtxProtocol::is_headset_version_above_or_equal");
    FirmwareVersion headset;
    const result_e r = get_rtx_master_headset_firmware_version(headset);
    if (r != result_e::Success) {
        GlobalLogger::error(
            "RtxProtocol::is_headset_version_above_or_equal failed to read master headset firmware version, result: {}",
            r);
        return false;
    }
    return version <= headset;
}

template <typename P>
result_e RtxProtocol<P>::get_master_headset_model(std::optional<rtx_headset_model_t>& model) {
    GlobalLogger::debug("Rtx::Protocol::get_master_headset_model");
    result_e r = result_e::Success;
    const auto data =
        send_hw_test_request(r, subcommand_request(rtx_subcommand::headset_info, {rtx_parameter::headset_model, 0x00}), 1);
    if (r != result_e::Success) {
        return r;
    }
    if (data.size() < headset_model_min_size) {
        return result_e::UnrecognizedResponse;
    }
    if (std::any_of(data.begin(), data.end(), [](std::uint8_t b) { return b != 0; })) {
        GlobalLogger::debug("RtxProtocol::get_master_headset_model: modic value {:#04x}", data[4]);
        model = rtx_headset_model_t{make_u16(data[2], data[3]), data[4]};
    }
    return result_e::Success;
}

template <typename P>
result_e RtxProtocol<P>::get_master_headset_on_cradle_status(bool& on_cradle) {
    GlobalLogger::debug("RtxProtocol::get_master_headset_on_cradle_status");
    return read_flag(rtx_parameter::get_on_cradle_status, read_retries, on_cradle);
}

template <typename P>
result_e RtxProtocol<P>::get_master_headset_connect_status(bool& connected) {
    GlobalLogger::debug("RtxProtocol::get_master_headset_connect_status");
    return read_flag(rtx_parameter::get_connect_status, no_retries, connected);
}

template <typename P>
result_e RtxProtocol<P>::get_master_headset_active_call_status(bool& active) {
    GlobalLogger::debug("RtxProtocol::get_master_headset_active_call_status");
    return read_flag(rtx_parameter::get_active_call_status, no_retries, active);
}

template <typename P>
result_e RtxProtocol<P>::get_dip_switch_status(std::vector<std::uint8_t>& status) {
    GlobalLogger::debug("RtxProtocol::get_dip_switch_status");
    std::vector<std::uint8_t> data;
    const result_e r = read_parameter(rtx_parameter::get_dip_switch_status, read_retries, data);
    if (r != result_e::Success) {
        return r;
    }
    if (data.size() < dip_status_min_size) {
        return result_e::UnrecognizedResponse;
    }
    status = std::move(data);
    return result_e::Success;
}

template <typename P>
result_e RtxProtocol<P>::get_dip_switch_override(std::uint8_t& mask, std::uint8_t& setting) {
    GlobalLogger::debug("RtxProtocol::get_dip_switch_override");
    result_e r = result_e::Success;
    const auto data = send_hw_test_request(r, subcommand_request(rtx_subcommand::dip_switch_override, {0x00, 0x00}),
                                           read_retries);
    if (r != result_e::Success) {
        return r;
    }
    if (data.size() < 2) {
        return result_e::UnrecognizedResponse;
    }
    mask = data[0];
    setting = data[1];
    return result_e::Success;
}

template <typename P>
result_e RtxProtocol<P>::get_ehs_mode_lock(bool& locked) {
    GlobalLogger::debug("RtxProtocol::get_ehs_mode_lock");
    return read_flag(rtx_parameter::get_ehs_mode_lock, read_retries, locked);
}

template <typename P>
result_e RtxProtocol<P>::get_boost_lock(bool& locked) {
    GlobalLogger::debug("RtxProtocol::get_boost_lock");
    return read_flag(rtx_parameter::get_boost_lock, read_retries, locked);
}

template <typename P>
result_e RtxProtocol<P>::get_master_headset_periodically_mute_tone(bool& on) {
    GlobalLogger::debug("RtxProtocol::get_master_headset_periodically_mute_tone");
    return read_flag(rtx_parameter::get_periodically_mute_tone, read_retries, on);
}

template <typename P>
result_e RtxProtocol<P>::get_usb_auto_link_mode_lock(bool& locked) {
    GlobalLogger::debug("RtxProtocol::get_usb_auto_link_mode_lock");
    return read_flag(rtx_parameter::get_usb_auto_link_mode_lock, read_retries, locked);
}

template <typename P>
result_e RtxProtocol<P>::get_usb_hid_enable(bool& enabled) {
    GlobalLogger::debug("RtxProtocol::get_usb_hid_enable");
    return read_flag(rtx_parameter::get_usb_hid_enable, read_retries, enabled);
}

template <typename P>
result_e RtxProtocol<P>::get_hid_mode_lock(bool& locked) {
    GlobalLogger::debug("RtxProtocol::get_hid_mode_lock");
    return read_flag(rtx_parameter::get_hid_mode_lock, read_retries, locked);
}

template <typename P>
result_e RtxProtocol<P>::get_battery_level(std::uint8_t& level, std::optional<std::uint8_t>& extra1,
                                           std::optional<std::uint8_t>& extra2) {
    GlobalLogger::debug("RtxProtocol::get_battery_level");
    std::vector<std::uint8_t> data;
    const result_e r = read_parameter(rtx_parameter::get_battery_level, read_retries, data);
    if (r != result_e::Success) {
        return r;
    }
    level = data[0];
    if (data.size() >= 3) {
        extra1 = data[1];
        extra2 = data[2];
    }
    return result_e::Success;
}

template <typename P>
result_e RtxProtocol<P>::get_call_status_new(int& status) {
    GlobalLogger::debug("RtxProtocol::get_call_status_new");
    std::vector<std::uint8_t> data;
    const result_e r = read_parameter(rtx_parameter::get_call_status_new, read_retries, data);
    if (r == result_e::Success) {
        status = data[0];
    }
    return r;
}

template <typename P>
result_e RtxProtocol<P>::set_dip_switch_mask_and_setting(std::uint8_t mask, std::uint8_t setting) {
    GlobalLogger::debug("RtxProtocol::set_dip_switch_mask_and_setting");
    result_e r = result_e::Success;
    const auto data = send_hw_test_request(
        r, subcommand_request(rtx_subcommand::dip_switch_mask_and_setting, {mask, setting}), no_retries);
    if (r != result_e::Success) {
        return r;
    }
    return data[0] == 1 && data.size() <= 2 ? result_e::Success : result_e::UnrecognizedResponse;
}

template <typename P>
result_e RtxProtocol<P>::set_ehs_mode(std::uint8_t value) {
    GlobalLogger::debug("RtxProtocol::set_ehs_mode");
    result_e r = result_e::Success;
    const auto data = send_hw_test_request(r, parameter_request(rtx_parameter::set_ehs_mode, value), no_retries);
    if (r != result_e::Success) {
        return r;
    }
    return data.size() == 2 && data[0] == 1 ? result_e::Success : result_e::UnrecognizedResponse;
}

template <typename P>
result_e RtxProtocol<P>::set_ehs_mode_lock(std::uint8_t value) {
    GlobalLogger::debug("RtxProtocol::set_ehs_mode_lock");
    result_e r = result_e::Success;
    send_hw_test_request(r, parameter_request(rtx_parameter::set_ehs_mode_lock, value), no_retries);
    return r;
}

template <typename P>
result_e RtxProtocol<P>::set_usb_auto_link_mode(std::uint8_t value) {
    GlobalLogger::debug("RtxProtocol::set_usb_auto_link_mode");
    return set_parameter({rtx_parameter::set_usb_auto_link_mode, value}, no_retries);
}

template <typename P>
result_e RtxProtocol<P>::set_usb_auto_link_mode_lock(std::uint8_t value) {
    GlobalLogger::debug("RtxProtocol::set_usb_auto_link_mode_lock");
    return set_parameter({rtx_parameter::set_usb_auto_link_mode_lock, value}, no_retries);
}

template <typename P>
result_e RtxProtocol<P>::set_hid_mode_lock(std::uint8_t value) {
    GlobalLogger::debug("RtxProtocol::set_hid_mode_lock");
    return set_parameter({rtx_parameter::set_hid_mode_lock, value}, no_retries);
}

template <typename P>
result_e RtxProtocol<P>::set_usb_hid_enable(std::uint8_t value) {
    GlobalLogger::debug("RtxProtocol::set_usb_hid_enable");
    return send_without_answer(parameter_request(rtx_parameter::set_usb_hid_enable, value));
}

template <typename P>
result_e RtxProtocol<P>::set_charge_boost_mode() {
    GlobalLogger::debug("RtxProtocol::set_charge_boost_mode");
    return set_parameter({rtx_parameter::set_charge_boost_mode, 0x00}, write_retries);
}

template <typename P>
result_e RtxProtocol<P>::set_boost_mode_lock(std::uint8_t value) {
    GlobalLogger::debug("RtxProtocol::set_boost_mode_lock");
    return set_parameter({rtx_parameter::set_boost_mode_lock, value}, write_retries);
}

template <typename P>
result_e RtxProtocol<P>::set_master_headset_periodically_mute_tone(std::uint8_t value) {
    GlobalLogger::debug("RtxProtocol::set_master_headset_periodically_mute_tone");
    return set_parameter({rtx_parameter::set_periodically_mute_tone, value}, write_retries);
}

template <typename P>
result_e RtxProtocol<P>::wait_for_master_headset_connection() {
    for (int poll = 0; poll < rtx_headset_connection_polls; ++poll) {
        bool connected = false;
        const result_e r = get_master_headset_connect_status(connected);
        if (r != result_e::Success) {
            return r;
        }
        if (connected) {
            return result_e::Success;
        }
        timing_->sleep(rtx_headset_connection_pause);
    }
    return result_e::CommandTimedOut;
}

template <typename P>
result_e RtxProtocol<P>::reboot() {
    return send_without_answer(subcommand_request(rtx_subcommand::reboot));
}

template <typename P>
result_e RtxProtocol<P>::PP_ServiceConnectionActive() {
    GlobalLogger::debug("RtxProtocol::PP_ServiceConnectionActive");
    result_e r = result_e::Success;
    const auto data =
        send_hw_test_request(r, subcommand_request(rtx_subcommand::service_connection_active, {0x00, 0x00}), no_retries);
    if (r != result_e::Success) {
        return r;
    }
    return data[0] == 1 ? result_e::Success : result_e::UnrecognizedResponse;
}

template <typename P>
result_e RtxProtocol<P>::PP_ReleaseServiceConnection() {
    GlobalLogger::trace("RtxProtocol::PP_ReleaseServiceConnection");
    result_e r = result_e::Success;
    const auto data = send_hw_test_request(
        r, subcommand_request(rtx_subcommand::release_service_connection, {0x00, 0x00}), no_retries);
    if (r != result_e::Success) {
        return r;
    }
    return data[0] == 1 ? result_e::Success : result_e::UnrecognizedResponse;
}

template <typename P>
result_e RtxProtocol<P>::close_service_connection() {
    if (PP_ServiceConnectionActive() != result_e::Success) {
        return result_e::Success;
    }
    return PP_ReleaseServiceConnection();
}

template <typename P>
result_e RtxProtocol<P>::fwu_enable(std::uint8_t enable, std::uint8_t mode) {
    return send_without_answer(std::make_shared<FwuEnableRequest>(enable, mode));
}

template <typename P>
result_e RtxProtocol<P>::fwu_set_features(std::uint8_t features) {
    return send_without_answer(std::make_shared<FwuSetFeaturesRequest>(features));
}

template <typename P>
result_e RtxProtocol<P>::fwu_update_request(devicenr_t devicenr, std::uint8_t available) {
    return send_without_answer(std::make_shared<FwuUpdateRequest<P>>(devicenr, available));
}

template <typename P>
result_e RtxProtocol<P>::fwu_update_response(devicenr_t devicenr, const std::uint8_t* date, std::uint32_t prvcontext,
                                             const std::vector<fwu_block_t>& blocks) {
    return send_without_answer(std::make_shared<FwuUpdateResponse<P>>(devicenr, date, prvcontext, blocks));
}

template <typename P>
result_e RtxProtocol<P>::fwu_get_crc_response(devicenr_t devicenr, std::uint32_t prvcontext, std::uint32_t address,
                                              std::uint32_t size, std::uint16_t crc) {
    return send_without_answer(std::make_shared<FwuGetCrcResponse<P>>(devicenr, prvcontext, address, size, crc));
}

template <typename P>
result_e RtxProtocol<P>::fwu_multi_crc_response(devicenr_t devicenr, std::uint32_t prvcontext, std::uint32_t address,
                                                const std::vector<fwu_crc_entry_t>& entries) {
    return send_without_answer(std::make_shared<FwuMultiCrcResponse<P>>(devicenr, prvcontext, address, entries));
}

template <typename P>
result_e RtxProtocol<P>::fwu_get_block_response(devicenr_t devicenr, std::uint32_t prvcontext, std::uint32_t address,
                                                std::uint32_t size, const std::uint8_t* data) {
    return send_without_answer(std::make_shared<FwuGetBlockResponse<P>>(devicenr, prvcontext, address, size, data));
}

template <typename P>
std::shared_ptr<broker_queue_t> RtxProtocol<P>::open_fwu_queue() {
    return datagram_io->subscribe(RtxPacketFilter(RtxPacketFilter::kind_e::fwu, nullptr));
}

template <typename P>
void RtxProtocol<P>::close_fwu_queue(const std::shared_ptr<broker_queue_t>& queue) {
    if (queue) {
        datagram_io->get_broker()->unsubscribe(queue);
    }
}

template class RtxProtocol<protocol::Rtx>;
template class RtxProtocol<protocol::Trennic>;

}  // namespace ulvor::dci
