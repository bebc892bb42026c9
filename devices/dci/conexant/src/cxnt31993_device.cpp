/*
 * Drives a USB headset chip over one HID interface and presents it as a device with firmware
 * components, features and a call status. protocol_ carries the traffic: initialize_io opens its
 * interface, abort_io and invalidate_io_interfaces stop and drop it, and the queries go through
 * it. query_details reads partition, versions and strings, fills the component records and raises
 * the presence flags; query_components then publishes what it stored, so it has to run afterwards.
 * The feature objects work on the same protocol_ and need the product id and version that
 * query_details gives them. The firmware updater reads the same component records to decide what
 * to write.
 */
#include "dci/conexant/cxnt31993_device.h"

#include <algorithm>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/product_ids.h"
#include "dci/common/retry.h"
#include "dci/conexant/cxnt31993_firmware_update.h"
#include "dci/io/raw_device_io.h"

namespace ulvor::dci {
namespace {

using namespace std::chrono_literals;
using fw_partition_e = CxntZoltrikProtocol::fw_partition_e;

// create_protocol_io uses this to pick which of the device's HID interfaces carries the protocol.
constexpr usage_t protocol_usage{0x000C, 0x0001};
// Budget for reading the active partition: three retries with pauses of 1000 ms.
constexpr int partition_retries = 3;
constexpr auto partition_retry_pause = 1000ms;
// Budget for version queries that answer CommandRetry: five retries with pauses of 500 ms, so
// about 2.5 s of waiting for a chip that stays busy.
constexpr int version_retries = 5;
constexpr auto version_retry_pause = 500ms;
// The product that always has a DSP and reports its own release in the version.
constexpr std::uint16_t dsp_product_id = 0x0980;
constexpr std::uint32_t serial_string_index = 3;
constexpr std::uint32_t product_guid_string_index = 9;
constexpr std::uint32_t display_name_string_index = 10;

std::uint32_t build_number(const FirmwareVersion& v) { return v.numbers().size() >= 3 ? v.numbers()[2] : 0; }

}  // namespace

// Members are initialised in the order the class declares them, not the order written here, so
// timing_ must be declared ahead of protocol_, which is built from it after the parameter was
// moved away.
Cxnt31993Device::Cxnt31993Device(std::weak_ptr<EnumerationDeviceInterface> enumerator,
                                 const internal_device_details_t& details, std::shared_ptr<const CxntTiming> timing)
    : CDevice(std::move(enumerator), details, device_family_e::Cxnt, 0, device_connection_e::USB),
      timing_(std::move(timing)),
      protocol_(get_hardware_id(), timing_),
      zoltrik_features_(std::make_shared<Cxnt31993Features>(protocol_)) {
    std::vector<std::shared_ptr<DeviceFeatures>> members;
    // A device may have no audio counterpart; the combined features then hold just the
    // protocol-based ones, and audio_features_ stays null.
    if (auto audio = get_audio_device()) {
        audio_features_ = std::make_shared<AudioFeatures>(audio);
        members.push_back(audio_features_);
    }
    members.push_back(zoltrik_features_);
    features_ = std::make_unique<CombinedDeviceFeatures>(std::move(members));
}

// The combined object goes first because it shares the two feature objects below it. The body runs
// before members are destroyed, so protocol_ still exists while these references are dropped.
Cxnt31993Device::~Cxnt31993Device() {
    features_.reset();
    audio_features_.reset();
    zoltrik_features_.reset();
}

std::unique_ptr<HIDDeviceIO> Cxnt31993Device::create_protocol_io() {
    return create_hid_interface_by_usage(protocol_usage);
}

// Can be called repeatedly: an interface that is already there is kept. The check and the opening
// happen under one lock, so two callers cannot both find it missing and open it twice. The updater
// calls this again after a reboot.
void Cxnt31993Device::initialize_io() {
    std::lock_guard lock(fwu_mutex_);
    if (!protocol_.has_io()) {
        protocol_.add_io(create_protocol_io());
    }
}

// Does not take fwu_mutex_ itself, unlike its two neighbours, so an abort does not wait here for a
// thread that is busy opening the interface.
void Cxnt31993Device::abort_io() {
    CDevice::abort_io();
    protocol_.abort_io();
}

// The base class part runs before fwu_mutex_ is taken; the lock covers just the removal, which
// must not overlap the check in initialize_io.
void Cxnt31993Device::invalidate_io_interfaces() {
    CDevice::invalidate_io_interfaces();
    std::lock_guard lock(fwu_mutex_);
    protocol_.remove_io();
}

// The flag decides, not the record: query_details raises it after filling dsp_component_ and
// lowers it before clearing the record. Callers get a copy, or nullopt when no DSP is known.
std::optional<component_t> Cxnt31993Device::get_dsp_component() const {
    return dsp_present_.load() ? std::optional(dsp_component_) : std::nullopt;
}

std::optional<component_t> Cxnt31993Device::get_bootloader_component() const {
    return bootloader_present_.load() ? std::optional(bootloader_component_) : std::nullopt;
}

// Asks with the newer status command first and falls back to the old one only when the device
// answers CommandNotSupported; another error gives Unknown without a second try. The two commands
// number their states differently, so their tables must stay separate: 1 is Busy in the new one
// but Idle in the old, and 3 is InACall in the new one but PlayingMusic in the old.
device_status_e Cxnt31993Device::get_device_status() {
    std::uint32_t status = 0;
    const auto r = protocol_.get_device_status_new(status);
    if (r == result_e::Success) {
        GlobalLogger::debug("Cxnt31993Device::get_device_status: call_status_new {:#04x}", status);
        switch (status) {
        case 0: return device_status_e::Idle;
        case 1:
        case 5:
        case 8:
        case 12: return device_status_e::Busy;
        case 2:
        case 3: return device_status_e::InACall;
        case 4: return device_status_e::PlayingMusic;
        default:
            GlobalLogger::warning("Cxnt31993Device::get_device_state: unknown new call status {:#04x}", status);
            return device_status_e::Unknown;
        }
    }
    if (r != result_e::CommandNotSupported) {
        return device_status_e::Unknown;
    }
    const auto old = protocol_.get_device_status_old(status);
    // A device that supports neither command ends up here and is reported as Idle, not Unknown.
    if (old != result_e::Success) {
        GlobalLogger::error("Cxnt31993Device::get_device_status: failed to get old call status {}", old);
        return device_status_e::Idle;
    }
    switch (status) {
    case 1: return device_status_e::Idle;
    case 2: return device_status_e::InACall;
    case 3: return device_status_e::PlayingMusic;
    case 4: return device_status_e::Busy;
    default:
        GlobalLogger::warning("Cxnt31993Device::get_device_state: unknown old call status {:#04x}", status);
        return device_status_e::Unknown;
    }
}

// Returns a bare component for the main firmware, or throws when the partition cannot be found
// out. An Invalid partition in a successful answer is retried just like an IoError, since the
// answer alone does not prove that the partition is known.
component_t Cxnt31993Device::query_firmware_component() {
    auto partition = fw_partition_e::Invalid;
    auto attempt = [&] { return protocol_.get_active_partition(partition); };
    Retry retry(attempt);
    retry.message = "Cxnt31993Device::query_firmware_component: invalid partition, retrying";
    retry.retries = partition_retries;
    retry.delay = partition_retry_pause;
    retry.sleep = [this](std::chrono::milliseconds d) { timing_->sleep(d); };
    retry.retry_if(result_e::IoError);
    retry.predicates.push_back([&](const result_e& r) { return r == result_e::Success && partition == fw_partition_e::Invalid; });
    const auto r = retry();
    if (r == result_e::IoError) {
        throw dci_exception(result_e::DeviceIsInaccessible,
                            "Cxnt31993Device::query_firmware_component: Device is inaccessible");
    }
    if (r != result_e::Success) {
        throw dci_exception(r, "Cxnt31993Device::query_firmware_component: Failed to get active partition");
    }
    // With two partitions the component names the one that is not running: active Partition1 gives
    // FirmwarePartition2. The updater looks up its image by this component, so swapping the cases
    // would select the image for the running partition.
    switch (partition) {
    case fw_partition_e::Single: return make_component(component_type_e::Firmware);
    case fw_partition_e::Partition1: return make_component(component_type_e::FirmwarePartition2);
    case fw_partition_e::Partition2: return make_component(component_type_e::FirmwarePartition1);
    default: break;
    }
    throw dci_exception(result_e::DeviceIsInInvalidState,
                        "Cxnt31993Device::query_firmware_component: Device is in invalid state (could not get partition)");
}

// Writes version only on success; on failure the caller's object is left as it was. Only
// CommandRetry is repeated, other results end the loop at once.
result_e Cxnt31993Device::query_firmware_version(FirmwareVersion& version, firmware_type_e type) {
    std::uint16_t a = 0, b = 0, c = 0, d = 0, e = 0;
    auto attempt = [&] {
        switch (type) {
        case firmware_type_e::Device: return protocol_.get_firmware_version(a, b, c, d);
        case firmware_type_e::Dsp: return protocol_.get_dsp_firmware_version(a, b, c, d);
        case firmware_type_e::Bootloader: return protocol_.sfwug_query_bootloader_version(e, a, b, c, d);
        }
        // Reached for a type outside the three cases; InvalidParameter is not retried and goes
        // back to the caller.
        return result_e::InvalidParameter;
    };
    Retry retry(attempt);
    retry.message =
        fmt::format("Cxnt31993Device::query_firmware_version: device not ready, firmware type: {}", static_cast<int>(type));
    retry.retries = version_retries;
    retry.delay = version_retry_pause;
    retry.sleep = [this](std::chrono::milliseconds ms) { timing_->sleep(ms); };
    retry.retry_if(result_e::CommandRetry);
    const auto r = retry();
    // Returned without an error log, because a device without a DSP may simply not know the
    // command.
    if (r == result_e::CommandNotSupported) {
        return r;
    }
    if (r != result_e::Success) {
        GlobalLogger::error(
            "Cxnt31993Device::query_firmware_version: could not get the firmware version of the firmware type: {}, "
            "error: {}",
            static_cast<int>(type), r);
        return r;
    }
    const auto id = get_hardware_id();
    if (type == firmware_type_e::Device && id.product_id != dsp_product_id &&
        std::find(zoltrik_product_ids_2.begin(), zoltrik_product_ids_2.end(), id.product_id) ==
            zoltrik_product_ids_2.end()) {
        d = id.version_number;
    }
    // The bootloader answer has five numbers; the one delivered first by the query goes last into
    // the version.
    version = type == firmware_type_e::Bootloader ? FirmwareVersion::cxnt31993_dsp(a, b, c, d, e)
                                                  : FirmwareVersion::cxnt31993(a, b, c, d);
    return result_e::Success;
}

// Takes the record by value, so the caller's component stays bare and the completed copy is
// returned.
component_t Cxnt31993Device::filled(component_t record, const FirmwareVersion& version) {
    record.id = details().device_id();
    record.version = version.to_string();
    record.is_active = true;
    record.is_upgradable = true;
    return record;
}

// The partition is read first because that query throws, which leaves before anything stored here
// has changed.
void Cxnt31993Device::query_details() {
    const auto firmware = query_firmware_component();
    FirmwareVersion device_version;
    if (query_firmware_version(device_version, firmware_type_e::Device) == result_e::Success) {
        details().set_firmware_version(device_version);
    } else {
        device_version = FirmwareVersion();
    }
    // Which features count as supported depends on product and version, so this has to follow the
    // version query.
    zoltrik_features_->set_device_details(get_hardware_id(), details().firmware_version());

    std::string serial;
    const auto serial_read = protocol_.get_string_descriptor(serial_string_index, serial);
    if (serial_read != result_e::Success) {
        serial.clear();
    }
    GlobalLogger::info("Cxnt31993Device::query_details: Serial via protocol: '{}'", serial);
    // A serial is handed on only after a successful read. A failed read must not look like a
    // device without a serial, for which a new one might be generated.
    if (serial_read == result_e::Success) {
        details().set_protocol_serial(serial, [this](const std::string& s) {
            const bool valid = validate_serial_number(s);
            GlobalLogger::info("Cxnt31993Device::query_details: Validating serial '{}', serial is {}", s,
                               valid ? "valid" : "invalid");
            return valid;
        });
    } else {
        GlobalLogger::error(
            "Cxnt31993Device::query_details: failed to query serial, {}, is the serial actually inaccessible? do not "
            "generate a new serial",
            serial_read);
    }
    std::string text;
    if (const auto r = protocol_.get_string_descriptor(product_guid_string_index, text); r == result_e::Success) {
        details().set_product_guid(text);
    } else {
        GlobalLogger::debug("Cxnt31993Device::query_details: failed to query product guid {}", r);
    }
    if (const auto r = protocol_.get_string_descriptor(display_name_string_index, text); r == result_e::Success) {
        details().set_display_name(text);
    } else {
        GlobalLogger::debug("Cxnt31993Device::query_details: failed to query display name {}", r);
    }
    main_component_ = filled(firmware, device_version);

    FirmwareVersion dsp_version;
    if (query_firmware_version(dsp_version, firmware_type_e::Dsp) == result_e::Success) {
        GlobalLogger::info("Cxnt31993Device::query_details: DSP Firmware Version: {}", dsp_version.to_string());
        dsp_component_ = filled(make_component(component_type_e::DSP), dsp_version);
        dsp_present_ = true;
        const auto device_build = build_number(device_version), dsp_build = build_number(dsp_version);
        // Both chips are expected to run the same build; device build 60 with DSP build 61 puts
        // the device into Recovery. The query still continues, so the components are listed and
        // can be updated.
        if (device_build != dsp_build) {
            GlobalLogger::error(
                "Cxnt31993Device::query_details: Device and DSP firmware build numbers mismatch (Device: {}, DSP: {}). "
                "Setting to Recovery state",
                device_build, dsp_build);
            set_state(device_state_e::Recovery);
        }
        FirmwareVersion bootloader_version;
        // The bootloader is asked for only once the DSP has answered, and its failure is no more
        // than a warning.
        if (const auto r = query_firmware_version(bootloader_version, firmware_type_e::Bootloader);
            r == result_e::Success) {
            GlobalLogger::info("Cxnt31993Device::query_details: Bootloader version: {}", bootloader_version.to_string());
            bootloader_component_ = filled(make_component(component_type_e::FirmwareBootloader), bootloader_version);
            bootloader_present_ = true;
        } else {
            bootloader_present_ = false;
            bootloader_component_ = component_t{};
            GlobalLogger::warning("Cxnt31993Device::query_details: could not query bootloader version, result = {}", r);
        }
        return;
    }
    dsp_present_ = false;
    bootloader_present_ = false;
    dsp_component_ = component_t{};
    bootloader_component_ = component_t{};
    // This product must have a DSP, so silence means a broken one. Records with zero versions are
    // entered and both flags raised, otherwise get_dsp_component would return nullopt and the
    // updater would refuse a DSP image.
    if (get_hardware_id().product_id == dsp_product_id) {
        GlobalLogger::error(
            "Cxnt31993Device::query_details: Device is supposed to have DSP, but it is not responding. Need low-level "
            "recovery here.");
        set_state(device_state_e::Recovery);
        dsp_component_ = filled(make_component(component_type_e::DSP), FirmwareVersion::cxnt31993(0, 0, 0, 0));
        dsp_present_ = true;
        bootloader_component_ =
            filled(make_component(component_type_e::FirmwareBootloader), FirmwareVersion::cxnt31993_dsp(0, 0, 0, 0, 0));
        bootloader_present_ = true;
    }
}

// Sends no commands; it builds the list from the stored records, main firmware first.
void Cxnt31993Device::query_components() {
    std::vector<component_t> list{main_component_};
    if (dsp_present_.load()) {
        list.push_back(dsp_component_);
    }
    if (bootloader_present_.load()) {
        list.push_back(bootloader_component_);
    }
    details().set_components(std::move(list));
}

// shared_from_this requires that a shared_ptr already owns the device, so this cannot be called
// from the constructor.
std::shared_ptr<FirmwareUpdate> Cxnt31993Device::get_fwupdate_interface() {
    return keep_firmware_update([this] {
        return std::make_shared<Cxnt31993FirmwareUpdate>(std::static_pointer_cast<Cxnt31993Device>(shared_from_this()));
    });
}

// The settings get a bare pointer to features_ along with a shared pointer to the device that owns
// it.
std::unique_ptr<DeviceSettings> Cxnt31993Device::create_settings_interface() {
    return std::make_unique<CDeviceSettings>(shared_from_this(), features_.get());
}

}  // namespace ulvor::dci
