#pragma once
// A USB headset or speakerphone on a Conexant CX2077x or CX2198x chip, driven through
// raw HID reports. It tells the two chip families apart by the family string at string
// index 41 (or, when that cannot be read, by its USB ids), reads its serial number,
// firmware version and call status from the chip's memory, offers the chip's settings
// and reports changes of the EU limiter to its listeners. Owned by a shared_ptr.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "dci/common/worker_thread.h"
#include "dci/conexant/cxnt_features.h"
#include "dci/conexant/cxnt_memory_operation.h"
#include "dci/conexant/cxnt_timing.h"
#include "dci/device/cdevice.h"

namespace ulvor::dci {

class HIDDeviceIO;

// The recovery identity of a Conexant chip.
inline constexpr std::uint16_t cxnt_recovery_version = 0x0200;
inline constexpr usage_t cxnt_control_usage{0x000C, 0x0001};
// The pause of a device's start-up before its first request, while the system sets up
// its interfaces.
inline constexpr std::chrono::milliseconds cxnt_os_settle_wait{5000};
inline constexpr usage_t cxnt_vendor_usage{0xFFFF, 0x0001};
inline constexpr std::uint32_t cxnt_family_string_index = 41;

// The chip families' products, under the maker's vendor id.
inline constexpr std::array<std::uint16_t, 38> cx2077x_product_ids{{
    0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x0032, 0x0033, 0x0034, 0x0035,
    0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003C, 0x003D, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x0060, 0x0061, 0x0062,
    0x006B, 0x0072, 0x0082, 0x0086, 0x0087, 0x0090, 0x0091, 0x0400,
}};
inline constexpr std::array<std::uint16_t, 10> cx2198x_product_ids{{
    0x0083, 0x0084, 0x0085, 0x0099, 0x00C9, 0x00CA, 0x00CB, 0x0480, 0x0481, 0x0482,
}};

bool is_cxnt_recovery_id(const hardware_id_t& id);
bool is_cx2077x_product(const hardware_id_t& id);
bool is_cx2198x_product(const hardware_id_t& id);

// Reads 2-byte reports of one I/O on its own thread and hands each to the callback.
template <typename Report>
class DeviceIOListener {
public:
    using callback_t = std::function<void(const Report&)>;
    // Throws dci_exception GenericFailure when the I/O is missing.
    DeviceIOListener(std::unique_ptr<RawDeviceIO> io, callback_t callback, const std::string& name);
    ~DeviceIOListener();

private:
    void read_data();

    std::unique_ptr<RawDeviceIO> io_;
    callback_t callback_;
    WorkerThread thread_;
};

class CxntDevice : public CDevice {
public:
    using button_report_t = std::array<std::uint8_t, 2>;

    CxntDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, const internal_device_details_t& details,
               std::shared_ptr<const CxntTiming> timing = CxntTiming::system());
    ~CxntDevice() override;

    device_status_e get_device_status() override;
    bool has_update_capability() override { return true; }
    // The update object while anyone holds it, else a new one; throws std::bad_weak_ptr
    // when the device is no longer owned.
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override;
    bool supports_settings() override { return true; }
    // Throws std::bad_weak_ptr when the device is no longer owned.
    std::unique_ptr<DeviceSettings> create_settings_interface() override;
    void invalidate_io_interfaces() override;
    // Also ends the start-up's settle pause and the memory operation in progress, for good.
    void abort_io() override;
    std::vector<int> get_valid_serial_lengths() override { return {16, 10}; }

    virtual CxntMemoryOperation& get_memory_operation();
    // The raw interface of the control usage; throws as the interface search throws.
    virtual std::unique_ptr<RawDeviceIO> create_control_io();

    void initialize_io() override;
    void query_details() override;

    std::uint32_t get_device_type() const { return device_type_.load(); }
    bool is_recovery_device();
    result_e get_device_serial_number(std::string& serial);
    result_e get_device_firmware_version(FirmwareVersion& version);
    result_e generate_device_serial(std::string& serial);
    void init_eu_limiter();
    void start_button_listener(std::unique_ptr<RawDeviceIO> io, std::function<void(const button_report_t&)> callback);
    std::unique_ptr<RawDeviceIO> create_vendor_io();

    CxntFeatures& features() { return features_; }
    LockableEULimiter& limiter() { return limiter_; }

protected:
    // The HID interface the family string is read from.
    virtual std::unique_ptr<HIDDeviceIO> create_detection_interface();

private:
    void detect_device_type();
    // Ends the start-up's settle pause, without the I/O mutex that the start-up holds
    // through it.
    void end_settle_wait();

    const std::shared_ptr<const CxntTiming> timing_;
    std::atomic<std::uint32_t> device_type_{0};
    const int firmware_version_retries_ = 3;
    bool stop_wait_ = false;
    std::mutex wait_mutex_;
    std::condition_variable wait_condition_;
    CxntMemoryOperation memop_;
    LockableEULimiter limiter_;
    CxntFeatures features_;
    std::optional<DeviceIOListener<button_report_t>> button_listener_;
};

}  // namespace ulvor::dci
