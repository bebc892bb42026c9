#include "dci/qtil/qtil_device.h"

#include <algorithm>
#include <array>

#include "dci/common/enum_names.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/product_ids.h"
#include "dci/common/text.h"
#include "dci/device/os_interface.h"
#include "dci/io/device_io_broker.h"
#include "dci/io/raw_device_io.h"
#include "dci/qtil/qtil_battery_status.h"
#include "dci/qtil/qtil_bluetooth.h"
#include "dci/qtil/qtil_component_device.h"
#include "dci/qtil/qtil_firmware_update.h"
#include "dci/qtil/qtil_packet.h"
#include "dci/qtil/qtil_pelnar_generated.h"

namespace ulvor::dci {

namespace {

using namespace std::chrono_literals;
using F = device_feature_e;
using V = feature_value_e;

constexpr IQtilDatagramIO::pelnarparser_address_t transport_address{0x00, 0x01, 0x00, 0};
constexpr std::uint16_t legacy_recovery_pid = qtil_legacy_dfu_product_id;
constexpr std::uint16_t hid_dfu_recovery_pid = 0xFF81;
constexpr std::uint16_t recovery_pid_bit = 0x8000;
// The highest Pelnar device state the library knows.
constexpr std::uint16_t last_protocol_state = 6;
// Addresses a device reports while its own address was never written.
constexpr std::array<bdaddr_t, 2> uninitialised_addresses{{{0x00, 0x02, 0x5b, 0x00, 0xa5, 0xa5},
                                                           {0x00, 0x16, 0x94, 0xc4, 0xb2, 0xa1}}};
constexpr std::size_t serial_units = 16;

constexpr std::array<std::uint16_t, 8> pairing_list_pids{0x006D, 0x0095, 0x0385, 0x0386,
                                                         0x0093, 0x00CC, 0x0381, 0x0384};
constexpr std::array<std::uint16_t, 6> serial_generation_pids{0x0042, 0x0043, 0x0066, 0x0067, 0x003F, 0x0041};
constexpr std::array<std::uint16_t, 10> nested_capable_pids{0x0881, 0x002D, 0x008E, 0x0382, 0x0383,
                                                            0x0189, 0x018A, 0x010E, 0x010F, 0x0886};
constexpr std::array<std::uint16_t, 2> component_capable_pids{0x0093, 0x00CC};
constexpr std::array<std::uint16_t, 11> vp_component_pids{0x006D, 0x0095, 0x0385, 0x0386, 0x0093, 0x00CC,
                                                          0x0381, 0x0384, 0x00C8, 0x0387, 0x0389};

template <std::size_t N>
bool listed(const std::array<std::uint16_t, N>& ids, std::uint16_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool is_recovery_pid(std::uint16_t pid) {
    return pid == hid_dfu_recovery_pid || pid > recovery_pid_bit;
}

template <std::size_t N>
std::string text_of_units(const std::array<std::uint16_t, N>& units) {
    return wstring_from_utf16(units.data(), units.size());
}

std::unique_ptr<IQtilPelnarparserGenerated> transport_stack(const std::shared_ptr<DeviceIOBroker>& broker) {
    return std::make_unique<QtilPelnarparserGenerated>(std::make_unique<QtilDatagramIO>(broker, transport_address));
}

std::vector<std::shared_ptr<DeviceFeatures>> feature_members(const std::shared_ptr<PAudioDevice>& audio,
                                                              const std::shared_ptr<QtilFeatures>& features) {
    std::vector<std::shared_ptr<DeviceFeatures>> members;
    if (audio) {
        members.push_back(std::make_shared<AudioFeatures>(audio));
    }
    members.push_back(features);
    return members;
}

}  // namespace

bool QtilDevice::manages_pairing_list(std::uint16_t product_id) { return listed(pairing_list_pids, product_id); }
bool QtilDevice::generates_serial(std::uint16_t product_id) { return listed(serial_generation_pids, product_id); }
bool QtilDevice::is_nested_capable(std::uint16_t product_id) { return listed(nested_capable_pids, product_id); }
bool QtilDevice::is_component_capable(std::uint16_t product_id) {
    return listed(component_capable_pids, product_id);
}

QtilDevice::QtilDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, const internal_device_details_t& details,
                       device_connection_e connection, qtil_update_timing_t update_timing)
    : CDevice(std::move(enumerator), details, device_family_e::Qtil, 0, connection),
      address_(transport_address),
      parser_(transport_stack(get_io_broker())),
      owns_transport_(true),
      features_(std::make_shared<QtilFeatures>(parser_)),
      combined_features_(std::make_shared<CombinedDeviceFeatures>(feature_members(get_audio_device(), features_))),
      parser_available_(false),
      update_timing_(std::move(update_timing)) {
    set_state(device_state_e::Unknown);
}

QtilDevice::QtilDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, std::weak_ptr<CDevice> parent,
                       std::unique_ptr<IQtilPelnarparserGenerated> generated,
                       const IQtilDatagramIO::pelnarparser_address_t& address,
                       const internal_device_details_t& details, qtil_update_timing_t update_timing)
    : CDevice(std::move(enumerator), std::move(parent), details, device_family_e::Qtil,
              device_connection_e::BluetoothViaDongle),
      address_(address),
      parser_(std::move(generated)),
      owns_transport_(false),
      features_(std::make_shared<QtilFeatures>(parser_)),
      combined_features_(std::make_shared<CombinedDeviceFeatures>(feature_members(get_audio_device(), features_))),
      parser_available_(true),
      update_timing_(std::move(update_timing)) {
    set_state(device_state_e::Unknown);
}

