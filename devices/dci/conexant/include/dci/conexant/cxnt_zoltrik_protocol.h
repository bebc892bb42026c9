#pragma once
// The command channel of the Conexant CX31993-chip devices: one 62-byte frame per request
// on the HID interface of the consumer page, usage 1, then frames read until the device's
// reply to that command (bit 15 of its command id set) arrives, with the device's error
// codes decoded. One mutex serialises every exchange; multi-command sequences of the
// callers are not atomic.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dci/common/device_setting.h"
#include "dci/common/hardware_id.h"
#include "dci/common/result.h"
#include "dci/conexant/cxnt_timing.h"
#include "dci/io/device_io_broker.h"

namespace ulvor::dci {

class HIDDeviceIO;

inline constexpr std::uint32_t zoltrik_module_device = 0xB32D2300;
inline constexpr std::uint32_t zoltrik_module_flash = 0x7ADB5C02;
inline constexpr std::uint32_t zoltrik_module_upgrade = 0x7ADB5C00;
inline constexpr std::uint32_t zoltrik_module_dsp = 0x0358ED00;

// How long one report to the device and one answer from it are awaited.
inline constexpr std::chrono::milliseconds zoltrik_write_timeout{4000};
inline constexpr std::chrono::milliseconds zoltrik_read_timeout{4000};

class ICxntZoltrikProtocol {
public:
    // Report id, reserved, word count, command id, module id, 13 payload words.
    struct protocol_buffer_t {
        std::array<std::uint8_t, 62> bytes{};

        std::uint8_t report_id() const { return bytes[0]; }
        std::uint16_t word_count() const { return u16(2); }
        std::uint16_t command_id() const { return u16(4); }
        std::uint32_t module_id() const { return u32(6); }
        std::uint32_t word(std::size_t i) const { return u32(10 + 4 * i); }
        void set_word_count(std::uint16_t v) { put16(2, v); }
        void set_command_id(std::uint16_t v) { put16(4, v); }
        void set_module_id(std::uint32_t v) { put32(6, v); }
        void set_word(std::size_t i, std::uint32_t v) { put32(10 + 4 * i, v); }

    private:
        std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }
        std::uint32_t u32(std::size_t at) const {
            return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
                   (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
        }
        void put16(std::size_t at, std::uint16_t v) {
            bytes[at] = static_cast<std::uint8_t>(v);
            bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        void put32(std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) {
                bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
            }
        }
    };

    virtual ~ICxntZoltrikProtocol() = default;
    virtual result_e command(protocol_buffer_t& buffer) = 0;
};

class CxntZoltrikProtocol : public ICxntZoltrikProtocol {
public:
    enum class chipset_e : std::int32_t { DualPartition = 0, SingleImage = 1 };

    static constexpr std::size_t max_payload_words = 13;
    static constexpr std::size_t max_payload_bytes = 52;

    // Throws dci_exception DeviceUnsupported for a product outside the Zoltrik lists.
    explicit CxntZoltrikProtocol(const hardware_id_t& id,
                                 std::shared_ptr<const CxntTiming> timing = CxntTiming::system());

    result_e command(protocol_buffer_t& buffer) override;
    virtual std::int64_t get_settle_delay() { return settle_delay_; }

    // Throws dci_exception InvalidParameter for more than 52 payload bytes.
    static protocol_buffer_t make_buffer(std::uint16_t command_id, std::uint16_t count, bool sized,
                                         const std::vector<std::uint32_t>& payload, std::uint32_t module_id);
    static chipset_e detect_chipset(const hardware_id_t& id);
    static result_e check_for_errors(std::uint16_t code);

    result_e get_command(std::uint16_t command_id, std::vector<std::uint32_t>& words, std::uint16_t count);
    result_e set_command(std::uint16_t command_id, const std::vector<std::uint32_t>& words);

    // After abort_io the I/O is closed at once.
    void add_io(std::unique_ptr<HIDDeviceIO> io);
    void remove_io();
    bool has_io();
    // For a device going away for good: the command in progress ends at once, it and every
    // later one fail with DeviceRemoved. Takes only its own lock, never the one held across
    // a command.
    void abort_io();
    result_e flush_io();
    static void log_packet(const std::string& text, const protocol_buffer_t& buffer);

