#include "dci/conexant/cxnt_device.h"

#include <algorithm>

#include "dci/conexant/cxnt_firmware_update.h"

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/product_ids.h"
#include "dci/io/raw_device_io.h"

namespace ulvor::dci {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t button_report_length = 2;

template <std::size_t N>
bool listed(const std::array<std::uint16_t, N>& ids, std::uint16_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

bool is_cxnt_recovery_id(const hardware_id_t& id) {
    return id.vendor_id == conexant_vendor_id && id.product_id == conexant_recovery_product_id &&
           id.version_number == cxnt_recovery_version;
}

bool is_cx2077x_product(const hardware_id_t& id) {
    return id.vendor_id == ulvor_vendor_id && listed(cx2077x_product_ids, id.product_id);
}

bool is_cx2198x_product(const hardware_id_t& id) {
    return (id.vendor_id == ulvor_vendor_id && listed(cx2198x_product_ids, id.product_id)) || is_cxnt_recovery_id(id);
}

template <typename Report>
DeviceIOListener<Report>::DeviceIOListener(std::unique_ptr<RawDeviceIO> io, callback_t callback,
                                           const std::string& name)
    : io_(std::move(io)), callback_(std::move(callback)), thread_("io_" + name) {
    if (!io_) {
        throw dci_exception(result_e::GenericFailure, "DeviceIO cannot be null");
    }
    if (!thread_.start([this] { read_data(); })) {
        GlobalLogger::critical("DeviceIOListener::DeviceIOListener: event reader something went wrong thread already "
                               "running");
    }
}

template <typename Report>
DeviceIOListener<Report>::~DeviceIOListener() {
    io_->cancel_io();
    thread_.stop();
    thread_.join();
}

template <typename Report>
void DeviceIOListener<Report>::read_data() {
    try {
        while (!thread_.stop_requested()) {
            Report report{};
            std::uint32_t received = 0;
            const auto r = io_->recv_data(report.data(), button_report_length, received, std::chrono::milliseconds(0));
            if (r == result_e::IoTimedOut) {
                // Nothing waiting: poll again shortly.
                if (thread_.wait_for(10ms)) {
                    break;
                }
                continue;
            }
            if (r != result_e::Success) {
                GlobalLogger::error("DeviceIOListener::read_data: failed to read data from the device, error {}", r);
                break;
            }
            if (callback_) {
                callback_(report);
            }
        }
    } catch (const dci_exception& e) {
        if (e.code() != result_e::DeviceRemoved) {
            GlobalLogger::critical("DeviceIOListener::DeviceIOListener: exception in event_thread {}, {}", e.code(),
                                   e.message());
        }
    }
}

template class DeviceIOListener<CxntDevice::button_report_t>;

CxntDevice::CxntDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, const internal_device_details_t& details,
                       std::shared_ptr<const CxntTiming> timing)
    : CDevice(std::move(enumerator), details, device_family_e::Cxnt, 0, device_connection_e::USB),
      timing_(std::move(timing)),
      memop_(timing_),
      limiter_(memop_, task_queue()),
      features_(limiter_, memop_) {
    if (is_cxnt_recovery_id(get_hardware_id())) {
        GlobalLogger::info("CxntDevice: device is in recovery mode");
        set_state(device_state_e::Recovery);
    }
}

CxntDevice::~CxntDevice() { button_listener_.reset(); }

bool CxntDevice::is_recovery_device() { return is_cxnt_recovery_id(get_hardware_id()); }

CxntMemoryOperation& CxntDevice::get_memory_operation() {
    std::lock_guard lock(fwu_mutex_);
    return memop_;
}

std::unique_ptr<RawDeviceIO> CxntDevice::create_control_io() {
    return create_raw_interface_by_usage(cxnt_control_usage);
}

std::unique_ptr<RawDeviceIO> CxntDevice::create_vendor_io() {
    return create_raw_interface_by_usage(cxnt_vendor_usage);
}

std::unique_ptr<HIDDeviceIO> CxntDevice::create_detection_interface() {
    return create_hid_interface_by_usage(cxnt_control_usage);
}

std::shared_ptr<FirmwareUpdate> CxntDevice::get_fwupdate_interface() {
    return keep_firmware_update([this] {
        return std::make_shared<CxntFirmwareUpdate>(std::static_pointer_cast<CxntDevice>(shared_from_this()));
    });
}

std::unique_ptr<DeviceSettings> CxntDevice::create_settings_interface() {
    return std::make_unique<CDeviceSettings>(shared_from_this(), &features_);
}

void CxntDevice::initialize_io() {
    std::lock_guard lock(fwu_mutex_);
    if (memop_.is_attached()) {
        return;
    }
    GlobalLogger::info("CxntDevice::initialize_io: sleep for 5 seconds - waiting for OS device communication");
    std::unique_lock wait(wait_mutex_);
    timing_->wait_for(wait_condition_, wait, cxnt_os_settle_wait, [this] { return stop_wait_; });
    detect_device_type();
    memop_.attach_io(device_type_.load(), create_control_io());
}

void CxntDevice::detect_device_type() {
    auto hid = create_detection_interface();
    if (!hid) {
        throw dci_exception(result_e::IoNoInterface, "No HID interface available for Conexant device");
    }
    std::string text;
    const bool read = hid->get_indexed_string(text, cxnt_family_string_index) == result_e::Success;
    std::uint32_t type = 0;
    if (read) {
        GlobalLogger::info("CxntDevice: get string descriptor index {}: {}", cxnt_family_string_index, text);
        if (text.starts_with("JELK_")) {
            type = cxnt_type_cx2077x;
        } else if (text.starts_with("ESTROVY_")) {
            type = cxnt_type_cx2198x;
        } else {
            throw dci_exception(result_e::DeviceUnsupported, "Unknown device family");
        }
    } else {
        const auto id = get_hardware_id();
        if (is_cx2198x_product(id)) {
            type = cxnt_type_cx2198x;
        } else if (is_cx2077x_product(id)) {
            type = cxnt_type_cx2077x;
        } else {
            throw dci_exception(result_e::DeviceUnsupported, "Unknown device family");
        }
        GlobalLogger::info("CxntDevice: fallback to hardcoded string descriptor with device type: {}", type);
    }
    device_type_ = type;
}

result_e CxntDevice::get_device_serial_number(std::string& serial) {
    const auto r = memop_.get_serial(serial);
    if (r != result_e::Success) {
        GlobalLogger::error(
            "CxntDevice::get_device_serial_number: could not get serial number using memory operation, error: {}", r);
    } else {
        GlobalLogger::info("CxntDevice::get_device_serial_number: got serial number: '{}'", serial);
    }
    return r;
}

void CxntDevice::query_details() {
    std::string serial;
    const auto r = get_device_serial_number(serial);
    if (r != result_e::Success) {
        GlobalLogger::error(
            "CxntDevice::query_details: failed to query serial, {}, is the serial actually inaccessible? do not "
            "generate a new serial",
            r);
    } else {
        details().set_protocol_serial(serial, [this](const std::string& s) {
            const bool valid = validate_serial_number(s);
            GlobalLogger::info("CxntDevice::query_details: Serial via protocol: '{}', serial is {}", s,
                               valid ? "valid" : "invalid");
            return valid;
        });
        if (details().device_id().empty()) {
            GlobalLogger::warning(
                "CxntDevice::query_details: device usb/protocol serials are invalid, try to generate serial number");
            if (generate_device_serial(serial) == result_e::Success) {
                details().set_protocol_serial(serial, [](const std::string&) { return true; });
            }
        }
    }
    if (!is_recovery_device()) {
        FirmwareVersion version;
        if (get_device_firmware_version(version) == result_e::Success) {
            details().set_firmware_version(version);
        }
    }
    features_.set_device_details(get_hardware_id(), details().firmware_version());
    init_eu_limiter();
}

result_e CxntDevice::get_device_firmware_version(FirmwareVersion& version) {
    result_e r = result_e::GenericFailure;
    for (int attempt = 0; attempt <= firmware_version_retries_; ++attempt) {
        std::uint16_t major = 0, minor = 0, build = 0;
        r = memop_.get_firmware_version(major, minor, build);
        if (r == result_e::Success) {
            version = FirmwareVersion::cxnt(major, minor, build, get_hardware_id().version_number);
            GlobalLogger::info("CxntDevice::get_device_firmware_version: got firmware version: '{}'",
                               version.to_string());
            return r;
        }
        GlobalLogger::debug("CxntDevice::get_device_firmware_version: couldn't get firmware version, {}", r);
        if (r == result_e::DeviceRemoved) {
            break;
        }
    }
    GlobalLogger::error(
        "CxntDevice::get_device_firmware_version: could not get firmware version using memory operation, error code: "
        "{}",
        r);
    return r;
}

result_e CxntDevice::generate_device_serial(std::string& serial) {
    serial = generate_random_digits(serial.size() == 16 ? 16 : 10);
    const auto r = memop_.set_serial(serial);
    if (r != result_e::Success) {
        GlobalLogger::error(
            "CxntDevice::generate_device_serial: could not set serial number using memory operation, error code: [{}]",
            r);
        return r;
    }
    GlobalLogger::info("CxntDevice::generate_device_serial: set random generated serial number: {}", serial);
    GlobalLogger::info("CxntDevice::generate_device_serial: soft reset device");
    memop_.device_command(CxntMemoryOperation::command_e::Restart);
    return result_e::Success;
}

device_status_e CxntDevice::get_device_status() {
    std::uint32_t status = 0;
    if (memop_.get_call_status(status) != result_e::Success) {
        GlobalLogger::error("Failed to get device status");
        return device_status_e::Idle;
    }
    switch (status) {
    case 1: return device_status_e::Idle;
    case 2: return device_status_e::InACall;
    case 3: return device_status_e::PlayingMusic;
    case 4: return device_status_e::Busy;
    default: return device_status_e::Unknown;
    }
}

void CxntDevice::init_eu_limiter() {
    limiter_.set_callback([this](std::uint32_t value) {
        const auto v = value == 1 ? feature_value_e::EULimiterEnabled : feature_value_e::EULimiterDisabled;
        send_event_to_enumerator(enumerator_event_t(std::list<device_setting_t>{{device_feature_e::EULimiter, v}}));
    });
}

void CxntDevice::end_settle_wait() {
    {
        std::lock_guard wait(wait_mutex_);
        stop_wait_ = true;
    }
    wait_condition_.notify_all();
}

void CxntDevice::abort_io() {
    CDevice::abort_io();
    end_settle_wait();
    memop_.abort_io();
}

void CxntDevice::invalidate_io_interfaces() {
    // initialize_io holds the I/O mutex through its wait, so the wait must end before
    // anything here takes that mutex.
    end_settle_wait();
    CDevice::invalidate_io_interfaces();
    limiter_.stop_polling();
    std::lock_guard lock(fwu_mutex_);
    button_listener_.reset();
    memop_.detach_io();
}

void CxntDevice::start_button_listener(std::unique_ptr<RawDeviceIO> io,
                                       std::function<void(const button_report_t&)> callback) {
    std::lock_guard lock(fwu_mutex_);
    const auto id = get_hardware_id();
    button_listener_.reset();
    button_listener_.emplace(std::move(io), std::move(callback),
                             fmt::format("{:04x}_{:04x}", id.vendor_id, id.product_id));
}

}  // namespace ulvor::dci