QtilDevice::~QtilDevice() = default;

result_e QtilDevice::is_device_accessible() {
    if (get_device_state() == device_state_e::Recovery) {
        std::lock_guard lock(state_mutex_);
        if (protocol_state_ == 4 && mapped_state_ == device_state_e::Recovery) {
            return result_e::Success;
        }
    }
    return CDevice::is_device_accessible();
}

bool QtilDevice::is_hid_dfu_recovery() { return is_recovery_pid(get_product_id()); }

bool QtilDevice::is_legacy_recovery() { return get_product_id() == legacy_recovery_pid; }

void QtilDevice::set_parser_available(bool available) {
    std::lock_guard lock(fwu_mutex_);
    parser_available_ = available;
}

IQtilPelnarParser& QtilDevice::get_pelnarparser_interface() {
    std::lock_guard lock(fwu_mutex_);
    if (!parser_available_) {
        throw dci_exception(result_e::DeviceIsInaccessible,
                            "get_pelnarparser_interface: Qtil pelnarparser is not available");
    }
    return parser_;
}

std::unique_ptr<RawDeviceIO> QtilDevice::create_datagram_interface() {
    return create_raw_interface_by_usage(qtil_datagram_usage);
}

std::unique_ptr<HIDDeviceIO> QtilDevice::create_hid_update_interface() {
    return create_hid_interface_by_usage(qtil_update_usage);
}

bool QtilDevice::supports_vp_components() { return listed(vp_component_pids, get_product_id()); }

void QtilDevice::initialize_io() {
    std::lock_guard lock(fwu_mutex_);
    protocol_version_ = FirmwareVersion::qtil_protocol(0, 0, 0);
    if (get_device_state() != device_state_e::Maintenance) {
        const auto pid = get_hardware_id().product_id;
        if (pid == legacy_recovery_pid) {
            legacy_dfu_ = true;
            GlobalLogger::info("QtilDevice: device is in legacy recovery mode");
            set_state(device_state_e::Recovery);
            parser_available_ = false;
            return;
        }
        if (is_recovery_pid(pid)) {
            GlobalLogger::info("QtilDevice: device is in hiddfu recovery mode");
            set_state(device_state_e::Recovery);
            parser_available_ = false;
            return;
        }
    }
    try {
        if (owns_transport_ && !parser_available_) {
            get_io_broker()->add_io(create_datagram_interface());
        }
        detect_device_state();
    } catch (const dci_exception& e) {
        const auto accessible = is_device_accessible();
        if (e.code() == result_e::DeviceIsInaccessible) {
            GlobalLogger::warning("QtilDevice::initialize_io: inaccessible device error due to '{}'", e.message());
            if (accessible == result_e::Success) {
                set_state(device_state_e::Inaccessible);
            }
        } else if (e.code() == result_e::DeviceRemoved) {
            GlobalLogger::warning("QtilDevice::initialize_io: detected removal, current state id '{}'",
                                  get_device_state());
            set_state(device_state_e::Removed);
        } else {
            GlobalLogger::critical("QtilDevice::initialize_io: unexpected exception {} ({})", e.code(), e.message());
            if (accessible == result_e::Success) {
                set_state(device_state_e::Inaccessible);
            }
        }
    }
    if (const auto r = is_device_accessible(); r != result_e::Success) {
        throw dci_exception(r, "Could not create PelnarParser interface, because it is not accessible");
    }
}