    // The device's settings; getters fill the setting's value, setters read it (and throw
    // std::bad_variant_access when it holds another kind of value).
    result_e get_audio_limiter(device_setting_t& setting);
    result_e set_audio_limiter(const device_setting_t& setting);
    result_e get_convenient_call(device_setting_t& setting);
    result_e set_convenient_call(const device_setting_t& setting);
    result_e get_led_button_status(device_setting_t& setting);
    result_e set_led_button_status(const device_setting_t& setting);
    result_e get_busylight_state(device_setting_t& setting);
    result_e set_busylight_state(const device_setting_t& setting);
    result_e get_extended_busylight_state(device_setting_t& setting);
    result_e set_extended_busylight_state(const device_setting_t& setting);
    result_e get_boom_arm_answer_call(device_setting_t& setting);
    result_e set_boom_arm_answer_call(const device_setting_t& setting);
    result_e set_post_update_led(const device_setting_t& setting);
    result_e get_sidetone(device_setting_t& setting);
    result_e set_sidetone(const device_setting_t& setting);

    enum class fw_partition_e : std::int32_t { Invalid = -1, Single = 0, Partition1 = 1, Partition2 = 2 };

    result_e get_device_status_new(std::uint32_t& status);
    result_e get_device_status_old(std::uint32_t& status);
    result_e get_string_descriptor(std::uint8_t index, std::string& text);
    // Single on a single-image chipset without asking; Invalid for an unknown answer.
    result_e get_active_partition(fw_partition_e& partition);
    result_e get_firmware_version(std::uint16_t& a, std::uint16_t& b, std::uint16_t& c, std::uint16_t& d);
    result_e get_dsp_firmware_version(std::uint16_t& a, std::uint16_t& b, std::uint16_t& c, std::uint16_t& d);
    result_e parse_firmware_version_response(const protocol_buffer_t& reply, std::uint16_t& a, std::uint16_t& b,
                                             std::uint16_t& c, std::uint16_t& d);
    result_e get_tws_support(std::uint32_t& value);
    result_e event_handler_enable(bool on);
    result_e reset_dsp(std::uint32_t mode, std::uint16_t dsp_id);
    // InvalidParameter for more than one frame's 52 bytes.
    result_e send_firmware_packet(std::uint16_t command_id, const std::uint8_t* data, std::uint32_t length);

    // The I2C tunnel to the DSP behind the chip, and that DSP's bootloader mailbox.
    static constexpr std::uint8_t i2c_bootloader_target = 0x41;
    static constexpr std::uint32_t i2c_max_bytes = 40;
    static constexpr std::uint32_t i2c_max_words = 10;

    // Up to 40 bytes at a register offset of the target.
    result_e i2c_write(std::uint8_t target, std::uint32_t offset, const std::uint8_t* data, std::uint32_t length);
    // `words` words (at most 10) from a register offset of the bootloader target.
    result_e i2c_read(std::uint16_t offset, std::uint8_t* out, std::uint32_t words);
    // The data after the message, then the message's tail, then its first word, which
    // triggers the bootloader.
    result_e i2c_write_message(const std::uint8_t* message, std::uint32_t length, const std::uint8_t* data,
                               std::uint32_t data_length);
    // Fills the header of a bootloader message: code, block counter, length, checksum.
    void prepare_iflash_msg(std::uint8_t* message, std::uint32_t length, std::uint8_t code);
    // Polls the mailbox until the bootloader's reply is there (30000 polls, 1 ms apart).
    result_e wait_iflash_reply(std::vector<std::uint8_t>& reply, std::uint32_t length);
    // `out` receives the 16 bytes of the ping reply; InvalidParameter when it is smaller.
    result_e i2c_ping(std::uint32_t& status, std::uint8_t* out, std::size_t out_size);
    result_e i2c_read_status(std::uint32_t& status);
    result_e i2c_write_status(std::uint32_t value, std::uint32_t& status);
    result_e i2c_erase_sector(std::uint16_t sector, std::uint32_t& status);
    result_e i2c_write_verify(std::uint16_t sector, std::uint32_t words, const std::uint8_t* data, std::size_t size,
                              std::uint32_t& status);
    result_e i2c_protect(std::uint32_t state);
    result_e i2c_reboot();
    result_e i2c_load_image_start(std::uint16_t start, std::uint16_t first_sector, std::uint16_t total_sectors,
                                  std::uint32_t& status);
    // 0 (with Success) while the DSP has not booted.
    result_e get_i2c_slave_boot_status(std::uint32_t& status);
    result_e set_i2c_slave_boot_status(std::uint32_t value);
    result_e set_i2c_tunnel_config();

