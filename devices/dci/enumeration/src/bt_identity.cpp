#include "dci/enumeration/bt_identity.h"

#include <cerrno>
#include <limits>

#include <fmt/format.h>

#include "dci/common/device_models.h"
#include "dci/common/logger.h"
#include "dci/common/retry.h"
#include "dci/enumeration/bluetooth_interface.h"

namespace ulvor::dci {

namespace {

std::mutex system_mutex;
std::shared_ptr<bt_identity_system_t>& installed_system() {
    static std::shared_ptr<bt_identity_system_t> system;
    return system;
}

// Attempts after the first read of a device's properties, and the pause before each:
// BlueZ fills a device's Device ID values in some time after it reports the device.
constexpr int usb_id_retries = 3;
constexpr std::chrono::milliseconds usb_id_retry_delay{100};

// "usb:v1395p0190d0100": four hexadecimal digits after the letter at `at`.
bool modalias_field(const std::string& modalias, std::size_t at, char letter, std::uint16_t& value) {
    if (at + 5 > modalias.size() || modalias[at] != letter) {
        return false;
    }
    unsigned v = 0;
    for (std::size_t i = at + 1; i < at + 5; ++i) {
        const int d = hex_digit_value(modalias[i]);
        if (d < 0) {
            return false;
        }
        v = v * 16 + static_cast<unsigned>(d);
    }
    value = static_cast<std::uint16_t>(v);
    return true;
}

// The row taken when no known model matches.
constexpr bt_device_info_t unknown_model{
    "Unknown", false, false, 0, 0, std::nullopt, 0, std::string_view("Unknown"), std::string_view("Unknown"),
    std::string_view(), false};

const bt_device_info_t* find_model(const di_information_t& information, const std::string& product_name) {
    if (information.pnp) {
        const auto& pnp = *information.pnp;
        const std::uint16_t vendor_id = pnp.vendor_id_source == bt_vendor_id_source_usb
                                            ? pnp.vendor_id
                                            : get_usb_vendor_id(pnp.vendor_id, pnp.vendor_id_source);
        for (const auto& row : bt_known_devices()) {
            if (row.vendor_id == vendor_id && row.product_id == pnp.product_id &&
                (!row.name_must_match || bt_name_matches(row, product_name))) {
                return &row;
            }
        }
        return nullptr;
    }
    for (const auto& row : bt_known_devices()) {
        if (row.match_by_name && bt_name_matches(row, product_name)) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<bt_identity_system_t> current_bt_identity_system() {
    std::lock_guard lock(system_mutex);
    if (!installed_system()) {
        static const std::shared_ptr<bt_identity_system_t> bluez = make_bluez_bt_identity_system();
        return bluez;
    }
    return installed_system();
}

void set_bt_identity_system(std::shared_ptr<bt_identity_system_t> system) {
    std::lock_guard lock(system_mutex);
    installed_system() = std::move(system);
}

expected<hardware_id_t, result_e> query_hardware_id_for_bt_device(bt_device_instance_t& instance,
                                                                  const bd_address_t& address,
                                                                  const std::string& name) {
    const auto pnp = query_pnp_info_for_bt_device(instance, address, name);
    if (!pnp) {
        GlobalLogger::error("query_hardware_id_for_bt_device: Failed to get hardware_id for device '{}' [{}], error: {}",
                            name, format_bd_address(address), pnp.error());
        return unexpected(pnp.error());
    }
    di_information_t information;
    information.pnp = *pnp;
    return get_hardware_id_from_di_information(information, name);
}

expected<bluetooth::pnpinformation_t, result_e> query_pnp_info_for_bt_device(bt_device_instance_t& instance,
                                                                             const bd_address_t& address,
                                                                             const std::string& name) {
    const auto system = current_bt_identity_system();
    const std::string address_text = format_bd_address(address);
    bluetooth::pnpinformation_t info;
    auto read = [&instance, &info] { return get_bluetooth_device_usb_id(instance, info); };
    Retry<decltype(read)> retry(read);
    retry.message =
        fmt::format("query_pnp_info_for_bt_device: failed to retrieve usb id for device '{}' [{}]", name, address_text);
    retry.retry_if_not(cr_success);
    retry.retries = usb_id_retries;
    retry.delay = usb_id_retry_delay;
    retry.sleep = [system](std::chrono::milliseconds delay) { system->sleep(delay); };
    const int result = retry();
    if (result != cr_success) {
        GlobalLogger::error("query_pnp_info_for_bt_device: failed to retrieve usb id, for device '{}' [{}], result: {}",
                            name, address_text, result);
        const result_e sdp = query_pnp_info_using_sdp(address, info);
        if (sdp != result_e::Success) {
            GlobalLogger::error(
                "query_pnp_info_for_bt_device: failed to retrieve bluetooth id using SDP for device '{}' [{}]: {}", name,
                address_text, sdp);
            return unexpected(sdp);
        }
    }
    return info;
}

int get_bluetooth_device_usb_id(bt_device_instance_t& instance, bluetooth::pnpinformation_t& info) {
    // BlueZ keeps the three values in one text, "<source>:v<vendor>p<product>d<version>".
    std::string modalias;
    int result = instance.read_property("Modalias", modalias);
    const std::size_t colon = modalias.find(':');
    std::uint16_t vendor_id = 0;
    if (result == cr_success && (colon == std::string::npos || !modalias_field(modalias, colon + 1, 'v', vendor_id))) {
        result = cr_invalid_data;
    }
    if (result != cr_success) {
        GlobalLogger::debug("get_bluetooth_device_usb_id: failed to read bluetooth vendor id, error: {:#x}", result);
        return result;
    }
    info.vendor_id = vendor_id;
    std::uint16_t product_id = 0;
    if (!modalias_field(modalias, colon + 6, 'p', product_id)) {
        GlobalLogger::debug("get_bluetooth_device_usb_id: failed to retrieve product id. Error code: {}", cr_invalid_data);
        return cr_invalid_data;
    }
    info.product_id = product_id;
    const std::string source = modalias.substr(0, colon);
    if (source == "bluetooth") {
        info.vendor_id_source = bt_vendor_id_source_sig;
    } else if (source == "usb") {
        info.vendor_id_source = bt_vendor_id_source_usb;
    } else {
        GlobalLogger::debug("get_bluetooth_device_usb_id: failed to retrieve vendor id source. Error code: {}",
                            cr_invalid_data);
        return cr_invalid_data;
    }
    info.version.reset();
    return cr_success;
}

bd_address_t parse_bt_address_text(const std::string& text) {
    std::uint64_t value = 0;
    bool digits = false;
    for (const char c : text) {
        if (c == ':') {
            continue;
        }
        const int digit = hex_digit_value(c);
        if (digit < 0) {
            throw std::invalid_argument("invalid stoull argument");
        }
        const auto d = static_cast<unsigned>(digit);
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
            throw std::out_of_range("stoull argument out of range");
        }
        value = (value << 4) | d;
        digits = true;
    }
    if (!digits) {
        throw std::invalid_argument("invalid stoull argument");
    }
    bd_address_t address{};
    for (std::size_t i = 0; i < address.size(); ++i) {
        address[address.size() - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return address;
}

int get_bluetooth_device_bdaddr(bt_device_instance_t& instance, bd_address_t& address) {
    std::string text;
    const int result = instance.read_property("Address", text);
    if (result != cr_success) {
        GlobalLogger::debug("get_bluetooth_device_bdaddr: failed to read bluetooth address, error: {:#x}", result);
        return result;
    }
    address = parse_bt_address_text(text);
    return cr_success;
}

void close_service_lookup_handle(std::unique_ptr<bt_service_lookup_t>& lookup) {
    if (!lookup) {
        return;
    }
    const int result = lookup->end();
    lookup.reset();
    if (result != 0) {
        GlobalLogger::error("close_service_lookup_handle: failed to close service lookup handle, WSALookupServiceEnd: {}",
                            result);
    }
}

result_e query_pnp_info_using_sdp(const bd_address_t& address, bluetooth::pnpinformation_t& info) {
    const std::string address_text = format_bd_address(address);
    GlobalLogger::debug("query_pnp_info_using_sdp: starting service lookup for device '{}'",
                        fmt::format("({})", address_text));
    const auto system = current_bt_identity_system();
    std::unique_ptr<bt_service_lookup_t> lookup;
    const int begun = system->sdp().begin_lookup(address, pnp_information_service_class, lookup);
    if (begun != 0) {
        GlobalLogger::error(
            "query_usb_id_using_sdp: failed to start service lookup for device '{}', WSALookupServiceBegin: {}",
            address_text, begun);
        return result_e::DetailNotAvailable;
    }
    deferred_call close([&lookup] { close_service_lookup_handle(lookup); });
    std::size_t fetched = 0;
    for (;;) {
        bt_sdp_record_t record;
        const int next = lookup->next(record);
        if (next != 0) {
            GlobalLogger::error("query_usb_id_using_sdp: unexpected failure when retrieving service lookup results for "
                                "device '{}', size:'{}', WSALookupServiceNext: {}",
                                address_text, fetched, next);
            return result_e::DetailNotAvailable;
        }
        ++fetched;
        if (record.empty()) {
            GlobalLogger::critical(
                "query_pnp_info_using_sdp: unexpected service query result without blob for device with address [{}]",
                address_text);
            continue;
        }
        std::uint16_t vendor_id = 0;
        std::uint16_t product_id = 0;
        std::uint16_t version = 0;
        std::uint16_t source = 0;
        if (get_attribute(record, sdp_attribute_vendor_id, vendor_id) == result_e::Success &&
            get_attribute(record, sdp_attribute_product_id, product_id) == result_e::Success &&
            get_attribute(record, sdp_attribute_version, version) == result_e::Success &&
            get_attribute(record, sdp_attribute_vendor_id_source, source) == result_e::Success) {
            info.vendor_id = vendor_id;
            info.product_id = product_id;
            info.version = version;
            info.vendor_id_source = source;
            return result_e::Success;
        }
        GlobalLogger::error("query_pnp_info_using_sdp: failed to retrieve all attributes for device with address [{}]",
                            address_text);
        return result_e::DetailNotAvailable;
    }
}

result_e get_attribute(const bt_sdp_record_t& record, std::uint16_t attribute, std::uint16_t& value) {
    const auto it = record.find(attribute);
    if (it == record.end()) {
        GlobalLogger::error(
            "get_attribute: failed to retrieve attribute value for attribute {:#x}, BluetoothSdpGetAttributeValue: {}",
            attribute, ENOENT);
        return result_e::DetailNotAvailable;
    }
    // The high five bits of a data element descriptor are its type; 1 is an unsigned
    // integer of any width.
    const unsigned type = it->second.descriptor >> 3;
    if (type != 1) {
        GlobalLogger::error("get_attribute: unexpected attribute type for attribute {:#x}: type: {}, specific type: {}",
                            attribute, type, it->second.descriptor);
        return result_e::DetailNotAvailable;
    }
    value = static_cast<std::uint16_t>(it->second.value & 0xFFFF);
    return result_e::Success;
}

expected<hardware_id_t, result_e> get_hardware_id_from_di_information(const di_information_t& information,
                                                                      const std::string& product_name) {
    const bt_device_info_t* found = find_model(information, product_name);
    const bt_device_info_t& model = found ? *found : unknown_model;

    hardware_id_t id;
    const auto text = [](const std::optional<std::string>& own, const std::optional<std::string_view>& fallback) {
        if (own) {
            return *own;
        }
        return fallback ? std::string(*fallback) : std::string();
    };
    id.vendor_name = text(information.manufacturer, model.vendor_text);
    id.product_name = text(information.product, model.product_text);
    id.serial_number = information.serial.value_or(std::string());
    bluetooth::pnpinformation_t identification;
    if (information.pnp) {
        identification = *information.pnp;
    } else {
        identification.vendor_id = model.vendor_id;
        identification.product_id = model.product_id;
        identification.version = model.product_version;
        identification.vendor_id_source = model.vendor_id_source.value_or(0);
    }
    id.vendor_id = get_usb_vendor_id(identification.vendor_id, identification.vendor_id_source);
    id.product_id = identification.product_id;
    id.version_number = identification.version.value_or(0);

    if (id.vendor_id == 0 || id.product_id == 0) {
        GlobalLogger::warning("get_hardware_id_from_di_information: current device vid: {:#06x}, pid: {:#06x}, product "
                              "name: '{}', vendor: '{}' is unknown whether it is supported by DCI, skip enumeration",
                              id.vendor_id, id.product_id, id.product_name, id.vendor_name);
        return unexpected(result_e::DetailNotAvailable);
    }
    if (!found) {
        GlobalLogger::warning("get_hardware_id_from_di_information: current device vid: {:#06x}, pid: {:#06x}, product "
                              "name: '{}', vendor: '{}' is unknown, skip enumeration",
                              id.vendor_id, id.product_id, id.product_name, id.vendor_name);
        return unexpected(result_e::DetailNotAvailable);
    }
    if (!found->supported) {
        GlobalLogger::warning("get_hardware_id_from_di_information: current device vid: {:#06x}, pid: {:#06x}, product "
                              "name: '{}', vendor: '{}' is skipped because it is NOT officially supported",
                              id.vendor_id, id.product_id, id.product_name, id.vendor_name);
        return unexpected(result_e::DetailNotAvailable);
    }
    return id;
}

}  // namespace ulvor::dci