void QtilDevice::detect_device_state() {
    std::uint16_t major = 0, minor = 0, patch = 0;
    const auto r = get_pelnarparser_raw().get_protocol_version(major, minor, patch);
    if (r == result_e::CommandUnknown) {
        GlobalLogger::critical(
            "QtilDevice::detect_device_state: device appears to be in charging+fwupdate mode - Confirm this is valtrek");
        set_state(device_state_e::FwUpdateOnlyMode);
        return;
    }
    if (r == result_e::CommandFailedDeviceBusy) {
        GlobalLogger::info("QtilDevice::detect_device_state: device appears to be in charging-only mode");
        set_state(device_state_e::ChargingOnly);
        return;
    }
    if (r != result_e::Success) {
        GlobalLogger::critical("QtilDevice::detect_device_state: device returned unexpected error code from "
                               "PelnarParser GetProtocol [{}], marking device as Inaccessible",
                               r);
        set_state(device_state_e::Inaccessible);
        return;
    }
    set_parser_available_locked();
    protocol_version_ = FirmwareVersion::qtil_protocol(major, minor, patch);
    std::uint16_t state = 0;
    const auto s = get_pelnarparser_raw().get_device_state(state);
    if (s == result_e::Success && state <= last_protocol_state) {
        update_device_state(state, false);
        return;
    }
    if (s == result_e::Success) {
        GlobalLogger::critical(
            "QtilDevice::detect_device_state: Unexpected pelnarparser state: {}, assuming device is in Normal mode",
            state);
        set_state(device_state_e::Normal);
    } else if (s == result_e::CommandUnknown || s == result_e::CommandNotSupported) {
        set_state(device_state_e::Normal);
    } else {
        GlobalLogger::error("QtilDevice::detect_device_state: Unexpected failure for GetDeviceState [{}], setting "
                            "device state to Unknown",
                            s);
        set_state(device_state_e::Unknown);
    }
}

void QtilDevice::update_device_state(std::uint16_t protocol_state, bool notify) {
    static constexpr std::array<device_state_e, 7> mapping{
        device_state_e::Normal, device_state_e::ChargingOnly,     device_state_e::Recovery,
        device_state_e::Busy,   device_state_e::Recovery,         device_state_e::FwUpdateOnlyMode,
        device_state_e::LimitedFunctionality};
    bool send = false;
    device_state_e mapped;
    {
        std::lock_guard lock(state_mutex_);
        protocol_state_ = protocol_state;
        mapped_state_ = protocol_state < mapping.size() ? mapping[protocol_state] : device_state_e::Unknown;
        mapped = mapped_state_;
        const auto current = get_device_state();
        if (!notify || current == device_state_e::Normal || current == device_state_e::LimitedFunctionality) {
            if (current != mapped) {
                GlobalLogger::info("QtilDevice::update_device_state: Device state detected as {}", mapped);
                set_state(mapped);
                send = notify;
            } else {
                GlobalLogger::debug(
                    "QtilDevice::update_device_state: device state unchanged. Current state: {}, New state: {})",
                    current, mapped);
            }
        }
    }
    if (send) {
        send_event_to_enumerator(enumerator_event_t(enumerator_event_t::event_e::DeviceStateChanged, mapped));
    }
}