    // The tunnel to the serial flash behind the chip.
    result_e spimem_tunnel_config(std::optional<std::uint32_t> buffer_size);
    result_e spimem_tunnel_config(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);
    result_e spimem_tunnel_auto_configure();
    result_e spimem_tunnel_open(std::uint32_t buffer_size);
    result_e spimem_tunnel_close();
    result_e spimem_tunnel_erase_block(std::uint32_t address);
    result_e spimem_tunnel_erase(std::uint32_t a, std::uint32_t b);
    result_e spimem_tunnel_protect(bool protect);
    result_e spimem_tunnel_read(std::uint32_t address, std::uint32_t length);
    result_e spimem_tunnel_read_buffer(std::uint8_t* out, std::size_t size, std::uint32_t& received);
    // Up to 48 bytes into the tunnel's buffer.
    result_e spimem_tunnel_write_buffer(const std::uint8_t* data, std::uint32_t length);
    result_e spimem_tunnel_write(std::uint32_t address, std::uint32_t length);
    // Reads or writes `length` bytes at `address` in chunks of the open buffer's size.
    result_e spimem_operation(bool write, std::uint32_t address, std::uint8_t* data, std::uint32_t length);
    result_e erase_header(bool set_boot_status);
    bool spimem_supported() const { return spimem_supported_; }
    bool spimem_configured() const { return spimem_configured_; }
    std::uint32_t spimem_buffer_size() const { return spimem_buffer_size_; }

    // The chip's own serial-flash upgrade.
    static constexpr std::uint32_t sfwug_page_size = 256;
    static constexpr std::uint32_t sfwug_state_page_buffered = 5;
    static constexpr std::uint32_t sfwug_state_block_erased = 6;
    static constexpr std::uint32_t sfwug_state_written = 7;
    result_e sfwug_start_update();
    result_e sfwug_get_status(std::uint32_t& state, std::uint32_t& error_code);
    result_e sfwug_get_config(std::uint32_t argument, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c);
    result_e sfwug_erase_block(std::uint32_t address);
    result_e sfwug_write_page_to_buffer(const std::uint8_t* data, std::uint32_t length);
    result_e sfwug_write_buffer_to_flash_async(std::uint32_t address, std::uint32_t length);
    // Whole 256-byte pages of the image from `address` on; a remainder is not written.
    result_e sfwug_write_flash_block(std::span<const std::uint8_t> image, std::uint32_t address);
    result_e sfwug_wait_for_complete(std::uint32_t state, std::chrono::milliseconds timeout);
    result_e sfwug_query_firmware_version(std::uint16_t& a, std::uint16_t& b, std::uint16_t& c, std::uint16_t& d);
    result_e sfwug_query_bootloader_version(std::uint16_t& e, std::uint16_t& a, std::uint16_t& b, std::uint16_t& c,
                                            std::uint16_t& d);
    result_e soft_reset();

    chipset_e chipset() const { return chipset_; }
    std::uint16_t block_counter = 0;
    const CxntTiming& timing() const { return *timing_; }

private:
    result_e get_word(std::uint16_t command_id, std::uint32_t& word);
    result_e version_query(std::uint16_t command_id, std::uint32_t module, std::uint16_t& a, std::uint16_t& b,
                           std::uint16_t& c, std::uint16_t& d);
    HIDDeviceIO& io();
    result_e send(const protocol_buffer_t& buffer);
    bool aborted();

    const std::shared_ptr<const CxntTiming> timing_;
    chipset_e chipset_;
    std::unique_ptr<HIDDeviceIO> io_;
    bool attached_once_ = false;
    std::mutex mutex_;
    // The attached I/O for abort_io to cancel, and whether it came; under abort_mutex_,
    // which is taken after mutex_ where both are held.
    std::mutex abort_mutex_;
    HIDDeviceIO* cancellable_ = nullptr;
    bool aborted_ = false;
    std::int64_t settle_delay_;
    bool spimem_supported_ = false;
    bool spimem_configured_ = false;
    std::uint32_t spimem_buffer_size_ = 0;
};

}  // namespace ulvor::dci
