#pragma once
// The one way a Conexant CX2077x/CX2198x chip is talked to: reads and writes of its RAM
// and EEPROM through raw HID output report 4 and input report 5, chunked to what one
// request carries. On top of it the chip's items: firmware version, the serial number
// (a USB string descriptor in EEPROM), the CustomInfo block, the call status, the three
// switchable settings, the status/control byte with the restart command and EEPROM
// writes checked against what the chip then holds. One mutex serialises every memory
// operation; composite operations take it per step.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "dci/common/firmware_version.h"
#include "dci/common/result.h"
#include "dci/conexant/cxnt_timing.h"
#include "dci/io/device_io_broker.h"

namespace ulvor::dci {

class RawDeviceIO;

// Chip families as the device type tells them.
inline constexpr std::uint32_t cxnt_type_cx2198x = 0x41;
inline constexpr std::uint32_t cxnt_type_cx2077x = 0x33;
inline constexpr std::uint32_t cxnt_type_cx2077x_2 = 0x3332;
inline constexpr std::uint32_t cxnt_type_cx2077x_3 = 0x3333;

// How long a request's response is awaited; reports of another id that come meanwhile
// do not extend it.
inline constexpr std::chrono::milliseconds cxnt_response_timeout{2000};

class CxntMemoryOperation {
public:
    enum class memory_e : std::int32_t { Eeprom = 0, Ram = 1 };
    enum class memory_op_e : std::int32_t { Read = 0, WriteVerify = 1, Write = 2 };
    enum class command_e : std::int32_t { QueryStatus = 0, SetUpdateFlag = 1, ClearUpdateFlag = 2, Restart = 3 };
    enum class value_e : std::int32_t { EULimiter = 1, ProximitySensor = 2, LEDColor = 3 };

    struct custom_info_t {
        std::uint16_t ver_str_addr = 0;
        std::array<std::uint8_t, 3> cpx_patch_ver{};
        std::array<std::uint8_t, 4> spx_patch_ver{};
        std::uint8_t lay_sign = 0;
        std::uint8_t layver = 0;
        std::uint8_t applic_status = 0;
        std::uint16_t vendor_id = 0;
        std::uint16_t product_id = 0;
        std::uint16_t rev_id = 0;
        std::uint16_t lang = 0;
        std::uint16_t man = 0;
        std::uint16_t prod = 0;
        std::uint16_t ser = 0;
    };

    explicit CxntMemoryOperation(std::shared_ptr<const CxntTiming> timing = CxntTiming::system());

    // Keeps the I/O (replacing an earlier one) and selects the tables of the type; throws
    // dci_exception as the subfamily detection throws, DeviceRemoved (closing the I/O)
    // after abort_io.
    void attach_io(std::uint32_t device_type, std::unique_ptr<RawDeviceIO> io);
    void detach_io();
    bool is_attached();
    // For a device going away for good: the request in progress ends at once, it and every
    // later operation fail with DeviceRemoved, and an I/O attached after it is closed at
    // once. Takes only its own lock, never the one held across a request.
    void abort_io();

    // The transport; throws dci_exception DeviceIsInaccessible before the first attach,
    // DeviceRemoved after a detach or when the device goes away.
    result_e memory_operation(memory_op_e op, memory_e memory, std::uint32_t address, std::uint32_t count,
                              std::uint8_t* data, std::uint32_t length);

    bool device_command(command_e command);
    // Writes the restart byte; FeatureUnsupported for a firmware that has none. A chip that
    // restarts as it takes it may fail the write (DeviceRemoved).
    result_e restart_device();
    result_e read_custom_info();
    result_e get_firmware_version(std::uint16_t& major, std::uint16_t& minor, std::uint16_t& build);
    result_e get_serial(std::string& serial);
    result_e set_serial(const std::string& serial);
    result_e get_call_status(std::uint32_t& status);
    result_e read_value(value_e item, std::uint32_t& value);
    result_e write_value(value_e item, std::uint32_t value);
    bool verify_eeprom(std::uint32_t address, std::uint32_t length, const std::uint8_t* expected);
    bool write_verify_eeprom(std::uint32_t address, std::uint32_t length, const std::uint8_t* bytes);

    std::uint32_t device_type() const { return device_type_; }
    bool payload_flag() const { return payload_flag_; }
    const custom_info_t& custom_info() const { return custom_info_; }
    const CxntTiming& timing() const { return *timing_; }

private:
    struct type_record_t {
        std::uint32_t request_length;
        std::uint32_t response_length;
        std::uint8_t write_flag;
        std::uint8_t eeprom_flag;
    };
    struct address_map_t {
        std::uint32_t call_status;
        std::uint32_t eu_limiter_ram;
        std::uint32_t led_color_ram;
        std::uint8_t eu_limiter_on;
    };

    void detect_device_type();
    bool is_cx2077x() const;
    result_e cxnt_mem_op(RawDeviceIO& io, const std::uint8_t* report, std::uint32_t length);
    result_e read_response(RawDeviceIO& io, std::uint8_t* buffer, std::uint32_t length, std::uint8_t report_id);
    result_e read(memory_e memory, std::uint32_t address, std::uint32_t count, std::uint8_t* data);
    result_e write_verify(memory_e memory, std::uint32_t address, std::uint32_t count, std::uint8_t* data);
    std::uint32_t serial_address() const;
    bool aborted();

    const std::shared_ptr<const CxntTiming> timing_;
    std::mutex mutex_;
    ManagedDeviceIO io_{"Cxnt31993"};
    // The attached I/O for abort_io to cancel, and whether it came; under abort_mutex_,
    // which is taken after mutex_ where both are held.
    std::mutex abort_mutex_;
    RawDeviceIO* cancellable_ = nullptr;
    bool aborted_ = false;
    std::uint32_t device_type_ = 0;
    const type_record_t* record_ = nullptr;
    const address_map_t* map_ = nullptr;
    FirmwareVersion firmware_version_;
    custom_info_t custom_info_;
    bool payload_flag_ = false;
};

}  // namespace ulvor::dci