result_e QtilDevice::detect_dfu_type(std::uint32_t& hid_dfu, std::uint32_t& application, std::uint32_t& legacy) {
    GlobalLogger::info("QtilDevice::detect_dfu_type: checking for DFU/BIN availability");
    std::uint32_t type = 0;
    const auto r = get_pelnarparser_interface().get_dfu_type(type);
    if (r == result_e::CommandUnknown || r == result_e::CommandNotSupported) {
        GlobalLogger::warning(
            "QtilDevice::detect_dfu_type: Service_GetDfuType failed, assume legacy update method is available");
        hid_dfu = 2;
        application = 2;
        legacy = 1;
        return result_e::Success;
    }
    if (r != result_e::Success) {
        return r;
    }
    GlobalLogger::info("QtilDevice::detect_dfu_type: Service_GetDfuType succeeded, dfu type is: {}", type);
    switch (type) {
    case 0:
        GlobalLogger::error("QtilDevice::detect_dfu_type: Service_GetDfuType returned 'unknown' DFU type [{}]", type);
        hid_dfu = 2, application = 2, legacy = 2;
        return result_e::Success;
    case 1: hid_dfu = 2, application = 2, legacy = 1; return result_e::Success;
    case 2: hid_dfu = 1, application = 2, legacy = 2; return result_e::Success;
    case 3: hid_dfu = 2, application = 1, legacy = 2; return result_e::Success;
    case 4: hid_dfu = 2, application = 2, legacy = 2; return result_e::Success;
    default:
        GlobalLogger::error("QtilDevice::detect_dfu_type: Service_GetDfuType returned unrecognized DFU type [{}]",
                            type);
        return result_e::CommandUnexpectedPacket;
    }
}

result_e QtilDevice::query_firmware_version(FirmwareVersion& version) {
    std::uint16_t major = 0, minor = 0, patch = 0;
    const auto r = get_pelnarparser_interface().get_sw_version(major, minor, patch);
    if (r != result_e::Success) {
        GlobalLogger::error(
            "QtilDevice::query_firmware_version: could not get firmware version using PelnarParser, error: {}", r);
        return r;
    }
    version = FirmwareVersion::qtil_sw(major, minor, patch);
    GlobalLogger::info("QtilDevice::query_firmware_version: got SW version: {}.{}.{} -> '{}'", major, minor, patch,
                       version.to_string());
    return r;
}

result_e QtilDevice::query_bd_address(bdaddr_t& address) {
    const auto r = get_pelnarparser_interface().get_bd_address(address);
    if (r == result_e::Success) {
        GlobalLogger::info("QtilDevice::query_bd_address: retrieved BD address: {} ('{}')", format_bd_address(address),
                           format_address_groups(address));
        if (std::find(uninitialised_addresses.begin(), uninitialised_addresses.end(), address) !=
            uninitialised_addresses.end()) {
            GlobalLogger::error(
                "QtilDevice::query_bd_address: wireless address is uninitialized, defaulting to empty (00:00...)");
            address = {};
            return result_e::CommandUnexpectedPacket;
        }
        return r;
    }
    if (r == result_e::CommandUnknown || r == result_e::CommandNotSupported) {
        GlobalLogger::trace("QtilDevice::query_bd_address: BD address command is not supported, result: {}", r);
    } else {
        GlobalLogger::error("QtilDevice::query_bd_address: failed to retrieve BD address, result: {}", r);
    }
    return r;
}

namespace {

std::array<std::uint16_t, serial_units> serial_units_of(const std::array<std::uint8_t, 32>& bytes) {
    std::array<std::uint16_t, serial_units> units{};
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return units;
}

}  // namespace

result_e QtilDevice::get_device_serial_number(std::string& serial) {
    std::array<std::uint8_t, 32> bytes{};
    const auto r = get_pelnarparser_interface().serial_get(bytes);
    if (r != result_e::Success) {
        GlobalLogger::error("QtilDevice::get_device_serial_number(): serial request failed with error {}", r);
        return r;
    }
    const auto units = serial_units_of(bytes);
    if (units[0] == 0) {
        GlobalLogger::warning("QtilDevice::get_device_serial_number(): serial from SerialGet is empty");
        return result_e::CommandUnexpectedPacket;
    }
    serial = text_of_units(units);
    GlobalLogger::info("QtilDevice::get_device_serial_number: serial from SerialGet '{}'", serial);
    return r;
}

