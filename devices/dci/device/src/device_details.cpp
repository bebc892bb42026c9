#include "dci/device/device_details.h"

#include <algorithm>

#include <fmt/format.h>

#include "dci/common/logger.h"
#include "dci/common/product_ids.h"

namespace ulvor::dci {

namespace {

bool any_set(const auto& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
}

// Printable in the C locale: serials are ASCII identifiers, so the test must not
// depend on the process locale.
bool is_printable(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7f;
    });
}

std::string hex_characters(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (!out.empty()) {
            out += ',';
        }
        out += fmt::format("{:02x}", static_cast<unsigned char>(c));
    }
    return out;
}

}  // namespace

internal_device_details_t::internal_device_details_t(const hardware_id_t& id) { set_hardware_id(id); }

internal_device_details_t::internal_device_details_t(const internal_device_details_t& other) { *this = other; }

internal_device_details_t& internal_device_details_t::operator=(const internal_device_details_t& other) {
    if (this == &other) {
        return *this;
    }
    std::scoped_lock lock(mutex_, other.mutex_);
    hardware_id_ = other.hardware_id_;
    hardware_serial_valid_ = other.hardware_serial_valid_;
    protocol_serial_ = other.protocol_serial_;
    protocol_serial_valid_ = other.protocol_serial_valid_;
    bd_address_ = other.bd_address_;
    dect_address_ = other.dect_address_;
    firmware_version_ = other.firmware_version_;
    extra_ = other.extra_;
    display_name_ = other.display_name_;
    product_guid_ = other.product_guid_;
    sanitized_serial_ = other.sanitized_serial_;
    sanitized_serial_valid_ = other.sanitized_serial_valid_;
    device_id_ = other.device_id_;
    effective_serial_ = other.effective_serial_;
    address_text_ = other.address_text_;
    components_ = other.components_;
    return *this;
}

void internal_device_details_t::set_hardware_id(const hardware_id_t& id) {
    hardware_id_ = id;
    hardware_serial_valid_ = false;
    sanitized_serial_ = id.serial_number;
    if (id.vendor_id == ulvor_vendor_id) {
        const auto cut = sanitized_serial_.find('_');
        if (cut != std::string::npos) {
            sanitized_serial_.resize(cut);
        }
    }
    sanitized_serial_valid_ = false;
}

void internal_device_details_t::update_serial(const serial_validator_t& validator) {
    struct source_t {
        std::string* text;
        bool* valid;
        const char* label;
    };
    const source_t sources[] = {
        {&hardware_id_.serial_number, &hardware_serial_valid_, "hardware"},
        {&sanitized_serial_, &sanitized_serial_valid_, "sanitized"},
        {&protocol_serial_, &protocol_serial_valid_, "protocol"},
    };
    for (const auto& source : sources) {
        const bool is_protocol = source.text == &protocol_serial_;
        if (source.text->empty()) {
            if (is_protocol) {
                effective_serial_.clear();
            }
            continue;
        }
        *source.valid = validator ? validator(*source.text) : false;
        if (*source.valid) {
            effective_serial_ = *source.text;
            return;
        }
        if (!is_printable(*source.text)) {
            GlobalLogger::debug(
                "internal_device_details_t::update_serial: Discarding {} serial number as it contains "
                "non-printable character(s): {}",
                source.label, hex_characters(*source.text));
            source.text->clear();
        }
        if (is_protocol) {
            return;
        }
    }
}

void internal_device_details_t::update_device_id() {
    if (!effective_serial_.empty()) {
        device_id_ = effective_serial_;
    } else if (any_set(bd_address_)) {
        device_id_ = format_address_groups(bd_address_);
    } else if (any_set(dect_address_)) {
        device_id_ = format_dect_address(dect_address_);
    } else {
        device_id_.clear();
    }
}

void internal_device_details_t::update_address_text() {
    if (any_set(bd_address_)) {
        address_text_ = format_bd_address(bd_address_);
    } else if (any_set(dect_address_)) {
        address_text_ = format_dect_address(dect_address_);
    } else {
        address_text_.clear();
    }
}

void internal_device_details_t::update_serial_locked(const serial_validator_t& validator) {
    std::lock_guard lock(mutex_);
    update_serial(validator);
    update_device_id();
}

void internal_device_details_t::update_hardware_id(const hardware_id_t& id, const serial_validator_t& validator) {
    std::lock_guard lock(mutex_);
    set_hardware_id(id);
    update_serial(validator);
    update_device_id();
}

void internal_device_details_t::set_protocol_serial(const std::string& serial, const serial_validator_t& validator) {
    std::lock_guard lock(mutex_);
    protocol_serial_ = serial;
    protocol_serial_valid_ = validator ? validator(serial) : false;
    update_serial(validator);
    update_device_id();
}

void internal_device_details_t::set_bd_address(const bd_address_t& address) {
    std::lock_guard lock(mutex_);
    bd_address_ = address;
    update_address_text();
    update_device_id();
}

void internal_device_details_t::set_dect_address(const dect_address_t& address) {
    std::lock_guard lock(mutex_);
    dect_address_ = address;
    update_address_text();
    update_device_id();
}

void internal_device_details_t::set_display_name(const std::string& name) {
    std::lock_guard lock(mutex_);
    display_name_ = name;
}

void internal_device_details_t::set_firmware_version(const FirmwareVersion& version) {
    std::lock_guard lock(mutex_);
    firmware_version_ = version;
}

void internal_device_details_t::set_components(std::vector<component_t> components) {
    std::lock_guard lock(mutex_);
    components_ = std::move(components);
}

void internal_device_details_t::set_product_guid(const std::string& guid) {
    if (guid.size() != 36) {
        return;
    }
    std::lock_guard lock(mutex_);
    product_guid_ = guid;
}

device_details_t internal_device_details_t::get_public_details() const {
    std::lock_guard lock(mutex_);
    device_details_t out;
    out.vendor_id = hardware_id_.vendor_id;
    out.product_id = hardware_id_.product_id;
    out.version_number = hardware_id_.version_number;
    out.vendor_name = hardware_id_.vendor_name;
    out.product_name = hardware_id_.product_name;
    out.device_id = device_id_;
    out.serial_number = effective_serial_;
    out.address = address_text_;
    if (firmware_version_.is_valid()) {
        out.firmware_version = firmware_version_.to_string();
    }
    out.display_name = display_name_;
    out.product_guid = product_guid_;
    return out;
}

hardware_id_t internal_device_details_t::hardware_id() const {
    std::lock_guard lock(mutex_);
    return hardware_id_;
}
bd_address_t internal_device_details_t::bd_address() const {
    std::lock_guard lock(mutex_);
    return bd_address_;
}
dect_address_t internal_device_details_t::dect_address() const {
    std::lock_guard lock(mutex_);
    return dect_address_;
}
std::string internal_device_details_t::device_id() const {
    std::lock_guard lock(mutex_);
    return device_id_;
}
std::string internal_device_details_t::effective_serial() const {
    std::lock_guard lock(mutex_);
    return effective_serial_;
}
std::string internal_device_details_t::address_text() const {
    std::lock_guard lock(mutex_);
    return address_text_;
}
std::vector<component_t> internal_device_details_t::components() const {
    std::lock_guard lock(mutex_);
    return components_;
}
FirmwareVersion internal_device_details_t::firmware_version() const {
    std::lock_guard lock(mutex_);
    return firmware_version_;
}

}  // namespace ulvor::dci