result_e QtilDevice::generate_device_serial(std::string& serial) {
    auto& parser = get_pelnarparser_interface();
    std::array<std::uint8_t, 32> bytes{};
    auto r = parser.serial_get(bytes);
    if (r != result_e::Success) {
        GlobalLogger::error("QtilDevice::generate_device_serial: device's firmware does not support get serial commands");
        return r;
    }
    const std::string generated = generate_random_digits(serial_units);
    std::array<std::uint16_t, serial_units> units{};
    std::copy(generated.begin(), generated.end(), units.begin());
    r = parser.serial_set(units);
    if (r != result_e::Success) {
        GlobalLogger::error(
            "QtilDevice::generate_device_serial: device's firmware did not accept set serial commands, res: {}", r);
        return r;
    }
    r = parser.serial_get(bytes);
    if (r != result_e::Success) {
        GlobalLogger::error("QtilDevice::generate_device_serial: device's firmware failed to read back serial, res: {}",
                            r);
        return r;
    }
    if (serial_units_of(bytes) != units) {
        GlobalLogger::error("QtilDevice::generate_device_serial: serial written is not the same as the serial read back");
        return result_e::CouldNotWriteSerial;
    }
    serial = generated;
    GlobalLogger::info("QtilDevice::generate_device_serial: successfully generated new serial and stored it into the "
                       "device ['{}']",
                       serial);
    return result_e::Success;
}

result_e QtilDevice::get_device_display_name(std::string& name) {
    IQtilPelnarParser::words40_t units{};
    const auto r = get_pelnarparser_interface().get_display_name(units);
    if (r != result_e::Success) {
        return r;
    }
    name = text_of_units(units);
    if (name.empty()) {
        GlobalLogger::warning("QtilDevice::get_device_display_name: display name is empty");
        return result_e::CommandUnexpectedPacket;
    }
    return r;
}

result_e QtilDevice::get_device_product_guid(std::string& guid) {
    std::array<std::uint16_t, 36> units{};
    const auto r = get_pelnarparser_interface().get_product_guid(units);
    if (r != result_e::Success) {
        return r;
    }
    guid = text_of_units(units);
    if (guid.empty()) {
        GlobalLogger::warning("QtilDevice::get_device_product_guid: product guid is empty");
        return result_e::CommandUnexpectedPacket;
    }
    return r;
}

void QtilDevice::query_details() {
    query_errors_.reset();
    if (const auto r = is_device_accessible(); r != result_e::Success) {
        GlobalLogger::info("QtilDevice::query_details: Device is inaccessible ({}), no further details can be requested",
                           r);
        return;
    }
    const auto pid = get_hardware_id().product_id;
    if (!legacy_dfu_ && !is_recovery_pid(pid)) {
        std::uint32_t hid_dfu = 0, application = 0, legacy = 0;
        if (detect_dfu_type(hid_dfu, application, legacy) == result_e::Success && legacy == 1) {
            legacy_dfu_ = true;
        }
    }
    FirmwareVersion version;
    const auto fw = query_errors_.check_response(query_firmware_version(version));
    if (fw == result_e::Success) {
        details().set_firmware_version(version);
    }
    features_->update_device_info(get_hardware_id(), fw == result_e::Success ? std::optional(version) : std::nullopt,
                                  protocol_version_);

    bdaddr_t address{};
    const auto bd = query_errors_.check_response(query_bd_address(address));
    if (bd == result_e::Success) {
        details().set_bd_address(address);
    }
    std::string serial;
    const auto sn = query_errors_.check_response(get_device_serial_number(serial));
    if (sn == result_e::Success) {
        details().set_protocol_serial(serial, [this](const std::string& s) {
            const bool valid = validate_serial_number(s);
            if (!valid) {
                GlobalLogger::warning("QtilDevice::query_details: serial from SerialGet '{}' does not look valid", s);
            }
            return valid;
        });
    }
    if (bd == result_e::CommandUnexpectedPacket &&
        (sn == result_e::CommandUnexpectedPacket || sn == result_e::CommandNotSupported) &&
        details().device_id().empty()) {
        const auto id = get_hardware_id();
        if (id.vendor_id == ulvor_vendor_id && generates_serial(id.product_id)) {
            GlobalLogger::warning(
                "QtilDevice::query_details: bd_addr and serial could not be retrieved, USB serial (regular and "
                "sanitized) failed validity checks, generate a new serial (meant for the wired headsets that left the "
                "factory without a serial)");
            std::string generated;
            if (query_errors_.check_response(generate_device_serial(generated)) == result_e::Success) {
                details().set_protocol_serial(generated, [](const std::string&) { return true; });
            }
        } else {
            GlobalLogger::warning(
                "QtilDevice::query_details: bd_addr and serial could not be retrieved, USB serial (regular and "
                "sanitized) failed validity checks, but device PID is unexpected ({:#06x}), do nothing",
                id.product_id);
        }
    }
    std::string name;
    if (query_errors_.check_response(get_device_display_name(name)) == result_e::Success) {
        details().set_display_name(name);
        GlobalLogger::info("QtilDevice::query_details: display name '{}'", name);
    }
    std::string guid;
    if (query_errors_.check_response(get_device_product_guid(guid)) == result_e::Success) {
        details().set_product_guid(guid);
        GlobalLogger::info("QtilDevice::query_details: product guid '{}'", guid);
    }
}

void QtilDevice::query_components() {
    std::vector<component_t> components{get_components_info()};
    if (!legacy_dfu_ && !is_recovery_pid(get_hardware_id().product_id) && is_device_accessible() == result_e::Success) {
        enum_vp_components(components);
    }
    details().set_components(std::move(components));
}

component_t QtilDevice::get_firmware_component() {
    return make_component(legacy_dfu_ ? component_type_e::FirmwareLegacy : component_type_e::Firmware);
}

std::shared_ptr<FirmwareUpdate> QtilDevice::get_fwupdate_interface() {
    return keep_firmware_update([this] {
        return std::make_shared<QtilFirmwareUpdate>(std::static_pointer_cast<QtilDevice>(shared_from_this()),
                                                    update_timing_);
    });
}

std::shared_ptr<FirmwareUpdate> QtilDevice::get_existing_fwupdate_interface() { return current_update(); }

std::shared_ptr<QtilDevice> QtilDevice::nested_device() {
    std::lock_guard lock(fwu_mutex_);
    return nested_.lock();
}

std::shared_ptr<FirmwareUpdate> QtilDevice::get_nested_fwupdate_interface() {
    const auto nested = nested_device();
    return nested ? nested->get_existing_fwupdate_interface() : nullptr;
}

bool QtilDevice::supports_settings() { return features_->has_supported_products(); }

std::unique_ptr<DeviceSettings> QtilDevice::create_settings_interface() {
    return std::make_unique<CDeviceSettings>(shared_from_this(), combined_features_.get());
}

std::unique_ptr<Bluetooth> QtilDevice::get_bluetooth_interface() {
    auto self = shared_from_this();
    return std::make_unique<QtilBluetooth>(self, get_pelnarparser_interface(), manages_pairing_list(get_product_id()));
}

bool QtilDevice::has_nested_devices() {
    try {
        std::uint16_t mask = 0;
        return get_pelnarparser_interface().get_sub_devices_connected(mask) == result_e::Success && mask != 0;
    } catch (const dci_exception& e) {
        GlobalLogger::debug("QtilDevice::has_nested_devices: PelnarParser interface not available: {}", e.message());
        return false;
    }
}

device_status_e QtilDevice::get_device_status() {
    if (is_device_accessible() != result_e::Success) {
        return device_status_e::Unknown;
    }
    std::uint32_t mode = 0;
    if (get_pelnarparser_interface().get_device_audio_mode(mode) != result_e::Success) {
        return device_status_e::Unknown;
    }
    switch (mode) {
    case 0: return device_status_e::Idle;
    case 1: return device_status_e::InACall;
    case 2: return device_status_e::PlayingMusic;
    default: return device_status_e::Unknown;
    }
}

result_e QtilDevice::reboot_device() {
    const auto r = get_pelnarparser_interface().warm_reboot();
    if (r == result_e::Success && owns_transport_) {
        set_parser_available(false);
        CDevice::invalidate_io_interfaces();
    }
    return r;
}

void QtilDevice::invalidate_io_interfaces() {
    if (!owns_transport_) {
        return;
    }
    set_parser_available(false);
    CDevice::invalidate_io_interfaces();
}

bool QtilDevice::matches_recovery_id(const hardware_id_t& id) {
    const auto own = get_hardware_id();
    if (id.vendor_id != own.vendor_id) {
        return false;
    }
    bool matches = (id.product_id | recovery_pid_bit) == (own.product_id | recovery_pid_bit);
    if (!matches && reboot_requested_ &&
        (id.product_id == legacy_recovery_pid || own.product_id == legacy_recovery_pid)) {
        matches = true;
    }
    if (matches) {
        reboot_requested_ = false;
    }
    return matches;
}

bool QtilDevice::connected_in_shared_mode() {
    if (!supports_settings()) {
        return false;
    }
    auto settings = create_settings_interface();
    const auto r = settings->is_feature_supported(F::UsageMode);
    if (r != result_e::Success) {
        if (r != result_e::FeatureUnsupported) {
            GlobalLogger::warning("QtilDevice::connected_in_shared_mode: Unable to determine if device supports shared "
                                  "mode (error code {})",
                                  r);
        }
        return false;
    }
    device_setting_t setting{F::UsageMode, V::Undefined};
    if (const auto g = settings->get_setting(setting); g != result_e::Success) {
        GlobalLogger::warning(
            "QtilDevice::connected_in_shared_mode: Unable to determine if device is in shared mode (error code {})", g);
        return false;
    }
    const auto* value = std::get_if<V>(&setting.value);
    if (value != nullptr && *value == V::UsageModeShared) {
        GlobalLogger::info("QtilDevice::connected_in_shared_mode: Device is connected in shared mode");
        return true;
    }
    if (value == nullptr || *value != V::UsageModePersonal) {
        GlobalLogger::warning("QtilDevice::connected_in_shared_mode: Received unrecognized value for usage mode ({}), "
                              "assume it is not 'shared'",
                              value ? *value : V::Undefined);
    }
    return false;
}

std::optional<bdaddr_t> QtilDevice::get_bt_radio_address() {
    std::optional<bdaddr_t> address;
    if (auto enumerator = get_enumerator()) {
        enumerator->for_each_interface(this, [&address](os_interface_t& iface) {
            if (auto* radio = dynamic_cast<bt_radio_interface_t*>(&iface)) {
                address = radio->get_radio_bdaddr();
            }
        });
    }
    return address;
}

result_e QtilDevice::override_link_policy(bool enable) {
    switch (get_device_connection()) {
    case device_connection_e::BluetoothViaDongle: {
        auto parent = std::dynamic_pointer_cast<QtilDevice>(get_parent_device());
        if (!parent) {
            GlobalLogger::error("QtilDevice::override_link_policy: should be used with nested devices only, or parent "
                                "has been removed");
            return result_e::InvalidParameter;
        }
        return parent->get_pelnarparser_interface().override_link_policy(get_bd_address(), enable);
    }
    case device_connection_e::BluetoothClassic:
    case device_connection_e::BluetoothLowEnergy: {
        const auto radio = get_bt_radio_address();
        if (!radio) {
            GlobalLogger::warning("QtilDevice::override_link_policy: Radio address could not be found for device '{}'. "
                                  "Did not override link policy",
                                  get_product_name());
            return result_e::InvalidParameter;
        }
        GlobalLogger::debug("QtilDevice::override_link_policy: address='{}'", format_bd_address(*radio));
        return get_pelnarparser_interface().override_link_policy(*radio, enable);
    }
    default:
        GlobalLogger::critical("QtilDevice::override_link_policy: Unexcpected connection method '{}' for device '{}'",
                               get_device_connection(), get_product_name());
        return result_e::InvalidParameter;
    }
}

}  // namespace ulvor::dci
